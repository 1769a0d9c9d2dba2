// A patient merge of full-size images that the end of the session or of the
// process interrupts: a termination signal lets the session finish the merge
// before it ends; a kill leaves the record, from which the next login
// finishes it and tells the reader once. Either way every file carries the
// identity the study database gives it.
#include "WorkstationFixture.h"
#include "MergeKill.h"

#include <MergeMode.h>
#include <PatNavForm.h>
#include <PatientManagerForm.h>
#include <PatientMerge.h>
#include <SessionServices.h>
#include <SessionShutdown.h>

#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <PatientIdentityFile.h>
#include <cUser.h>

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

// The shown patient's study date and the clicked patient's study date; rowOf finds each patient's
// grid row by ID and date.
const QDate kTargetDate(2024, 5, 7), kClickedDate(2023, 1, 1);

class MergeSessionEnd : public WorkstationFixture
{
protected:
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        // One target image plus four clicked images gives the five files that
        // expectEveryFileAgreesWithTheDatabase is expected to count.
        auto target = RegisteredStore::study("JD-1", "DOE^JANE", kTargetDate, 1);
        clicked = RegisteredStore::study("AS-2", "SMITH^ANN", kClickedDate, 4);
        // Full-size mammograms: the rewrite takes a while.
        for (auto &image : clicked)
            image.size(3328, 4096);
        auto all = target;
        all.insert(all.end(), clicked.begin(), clicked.end());
        ASSERT_TRUE(store->registerImages(all));
        ASSERT_TRUE(login());
        // Set before the double click below, so every modal dialog from here on, including a merge
        // confirmation, is accepted.
        messages->dialogAnswer = QDialog::Accepted;
        const int row = rowOf("JD-1", kTargetDate);
        ASSERT_GT(row, 0);
        // Merge mode is not on yet, so this double click opens JD-1 in the viewer; the patient
        // bar's tag confirms it is the patient later merged into.
        DefaultPatientManagerForm().lvStudies_DblClick(row, 1);
        ASSERT_EQ(ViewerPatientBar()->txtPatientName()->Tag(), QStringLiteral("JD-1"));
    }
    void TearDown() override
    {
        // The file hook, EndProgram and merge mode are process-wide, so they are reset before the
        // base fixture tears down.
        SetMergeFileHook({});
        Services().EndProgram = nullptr;
        SetMergeMode(false);
        WorkstationFixture::TearDown();
    }
    // Every image file of the store carries the patient identity that the
    // study database gives its study; the number of files looked at.
    int expectEveryFileAgreesWithTheDatabase() const
    {
        // A separate connection on the store's database file, used only for this check.
        DbConnection db;
        db.SetDatabasePath(store->database());
        int files = 0;
        for (DbResult r = db.Execute("SELECT StudyUID, ImageUID, PatientID, WholeName FROM tblImages "
                                     "JOIN tblSeries ON tblSeries.ID = tblImages.tblSeriesID "
                                     "JOIN tblStudies ON tblStudies.ID = tblSeries.tblStudiesID "
                                     "JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID");
             !r.EndOfData(); r.MoveNext(), ++files) {
            // Each joined row names the file profile/images/<StudyUID>/<ImageUID>.dcm; the
            // identity read from that file must equal the row's PatientID and WholeName.
            const QString path = store->profile() + "images/" + r.Text("StudyUID").value_or("") + '/'
                                 + r.Text("ImageUID").value_or("") + ".dcm";
            const PatientIdentity carried = ReadPatientIdentity(path);
            EXPECT_EQ(carried.patientId, r.Text("PatientID").value_or("")) << qPrintable(path);
            EXPECT_EQ(carried.name, r.Text("WholeName").value_or("")) << qPrintable(path);
        }
        return files;
    }
    int studiesOf(const QString &pid) const
    {
        return store->value("SELECT COUNT(*) FROM tblStudies JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID "
                            "WHERE tblPatients.PatientID = ?",
                            {pid})
            .toInt();
    }
    QByteArray log() const
    {
        QFile file(ErrorLogPath());
        // An absent or unreadable log gives an empty array, so the contains checks then fail
        // instead of throwing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::vector<DicomFixtureBuilder> clicked;
};

TEST_F(MergeSessionEnd, ATerminationSignalDuringTheMergeEndsTheSessionOnlyAfterTheMergeIsComplete)
{
    int ended = 0;
    // Counts how often the program is asked to end, and checks that the user is already logged off
    // by then.
    Services().EndProgram = [&] {
        ++ended;
        EXPECT_FALSE(gCurrentUser);
    };
    // Kept for the whole test; the SIGTERM raised in the hook is meant for this handler.
    const std::unique_ptr<QObject> termination = InstallWorkstationTermination();
    // The system asks the workstation to end while the second file is rewritten.
    SetMergeFileHook([](int index) {
        // Index 1 is the second file of the clicked patient's plan, so the signal arrives while
        // the merge is under way.
        if (index == 1)
            ::raise(SIGTERM);
    });
    SetMergeMode(true);
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf("AS-2", kClickedDate), 1);
    // Up to 120 seconds, because full-size images make the rewrite slow; ended==1 means the end
    // ran exactly once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 120000));
    settle();

    // AS-2 keeps no study, and JD-1 holds both; 5 is the one target file plus the four clicked
    // ones.
    EXPECT_EQ(studiesOf("AS-2"), 0);
    EXPECT_EQ(studiesOf("JD-1"), 2);
    EXPECT_EQ(expectEveryFileAgreesWithTheDatabase(), 5);
    EXPECT_FALSE(QFileInfo::exists(MergeRecordPath(store->profile())));
    // The log must show both that the session waited and that the merge was completed before it
    // ended.
    const QByteArray text = log();
    EXPECT_TRUE(text.contains("the session waited for it")) << text.constData();
    EXPECT_TRUE(text.contains("was completed before the session ended")) << text.constData();
}

TEST_F(MergeSessionEnd, AMergeKilledHalfWayIsFinishedAtTheNextLoginAndTheReaderIsToldOnce)
{
    // Drives the merge's steps directly, without the form: plan, target, begin, then a child
    // killed at index 2, which leaves files 0 and 1 rewritten and the merge record on disk.
    const MergePlan plan = PlanMerge(*gDbConnection, "AS-2");
    const auto target = ReadMergeTarget(*gDbConnection, "JD-1", "DOE JANE");
    ASSERT_TRUE(target);
    const MergeJob job = BeginMerge(*gDbConnection, store->profile(), plan, *target, "SMITH ANN");
    ASSERT_TRUE(RewriteInAChildKilledAtFile(job, 2));

    // Logging off and on again starts the resume of the recorded merge.
    ShutDownSession(true);
    settle();
    // Cleared so that only messages of the coming login are counted.
    messages->shown.clear();
    ASSERT_TRUE(login());
    const auto toldOfTheMerge = [&] {
        int told = 0;
        for (const auto &shown : messages->shown)
            told += shown.text.contains("SMITH ANN") && shown.text.contains("has now been completed");
        return told;
    };
    EXPECT_EQ(toldOfTheMerge(), 1);
    EXPECT_EQ(studiesOf("AS-2"), 0);
    EXPECT_EQ(expectEveryFileAgreesWithTheDatabase(), 5);
    EXPECT_FALSE(QFileInfo::exists(MergeRecordPath(store->profile())));

    // The record is gone after the first resume, so a further login must tell nothing.
    ShutDownSession(true);
    settle();
    messages->shown.clear();
    ASSERT_TRUE(login());
    EXPECT_EQ(toldOfTheMerge(), 0) << "told once";
}

} // namespace
