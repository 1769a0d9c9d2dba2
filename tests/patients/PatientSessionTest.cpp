// From the study list into the viewer and out again: opening patients,
// the patient bar, study status, log-off and the next login.
#include "WorkstationFixture.h"

#include <ComparsionExam.h>
#include <DecodedImageCache.h>
#include <ImagePool.h>
#include <PatNavForm.h>
#include <PatientManagerForm.h>
#include <SessionServices.h>
#include <SessionShutdown.h>
#include <StudyListModel.h>
#include <ViewsForm.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <DicomViewer.h>
#include <ErrorLog.h>
#include <SiblingPrograms.h>
#include <SplashForm.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <csignal>

using fixtures::DicomFixtureBuilder;

namespace {

// Two study dates for patient JD-1; kCurrent is the newer, so it comes first wherever the tests
// expect newest-first order.
const QDate kPrior(2022, 5, 3), kCurrent(2024, 5, 7);

// Each test starts logged in, with three studies registered before login: JD-1's prior and current
// studies (four images each) and AS-2's single study (two images).
class PatientSession : public WorkstationFixture
{
protected:
    void SetUp() override
    {
        // The base setup has to run first, because the studies below are written into the store it
        // provides.
        WorkstationFixture::SetUp();
        janePrior = RegisteredStore::study("JD-1", "DOE^JANE", kPrior, 4);
        janeCurrent = RegisteredStore::study("JD-1", "DOE^JANE", kCurrent, 4);
        ann = RegisteredStore::study("AS-2", "SMITH^ANN", QDate(2023, 1, 1), 2);
        // All images are registered in one call. This way the study list that login loads already
        // holds all three rows; tests that add studies later must call UpdateStudyList(true).
        auto all = janePrior;
        all.insert(all.end(), janeCurrent.begin(), janeCurrent.end());
        all.insert(all.end(), ann.begin(), ann.end());
        ASSERT_TRUE(store->registerImages(all));
        // A failed assertion in SetUp stops the test before its body runs, so every test body can
        // rely on a logged-in session.
        ASSERT_TRUE(login());
    }

    PatientManagerForm &manager() { return DefaultPatientManagerForm(); }
    ViewportForm &viewer() { return DefaultViewportForm(); }
    // The patient bar is reached through a pointer that is dereferenced without a check, so a
    // patient bar must exist whenever a test calls this.
    PatNavForm &bar() { return *ViewerPatientBar(); }
    // Finds the study-list row for this patient ID and study date, then opens it the way a
    // double-click would. A row that is not positive is treated as not found.
    void open(const QString &patientId, const QDate &date)
    {
        const int row = rowOf(patientId, date);
        ASSERT_GT(row, 0);
        manager().lvStudies_DblClick(row, 1);
    }
    // Returns the view names on one date tab's strip, in button order. Buttons are numbered from
    // 1. Each button tag has the form "id;studyUID;instanceUID;view", and section(';', 3) keeps
    // the fourth field onward, so "JD-1;s;i;RCC" gives "RCC".
    QStringList stripViews(ViewsForm &pane, int tab)
    {
        QStringList views;
        ImagePool *strip = pane.ImagePoolOfTab(tab);
        for (int k = 1; k <= strip->ButtonCount(); ++k)
            views << strip->Button(k)->Tag().section(';', 3);
        return views;
    }
    // Puts one of the patient's images on the left screen, selected.
    void selectImageOf(const DicomFixtureBuilder &image)
    {
        // Builds the image's file path inside the store profile as images/<study UID>/<instance
        // UID>.dcm and loads it on screen 0. The status button acts on the study of whichever
        // image is selected.
        const QString path = store->profile() + "images/" + image.studyUidValue() + '/' + image.instanceUidValue() + ".dcm";
        auto shown = viewer().dv1(0)->AddFile(path);
        viewer().dv1(0)->SetSelectedImage(shown);
    }
    int storedStatus(const DicomFixtureBuilder &image)
    {
        // Reads the status straight from the database, not from the viewer. toInt() turns a
        // missing row into 0, which is also the value for UNREAD.
        return store->value("SELECT FKeyStatusID FROM tblStudies WHERE StudyUID = ?", {image.studyUidValue()}).toInt();
    }
    QString logText()
    {
        QFile log(ErrorLogPath());
        // Returns an empty string if the log cannot be opened, so contains() checks on it come out
        // false instead of failing to run.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Filled in SetUp and used as the expected UIDs; front() is each study's first image.
    std::vector<DicomFixtureBuilder> janePrior, janeCurrent, ann;
};

} // namespace

TEST_F(PatientSession, OpeningAPatientFilesEveryStudyOnItsOwnDateStrip)
{
    // A sample image goes on screen 1 before opening, so that the check further down shows opening
    // a patient clears both screens.
    viewer().dv1(1)->AddFile(store->root() + "res/smpte.dcm");
    open("JD-1", kPrior);   // the clicked study does not matter: all are read

    // gPatients is only checked after the first open; later tests expect it to be empty after a
    // fresh login.
    ASSERT_TRUE(gPatients);
    ASSERT_EQ(gPatients->Count(), 1);
    const auto patient = gPatients->Item(QStringLiteral("JD-1"));
    // The '^' separators of the stored name are shown as spaces.
    EXPECT_EQ(patient->PatientName(), QStringLiteral("DOE JANE"));
    ASSERT_EQ(patient->StudyItems()->Count(), 2);
    // Study items are numbered from 1 and run newest first. The date tabs below run the other way:
    // tab 0 holds the oldest study.
    EXPECT_EQ(patient->StudyItems()->Item(1)->StudyDate().date(), kCurrent) << "newest study first";
    EXPECT_EQ(patient->StudyItems()->Item(1)->ImageItems()->Count(), 4);

    ViewsForm &pane = *patient->ViewPane();
    ASSERT_EQ(pane.TabCount(), 2);
    // Tab captions use the form "May 03 2022", and each tab's tag is its study UID.
    EXPECT_EQ(pane.TabCaption(0), QStringLiteral("May 03 2022"));
    EXPECT_EQ(pane.TabCaption(1), QStringLiteral("May 07 2024"));
    EXPECT_EQ(pane.TabTag(1), janeCurrent.front().studyUidValue());
    // Newest image first on each strip (the fixtures' times rise with RCC, LCC, RMLO, LMLO).
    EXPECT_EQ(stripViews(pane, 1), (QStringList{"LMLO", "RMLO", "LCC", "RCC"}));
    EXPECT_EQ(stripViews(pane, 0), (QStringList{"LMLO", "RMLO", "LCC", "RCC"}));
    // Button 4 is the last on the strip. Because the strip shows the newest image first, it holds
    // RCC, the earliest image, which is the first one in the fixture list.
    const QString firstTag = pane.ImagePoolOfTab(1)->Button(4)->Tag();
    EXPECT_EQ(firstTag, "JD-1;" + janeCurrent[0].studyUidValue() + ';' + janeCurrent[0].instanceUidValue() + ";RCC");
    // The comparison-exam pane lists one date per study, newest first.
    EXPECT_EQ(pane.CompExamPane()->Dates().size(), 2);
    EXPECT_EQ(pane.CompExamPane()->Dates().front().date(), kCurrent);

    // The bar, the Views pane and the screens follow.
    EXPECT_EQ(bar().txtPatientName()->text(), QStringLiteral("DOE JANE"));
    EXPECT_EQ(bar().txtPatientName()->Tag(), QStringLiteral("JD-1"));
    // An unread study shows the word UNREAD, while the status box's tag holds the number 0.
    EXPECT_EQ(bar().txtStatus()->text(), QStringLiteral("UNREAD"));
    EXPECT_EQ(bar().txtStatus()->Tag(), QStringLiteral("0"));
    EXPECT_EQ(viewer().PaneManager().AttachedWindow(gViewsPaneId), &pane);
    // Opening a patient clears both screens, including the image placed on screen 1 before the
    // open.
    EXPECT_EQ(viewer().dv1(0)->ImageCount(), 0);
    EXPECT_EQ(viewer().dv1(1)->ImageCount(), 0);

    // Opening it again adds nothing.
    open("JD-1", kCurrent);
    EXPECT_EQ(gPatients->Count(), 1);
    EXPECT_EQ(pane.ImagePoolOfTab(1)->ButtonCount(), 4);
}

TEST_F(PatientSession, NextAndPreviousStepBetweenOpenPatients)
{
    open("JD-1", kCurrent);
    PatNavForm &patientBar = bar();
    // One open patient: the buttons do nothing.
    QTest::mouseClick(patientBar.findChild<QPushButton *>("btnNext"), Qt::LeftButton);
    EXPECT_EQ(patientBar.txtPatientName()->Tag(), QStringLiteral("JD-1"));
    EXPECT_EQ(patientBar.txtStatus()->text(), QStringLiteral("UNREAD"));

    // Opening a second patient makes that patient current and attaches its own Views pane.
    open("AS-2", QDate(2023, 1, 1));
    EXPECT_EQ(patientBar.txtPatientName()->Tag(), QStringLiteral("AS-2"));
    ViewsForm *annPane = gPatients->Item(QStringLiteral("AS-2"))->ViewPane();
    ViewsForm *janePane = gPatients->Item(QStringLiteral("JD-1"))->ViewPane();
    EXPECT_EQ(viewer().PaneManager().AttachedWindow(gViewsPaneId), annPane);

    // An image is put on screen before stepping, so the check below can show that stepping clears
    // the screens.
    selectImageOf(ann.front());
    // Patients are stepped in the order they were opened: Prev goes from AS-2 back to JD-1.
    QTest::mouseClick(patientBar.findChild<QPushButton *>("btnPrev"), Qt::LeftButton);
    EXPECT_EQ(patientBar.txtPatientName()->Tag(), QStringLiteral("JD-1"));
    EXPECT_EQ(patientBar.txtPatientName()->text(), QStringLiteral("DOE JANE"));
    EXPECT_EQ(patientBar.txtStatus()->text(), QStringLiteral("UNREAD")) << "stepping shows the word, as opening does";
    EXPECT_EQ(viewer().PaneManager().AttachedWindow(gViewsPaneId), janePane);
    EXPECT_EQ(viewer().dv1(0)->ImageCount(), 0) << "the screens are cleared";
    EXPECT_FALSE(annPane->isVisible()) << "the replaced pane is out of sight, still its patient's";

    QTest::mouseClick(patientBar.findChild<QPushButton *>("btnNext"), Qt::LeftButton);
    EXPECT_EQ(patientBar.txtPatientName()->Tag(), QStringLiteral("AS-2"));
    // From the last open patient, Next returns to the first.
    QTest::mouseClick(patientBar.findChild<QPushButton *>("btnNext"), Qt::LeftButton);
    EXPECT_EQ(patientBar.txtPatientName()->Tag(), QStringLiteral("JD-1")) << "wraps round";
}

TEST_F(PatientSession, StatusButtonSavesReadThenVerifiedThenUnread)
{
    open("JD-1", kCurrent);
    // The prior study's image is selected even though the current study's row was opened. This
    // works because opening reads all of the patient's studies.
    selectImageOf(janePrior.front());
    const auto study = gPatients->Item(QStringLiteral("JD-1"))->StudyItems()->Item(janePrior.front().studyUidValue());
    QPushButton *check = bar().findChild<QPushButton *>("btnCheck");
    const int row = rowOf("JD-1", kPrior);
    // Each click moves the status one step, 0 → 1 → 2 → 0. After every click the database, the
    // study item, the bar and column 7 of the study list must all agree.
    for (const auto &[status, text] : {std::pair{1, "READ"}, std::pair{2, "VERIFIED"}, std::pair{0, "UNREAD"}}) {
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_EQ(storedStatus(janePrior.front()), status);
        EXPECT_EQ(study->Status(), status);
        EXPECT_EQ(bar().txtStatus()->text(), QString::fromLatin1(text));
        // The row is looked up once, before the clicks, so the test also expects a status change
        // to leave the row where it was in the list.
        EXPECT_EQ(manager().StudyModel().CellText(row, 7), QString::fromLatin1(text));
    }
    EXPECT_EQ(storedStatus(janeCurrent.front()), 0) << "only the selected image's study changes";
}

TEST_F(PatientSession, APatientWithoutAPatientIdIsFoundAgainByItsEmptyKey)
{
    // An empty patient ID is registered after login, so the list has to be reloaded before its row
    // can be found.
    const auto nobody = RegisteredStore::study("", "NOBODY^NOID", kCurrent, 2);
    ASSERT_TRUE(store->registerImages(nobody));
    manager().UpdateStudyList(true);
    open("", kCurrent);
    ASSERT_EQ(bar().txtPatientName()->text(), QStringLiteral("NOBODY NOID"));
    EXPECT_EQ(bar().txtPatientName()->Tag(), QString());
    // What the protocol bar and the status button do: find it by its key.
    ASSERT_NO_THROW(gPatients->Item(QString()));
    EXPECT_EQ(gPatients->Item(QString())->PatientName(), QStringLiteral("NOBODY NOID"));

    selectImageOf(nobody.front());
    QTest::mouseClick(bar().findChild<QPushButton *>("btnCheck"), Qt::LeftButton);
    EXPECT_EQ(storedStatus(nobody.front()), 1);
    EXPECT_EQ(bar().txtStatus()->text(), QStringLiteral("READ"));
    // A status change that succeeds leaves no entry from the click handler in the error log; the
    // refused-status test expects exactly that entry.
    EXPECT_FALSE(logText().contains("PatNavForm btnCheck_Click"));

    // Opening it again finds the same patient.
    open("", kCurrent);
    EXPECT_EQ(gPatients->Count(), 1);
}

TEST_F(PatientSession, ALongPatientNameShowsItsStartElidedAtTheEnd)
{
    const auto longName = RegisteredStore::study("LN-1", "VON ANDERSSON-LINDQVIST^BEATRICE^CHARLOTTE", kCurrent, 1);
    ASSERT_TRUE(store->registerImages(longName));
    manager().UpdateStudyList(true);
    open("LN-1", kCurrent);
    TaggedEdit *name = bar().txtPatientName();
    const QString whole = QStringLiteral("VON ANDERSSON-LINDQVIST BEATRICE CHARLOTTE");
    // The edit box keeps the full name in text(), and only DisplayedText() is shortened.
    ASSERT_EQ(name->text(), whole) << "the text stays whole";
    const QString shown = name->DisplayedText();
    // The shortened text ends in U+2026, the horizontal ellipsis. What comes before it must be the
    // start of the full name, at least six characters long, and narrow enough to fit the box.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << qPrintable(shown);
    EXPECT_GE(shown.size(), 6) << "the start of the name, not a sliver";
    EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->width());

    // On screen: the same pixels as the box holding just what is shown.
    const QImage drawn = name->grab().toImage();
    name->setText(shown);
    EXPECT_EQ(drawn, name->grab().toImage());
    name->setText(whole);

    // A short name is shown as it is.
    open("JD-1", kCurrent);
    EXPECT_EQ(name->DisplayedText(), QStringLiteral("DOE JANE"));
}

TEST_F(PatientSession, AStatusTheDatabaseRefusesIsNotShownAsSaved)
{
    open("JD-1", kCurrent);
    selectImageOf(janeCurrent.front());
    // A SQLite trigger aborts every update on tblStudies, so saving the status must fail.
    store->sql("CREATE TRIGGER refuse_status BEFORE UPDATE ON tblStudies BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const int row = rowOf("JD-1", kCurrent);
    // The listed status and the message list are captured before the click, so the checks below
    // can prove nothing changed and exactly one message was shown.
    const QString listed = manager().StudyModel().CellText(row, 7);
    messages->shown.clear();

    QTest::mouseClick(bar().findChild<QPushButton *>("btnCheck"), Qt::LeftButton);
    EXPECT_EQ(storedStatus(janeCurrent.front()), 0);
    // Item(1) is the newest study, which is the study of the selected image.
    EXPECT_EQ(gPatients->Item(QStringLiteral("JD-1"))->StudyItems()->Item(1)->Status(), 0);
    EXPECT_EQ(bar().txtStatus()->text(), QStringLiteral("UNREAD"));
    EXPECT_EQ(manager().StudyModel().CellText(row, 7), listed);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(logText().contains("PatNavForm btnCheck_Click"));
}

TEST_F(PatientSession, APatientWithoutImagesLeavesTheViewerAsItWas)
{
    open("JD-1", kCurrent);
    ViewsForm *janePane = gPatients->Item(QStringLiteral("JD-1"))->ViewPane();
    // Deletes every image row of AS-2's one study, so opening AS-2 now finds no images.
    store->sql("DELETE FROM tblImages WHERE tblSeriesID IN (SELECT tblSeries.ID FROM tblSeries JOIN tblStudies ON "
               "tblStudies.ID = tblSeries.tblStudiesID WHERE StudyUID = ?)",
               {ann.front().studyUidValue()});
    open("AS-2", QDate(2023, 1, 1));
    // The failed open leaves JD-1 current on the bar and in the Views pane, does not add AS-2, and
    // writes an ImageRequest entry to the log.
    EXPECT_EQ(bar().txtPatientName()->Tag(), QStringLiteral("JD-1"));
    EXPECT_EQ(bar().txtPatientName()->text(), QStringLiteral("DOE JANE"));
    EXPECT_EQ(viewer().PaneManager().AttachedWindow(gViewsPaneId), janePane);
    EXPECT_FALSE(gPatients->Exists("AS-2"));
    EXPECT_TRUE(logText().contains("PatientManagerForm ImageRequest"));
}

TEST_F(PatientSession, LogOffReleasesEverythingAndASecondLoginWorks)
{
    open("JD-1", kCurrent);
    open("AS-2", QDate(2023, 1, 1));
    // QPointer becomes null when its object is destroyed, which lets the test check, after
    // log-off, which forms and panes were deleted.
    QPointer<ViewsForm> janePane = gPatients->Item(QStringLiteral("JD-1"))->ViewPane();
    QPointer<ViewsForm> annPane = gPatients->Item(QStringLiteral("AS-2"))->ViewPane();
    QPointer<PatientManagerForm> firstManager = &manager();
    QPointer<ViewportForm> firstViewer = &viewer();
    // Both sibling programs run while a user is logged in; log-off must stop them and the next
    // login start them again.
    ASSERT_EQ(processes->running(RegistrarProgram), 1);
    ASSERT_EQ(processes->running(ReceiverProgram), 1);

    // "No" changes nothing.
    messages->answer = MessageResult::No;
    QTest::mouseClick(manager().findChild<QPushButton *>("btnLogout"), Qt::LeftButton);
    EXPECT_EQ(messages->shown.back().text, QStringLiteral("Do you really want to log off user: reader ?"));
    EXPECT_EQ(messages->shown.back().title, QStringLiteral("Log out"));
    EXPECT_EQ(messages->shown.back().icon, MessageIcon::Question);
    EXPECT_TRUE(gPatients && gCurrentUser && firstManager->isVisible());

    auto &decoded = viewer::DecodedImageCache::Instance();
    // Waiting for every decode to finish makes the count final. The positive count also makes the
    // zero expected after log-off a meaningful check.
    decoded.WaitForAll();
    ASSERT_GT(decoded.EntryCount(), 0) << "the opened patients' images were decoded";
    messages->answer = MessageResult::Yes;
    QTest::mouseClick(manager().findChild<QPushButton *>("btnLogout"), Qt::LeftButton);
    // settle() lets deferred work, such as deleting the forms, run before the results are checked.
    settle();
    EXPECT_EQ(decoded.EntryCount(), 0) << "no pixels of this reader's patients stay after log-off";
    EXPECT_FALSE(gPatients);
    EXPECT_FALSE(gCurrentUser);
    EXPECT_TRUE(janePane.isNull() && annPane.isNull()) << "each patient's view pane goes with it";
    EXPECT_TRUE(firstManager.isNull()) << "the patient manager is unloaded with the viewer";
    EXPECT_TRUE(firstViewer.isNull());
    EXPECT_FALSE(PatientManagerFormLoaded());
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
    // After log-off the login window is shown again with its user, password, login and shut-down
    // controls enabled.
    SplashForm &window = DefaultSplashForm();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.btnShutDown()->isEnabled());
    EXPECT_TRUE(window.txtUser()->isEnabled() && window.txtPass()->isEnabled() && window.btnLogin()->isEnabled());

    // The next login loads everything anew.
    ASSERT_TRUE(login());
    // A new login builds a new patient manager, loads all three studies and has no patient open.
    EXPECT_NE(&manager(), firstManager.data());
    EXPECT_EQ(manager().StudyModel().Rows(), 3);
    EXPECT_FALSE(gPatients) << "no patient is open after a new login";
    EXPECT_EQ(processes->running(RegistrarProgram), 1);
    EXPECT_EQ(processes->running(ReceiverProgram), 1);
    open("JD-1", kCurrent);
    EXPECT_EQ(bar().txtPatientName()->Tag(), QStringLiteral("JD-1"));
}

TEST_F(PatientSession, ClosingThePatientManagerByItsFrameAsksWhetherToLogOff)
{
    QPointer<PatientManagerForm> first = &manager();
    messages->shown.clear();
    // The same window is closed twice: first answered No, which must keep it, then Yes, which must
    // log off. Each close shows exactly one prompt.
    for (const auto answer : {MessageResult::No, MessageResult::Yes}) {
        messages->answer = answer;
        // What the window manager's close (the close box, Alt+F4) sends.
        first->close();
        settle();
        ASSERT_FALSE(messages->shown.empty());
        EXPECT_EQ(messages->shown.back().text, QStringLiteral("Do you really want to log off user: reader ?"));
        EXPECT_EQ(messages->shown.back().title, QStringLiteral("Log out"));
        if (answer == MessageResult::No) {
            ASSERT_FALSE(first.isNull());
            EXPECT_TRUE(first->isVisible()) << "No keeps the window and the session";
            EXPECT_TRUE(gCurrentUser);
        } else {
            EXPECT_TRUE(first.isNull()) << "Yes logs off";
            EXPECT_FALSE(gCurrentUser);
            EXPECT_TRUE(DefaultSplashForm().isVisible());
        }
    }
    EXPECT_EQ(messages->shown.size(), 2u);
}

TEST_F(PatientSession, PatientIdsAreDataAndTheirLetterCaseCounts)
{
    // The two patient IDs differ only in letter case and contain an apostrophe; they must stay two
    // separate patients.
    auto lower = RegisteredStore::study("o'hara-1", "O'HARA^LOWER", QDate(2020, 1, 1), 1);
    auto upper = RegisteredStore::study("O'HARA-1", "O'HARA^UPPER", QDate(2021, 1, 1), 2);
    auto all = lower;
    all.insert(all.end(), upper.begin(), upper.end());
    ASSERT_TRUE(store->registerImages(all));
    manager().UpdateStudyList(true);

    open("o'hara-1", QDate(2020, 1, 1));
    ASSERT_TRUE(gPatients->Exists("o'hara-1"));
    const auto first = gPatients->Item(QStringLiteral("o'hara-1"));
    // The lower-case patient has only its own 2020 study; the 2021 study belongs to the upper-case
    // ID.
    ASSERT_EQ(first->StudyItems()->Count(), 1) << "the other letter case's study is not this patient's";
    EXPECT_EQ(first->StudyItems()->Item(1)->StudyUID(), lower.front().studyUidValue());

    open("O'HARA-1", QDate(2021, 1, 1));
    EXPECT_EQ(gPatients->Count(), 2);
    EXPECT_EQ(gPatients->Item(QStringLiteral("O'HARA-1"))->StudyItems()->Item(1)->ImageItems()->Count(), 2);
    EXPECT_EQ(bar().txtPatientName()->Tag(), QStringLiteral("O'HARA-1"));
}

TEST_F(PatientSession, ATerminationSignalEndsTheSessionAndItsSiblingsBeforeTheProgram)
{
    open("JD-1", kCurrent);
    ASSERT_EQ(processes->running(RegistrarProgram), 1);
    ASSERT_EQ(processes->running(ReceiverProgram), 1);
    int ended = 0;
    // The end-of-program hook is replaced so the test can count calls and check, at that moment,
    // that log-off and stopping the siblings have already happened.
    Services().EndProgram = [&] {
        ++ended;
        EXPECT_FALSE(gCurrentUser) << "the user is logged off first";
        EXPECT_EQ(processes->running(RegistrarProgram), 0);
        EXPECT_EQ(processes->running(ReceiverProgram), 0);
    };
    {
        // The termination handler is installed only for this block, and the unique_ptr removes it
        // when the block ends.
        const std::unique_ptr<QObject> termination = InstallWorkstationTermination();
        ASSERT_EQ(::raise(SIGTERM), 0);
        // The signal is handled through the event loop, which qWaitFor keeps running for up to
        // 5000 ms until the hook has run once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 5000));
    }
    // The hook captures a local counter by reference, so it is cleared before later event
    // processing could call it.
    Services().EndProgram = nullptr;
    settle();
    EXPECT_FALSE(gPatients);
    EXPECT_FALSE(PatientManagerFormLoaded());
    EXPECT_FALSE(DefaultSplashForm().isVisible()) << "the login window is not shown again";
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("The system asked the workstation to end"));
}

TEST_F(PatientSession, ShutdownFromTheSystemMenuReleasesEverythingAndEndsTheProgram)
{
    open("JD-1", kCurrent);
    int ended = 0;
    Services().EndProgram = [&] {
        ++ended;
        EXPECT_FALSE(gCurrentUser) << "the user is logged off first";
    };
    // Answering No to the shutdown prompt must not end the program.
    messages->answer = MessageResult::No;
    manager().mnuSysShutdown_Click();
    EXPECT_EQ(messages->shown.back().text, QStringLiteral("Do you really want to shutdown?"));
    EXPECT_EQ(messages->shown.back().title, QStringLiteral("Shutdown System"));
    EXPECT_EQ(ended, 0);

    messages->answer = MessageResult::Yes;
    manager().mnuSysShutdown_Click();
    // The hook is cleared before settle(). For ended to be 1, the end must therefore be requested
    // within the Yes click itself.
    Services().EndProgram = nullptr;
    settle();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(gPatients);
    EXPECT_FALSE(PatientManagerFormLoaded());
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
    EXPECT_FALSE(DefaultSplashForm().isVisible()) << "the login window is not shown again";
}

TEST_F(PatientSession, TheDiscFigureIsShownAfterTheFill)
{
    // The disc-space label is read only after the fill has finished. The percentage it shows must
    // equal the progress bar's value; for example, a value of 42 gives "Used Disc Space: 42 %".
    EXPECT_TRUE(WaitUntil([&] { return !manager().DiscSpaceBusy(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return manager().lblDiscSpace()->text().startsWith("Used Disc Space: "); }, 5000));
    EXPECT_EQ(manager().lblDiscSpace()->text(),
              QStringLiteral("Used Disc Space: %1 %").arg(manager().pbDiscSpace()->value()));
}

TEST_F(PatientSession, FilterClickReloadsOnlyThatFilterAndASecondClickClearsIt)
{
    // AS-2's study is marked status 1 (READ), so the Unread filter leaves only JD-1's two studies.
    store->sql("UPDATE tblStudies SET FKeyStatusID = 1 WHERE StudyUID = ?", {ann.front().studyUidValue()});
    manager().lbFilters_Click(2);   // "Unread"
    EXPECT_EQ(manager().ActiveFilter(), 2);
    EXPECT_EQ(manager().lbl_active_filter()->text(), QStringLiteral("Filter: Unread"));
    EXPECT_TRUE(manager().lbl_active_filter()->isVisible());
    EXPECT_EQ(manager().StudyModel().Rows(), 2);
    // The study-list update timer is expected to be running after the filter reload.
    EXPECT_TRUE(manager().UpdateTimer()->isActive());
    // Clicking the same filter again clears it: ActiveFilter becomes -1, the label is hidden and
    // all three rows return.
    manager().lbFilters_Click(2);
    EXPECT_EQ(manager().ActiveFilter(), -1);
    EXPECT_FALSE(manager().lbl_active_filter()->isVisible());
    EXPECT_EQ(manager().StudyModel().Rows(), 3);
}

TEST_F(PatientSession, ViewerPageCoversTheGridsAndPatientListShowsThemAgain)
{
    QTabWidget *tabs = manager().findChild<QTabWidget *>("MainTabCtrl");
    // The viewer is visible on tabs 1 and 2 of the main tab control, and tab 0, the patient list,
    // hides it again.
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(manager().PMViewer()->isVisible());
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(manager().PMViewer()->isVisible());
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(manager().PMViewer()->isVisible());
}
