/*
 * Builds a throwaway program folder in a temporary directory, with a study database written from
 * the schema template, an image store, an inbound folder with its failed folder, and a
 * registration cycle pointed at them. Fixture images reach the store only through registerImages,
 * which stages each file, renames it into the inbound folder and ticks the cycle until the folder
 * is empty. The other helpers each open their own database connection to run a statement, read a
 * scalar, or add or hide the ChangeSerial columns. The destructor drops the cycle before it clears
 * the program folder override.
 */
#include "RegisteredStore.h"

#include <DbConnection.h>
#include <DicomData.h>
#include <ProgramFolder.h>
#include <RegistrationCycle.h>
#include <StudyDatabase.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

using fixtures::DicomFixtureBuilder;

RegisteredStore::RegisteredStore()
{
    // Done first, because the pattern file written a few lines down and the cycle both handle
    // DICOM data.
    dicom::InitialiseDicomToolkit();
    // mkpath also creates missing parents, so this line makes profiles/reader/ too, which
    // WriteTemplate needs before it can write the database file there.
    QDir().mkpath(profile() + QStringLiteral("images"));
    QDir().mkpath(inbound() + QStringLiteral("failed"));
    QDir().mkpath(root() + QStringLiteral("res"));
    QDir().mkpath(root() + QStringLiteral("staging"));
    StudyDatabase::WriteTemplate(database());
    // A small stand-in for the test pattern.
    DicomFixtureBuilder().size(64, 48).patient(QStringLiteral("SMPTE"), QStringLiteral("PATTERN"))
        .write(root() + QStringLiteral("res/smpte.dcm"));
    // Points the program folder at the temporary root, so lookups of res/ find the pattern file
    // written above; the destructor clears it again.
    SetProgramFolderForTesting(root());

    SondrixConfig config;
    config.imageStorePath = profile() + QStringLiteral("images/");
    config.inboundPath = inbound();
    config.failedPath = inbound() + QStringLiteral("failed/");
    config.databasePath = database();
    CycleOptions options;
    // Zero means a file is old enough to take on the first look.
    options.youngFileMs = 0;
    options.steadyMs = 0;   // each cycle below stands for the time between looks
    m_cycle = std::make_unique<RegistrationCycle>(config, options);
}

RegisteredStore::~RegisteredStore()
{
    // The cycle is destroyed while the override still names this root. Clearing the override
    // afterwards keeps later tests from using a folder that QTemporaryDir deletes with m_dir.
    m_cycle.reset();
    SetProgramFolderForTesting(QString());
}

bool RegisteredStore::registerImages(const std::vector<DicomFixtureBuilder> &images)
{
    // Writing in staging and then renaming means the inbound folder never holds a half-written
    // file; both folders share one root, so the rename is a move within one volume.
    const QString staging = root() + QStringLiteral("staging/");
    for (const DicomFixtureBuilder &image : images) {
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        image.write(staging + name);
        // QFile::rename refuses an existing target, so two builders with the same instance UID
        // fail here; files already moved stay in inbound unprocessed.
        if (!QFile::rename(staging + name, inbound() + name))
            return false;
    }
    // A file is taken when a cycle sees it again unchanged.
    for (int cycle = 0; cycle < 6; ++cycle) {
        // At most six looks; the loop stops early once inbound holds no files.
        m_cycle->Timer1_Timer();
        // QDir::Files lists no folders, so the failed subfolder itself does not count as content.
        if (QDir(inbound()).entryList(QDir::Files).isEmpty())
            break;
    }
    // A file the cycle rejects leaves inbound but lands in failed, so an empty inbound alone would
    // report it as filed.
    return QDir(inbound()).entryList(QDir::Files).isEmpty() &&
           QDir(inbound() + QStringLiteral("failed")).entryList(QDir::Files).isEmpty();
}

std::vector<DicomFixtureBuilder> RegisteredStore::study(const QString &patientId, const QString &name,
                                                        const QDate &date, int images, const QString &modality)
{
    // Views repeat every four images: k = 5 gives index 1, that is "L", "CC".
    static const char *const views[4][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    // Shared fields of every image; the accession number comes from the date, so 2024-03-01 gives
    // "A20240301", and two studies on one date share it.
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
        // Image k gets instance number k + 1 and time 09:00 plus k minutes, e.g. k = 2 is
        // 09:02:00.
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
    // When Scalar yields no value, an invalid QVariant is returned, which toInt and toString read
    // as 0 and "".
    return db.Scalar(statement, params).value_or(QVariant());
}


namespace {

bool hasColumn(DbConnection &db, const QString &table, const QString &column)
{
    return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?"), {table, column})
               .value_or(0)
               .toInt() > 0;
}

} // namespace

void RegisteredStore::ensureChangeRecord() const
{
    DbConnection db;
    db.SetDatabasePath(database());
    const QString column = QStringLiteral("ChangeSerial");
    // NOT NULL DEFAULT 0 gives existing rows a 0, so the ALTER works on tables that already hold
    // rows.
    for (const char *table : {"tblUpdate", "tblStudies"}) {
        if (!hasColumn(db, QLatin1String(table), column))
            db.ExecuteNonQuery(QStringLiteral("ALTER TABLE %1 ADD COLUMN ChangeSerial INTEGER NOT NULL DEFAULT 0")
                                   .arg(QLatin1String(table)));
    }
    // A second call stops here, so the method can run repeatedly.
    if (hasColumn(db, QStringLiteral("view_exams"), column))
        return;
    // The stored CREATE VIEW text; the -> assumes view_exams exists.
    QString view = db.Scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'view_exams'"))->toString();
    const int from = view.indexOf(QStringLiteral("FROM tblStudies"));
    // The column goes just before "FROM tblStudies": "SELECT a, b\nFROM tblStudies" becomes
    // "SELECT a, b, tblStudies.ChangeSerial AS ChangeSerial\nFROM tblStudies" (with the line break
    // kept before the comma).
    view.insert(from, QStringLiteral(", tblStudies.ChangeSerial AS ChangeSerial\n"));
    // SQLite has no ALTER VIEW, so the view is dropped and rebuilt from the edited text.
    db.ExecuteNonQuery(QStringLiteral("DROP VIEW view_exams"));
    db.ExecuteNonQuery(view);
}

void RegisteredStore::recordChange(const QString &studyUid) const
{
    DbConnection db;
    db.SetDatabasePath(database());
    DbTransaction transaction(db);
    // No WHERE clause: every tblUpdate row is bumped, e.g. serial 4 becomes 5, and the study-list
    // flag is set.
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET ChangeSerial = ChangeSerial + 1, StudyListUpdate = 1"));
    // The subquery reads the serial raised just above in the same transaction, so the study takes
    // 5 in that example.
    db.ExecuteNonQuery(
        QStringLiteral("UPDATE tblStudies SET ChangeSerial = (SELECT ChangeSerial FROM tblUpdate) WHERE StudyUID = ?"),
        {studyUid});
    transaction.Commit();
}

void RegisteredStore::hideChangeRecord() const
{
    DbConnection db;
    db.SetDatabasePath(database());
    QString view = db.Scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'view_exams'"))->toString();
    // \b limits the rename to the whole word, so "CREATE VIEW view_exams AS" becomes "CREATE VIEW
    // view_exams_recorded AS".
    view.replace(QRegularExpression(QStringLiteral("\\bview_exams\\b")), QStringLiteral("view_exams_recorded"));
    db.ExecuteNonQuery(QStringLiteral("DROP VIEW view_exams"));
    db.ExecuteNonQuery(view);
    // The new view depends on the renamed one and lists every column except ChangeSerial; each
    // listed name must exist in view_exams_recorded.
    db.ExecuteNonQuery(QStringLiteral(
        "CREATE VIEW view_exams AS SELECT ID, WholeName, LastName, FirstName, MiddleName, Modality, PatientID, "
        "StudyDate, StudyTime, StudyDescription, StudyUID, AccessionNumber, RefPhyName, StatusValue, FKeyStatusID, "
        "tblPatientsID FROM view_exams_recorded"));
}
