#include "RegisteredStore.h"

#include <DbConnection.h>
#include <DicomData.h>
#include <ProgramFolder.h>
#include <RegistrationCycle.h>
#include <StudyDatabase.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

using fixtures::DicomFixtureBuilder;

RegisteredStore::RegisteredStore()
{
    dicom::InitialiseDicomToolkit();
    QDir().mkpath(profile() + QStringLiteral("images"));
    QDir().mkpath(inbound() + QStringLiteral("failed"));
    QDir().mkpath(root() + QStringLiteral("res"));
    QDir().mkpath(root() + QStringLiteral("staging"));
    StudyDatabase::WriteTemplate(database());
    // A small stand-in for the test pattern.
    DicomFixtureBuilder().size(64, 48).patient(QStringLiteral("SMPTE"), QStringLiteral("PATTERN"))
        .write(root() + QStringLiteral("res/smpte.dcm"));
    SetProgramFolderForTesting(root());

    SondrixConfig config;
    config.imageStorePath = profile() + QStringLiteral("images/");
    config.inboundPath = inbound();
    config.failedPath = inbound() + QStringLiteral("failed/");
    config.databasePath = database();
    CycleOptions options;
    options.youngFileMs = 0;
    m_cycle = std::make_unique<RegistrationCycle>(config, options);
}

RegisteredStore::~RegisteredStore()
{
    m_cycle.reset();
    SetProgramFolderForTesting(QString());
}

bool RegisteredStore::registerImages(const std::vector<DicomFixtureBuilder> &images)
{
    const QString staging = root() + QStringLiteral("staging/");
    for (const DicomFixtureBuilder &image : images) {
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        image.write(staging + name);
        if (!QFile::rename(staging + name, inbound() + name))
            return false;
    }
    // A file is taken when a cycle sees it again unchanged.
    for (int cycle = 0; cycle < 6; ++cycle) {
        m_cycle->Timer1_Timer();
        if (QDir(inbound()).entryList(QDir::Files).isEmpty())
            break;
    }
    return QDir(inbound()).entryList(QDir::Files).isEmpty() &&
           QDir(inbound() + QStringLiteral("failed")).entryList(QDir::Files).isEmpty();
}

std::vector<DicomFixtureBuilder> RegisteredStore::study(const QString &patientId, const QString &name,
                                                        const QDate &date, int images, const QString &modality)
{
    static const char *const views[4][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    DicomFixtureBuilder base = DicomFixtureBuilder()
                                   .size(32, 40)
                                   .patient(patientId, name)
                                   .studyDate(date)
                                   .modality(modality)
                                   .studyDescription(QStringLiteral("Screening"))
                                   .referringPhysician(QStringLiteral("WHO^DR"))
                                   .accessionNumber(QStringLiteral("A") + date.toString(QStringLiteral("yyyyMMdd")));
    std::vector<DicomFixtureBuilder> result;
    for (int k = 0; k < images; ++k) {
        DicomFixtureBuilder image = base;
        image.newInstance()
            .view(QString::fromLatin1(views[k % 4][0]), QString::fromLatin1(views[k % 4][1]))
            .instanceNumber(k + 1)
            .acquisitionTime(QTime(9, 0).addSecs(60 * k));
        result.push_back(image);
    }
    return result;
}

void RegisteredStore::sql(const QString &statement, const QVariantList &params) const
{
    DbConnection db;
    db.SetDatabasePath(database());
    db.ExecuteNonQuery(statement, params);
}

QVariant RegisteredStore::value(const QString &statement, const QVariantList &params) const
{
    DbConnection db;
    db.SetDatabasePath(database());
    return db.Scalar(statement, params).value_or(QVariant());
}

