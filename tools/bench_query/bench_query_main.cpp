// qarvel-bench-query [studies] [patients] [--ports FIRST-LAST]
//
// Against local archives on free ports (within FIRST-LAST when given), prints:
// - a search answered with `studies` studies (default 1000) of `patients`
//   patients (default 500): the time of the C-FIND itself, and the time from
//   the last answer until the query window shows the grouped rows (goal:
//   under 1 s), median of five; from dcmqrscp (which holds at most 500
//   studies, so half the count there) and from Orthanc when it is installed;
// - the retrieve of one study of 4 full-size mammograms (3328 x 4096, 16 bit)
//   into a profile served by haldune and sondrix, until every image is filed
//   and the study list shows the study: once with DCMTK's movescu as the move
//   client and once with the workstation's own, side by side on two copies of
//   the study (goal: ours under 2x movescu plus the registrar).
// Runs on the offscreen platform unless another is set.
#include "ArchivePeer.h"

#include <QueryForm.h>
#include <QuerySearch.h>
#include <StudyList.h>
#include <StudyListModel.h>

#include <ChildProcess.h>
#include <DbConnection.h>
#include <DicomFixtureBuilder.h>
#include <IniFile.h>
#include <StudyDatabase.h>
#include <TestWait.h>

#include "BenchCommandLine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString LocalAet = QStringLiteral("QARVEL");

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One study of `images` images; the paths written into `folder`.
QStringList writeStudy(const QString &folder, const QString &patientId, const QString &studyUid, int images,
                       int width, int height, const QDate &date)
{
    QStringList paths;
    const QString series = dicom::NewUID();
    const char *views[][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    for (int i = 0; i < images; ++i) {
        fixtures::DicomFixtureBuilder b;
        b.patient(patientId, QStringLiteral("BENCH^PATIENT^%1").arg(patientId))
            .birthDate(QDate(1960, 1, 1))
            .sex(QStringLiteral("F"))
            .studyUid(studyUid)
            .studyDate(date)
            .studyTime(QTime(8, 0))
            .accessionNumber(QStringLiteral("ACC-%1").arg(studyUid.right(6)))
            .seriesUid(series)
            .modality(QStringLiteral("MG"))
            .view(QString::fromLatin1(views[i % 4][0]), QString::fromLatin1(views[i % 4][1]))
            .instanceNumber(i + 1)
            .size(width, height);
        paths << b.writeInto(folder);
    }
    return paths;
}

template <typename Archive>
void benchSearch(const char *name, int studies, int patients)
{
    Archive archive;
    archive.addDestination(LocalAet, FreeLocalPort());   // Orthanc answers known peers only
    QTemporaryDir staging;
    QStringList files;
    for (int s = 0; s < studies; ++s) {
        // The studies of one patient lie together, as an archive answers them.
        const int patient = s * patients / studies;
        files << writeStudy(staging.path(), QStringLiteral("BP%1").arg(patient, 5, 10, QLatin1Char('0')),
                            dicom::NewUID(), 1, 16, 16, QDate(2020, 1, 1).addDays(s));
    }
    if (!archive.start() || !archive.store(files)) {
        std::printf("search: %s failed: %s\n", name, qPrintable(archive.error()));
        return;
    }
    QueryForm form;
    form.show();
    std::vector<double> network, shown;
    for (int round = 0; round < 5; ++round) {
        dicom::DicomQuery query = QueryFor(LocalAet, {QStringLiteral("Bench"), QStringLiteral("127.0.0.1"),
                                                      archive.port(), archive.aeTitle()});
        QElapsedTimer timer;
        timer.start();
        dicom::DicomDataSets answers;
        try {
            answers = query.RunQuery(BuildQueryIdentifier({}));
        } catch (const AppError &e) {
            std::printf("search on %s failed: %s\n", name, qPrintable(e.description()));
            return;
        }
        network.push_back(ms(timer));
        timer.restart();
        form.ShowResults(GroupAnswers(answers));
        QCoreApplication::processEvents();
        shown.push_back(ms(timer));
        if (answers.Count() != studies)
            std::printf("search: %d answers, expected %d\n", answers.Count(), studies);
    }
    std::printf("search on %s of %d studies of %d patients: C-FIND %.0f ms; last answer to rows shown %.1f ms "
                "(goal < 1000 ms), %zu grid rows\n",
                name, studies, patients, median(network), median(shown), form.ResultRows().size());
}

// A profile served by haldune and sondrix started from the build tree.
class Station
{
public:
    bool start(quint16 port, QString *error)
    {
        const QString root = m_dir.path() + QLatin1Char('/');
        m_profile = root + QStringLiteral("profiles/bench/");
        QDir().mkpath(m_profile + QStringLiteral("images"));
        QDir().mkpath(root + QStringLiteral("temp/failed"));
        StudyDatabase::WriteTemplate(m_profile + QStringLiteral("qarveldat.mdb"));
        const QString ini = root + QStringLiteral("qarvel.ini");
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), LocalAet, ini);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(port), ini);
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), m_profile, ini);
        for (const char *program : {"haldune", "sondrix"})
            QFile::copy(QStringLiteral(QARVEL_BUILD_DIR "/bin/") + QString::fromLatin1(program),
                        root + QString::fromLatin1(program));
        if (!m_sondrix.start(root + QStringLiteral("sondrix"), {}, root)
            || !m_haldune.start(root + QStringLiteral("haldune"), {}, root) || !WaitForLocalPort(port, 10000)) {
            *error = m_haldune.output() + m_sondrix.output();
            return false;
        }
        m_db.SetDatabasePath(m_profile + QStringLiteral("qarveldat.mdb"));
        m_list = std::make_unique<StudyList>(m_model);
        m_list->SetConnection(&m_db);
        m_list->UpdateStudyList(true);
        return true;
    }
    // Until the study's images are all filed and the study list shows it.
    bool arrived(const QString &studyUid, int images)
    {
        return WaitUntil([&] {
            const auto filed = m_db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblImages i JOIN tblSeries s ON "
                                                          "i.tblSeriesID = s.ID JOIN tblStudies t ON s.tblStudiesID = "
                                                          "t.ID WHERE t.StudyUID = ?"),
                                           {studyUid});
            if (!filed || filed->toInt() < images)
                return false;
            m_list->UpdateStudyList(false);
            for (int r = 1; r <= m_model.Rows(); ++r)
                if (m_model.CellText(r, 10) == studyUid)
                    return true;
            return false;
        }, 120000);
    }

private:
    QTemporaryDir m_dir;
    QString m_profile;
    ChildProcess m_haldune, m_sondrix;
    DbConnection m_db;
    StudyListModel m_model;
    std::unique_ptr<StudyList> m_list;
};

void benchRetrieve()
{
    const quint16 halduneport = FreeLocalPort();
    DcmqrscpArchive archive;
    archive.addDestination(LocalAet, halduneport);
    const QString viaMovescu = dicom::NewUID();
    const QString viaOurs = dicom::NewUID();
    QStringList files = writeStudy(archive.storage(), QStringLiteral("RM1"), viaMovescu, 4, 3328, 4096, QDate(2024, 1, 1));
    files << writeStudy(archive.storage(), QStringLiteral("RM2"), viaOurs, 4, 3328, 4096, QDate(2024, 1, 2));
    Station station;
    QString error;
    if (!archive.index(files) || !archive.start() || !station.start(halduneport, &error)) {
        std::printf("retrieve: set-up failed: %s %s\n", qPrintable(archive.error()), qPrintable(error));
        return;
    }

    QElapsedTimer timer;
    timer.start();
    QProcess movescu;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    movescu.setProcessEnvironment(environment);
    movescu.setProcessChannelMode(QProcess::MergedChannels);
    movescu.start(QStringLiteral("movescu"),
                  {QStringLiteral("-P"), QStringLiteral("-aet"), LocalAet, QStringLiteral("-aec"), archive.aeTitle(),
                   QStringLiteral("-aem"), LocalAet, QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                   QStringLiteral("-k"), QStringLiteral("PatientID=RM1"), QStringLiteral("-k"),
                   QStringLiteral("StudyInstanceUID=") + viaMovescu, QStringLiteral("127.0.0.1"),
                   QString::number(archive.port())});
    movescu.waitForFinished(120000);
    const double moveOnly = ms(timer);
    const bool first = station.arrived(viaMovescu, 4);
    const double baseline = ms(timer);

    timer.restart();
    dicom::DicomQuery query = QueryFor(LocalAet, {archive.aeTitle(), QStringLiteral("127.0.0.1"), archive.port(),
                                                  archive.aeTitle()});
    query.MoveDestination = LocalAet;
    query.Level = QStringLiteral("STUDY");
    query.PatientID = QStringLiteral("RM2");
    query.StudyUID = viaOurs;
    QString failure;
    try {
        query.StartMove();
    } catch (const AppError &e) {
        failure = e.description();
    }
    const double oursMove = ms(timer);
    const bool second = station.arrived(viaOurs, 4);
    const double ours = ms(timer);
    if (!first || !second || !failure.isEmpty())
        std::printf("retrieve: a study did not arrive (%s)\n%s\n", qPrintable(failure),
                    qPrintable(QString::fromLocal8Bit(movescu.readAll())));
    std::printf("retrieve of 4 mammograms 3328x4096: movescu %.0f ms, filed and listed %.0f ms; ours %.0f ms, "
                "filed and listed %.0f ms; ratio %.2f (goal < 2)\n",
                moveOnly, baseline, oursMove, ours, ours / baseline);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times a search shown in the query window against local archives (dcmqrscp, and Orthanc when installed), "
        "and the retrieve of a study of four full-size mammograms next to DCMTK's movescu."));
    line.AddPositional(QStringLiteral("studies"), QStringLiteral("Studies the search answers (default 1000)."),
                       QStringLiteral("[studies]"));
    line.AddPositional(QStringLiteral("patients"), QStringLiteral("Patients they belong to (default 500)."),
                       QStringLiteral("[patients]"));
    line.AddPortsOption();
    line.Process(app.arguments());
    if (const auto range = line.PortRange())
        SetLocalPortRange(range->first, range->second);
    dicom::InitialiseDicomToolkit();
    const int studies = line.PositionalNumber(0, 1000, 1);
    const int patients = line.PositionalNumber(1, 500, 1);
    // dcmqrscp holds at most 500 studies per storage area; Orthanc, when
    // installed, answers the full count.
    benchSearch<DcmqrscpArchive>("dcmqrscp", std::min(studies, 500), std::min(patients, 250));
    if (OrthancArchive::Installed())
        benchSearch<OrthancArchive>("Orthanc", studies, patients);
    benchRetrieve();
    return 0;
}
