/*
 * Sets up, for each test, a workstation running in process on a fresh registered store, and takes
 * it down again afterwards. SetUp resets the shared app state and installs a fixed password salt,
 * a recording message service and a fake process controller. The fixture keeps raw pointers to the
 * service and the controller, while the setters take ownership. SetUp then fills the store's
 * database folder, adds the user "reader", installs the patient manager and shows the login
 * window. TearDown undoes these steps and releases the store last, after the windows and globals
 * that were set up on it.
 */
#include "WorkstationFixture.h"

#include <PatientManagerForm.h>
#include <PatientManagerWiring.h>
#include <StudyListModel.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <PasswordHash.h>
#include <ProcessController.h>
#include <SplashForm.h>
#include <Startup.h>
#include <UsersDatabase.h>
#include <WorkstationClock.h>
#include <ViewportForm.h>
#include <cMonitors.h>

#include <DbConnection.h>
#include <ProgramFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QtTest/QTest>

void WorkstationFixture::SetUp()
{
    // The store comes first, because its root names the database folder built below.
    store = std::make_unique<RegisteredStore>();
    ResetAppStateForTesting();
    // The salt is in place before the password hash below is made, and stays until TearDown
    // empties it.
    SetPasswordSaltForTesting(QByteArray(63, 'p'));
    auto recorded = std::make_unique<RecordingMessageService>();
    // The pointer is taken before the unique_ptr is moved away, and the fixture uses it until
    // TearDown sets the service to nullptr.
    messages = recorded.get();
    SetMessageService(std::move(recorded));
    auto controller = std::make_unique<FakeProcessController>();
    processes = controller.get();
    SetProcessController(std::move(controller));

    const QString database = store->root() + QStringLiteral("database/");
    ASSERT_TRUE(QDir().mkpath(database));
    // QFile::copy does not overwrite an existing file, so these copies succeed only into a fresh
    // store root.
    ASSERT_TRUE(QFile::copy(store->database(), database + QStringLiteral("database_default.mdb")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QARVEL_TEMPLATE_DIR "/protocols.xml"), database + QStringLiteral("protocols.xml")));
    CreateUsersDatabase(database + QStringLiteral("users.mdb"));
    {
        DbConnection users;
        users.SetDatabasePath(database + QStringLiteral("users.mdb"));
        UserNames names;
        names.UserName = QStringLiteral("reader");
        names.FamilyName = QStringLiteral("READER");
        // The id is kept for confirmPatternToday, which records the check against the same user.
        readerId = AddUserWithDefaults(users, names);
        UpdateUserPassword(users, readerId, HashPassword(QStringLiteral("secret")));
    }
    gSelectedMonitor = ChooseViewerMonitor(gMonitors());
    InstallPatientManager();
    DefaultSplashForm().show();
}

void WorkstationFixture::TearDown()
{
    // Every test leaves the mouse and the keyboard as it found them: a button
    // left pressed holds what the next test's windows do (a pane that slid
    // out at an edge stays, as if a drag were under way).
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << "a mouse button is left pressed";
    EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier) << "a modifier key is left pressed";
    // The next test starts with none held, whatever this one did.
    QWidget releasedOn;
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (QGuiApplication::mouseButtons() & button)
            QTest::mouseRelease(&releasedOn, button);
    // The check keeps TearDown from calling DefaultViewportForm when no viewport form is loaded.
    if (ViewportFormLoaded())
        DefaultViewportForm().Unload();
    gPatients.reset();
    // Deferred deletions of the unloaded windows run here, before the handler, the splash form and
    // the app state are reset.
    settle();
    SetAfterLoginHandler({});
    ReleaseDefaultSplashForm();
    ResetAppStateForTesting();
    SetProcessController(nullptr);
    SetMessageService(nullptr);
    SetPasswordSaltForTesting(QByteArray());
    store.reset();
}

void WorkstationFixture::confirmPatternToday()
{
    DbConnection users;
    users.SetDatabasePath(store->root() + QStringLiteral("database/users.mdb"));
    // Stores a passed check for reader at WorkstationNow's time.
    InsertSmpte(users, readerId, true, WorkstationNow());
}

bool WorkstationFixture::login()
{
    SplashForm &window = DefaultSplashForm();
    window.txtUser()->setText(QStringLiteral("reader"));
    window.txtPass()->setText(QStringLiteral("secret"));
    QTest::mouseClick(window.btnLogin(), Qt::LeftButton);
    // The login window opens the main windows from a timer, so the result is polled rather than
    // read right after the click.
    return WaitUntil([] { return PatientManagerFormLoaded() && DefaultPatientManagerForm().isVisible(); }, 8000);
}

void WorkstationFixture::settle()
{
    // Each round runs the pending deferred deletions and then the other posted events. Repeating
    // the round catches work that the previous round posted.
    for (int k = 0; k < 3; ++k) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

int WorkstationFixture::rowOf(const QString &patientId, const QDate &date) const
{
    const StudyListModel &model = DefaultPatientManagerForm().StudyModel();
    // The C locale keeps month names independent of the system, so 7 May 2024 becomes "May 07
    // 2024".
    const QString dateText = QLocale::c().toString(date, QStringLiteral("MMM dd yyyy"));
    // Rows run from 1 to Rows(); column 3 holds the patient id and column 4 the date. The first
    // match wins.
    for (int r = 1; r <= model.Rows(); ++r)
        if (model.CellText(r, 3) == patientId && model.CellText(r, 4) == dateText)
            return r;
    return 0;
}
