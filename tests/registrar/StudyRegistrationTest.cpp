/*
 * Checks that StudyRegistration writes patient, study, series and image rows into a database made
 * from the template, and that the study-list flag and change serial move only when a row the study
 * list shows is added. It also checks that refused or locked registrations leave no rows behind,
 * and that StudyDatabase::Upgrade brings older schemas to the current version, even while another
 * connection holds the write lock. Each test gets its own temporary folder as the program folder,
 * with a fresh database in it. After every registration the fixture's connection is closed, and
 * the checks read the file through QueryValue and QueryRows.
 */
#include "AppError.h"
#include "DbConnection.h"
#include "ErrorLog.h"
#include "MergedStudies.h"
#include "OldStudyDatabase.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"
#include "StudyDatabase.h"
#include "StudyRegistration.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class RegistrationRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Points the program folder at this test's temporary folder, so files resolved against it,
        // such as the error log counted by some tests, belong to this test alone.
        SetProgramFolderForTesting(m_dir.path());
        SetErrorLogProgram(ErrorLogProgram::Sondrix);
        m_path = m_dir.filePath(QStringLiteral("qarveldat.mdb"));
        // The template holds the tables, the current user_version and one tblUpdate row with its
        // flag at 0, as the first test checks.
        StudyDatabase::WriteTemplate(m_path);
        m_db.SetDatabasePath(m_path);
    }
    void TearDown() override
    {
        // Closed before the temporary folder is removed with the fixture. The program folder is
        // reset so a later test does not inherit a path that no longer exists.
        m_db.Close();
        SetProgramFolderForTesting(QString());
    }

    // Builds the smallest bags a registration needs. LastName is the part before the first '^', so
    // "DOE^JANE" gives "DOE". StudyDate is fixed at 2024-03-01 midnight, which view_exams reports
    // as "2024-03-01 00:00:00". DateOfBirth is left unset.
    static RegistrationBags bags(const QString &patientId, const QString &name, const QString &study,
                                 const QString &series, const QString &image)
    {
        RegistrationBags b;
        b.patient.PatientID = patientId;
        b.patient.WholeName = name;
        b.patient.LastName = name.section('^', 0, 0);
        b.study.StudyUID = study;
        b.study.StudyDate = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
        b.series.SeriesUID = series;
        b.series.Modality = QStringLiteral("MG");
        b.image.ImageUID = image;
        return b;
    }

    // Closing m_db after each call means no connection of the fixture stays open while the checks
    // read the file or another connection takes the lock.
    RowsOutcome registerRows(RegistrationBags b)
    {
        StudyRegistration registration(m_db);
        const RowsOutcome outcome = registration.RegisterRows(b);
        m_db.Close();
        return outcome;
    }

    // The table name is joined into the SQL text, so only the fixed names used by these tests
    // belong here.
    int count(const QString &table) { return QueryValue(m_path, QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
    int flag() { return QueryValue(m_path, QStringLiteral("SELECT StudyListUpdate FROM tblUpdate")).toInt(); }

    QTemporaryDir m_dir;
    QString m_path;
    DbConnection m_db;
};

} // namespace

TEST_F(RegistrationRows, TemplateHasItsVersionAndOneClearFlagRow)
{
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("PRAGMA user_version")).toInt(), StudyDatabase::SchemaVersion);
    EXPECT_EQ(count(QStringLiteral("tblUpdate")), 1);
    EXPECT_EQ(flag(), 0);
}

// The second image reuses the patient, study and series rows. PreviewInstanceUID follows the image
// written last, 1.2.1.1.2.
TEST_F(RegistrationRows, TwoImagesOfOneSeriesShareTheRowsAndThePreviewNamesTheSecond)
{
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.2.1", "1.2.1.1", "1.2.1.1.1")).result, RowsResult::Written);
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.2.1", "1.2.1.1", "1.2.1.1.2")).result, RowsResult::Written);
    EXPECT_EQ(count(QStringLiteral("tblPatients")), 1);
    EXPECT_EQ(count(QStringLiteral("tblStudies")), 1);
    EXPECT_EQ(count(QStringLiteral("tblSeries")), 1);
    EXPECT_EQ(count(QStringLiteral("tblImages")), 2);
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT PreviewInstanceUID FROM tblSeries")).toString(),
              QStringLiteral("1.2.1.1.2"));
    EXPECT_EQ(flag(), 1);

    // The views as their readers take them.
    const auto exams = QueryRows(m_path, QStringLiteral("SELECT ID, WholeName, Modality, StatusValue, FKeyStatusID, "
                                                        "StudyDate FROM view_exams"));
    ASSERT_EQ(exams.size(), 1);
    EXPECT_EQ(exams[0][1].toString(), QStringLiteral("DOE^JANE"));
    EXPECT_EQ(exams[0][2].toString(), QStringLiteral("MG"));
    EXPECT_EQ(exams[0][3].toString(), QStringLiteral("UNREAD"));
    EXPECT_EQ(exams[0][4].toInt(), 0);
    EXPECT_EQ(exams[0][5].toString(), QStringLiteral("2024-03-01 00:00:00"));
    // The exam's ID is bound as a parameter to find its series, which counts both images.
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT ImageCount FROM view_series WHERE tblStudiesID = ?"),
                         {exams[0][0]}).toInt(), 2);
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT Protected FROM view_series")).toInt(), 0);
    const auto images = QueryRows(m_path, QStringLiteral("SELECT ImageID, StudyID, ImageUID, SeriesUID FROM view_images "
                                                         "ORDER BY ImageUID"));
    ASSERT_EQ(images.size(), 2);
    // view_images ties each image to the same study ID that view_exams reports.
    EXPECT_EQ(images[0][1], exams[0][0]);
    EXPECT_EQ(images[1][2].toString(), QStringLiteral("1.2.1.1.2"));
}

TEST_F(RegistrationRows, FlagAndChangeSerialOnlyForRowsTheStudyListShows)
{
    struct Step { const char *what; const char *study; const char *series; const char *image; bool shows; };
    // Only new patient, study or series rows show in the study list. A known series, or the same
    // image twice, must leave both the flag and the serial alone.
    const Step steps[] = {
        {"new patient, study and series", "1.2.1", "1.2.1.1", "1.2.1.1.1", true},
        {"another image of a known series", "1.2.1", "1.2.1.1", "1.2.1.1.2", false},
        {"the same image again", "1.2.1", "1.2.1.1", "1.2.1.1.2", false},
        {"a new series of a known study", "1.2.1", "1.2.1.2", "1.2.1.2.1", true},
        {"a new study of a known patient", "1.2.2", "1.2.2.1", "1.2.2.1.1", true},
    };
    // Traced through the steps, shows goes true, false, false, true, true, so the serial becomes
    // 1, 1, 1, 2, 3.
    qint64 serial = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        DbConnection reader;
        reader.SetDatabasePath(m_path);
        // Resets the flag as a reader of the study list would, so each step's flag reflects only
        // that step's registration.
        reader.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0"));
        reader.Close();
        const RowsOutcome outcome = registerRows(bags("P1", "DOE^JANE", step.study, step.series, step.image));
        ASSERT_EQ(outcome.result, RowsResult::Written);
        EXPECT_EQ(outcome.studyListChanged, step.shows);
        EXPECT_EQ(flag(), step.shows ? 1 : 0);
        const qint64 now = QueryValue(m_path, QStringLiteral("SELECT ChangeSerial FROM tblUpdate")).toLongLong();
        EXPECT_EQ(now, serial + (step.shows ? 1 : 0));
        serial = now;
        if (step.shows) {
            // The study touched by this step carries the serial just reached in tblUpdate.
            EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT MAX(ChangeSerial) FROM view_exams WHERE StudyUID = ?"),
                                 {QString::fromLatin1(step.study)}).toLongLong(),
                      serial);
        }
    }
    // Study 1.2.1 ends at serial 2 after its new series, and study 1.2.2 ends at 3, so two exam
    // rows are above 1.
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT COUNT(*) FROM view_exams WHERE ChangeSerial > 1")).toInt(), 2);
}

TEST_F(RegistrationRows, OlderDatabaseIsUpgradedWithItsRowsKept)
{
    // A database as the first version made it: no change serials, status
    // words in mixed case.
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.2.1", "1.2.1.1", "1.2.1.1.1")).result, RowsResult::Written);
    DowngradeToFirstStudySchema(m_path);
    StudyDatabase::Upgrade(m_db);
    // The second call must find the version current and change nothing.
    StudyDatabase::Upgrade(m_db);   // a second call changes nothing
    m_db.Close();
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("PRAGMA user_version")).toInt(), StudyDatabase::SchemaVersion);
    // The mixed-case status words of the old schema read back as "UNREAD" after the upgrade.
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT StatusValue FROM view_exams")).toString(), QStringLiteral("UNREAD"));
    // Rows that existed before the upgrade start at serial 0. The next study that shows then gets
    // serial 1, as the last check confirms.
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT ChangeSerial FROM view_exams")).toInt(), 0);
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.2.2", "1.2.2.1", "1.2.2.1.1")).result, RowsResult::Written);
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT ChangeSerial FROM view_exams WHERE StudyUID = '1.2.2'")).toInt(), 1);
}

TEST_F(RegistrationRows, UpgradeThatWaitsForAnotherFindsTheWorkDone)
{
    DowngradeToFirstStudySchema(m_path);
    // Another program is upgrading: its transaction is open.
    DbConnection other;
    other.SetDatabasePath(m_path);
    // An immediate transaction takes the write lock. Its schema changes and user_version 3 stay
    // invisible to other connections until Commit.
    other.BeginImmediate();
    other.ExecuteScript(QStringLiteral("ALTER TABLE tblUpdate ADD COLUMN ChangeSerial INTEGER NOT NULL DEFAULT 0;"
                                       "ALTER TABLE tblStudies ADD COLUMN ChangeSerial INTEGER NOT NULL DEFAULT 0;"
                                       "CREATE TABLE tblMergedStudies (ID INTEGER PRIMARY KEY, StudyUID TEXT);"
                                       "PRAGMA user_version = 3"));
    // This one still reads the old version, then waits for the write lock:
    // its busy handler tells when it does, and only then is the other one
    // committed.
    QString failure;
    std::atomic<bool> waiting{false};
    std::thread upgrading([&] {
        DbConnection mine;
        mine.SetDatabasePath(m_path);
        try {
            // The busy handler marks the first time the lock is found taken, then retries every
            // millisecond for up to 30000 attempts before giving up.
            sqlite3_busy_handler(
                mine.sqliteHandle(),
                [](void *flag, int attempts) {
                    static_cast<std::atomic<bool> *>(flag)->store(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return attempts < 30000 ? 1 : 0;
                },
                &waiting);
            // This connection has read the old version before waiting. After the other side
            // commits, it must see the work as done rather than fail on adding the columns again.
            StudyDatabase::Upgrade(mine);
        } catch (const AppError &e) {
            // The exception is kept as text because the assertions run on the main thread after
            // join.
            failure = e.description();
        }
        mine.Close();
    });
    // Commits after at most 20 s either way, so the thread cannot wait forever if the handler
    // never runs.
    const bool waited = WaitUntil([&] { return waiting.load(); }, 20000);
    other.Commit();
    upgrading.join();
    EXPECT_TRUE(waited) << "the upgrade never waited for the other's lock";
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("PRAGMA user_version")).toInt(), StudyDatabase::SchemaVersion);
}

TEST_F(RegistrationRows, FileWithoutTheTablesIsNoStudyDatabase)
{
    const QString empty = m_dir.filePath(QStringLiteral("empty.mdb"));
    DbConnection db;
    db.SetDatabasePath(empty);
    // Creates an empty file with none of the study tables, which Upgrade must refuse with an
    // AppError.
    db.OpenOrCreate();
    EXPECT_THROW(StudyDatabase::Upgrade(db), AppError);
}

TEST_F(RegistrationRows, ApostrophesAndOtherBirthDatesAreKeptApart)
{
    auto first = bags("P9", "O'BRIEN^SEAN", "1.3.1", "1.3.1.1", "1.3.1.1.1");
    auto second = bags("P9", "O'BRIEN^SEAN", "1.3.2", "1.3.2.1", "1.3.2.1.1");
    // Same ID and name as the first patient, but a birth date where the first has none. The two
    // must become separate patient rows.
    second.patient.DateOfBirth = QDateTime(QDate(1960, 5, 6), QTime(0, 0));
    ASSERT_EQ(registerRows(first).result, RowsResult::Written);
    ASSERT_EQ(registerRows(second).result, RowsResult::Written);
    EXPECT_EQ(count(QStringLiteral("tblPatients")), 2);
    // An unset birth date is stored as the zero date-time text.
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT DateOfBirth FROM tblPatients WHERE ID = "
                                                "(SELECT tblPatientsID FROM tblStudies WHERE StudyUID = '1.3.1')")).toString(),
              ZeroDateTimeText());
    // The apostrophe is bound as a parameter and found as written in both exams.
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT COUNT(*) FROM view_exams WHERE WholeName = ?"),
                         {QStringLiteral("O'BRIEN^SEAN")}).toInt(), 2);
}

TEST_F(RegistrationRows, PatientIdsDifferingInCaseAreDifferentPatients)
{
    ASSERT_EQ(registerRows(bags("ab12", "DOE^JANE", "1.5.1", "1.5.1.1", "1.5.1.1.1")).result, RowsResult::Written);
    ASSERT_EQ(registerRows(bags("AB12", "DOE^JANE", "1.5.2", "1.5.2.1", "1.5.2.1.1")).result, RowsResult::Written);
    // This one matches "AB12 DOE^JANE" by ID, and its name matches despite the case. That gives
    // two patients, with two exams under AB12.
    ASSERT_EQ(registerRows(bags("AB12", "Doe^Jane", "1.5.3", "1.5.3.1", "1.5.3.1.1")).result, RowsResult::Written);
    // Names still compare without regard to case; the IDs never do.
    EXPECT_EQ(count(QStringLiteral("tblPatients")), 2);
    EXPECT_EQ(QueryValue(m_path, QStringLiteral("SELECT COUNT(*) FROM view_exams WHERE PatientID = ?"),
                         {QStringLiteral("AB12")}).toInt(), 2);
}

TEST_F(RegistrationRows, SeriesOfAnotherStudyIsRefusedAndLeavesNothing)
{
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.4.1", "1.4.1.1", "1.4.1.1.1")).result, RowsResult::Written);
    DbConnection reader;
    reader.SetDatabasePath(m_path);
    reader.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0"));
    reader.Close();

    // Puts the known series under a new study and a new patient. The whole registration is
    // refused, so neither P2 nor study 1.4.2 is kept.
    const RowsOutcome outcome = registerRows(bags("P2", "ROE^ANN", "1.4.2", "1.4.1.1", "1.4.2.1.1"));
    EXPECT_EQ(outcome.result, RowsResult::Refused);
    EXPECT_EQ(outcome.source, QStringLiteral("Register_Series"));
    // Nothing of the refused file stays, and the flag was not set.
    EXPECT_EQ(count(QStringLiteral("tblPatients")), 1);
    EXPECT_EQ(count(QStringLiteral("tblStudies")), 1);
    EXPECT_EQ(count(QStringLiteral("tblImages")), 1);
    EXPECT_EQ(flag(), 0);
    // A refusal is logged once, under the step that refused it.
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("Register_Series")), 1);
}

TEST_F(RegistrationRows, ImageOfAnotherSeriesIsRefused)
{
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.5.1", "1.5.1.1", "1.5.1.1.1")).result, RowsResult::Written);
    const RowsOutcome outcome = registerRows(bags("P1", "DOE^JANE", "1.5.1", "1.5.1.2", "1.5.1.1.1"));
    EXPECT_EQ(outcome.result, RowsResult::Refused);
    EXPECT_EQ(outcome.source, QStringLiteral("Register_Image"));
    EXPECT_EQ(count(QStringLiteral("tblSeries")), 1);
}

TEST_F(RegistrationRows, LockedDatabaseIsTransientAndLeavesNothing)
{
    DbConnection holder;
    holder.SetDatabasePath(m_path);
    holder.Open();
    // Holds the write lock. With a 100 ms busy timeout, the registration gives up quickly instead
    // of waiting.
    holder.BeginImmediate();
    m_db.SetBusyTimeoutMs(100);
    const RowsOutcome outcome = registerRows(bags("P1", "DOE^JANE", "1.6.1", "1.6.1.1", "1.6.1.1.1"));
    EXPECT_EQ(outcome.result, RowsResult::DatabaseFault);
    // A DatabaseFault writes nothing to the error log. The same bags succeed once the lock is
    // released.
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("Register_")), 0) << "transient trouble is the caller's to log";
    holder.Rollback();
    holder.Close();
    EXPECT_EQ(registerRows(bags("P1", "DOE^JANE", "1.6.1", "1.6.1.1", "1.6.1.1.1")).result, RowsResult::Written);
}

TEST_F(RegistrationRows, MissingDatabaseIsTransient)
{
    DbConnection missing;
    // The folder does not exist, so the database cannot be opened. The call reports DatabaseFault
    // rather than throwing.
    missing.SetDatabasePath(m_dir.filePath(QStringLiteral("nothere/qarveldat.mdb")));
    RegistrationBags b = bags("P1", "DOE^JANE", "1.7.1", "1.7.1.1", "1.7.1.1.1");
    StudyRegistration registration(missing);
    EXPECT_EQ(registration.RegisterRows(b).result, RowsResult::DatabaseFault);
}

TEST_F(RegistrationRows, MergedStudiesLeadTheIdentityTheirFilesCarriedToTheNewestOne)
{
    // A database of the version before the record of merged studies.
    ASSERT_EQ(registerRows(bags("P1", "DOE^JANE", "1.2.1", "1.2.1.1", "1.2.1.1.1")).result, RowsResult::Written);
    // Drops the table of merged studies and sets version 2, so the upgrade has to create the table
    // again.
    m_db.ExecuteScript(QStringLiteral("DROP TABLE tblMergedStudies; PRAGMA user_version = 2;"));
    StudyDatabase::Upgrade(m_db);
    EXPECT_EQ(m_db.Scalar(QStringLiteral("PRAGMA user_version"))->toInt(), StudyDatabase::SchemaVersion);

    const PatientIdentity jane{QStringLiteral("P1"), QStringLiteral("DOE^JANE"), QDate(1950, 1, 2), QStringLiteral("F")};
    const PatientIdentity janeAgain{QStringLiteral("P7"), QStringLiteral("Doe^Jane^^"), QDate(1950, 1, 2), QString()};
    const PatientIdentity smith{QStringLiteral("P2"), QStringLiteral("SMITH^JANE"), QDate(1950, 1, 2), QStringLiteral("F")};
    const PatientIdentity other{QStringLiteral("P1"), QStringLiteral("DOE^JANE"), QDate(1951, 1, 2), QStringLiteral("F")};
    // The records chain jane to janeAgain, then janeAgain to smith. Every match must therefore
    // resolve to smith's identity, the newest one.
    StudyDatabase::RecordMergedStudy(m_db, QStringLiteral("1.2.1"), jane, janeAgain);
    // Merged once more: the first identity leads to the newest one as well.
    StudyDatabase::RecordMergedStudy(m_db, QStringLiteral("1.2.1"), janeAgain, smith);

    struct Case
    {
        PatientIdentity carried;
        QString studyUid;
        std::optional<QString> expectedId;
    };
    // The same identity with the name in lower case and no sex still matches, so names compare
    // without regard to case.
    PatientIdentity janeInOtherCase = jane;
    janeInOtherCase.name = QStringLiteral("doe^jane");
    janeInOtherCase.sex.clear();
    const Case cases[] = {
        {jane, QStringLiteral("1.2.1"), QStringLiteral("P2")},
        {janeInOtherCase, QStringLiteral("1.2.1"), QStringLiteral("P2")},
        {janeAgain, QStringLiteral("1.2.1"), QStringLiteral("P2")},
        {smith, QStringLiteral("1.2.1"), std::nullopt},           // carries the new one already
        {other, QStringLiteral("1.2.1"), std::nullopt},           // another birth date: another patient
        {jane, QStringLiteral("1.2.9"), std::nullopt},            // a study no merge touched
    };
    for (const Case &c : cases) {
        const auto found = StudyDatabase::MergedIdentityFor(m_db, c.studyUid, c.carried);
        // A study no merge touched, a different birth date, or an identity that already is the
        // newest all give no result.
        EXPECT_EQ(found.has_value(), c.expectedId.has_value()) << c.carried.patientId.toStdString();
        if (found && c.expectedId) {
            EXPECT_EQ(found->patientId, *c.expectedId);
            EXPECT_EQ(found->name, smith.name);
            EXPECT_EQ(found->birthDate, smith.birthDate);
            EXPECT_EQ(found->sex, smith.sex);
        }
    }
    // Each of the two merges recorded for study 1.2.1 is kept as its own record.
    EXPECT_EQ(StudyDatabase::MergedStudyRecords(m_db, QStringLiteral("1.2.1")).size(), 2);
}
