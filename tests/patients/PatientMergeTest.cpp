// The patient merge: the studies of a double-clicked patient join the
// patient the viewer shows, every file rewritten with that identity; a merge
// that fails restores every original, and one stopped half-way completes
// when run again.
#include "ManagerOnStore.h"
#include "MergeKill.h"

#include <AddPatientRequest.h>
#include <MergeMode.h>
#include <PatNavForm.h>
#include <PatientIdentityFile.h>
#include <PatientMerge.h>
#include <MergedStudies.h>
#include <PatientOpener.h>
#include <SessionShutdown.h>

#include <MountNamespace.h>
#include <SystemPrivileges.h>

#include <DicomData.h>
#include <DicomRender.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <functional>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a file says, read as it is stored (no character set conversion).
struct StoredIdentity
{
    // Kept as raw bytes, so the character set tests can compare exactly what is stored.
    QByteArray id, name, birth, sex, charset;
    QString transferSyntax;
};

// A failed load is recorded as a test failure, and the fields then read as empty.
StoredIdentity readStored(const QString &path)
{
    DcmFileFormat file;
    // encodeName converts the path to the file system's encoding for DCMTK.
    EXPECT_TRUE(file.loadFile(OFFilename(QFile::encodeName(path).constData())).good()) << qPrintable(path);
    StoredIdentity s;
    // findAndGetString leaves value null when the tag is absent, which is read as an empty value.
    const auto get = [&](const DcmTagKey &tag) {
        const char *value = nullptr;
        file.getDataset()->findAndGetString(tag, value);
        return QByteArray(value ? value : "");
    };
    s.id = get(DCM_PatientID);
    s.name = get(DCM_PatientName);
    s.birth = get(DCM_PatientBirthDate);
    s.sex = get(DCM_PatientSex);
    s.charset = get(DCM_SpecificCharacterSet);
    OFString xfer;
    // The transfer syntax lives in the file's meta header, not in the dataset.
    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, xfer);
    s.transferSyntax = QString::fromLatin1(xfer.c_str());
    return s;
}

class MergeOnStore : public ManagerOnStore
{
protected:
    // P1 is the shown patient, with two images, a birth date and sex F. P2 has two studies of two
    // images each, sex M and RLE compression, which makes the four files a merge rewrites.
    void SetUp() override
    {
        ManagerOnStore::SetUp();
        // Every test starts with merge mode off and turns it on itself.
        SetMergeMode(false);
        target = RegisteredStore::study("P1", "ALPHA^ANN", QDate(2024, 3, 1), 2);
        for (auto &image : target)
            image.birthDate(QDate(1960, 1, 2)).sex("F");
        clickedA = RegisteredStore::study("P2", "BETA^BEA", QDate(2023, 3, 1), 2);
        clickedB = RegisteredStore::study("P2", "BETA^BEA", QDate(2022, 3, 1), 2);
        for (auto *study : {&clickedA, &clickedB})
            for (auto &image : *study)
                image.sex("M").compression(fixtures::Compression::Rle);
        load({target, clickedA, clickedB});
        ASSERT_TRUE(OpenPatientInViewer("P1", "ALPHA ANN", *gDbConnection));
        // Accepted, so any confirmation dialog lets the merge go ahead.
        messages->dialogAnswer = QDialog::Accepted;
    }
    void TearDown() override
    {
        SetMergeFileHook({});
        SetMergeMode(false);
        ManagerOnStore::TearDown();
    }
    // Lists clickedA's files, then clickedB's, each in builder order: the four files of P2.
    std::vector<QString> clickedFiles() const
    {
        std::vector<QString> files;
        for (const auto *study : {&clickedA, &clickedB})
            for (const auto &image : *study)
                files.push_back(file(image.studyUidValue(), image.instanceUidValue() + ".dcm"));
        return files;
    }
    void doubleClickClicked()
    {
        SetMergeMode(true);
        // Double-clicks the row of clickedB's study and waits until no merge is running.
        form->lvStudies_DblClick(rowOfStudy(clickedB.front().studyUidValue()), 2);
        waitForMerge();
    }
    void waitForMerge()
    {
        // Waits up to 20 seconds; MergeRunning is also false when no merge started, so the wait
        // then ends at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->MergeRunning(); }, 20000));
    }
    // Runs the merge's first steps directly, without the form; the plan for P2 must hold its four
    // files.
    MergeJob beginMerge()
    {
        const MergePlan plan = PlanMerge(*gDbConnection, "P2");
        EXPECT_EQ(plan.files.size(), 4u);
        const auto target = ReadMergeTarget(*gDbConnection, "P1", "ALPHA ANN");
        EXPECT_TRUE(target);
        // The clicked patient's name is given in the space-separated form that the confirmation
        // dialog shows.
        return BeginMerge(*gDbConnection, store.profile(), plan, *target, "BETA BEA");
    }
    // Every image file of the store carries the patient ID that the study
    // database gives its study.
    void expectEveryFileAgreesWithTheDatabase() const
    {
        DbConnection db;
        db.SetDatabasePath(store.database());
        for (DbResult r = db.Execute("SELECT StudyUID, ImageUID, PatientID FROM tblImages "
                                     "JOIN tblSeries ON tblSeries.ID = tblImages.tblSeriesID "
                                     "JOIN tblStudies ON tblStudies.ID = tblSeries.tblStudiesID "
                                     "JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID");
             !r.EndOfData(); r.MoveNext()) {
            const QString path = file(r.Text("StudyUID").value_or(""), r.Text("ImageUID").value_or("") + ".dcm");
            EXPECT_EQ(QString::fromLatin1(readStored(path).id), r.Text("PatientID").value_or("")) << qPrintable(path);
        }
    }
    int studiesOf(const QString &pid) const
    {
        return count("SELECT COUNT(*) FROM tblStudies JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID "
                     "WHERE tblPatients.PatientID = ?",
                     {pid});
    }

    std::vector<DicomFixtureBuilder> target, clickedA, clickedB;
};

} // namespace

TEST_F(MergeOnStore, EveryStudyOfTheClickedIdJoinsTheShownPatientWithEveryFileRewritten)
{
    // The preview is read before the merge, to check afterwards that the .jpg was not touched.
    const QByteArray preview =
        [&] { QFile f(file(clickedA[0].studyUidValue(), clickedA[0].instanceUidValue() + ".jpg"));
              f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // The one dialog must be the add-patient confirmation naming the clicked patient.
    messages->onDialog = [](QDialog &dialog) {
        auto *request = qobject_cast<AddPatientRequest *>(&dialog);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->lblPatient()->text(), "BETA BEA");
        EXPECT_EQ(request->windowTitle(), "Add Patient Confirmation");
        EXPECT_TRUE(request->lblWarning()->text().startsWith("WARNING ! Adding a patient"));
    };
    SetMergeMode(true);
    form->lvStudies_DblClick(rowOfStudy(clickedB.front().studyUidValue()), 2);
    // A second double click while the files are rewritten does nothing.
    ASSERT_TRUE(form->MergeRunning());
    // The form stays disabled while the files are rewritten.
    EXPECT_FALSE(form->isEnabled());
    form->lvStudies_DblClick(rowOfStudy(clickedA.front().studyUidValue()), 2);
    waitForMerge();
    // One dialog: the second double click asked nothing.
    ASSERT_EQ(messages->dialogs.size(), 1u);
    EXPECT_TRUE(form->isEnabled());

    for (const QString &path : clickedFiles()) {
        const StoredIdentity s = readStored(path);
        EXPECT_EQ(s.id, "P1");
        EXPECT_EQ(s.name, "ALPHA^ANN");
        EXPECT_EQ(s.birth, "19600102");
        EXPECT_EQ(s.sex, "F");
        EXPECT_EQ(s.transferSyntax, "1.2.840.10008.1.2.5");   // still RLE
        // Rendering an 8×8 corner shows that the pixel data still decodes after the rewrite.
        EXPECT_NO_THROW(dicom::RenderRegion(dicom::ReadDicomImage(path), 0, 0, 8, 8, 1.f));
    }
    // Three studies: P1's one plus P2's two. P2's patient row remains, with no study left.
    EXPECT_EQ(studiesOf("P1"), 3);
    EXPECT_EQ(studiesOf("P2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblPatients WHERE PatientID = 'P2'"), 1);
    // Column 3 of every row shows P1.
    for (int r = 1; r <= form->StudyModel().Rows(); ++r)
        EXPECT_EQ(form->StudyModel().CellText(r, 3), "P1");
    // A completed merge leaves merge mode.
    EXPECT_FALSE(gMergeMode);
    // Previews unchanged; copies of the originals in this merge's backup folder.
    QFile jpeg(file(clickedA[0].studyUidValue(), clickedA[0].instanceUidValue() + ".jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_EQ(jpeg.readAll(), preview);
    // One backup folder, whose name starts with the clicked name and '_' in place of the space;
    // its copy still holds P2.
    const QStringList backups = QDir(store.profile() + "backup").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups.front().startsWith("BETA_BEA_"));
    const QString copy = store.profile() + "backup/" + backups.front() + "/" + clickedA[0].instanceUidValue() + ".dcm";
    EXPECT_EQ(readStored(copy).id, "P2");
}

TEST_F(MergeOnStore, APatientOfTheSameIdUnderAnotherNameIsUnifiedWithTheShownOne)
{
    // A second patient row with ID P1 under another name, so tblPatients holds P1 twice.
    auto other = RegisteredStore::study("P1", "ALPHA^ANNE", QDate(2021, 3, 1), 1);
    ASSERT_TRUE(store.registerImages(other));
    form->UpdateStudyList(true);
    ASSERT_EQ(count("SELECT COUNT(*) FROM tblPatients WHERE PatientID = 'P1'"), 2);
    SetMergeMode(true);
    form->lvStudies_DblClick(rowOfStudy(other.front().studyUidValue()), 2);
    waitForMerge();
    // The file takes the shown patient's name, and both P1 studies are listed under it with none
    // left under the other name.
    EXPECT_EQ(readStored(file(other[0].studyUidValue(), other[0].instanceUidValue() + ".dcm")).name, "ALPHA^ANN");
    EXPECT_EQ(count("SELECT COUNT(*) FROM view_exams WHERE PatientID = 'P1' AND WholeName = 'ALPHA^ANN'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM view_exams WHERE WholeName = 'ALPHA^ANNE'"), 0);
    EXPECT_FALSE(gMergeMode);
}

TEST_F(MergeOnStore, CancelClearsTheFlagAndARowOfTheShownNameDoesNothing)
{
    // Double-clicking the shown patient's own study asks nothing and leaves merge mode on.
    SetMergeMode(true);
    form->lvStudies_DblClick(rowOfStudy(target.front().studyUidValue()), 2);
    EXPECT_TRUE(messages->dialogs.empty());
    EXPECT_TRUE(gMergeMode);

    // Rejecting the confirmation leaves merge mode without starting a merge, so P2 and its files
    // stay as they were.
    messages->dialogAnswer = QDialog::Rejected;
    form->lvStudies_DblClick(rowOfStudy(clickedA.front().studyUidValue()), 2);
    EXPECT_EQ(messages->dialogs.size(), 1u);
    EXPECT_FALSE(gMergeMode);
    EXPECT_FALSE(form->MergeRunning());
    EXPECT_EQ(studiesOf("P2"), 2);
    EXPECT_EQ(readStored(clickedFiles().front()).id, "P2");
}

TEST_F(MergeOnStore, WithoutAShownPatientNothingIsTouched)
{
    // With no name and no tag, no patient is shown: one message, no dialog, and a backup folder
    // that is absent or empty.
    ViewerPatientBar()->txtPatientName()->clear();
    ViewerPatientBar()->txtPatientName()->SetTag(QString());
    doubleClickClicked();
    EXPECT_TRUE(messages->dialogs.empty());
    EXPECT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(studiesOf("P2"), 2);
    EXPECT_FALSE(QDir(store.profile() + "backup").exists()
                 && !QDir(store.profile() + "backup").isEmpty());
}

TEST_F(MergeOnStore, AFailureHalfWayRestoresEveryOriginalAndRelinksNothing)
{
    // The third file cannot be written, as in a read-only study folder.
    SetMergeFileHook([](int index) {
        if (index == 2)
            throw AppError(ErrorNumber::PermissionDenied, QStringLiteral("Read-only file system"));
    });
    // Files 0 and 1 are rewritten before the hook throws at index 2; after the restore every file
    // is P2 again. Merge mode stays on after a failure, unlike after a success or a cancel.
    doubleClickClicked();
    for (const QString &path : clickedFiles()) {
        const StoredIdentity s = readStored(path);
        EXPECT_EQ(s.id, "P2") << qPrintable(path);
        EXPECT_EQ(s.sex, "M");
    }
    EXPECT_EQ(studiesOf("P2"), 2);
    EXPECT_EQ(studiesOf("P1"), 1);
    ASSERT_FALSE(messages->shown.empty());
    EXPECT_TRUE(messages->shown.back().text.startsWith("The patient merge failed; every image was restored."));
    EXPECT_TRUE(gMergeMode);
}

TEST_F(MergeOnStore, AFailureWhoseRestoreAlsoFailsDoesNotClaimEveryImageWasRestored)
{
    // The third file cannot be written, and the copies of the two rewritten
    // ones are gone by then: they cannot be put back.
    const QString backupRoot = store.profile() + "backup";
    // Deleting every .dcm copy under the backup before throwing leaves the two rewritten files
    // without originals, so the message must count 2 that could not be restored.
    SetMergeFileHook([backupRoot](int index) {
        if (index != 2)
            return;
        QDirIterator copies(backupRoot, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
        while (copies.hasNext())
            QFile::remove(copies.next());
        throw AppError(ErrorNumber::PermissionDenied, QStringLiteral("Read-only file system"));
    });
    doubleClickClicked();
    EXPECT_EQ(studiesOf("P2"), 2);
    EXPECT_EQ(studiesOf("P1"), 1);
    ASSERT_FALSE(messages->shown.empty());
    const QString text = messages->shown.back().text;
    EXPECT_FALSE(text.contains("every image was restored")) << qPrintable(text);
    EXPECT_TRUE(text.startsWith("The patient merge failed; 2 images could not be restored.")) << qPrintable(text);
    EXPECT_TRUE(gMergeMode);
}

TEST_F(MergeOnStore, AMergeKilledBetweenTwoFilesIsCompletedFromItsRecordAndTheReaderIsToldOnce)
{
    // A child killed at index 2 leaves exactly two of the four files rewritten.
    MergeJob job = beginMerge();
    ASSERT_TRUE(RewriteInAChildKilledAtFile(job, 2));

    int rewritten = 0;
    for (const QString &path : clickedFiles()) {
        const StoredIdentity s = readStored(path);
        // Every file holds either the old ID or the new one and still renders, so no file is left
        // half-written.
        EXPECT_TRUE(s.id == "P1" || s.id == "P2");
        rewritten += s.id == "P1";
        EXPECT_NO_THROW(dicom::RenderRegion(dicom::ReadDicomImage(path), 0, 0, 8, 8, 1.f));
    }
    EXPECT_EQ(rewritten, 2);
    EXPECT_EQ(studiesOf("P2"), 2);
    ASSERT_TRUE(QFileInfo::exists(MergeRecordPath(store.profile())));

    // The next login finishes it: the reader does nothing.
    const std::optional<QString> told = ResumeInterruptedMerge(*gDbConnection, store.profile());
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains("has now been completed")) << qPrintable(*told);
    EXPECT_TRUE(told->contains("BETA BEA")) << qPrintable(*told);
    expectEveryFileAgreesWithTheDatabase();
    EXPECT_EQ(studiesOf("P2"), 0);
    EXPECT_EQ(studiesOf("P1"), 3);
    // The first resume removed the record, so a second one has nothing to tell.
    EXPECT_FALSE(ResumeInterruptedMerge(*gDbConnection, store.profile())) << "told once";
    // No file left under a temporary name; the originals kept.
    QDirIterator it(store.profile() + "images", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files are listed too, so a dot-named temporary file would also be caught.
    while (it.hasNext())
        EXPECT_TRUE(it.next().endsWith(".dcm") || it.filePath().endsWith(".jpg")) << qPrintable(it.filePath());
    // The four originals stay in the backup folder after completion.
    EXPECT_EQ(QDir(job.backupFolder).entryList(QDir::Files).size(), 4);
}

TEST_F(MergeOnStore, AMergeKilledBeforeItsRelinkIsUndoneWhenItCannotBeFinished)
{
    // Files 0 and 1 are already rewritten; the resume then fails at index 2, so the merge is
    // undone: every file is P2, and both the record and the backup folder are gone.
    MergeJob job = beginMerge();
    // As a kill leaves it: two files rewritten, the record still there.
    ASSERT_TRUE(RewriteInAChildKilledAtFile(job, 2));
    // At the next login the rest cannot be written.
    SetMergeFileHook([](int index) {
        if (index == 2)
            throw AppError(ErrorNumber::DiskFull, QStringLiteral("No space left on device"));
    });
    const std::optional<QString> told = ResumeInterruptedMerge(*gDbConnection, store.profile());
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains("it was undone")) << qPrintable(*told);
    for (const QString &path : clickedFiles())
        EXPECT_EQ(readStored(path).id, "P2") << qPrintable(path);
    EXPECT_EQ(studiesOf("P2"), 2);
    expectEveryFileAgreesWithTheDatabase();
    EXPECT_FALSE(QFileInfo::exists(MergeRecordPath(store.profile())));
    EXPECT_FALSE(QDir(job.backupFolder).exists()) << "nothing of the undone merge is kept";
}

TEST_F(MergeOnStore, AnImageArrivingDuringTheMergeIsRewrittenAndTheStudiesRememberTheirOldIdentity)
{
    // The registrar files a late image of the clicked patient's study while
    // the other files are rewritten.
    auto late = clickedA.front();
    // newInstance gives the late image a new UID in clickedA's study. It is moved into the study
    // folder during the rewrite, after the plan was made, yet it must still end up as P1.
    late.newInstance();
    const QString lateFile = file(late.studyUidValue(), late.instanceUidValue() + ".dcm");
    SetMergeFileHook([&](int index) {
        if (index == 1)
            QFile::rename(late.writeInto(store.root()), lateFile);
    });
    doubleClickClicked();
    ASSERT_TRUE(QFileInfo::exists(lateFile));
    EXPECT_EQ(readStored(lateFile).id, "P1");
    EXPECT_EQ(readStored(lateFile).name, "ALPHA^ANN");
    for (const QString &path : clickedFiles())
        EXPECT_EQ(readStored(path).id, "P1");
    EXPECT_EQ(studiesOf("P1"), 3);
    // The merged study keeps one record of its identity before and after the merge.
    const auto records = StudyDatabase::MergedStudyRecords(*gDbConnection, clickedA.front().studyUidValue());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().oldIdentity.patientId, "P2");
    EXPECT_EQ(records.front().oldIdentity.name, "BETA^BEA");
    EXPECT_EQ(records.front().newIdentity.patientId, "P1");
    EXPECT_FALSE(QFileInfo::exists(MergeRecordPath(store.profile())));
}

TEST_F(MergeOnStore, AnUnreadableRecordIsSetAsideAndDoesNotBlockTheNextMerge)
{
    // A record that cannot be read is renamed aside as .merge-record.unreadable-* and reported as
    // nothing to resume, so the next merge runs normally.
    QFile record(MergeRecordPath(store.profile()));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("not a merge\n");
    record.close();
    EXPECT_FALSE(ResumeInterruptedMerge(*gDbConnection, store.profile()));
    EXPECT_FALSE(QFileInfo::exists(MergeRecordPath(store.profile())));
    EXPECT_EQ(QDir(store.profile()).entryList({".merge-record.unreadable-*"}, QDir::Files | QDir::Hidden).size(), 1);
    doubleClickClicked();
    EXPECT_EQ(studiesOf("P1"), 3);
    for (const QString &path : clickedFiles())
        EXPECT_EQ(readStored(path).id, "P1");
}

TEST_F(MergeOnStore, TheRelinkWaitsForTheRegistrarsBatchInsteadOfUndoingTheMerge)
{
    // The registrar takes the database for a batch as the last file is
    // rewritten, so the re-link meets it, and holds it until the re-link has
    // given up waiting once (its busy wait is made short here) and must try
    // again.
    struct Waits
    {
        // givenUp counts the handler's give-ups; attempt times each locked attempt from its first
        // call.
        std::atomic<int> givenUp{0};
        QElapsedTimer attempt;
    } waits;
    // Each locked attempt restarts the timer on call 0, then retries every millisecond; after 500
    // ms, returning 0 makes SQLite give up with SQLITE_BUSY.
    sqlite3_busy_handler(
        gDbConnection->sqliteHandle(),
        [](void *data, int calls) {
            auto *w = static_cast<Waits *>(data);
            if (calls == 0)
                w->attempt.start();
            if (w->attempt.elapsed() >= 500) {
                ++w->givenUp;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        &waits);
    // Polls every millisecond up to 20000 times, about 20 seconds, and returns the condition's
    // final state.
    const auto waitFor = [](const std::function<bool()> &condition) {
        for (int i = 0; i < 20000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    std::atomic<bool> take{false}, held{false}, metTheRelink{false};
    // The registrar opens its own connection, takes the write lock with BEGIN IMMEDIATE, and holds
    // it until the re-link has given up at least once.
    std::thread registrar([&] {
        if (!waitFor([&] { return take.load(); }))
            return;
        DbConnection db;
        db.SetDatabasePath(store.database());
        db.EnsureOpen();
        db.BeginImmediate();
        held = true;
        metTheRelink = waitFor([&] { return waits.givenUp.load() >= 1; });
        db.Rollback();
    });
    // The index of the last of the four files, 3.
    const int lastFile = int(clickedFiles().size()) - 1;
    // At the last file, the hook starts the registrar's batch and blocks until the lock is held,
    // so the re-link starts against a locked database.
    SetMergeFileHook([&](int index) {
        if (index == lastFile) {
            take = true;
            waitFor([&] { return held.load(); });
        }
    });
    doubleClickClicked();
    // Set again so that the thread ends even if the hook never ran.
    take = true;
    registrar.join();
    gDbConnection->SetBusyTimeoutMs(gDbConnection->BusyTimeoutMs());
    EXPECT_TRUE(held.load());
    EXPECT_TRUE(metTheRelink.load()) << "the re-link never waited for the batch";
    EXPECT_EQ(studiesOf("P1"), 3);
    for (const QString &path : clickedFiles())
        EXPECT_EQ(readStored(path).id, "P1");
    // No message may be shown; front() is reached only when this check fails.
    EXPECT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
}

TEST_F(MergeOnStore, ABackupFolderThatCannotBeMadeTellsTheReaderAndLeavesMergeMode)
{
    // A file where the backup folder should be.
    QDir(store.profile()).rmdir("backup");
    // A plain file named backup keeps the backup folder from being made.
    QFile blocker(store.profile() + "backup");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    doubleClickClicked();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown.front().text.startsWith("The patient merge could not start; no image was changed."))
        << qPrintable(messages->shown.front().text);
    // Failing before any file is touched leaves merge mode and writes no record.
    EXPECT_FALSE(gMergeMode);
    EXPECT_FALSE(form->MergeRunning());
    EXPECT_EQ(studiesOf("P2"), 2);
    for (const QString &path : clickedFiles())
        EXPECT_EQ(readStored(path).id, "P2");
    EXPECT_FALSE(QFileInfo::exists(MergeRecordPath(store.profile())));
}

TEST_F(MergeOnStore, AReadOnlyStudyFolderFailsTheMergeAndEveryOriginalIsRestored)
{
    // The test is skipped where private mounts cannot be made.
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    const MergePlan plan = PlanMerge(*gDbConnection, "P2");
    ASSERT_EQ(plan.files.size(), 4u);
    const auto target = ReadMergeTarget(*gDbConnection, "P1", "ALPHA ANN");
    ASSERT_TRUE(target);
    // The folder of the study rewritten second is read-only, so the first
    // study's files are written before the merge fails.
    const QString readOnly = store.profile() + "images/" + plan.files.back().studyUid;
    const MergeJob job = BeginMerge(*gDbConnection, store.profile(), plan, *target, "BETA BEA");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A private mount namespace: the read-only bind mount is this process's alone.
        const QByteArray folder = QFile::encodeName(readOnly);
        // Exit codes: 4 means the read-only mount could not be made, 3 means the rewrite threw
        // AppError, and 0 means it succeeded. Making / private with MS_REC keeps the bind mount
        // out of the parent, and the bind is then remounted read-only.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(4);
        try {
            RewriteMergeFiles(job);
        } catch (const AppError &) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 4) << "no read-only bind mount could be made";
    // The restore ran in the child; the parent checks on disk that every file holds P2 again.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    for (const QString &path : clickedFiles())
        EXPECT_EQ(readStored(path).id, "P2") << qPrintable(path);
    EXPECT_EQ(studiesOf("P2"), 2);
}

namespace {

// Copies recursively, hidden entries included, and stops with false at the first entry that cannot
// be copied.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + '/' + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// f_bavail × f_frsize is the room available to an unprivileged writer; -1 on error.
qint64 freeBytes(const QString &folder)
{
    struct statvfs info {};
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 ? qint64(info.f_bavail) * qint64(info.f_frsize)
                                                                        : -1;
}

} // namespace

TEST_F(MergeOnStore, AStoreOnADiskThatFillsHalfWayLeavesEveryFileAgreeingWithTheDatabase)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    const QString images = store.profile() + "images";
    const QString small = store.profile() + "small-disk";
    ASSERT_TRUE(QDir().mkpath(small));
    qint64 largest = 0;
    for (const QString &path : clickedFiles())
        largest = std::max(largest, QFileInfo(path).size());
    // The image store is a small disk of its own, with room for two and a
    // half rewritten files: the third of four fails.
    const auto mount = [&] {
        // Copies the store's images onto the small disk, then bind-mounts it over the images
        // folder.
        if (!MountSmallDisk(small, 4096) || !copyTree(images, small))
            return false;
        const QByteArray from = QFile::encodeName(small), to = QFile::encodeName(images);
        if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        // Written out: a sparse file would take no room.
        QFile filler(images + "/filler");
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const qint64 page = 4096;
        // largest is rounded up to whole 4096-byte pages, then taken times 2.5; for example, 5000
        // bytes gives 8192, then 20480.
        const qint64 room = (largest + page - 1) / page * page * 5 / 2;
        const QByteArray block(int(page), '\0');
        // Writes zero-filled pages until free room is at most room; freeBytes' -1 on error also
        // ends the loop.
        while (freeBytes(images) > room)
            if (filler.write(block) != page || !filler.flush())
                return false;
        return true;
    };
    // Each nonzero code names one failed check, from 20 to 26; 0 means every check passed.
    const auto body = [&]() -> int {
        DbConnection db;
        db.SetDatabasePath(store.database());
        const auto target = ReadMergeTarget(db, "P1", "ALPHA ANN");
        int reached = -1;
        SetMergeFileHook([&](int index) { reached = index; });
        const MergeJob job = BeginMerge(db, store.profile(), PlanMerge(db, "P2"), *target, "BETA BEA");
        // The originals must be kept under .backup on the images mount itself.
        if (!job.backupFolder.startsWith(images + "/.backup/"))
            return 20;   // the originals must be kept on the store's own disk
        try {
            // Works on a copy, so job.backupFolder can still be checked afterwards.
            MergeJob running = job;
            RewriteMergeFiles(running);
            CompleteMerge(db, running);
            return 21;
        } catch (const MergeNotRestored &) {
            return 22;
        } catch (const AppError &e) {
            if (e.number() != ErrorNumber::DiskFull)
                return 23;
        }
        // The disk must fill at the third file, index 2.
        if (reached != 2)
            return 24;
        for (const QString &path : clickedFiles())
            if (ReadPatientIdentity(path).patientId != "P2" || !dicom::ReadDicomImage(path).InstanceUID())
                return 25;
        // After the failure, both the record and the backup folder must be gone.
        if (QFileInfo::exists(MergeRecordPath(store.profile())) || QFileInfo::exists(job.backupFolder))
            return 26;
        return 0;
    };
    const int result = RunInOwnMountNamespace(mount, body);
    ASSERT_NE(result, kNoMountNamespace) << "no small disk could be mounted";
    EXPECT_EQ(result, 0);
    // Read outside the namespace, the database still links both studies to P2.
    EXPECT_EQ(studiesOf("P2"), 2);
    EXPECT_EQ(studiesOf("P1"), 1);
}

TEST_F(MergeOnStore, ThePmButtonShowsTheFlagAndLogOffClearsIt)
{
    auto *button = ViewerPatientBar()->findChild<QPushButton *>("btn_merge");
    ASSERT_TRUE(button);
    // The button's checked state mirrors the merge flag, and each click toggles both.
    EXPECT_FALSE(button->isChecked());
    button->click();
    EXPECT_TRUE(gMergeMode);
    EXPECT_TRUE(button->isChecked());
    button->click();
    EXPECT_FALSE(gMergeMode);
    EXPECT_FALSE(button->isChecked());
    button->click();
    // The flag is on again here; logging off clears it.
    ShutDownSession(false);
    EXPECT_FALSE(gMergeMode);
}

// Writing the identity into files of each character set.
struct CharsetCase
{
    const char *name;
    // An empty string means the file carries no character set.
    const char *fileCharset;     // "" none
    const char *targetName;      // UTF-8
    const char *expectedCharset;
    // Whether the name is expected as Latin-1 bytes rather than UTF-8.
    bool latin1Bytes;            // the name's bytes are Latin-1 (else UTF-8)
};

class IdentityCharset : public ::testing::TestWithParam<CharsetCase>
{
};

TEST_P(IdentityCharset, TheNameIsWrittenSoTheFilesOtherNamesKeepTheirMeaning)
{
    const CharsetCase c = GetParam();
    QTemporaryDir dir;
    DicomFixtureBuilder builder;
    // A non-ASCII referring physician checks that the file's other names keep their meaning if the
    // character set changes.
    builder.patient("X1", "OLD^NAME").referringPhysician(QString::fromUtf8("MÜLLER^HANS"));
    if (*c.fileCharset)
        builder.characterSet(QString::fromLatin1(c.fileCharset));
    const QString path = builder.writeInto(dir.path());
    // Read before the write, to compare with the value read afterwards.
    const QString referrerBefore = dicom::ReadDicomImage(path).Attribute(0x0008, 0x0090).Value().value_or("");

    // An empty QDate for the birth date, which must be stored as an empty value.
    WritePatientIdentity(path, PatientIdentity{"T1", QString::fromUtf8(c.targetName), QDate(), "O"});

    const StoredIdentity s = readStored(path);
    EXPECT_EQ(s.charset, c.expectedCharset);
    const QString name = QString::fromUtf8(c.targetName);
    EXPECT_EQ(s.name, c.latin1Bytes ? name.toLatin1() : name.toUtf8());
    EXPECT_EQ(s.birth, "");   // no birth date: an empty value, not the zero date
    const dicom::DicomImage read = dicom::ReadDicomImage(path);
    EXPECT_EQ(read.PatientName().value_or(""), name);
    EXPECT_EQ(read.Attribute(0x0008, 0x0090).Value().value_or(""), referrerBefore);
}

// ASCII and Latin-1 names keep ISO_IR 100 and are written as Latin-1 bytes. A Greek name does not
// fit Latin-1, so the file becomes ISO_IR 192 and is written as UTF-8. A UTF-8 file stays UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityCharset,
    ::testing::Values(CharsetCase{"AsciiInLatin1", "ISO_IR 100", "DOE^JANE", "ISO_IR 100", true},
                      CharsetCase{"Latin1InLatin1", "ISO_IR 100", "MÜLLER^ANNA", "ISO_IR 100", true},
                      CharsetCase{"GreekInLatin1", "ISO_IR 100", "ΑΘΗΝΑ^ΕΛΕΝΗ", "ISO_IR 192", false},
                      CharsetCase{"Latin1InUtf8", "ISO_IR 192", "MÜLLER^ANNA", "ISO_IR 192", false}),
    [](const auto &info) { return std::string(info.param.name); });
