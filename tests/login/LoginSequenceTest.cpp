// The login's preparation of a profile, its order against the registrar
// restart, and what a failing step leaves behind; the siblings are fakes.
#include "LoginFixture.h"

#include <LoginSequence.h>
#include <MouseTools.h>
#include <SiblingPrograms.h>
#include <cUser.h>
#include <cWindowPresets.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace {

class LoginSequence : public LoginFixture
{
protected:
    // Every file and folder below the program folder, but the database's
    // own journal files.
    QSet<QString> entriesBelowRoot() const
    {
        QSet<QString> entries;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            if (!entry.endsWith(QLatin1String("-wal")) && !entry.endsWith(QLatin1String("-shm")))
                entries.insert(entry);
        }
        return entries;
    }
};

TEST_F(LoginSequence, FirstLoginPreparesTheProfileAndBuildsTheUser)
{
    // Each LogIn here takes a user name and a password and returns a LoginResult, and the fixture
    // starts every test with no profile folder for alice yet.
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);

    const QString dir = profile(QStringLiteral("alice"));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("images")).isDir());
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("backup")).isDir());
    // On a first login, both the study database and the protocol file in the profile are
    // byte-for-byte copies of their templates.
    EXPECT_EQ(readFile(dir + QStringLiteral("qarveldat.mdb")), readFile(studyTemplate()));
    EXPECT_EQ(readFile(dir + QStringLiteral("protocols.xml")), readFile(protocolTemplate()));
    // The store setting is the profile folder itself, with a trailing slash, so a file name such
    // as "images" can be appended to it directly.
    EXPECT_EQ(storeSetting(), dir);
    EXPECT_TRUE(storeSetting().endsWith('/'));

    ASSERT_TRUE(gCurrentUser);
    EXPECT_EQ(gCurrentUser->UserID(), aliceId);
    EXPECT_EQ(gCurrentUser->UserName(), QStringLiteral("alice"));
    EXPECT_EQ(gCurrentUser->FamilyName(), QStringLiteral("ALICE"));
    EXPECT_EQ(gCurrentUser->GivenName(), QStringLiteral("Given"));
    EXPECT_EQ(gCurrentUser->MiddleName(), QStringLiteral("M"));
    EXPECT_EQ(gCurrentUser->NamePrefix(), QStringLiteral("Dr."));
    EXPECT_EQ(gCurrentUser->NameSuffix(), QStringLiteral("PhD"));
    EXPECT_EQ(gCurrentUser->UserDir(), dir);
    // A user who has not answered the pattern check that day starts unchecked.
    EXPECT_FALSE(gCurrentUser->PatternChecked());
    EXPECT_EQ(gCurrentUser->MiddleMouseFunction(), MouseTool::Windowing);
    EXPECT_GT(gCurrentUser->Protocols()->Count(), 0) << "the copied protocol file is loaded";

    // The standard MG presets every new user gets, in their order.
    const auto presets = gCurrentUser->ModalityPresets();
    // Exactly one modality preset exists. It is found under "MG" and then read under "mg", so the
    // lookup by key ignores case.
    ASSERT_EQ(presets->Count(), 1);
    ASSERT_TRUE(presets->Exists(QStringLiteral("MG")));
    const auto values = presets->Item(QStringLiteral("mg"))->WindowValues();
    ASSERT_EQ(values->Count(), 6);
    const QStringList expected = DefaultMgPresets();
    // Items are numbered from 1 and the expected list from 0, hence n - 1. Item 1 is compared as
    // "width,level" text against expected.at(0).
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(QStringLiteral("%1,%2").arg(values->Item(n)->WindowWidth()).arg(values->Item(n)->WindowLevel()),
                  expected.at(n - 1));
    }

    // The study connection points at the profile's database but is left closed. The users
    // connection is closed too, which is what a successful login does.
    ASSERT_TRUE(gDbConnection);
    EXPECT_EQ(gDbConnection->DatabasePath(), dir + QStringLiteral("qarveldat.mdb"));
    EXPECT_FALSE(gDbConnection->IsOpen());
    EXPECT_FALSE(gUsersConnection->IsOpen()) << "a successful login closes the users connection";

    // Each sibling program runs exactly once after the login.
    EXPECT_EQ(processes->running(RegistrarProgram), 1);
    EXPECT_EQ(processes->running(ReceiverProgram), 1);
}

TEST_F(LoginSequence, SecondLoginCopiesNothingRestartsTheRegistrarAndKeepsTheReceiver)
{
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    // The first login's user and sibling process ids are kept so the second login can be compared
    // against them. value(0) yields 0 when nothing runs, which would then fail the later
    // comparisons.
    const auto firstUser = gCurrentUser;
    const QString dir = profile(QStringLiteral("alice"));
    const qint64 registrar = processes->FindProcesses(RegistrarProgram).value(0);
    const qint64 receiver = processes->FindProcesses(ReceiverProgram).value(0);

    // The user's own files changed, the templates too: nothing is copied again.
    writeFile(dir + QStringLiteral("qarveldat.mdb"), "the user's studies");
    const QByteArray protocols = readFile(dir + QStringLiteral("protocols.xml"));
    writeFile(studyTemplate(), "a newer template");
    writeFile(protocolTemplate(), "<broken");

    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    EXPECT_EQ(readFile(dir + QStringLiteral("qarveldat.mdb")), QByteArray("the user's studies"));
    EXPECT_EQ(readFile(dir + QStringLiteral("protocols.xml")), protocols);
    EXPECT_NE(gCurrentUser, firstUser) << "each login builds a new user";
    // An equal protocol count shows that the kept protocols.xml was loaded again, not the broken
    // template.
    EXPECT_EQ(gCurrentUser->Protocols()->Count(), firstUser->Protocols()->Count());

    const QList<qint64> registrars = processes->FindProcesses(RegistrarProgram);
    ASSERT_EQ(registrars.size(), 1);
    // A different process id means the registrar was stopped and started anew, while the receiver
    // keeps the same id.
    EXPECT_NE(registrars.first(), registrar) << "the registrar is restarted at every login";
    EXPECT_EQ(processes->FindProcesses(ReceiverProgram), QList<qint64>({receiver}))
        << "a running receiver is left alone";
}

TEST_F(LoginSequence, TheStoreIsWrittenBeforeTheRegistrarStartsAndTheOldOneHasGone)
{
    QStringList seenAtStart;
    // The hook runs when a start is asked for, so it sees the store setting and the profile
    // exactly as the login left them before that start.
    processes->onStart = [&](const QString &program) {
        if (program != RegistrarProgram)
            return;
        seenAtStart << storeSetting();
        EXPECT_TRUE(QFileInfo(storeSetting() + QStringLiteral("images")).isDir());
        EXPECT_TRUE(QFileInfo::exists(storeSetting() + QStringLiteral("qarveldat.mdb")));
        // No registrar may still be running at a new one's start: the old one has to have ended
        // first.
        EXPECT_EQ(processes->running(RegistrarProgram), 0) << "a new registrar beside the old one";
    };
    // alice's registrar takes its time over the file at hand.
    processes->nextTermDelayMs = 1200;
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    ASSERT_EQ(LogIn(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::LoggedIn);
    // The setting seen at each start, in login order, shows that each registrar started with its
    // own user's profile as the store.
    EXPECT_EQ(seenAtStart, (QStringList{profile(QStringLiteral("alice")), profile(QStringLiteral("bob"))}));
    EXPECT_EQ(processes->events.filter(QStringLiteral("sondrix")),
              (QStringList{QStringLiteral("start sondrix @0"), QStringLiteral("term sondrix @0"),
                           QStringLiteral("start sondrix @1200")}));
    EXPECT_EQ(storeSetting(), profile(QStringLiteral("bob")));
}

TEST_F(LoginSequence, ARegistrarThatIgnoresTheRequestIsKilledBeforeTheNewOneStarts)
{
    // A registrar already runs and, as the events show, does not end on the term request. The
    // login waits SiblingStopGraceMs, kills it, and starts the new one only at that same moment.
    processes->addRunning(RegistrarProgram, -1);
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    EXPECT_EQ(processes->events.filter(QStringLiteral("sondrix")),
              (QStringList{QStringLiteral("term sondrix @0"),
                           QStringLiteral("kill sondrix @%1").arg(SiblingStopGraceMs),
                           QStringLiteral("start sondrix @%1").arg(SiblingStopGraceMs)}));
    EXPECT_EQ(processes->running(RegistrarProgram), 1);
}

TEST_F(LoginSequence, AnOldRegistrarThatWillNotEndIsToldAndNotJoinedByANewOne)
{
    // This registrar survives both term and kill, and the receiver's start fails as well, yet the
    // login still counts as done.
    processes->addRunning(RegistrarProgram, -1, /*unkillable=*/true);
    processes->failingStarts << ReceiverProgram;
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    // No new registrar is started while the old one is still running.
    EXPECT_TRUE(processes->events.filter(QStringLiteral("start sondrix")).isEmpty())
        << "a second registrar beside one that would not end";
    // Both failing steps are logged, but only the registrar gets a message box. The receiver's
    // failure is not shown to the user.
    EXPECT_TRUE(logText().contains(QStringLiteral("mGlobal RelaunchDatabaseService")));
    EXPECT_TRUE(logText().contains(QStringLiteral("mGlobal LaunchImageReceiver")));
    ASSERT_EQ(messages->shown.size(), 1u) << "a receiver that fails to start is only logged";
    EXPECT_EQ(messages->shown[0].text, RegistrarStillRunningMessage());
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(messages->shown[0].title, QStringLiteral("Pellinor"));
}

// A protocol file refused unread and one read only in part: the login tells
// the user what happened and where the copy is, and the file keeps every
// byte.
TEST_F(LoginSequence, AProtocolFileNotReadWholeIsToldWithItsCopyAndKeptAsItIs)
{
    // Each case holds a label for failure output, the file's bytes, a phrase the message must
    // contain, and the number of protocols that are expected to load.
    struct Case {
        const char *name;
        QByteArray content;
        const char *told;
        int protocols;
    };
    // The first case is well-formed XML nested 30 levels deep and loads 0 protocols. The second
    // holds two Protocol elements, yet only 1 of them loads.
    const Case cases[] = {
        {"refused", "<Protocols>" + QByteArray("<a>").repeated(30) + QByteArray("</a>").repeated(30) + "</Protocols>",
         "could not be read", 0},
        {"read in part", "<Protocols><Protocol Name=\"A\" IsDefault=\"True\"/><Protocol Name=\"B\"/></Protocols>",
         "were read only in part", 1},
    };
    const QString file = profile(QStringLiteral("alice")) + QStringLiteral("protocols.xml");
    // The profile folder, with its protocols.xml, exists before the login, so the login keeps the
    // prepared file instead of copying the template over it.
    ASSERT_TRUE(QDir().mkpath(profile(QStringLiteral("alice"))));
    for (const Case &c : cases) {
        writeFile(file, c.content);
        // The message list is cleared so each case counts only the messages of its own login.
        messages->shown.clear();
        ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn) << c.name;
        EXPECT_EQ(gCurrentUser->Protocols()->Count(), c.protocols) << c.name;
        // LastReading().copy names a copy of the file as it was read, and its bytes must equal
        // what was written.
        const QString copy = gCurrentUser->Protocols()->LastReading().copy;
        ASSERT_FALSE(copy.isEmpty()) << c.name;
        EXPECT_EQ(readFile(copy), c.content) << c.name;
        ASSERT_EQ(messages->shown.size(), 1u) << c.name;
        const QString text = messages->shown[0].text;
        EXPECT_EQ(messages->shown[0].icon, MessageIcon::Exclamation) << c.name;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.told))) << qPrintable(text);
        // The message shows the copy's path with the platform's native separators.
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(copy))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("The file stays as it is"))) << qPrintable(text);
        // The original file is left unchanged and is marked as kept as it is, so nothing
        // overwrites it later.
        EXPECT_EQ(readFile(file), c.content) << c.name;
        EXPECT_TRUE(gCurrentUser->Protocols()->IsKeptAsItIs(file)) << c.name;
    }
    // A file read whole is not spoken of.
    writeFile(file, readFile(protocolTemplate()));
    messages->shown.clear();
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(LoginSequence, ARegistrarThatStopsInTimeGivesNoMessage)
{
    // This registrar ends after half the grace period, so no kill and no message are needed.
    processes->addRunning(RegistrarProgram, SiblingStopGraceMs / 2);
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(processes->running(RegistrarProgram), 1);
}

// A wrong-case password, a trailing space, an unknown name, and a name with a quote and a comment
// marker are all just NotVerified. None of them opens a session, starts a process or writes a
// file.
TEST_F(LoginSequence, UnknownUserAndWrongPasswordAreNotVerifiedAndChangeNothing)
{
    const auto before = entriesBelowRoot();
    for (const auto &[name, password] : {std::pair{QStringLiteral("carol"), QStringLiteral("secret")},
                                         std::pair{QStringLiteral("alice"), QStringLiteral("Secret")},
                                         std::pair{QStringLiteral("alice"), QStringLiteral("secret ")},
                                         std::pair{QStringLiteral("alice'--"), QStringLiteral("secret")}}) {
        EXPECT_EQ(LogIn(name, password), LoginResult::NotVerified) << qPrintable(name + ' ' + password);
        // Unlike a successful login, a failed one keeps the users connection open.
        EXPECT_TRUE(gUsersConnection->IsOpen()) << "a failed login leaves the connection open";
    }
    EXPECT_FALSE(gCurrentUser);
    EXPECT_TRUE(processes->events.isEmpty());
    EXPECT_EQ(entriesBelowRoot(), before);
}

TEST_F(LoginSequence, NamesThatWouldLeaveTheProfilesFolderAreRefused)
{
    for (const QString &name : {QStringLiteral("../evil"), QStringLiteral(".."), QStringLiteral("."),
                                QStringLiteral("a/b"), QStringLiteral("/tmp"), QStringLiteral("back\\slash"),
                                QStringLiteral("tab\tname"), QStringLiteral("new\nline")}) {
        // Each name is added with a matching password, so only the check on the name itself can
        // refuse it.
        addUser(name, QStringLiteral("pw"));
        gUsersConnection->Close();
        const auto before = entriesBelowRoot();
        EXPECT_EQ(LogIn(name, QStringLiteral("pw")), LoginResult::NotVerified) << qPrintable(name);
        // Only the log folder and its error log may appear. Subtracting before allows them to
        // exist already: once Logs exists after the first name, later rounds may add nothing but
        // Error.log.
        const QSet<QString> logOnly{root + QStringLiteral("Logs"), root + QStringLiteral("Logs/Error.log")};
        EXPECT_EQ(entriesBelowRoot() - before, logOnly - before) << qPrintable(name);
    }
    EXPECT_FALSE(gCurrentUser);
    EXPECT_TRUE(processes->events.isEmpty());
    // A refused name never reaches the step that writes the store setting.
    EXPECT_TRUE(storeSetting().isEmpty());
}

TEST_F(LoginSequence, AProfileThatLinksElsewhereIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The profile path is made a link to a folder outside the program folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root + QStringLiteral("profiles/alice")));
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::NotVerified);
    // Nothing is written into the link's target, and the store setting stays unset.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_TRUE(storeSetting().isEmpty());

    // A real folder of that name is the user's profile.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("profiles/alice")));
    ASSERT_TRUE(QDir().mkdir(root + QStringLiteral("profiles/alice")));
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
}

TEST_F(LoginSequence, AFailingStepAfterThePasswordStopsWhatThisAttemptStarted)
{
    // A preset that is no "width,level" fails after the siblings started.
    usersSql(QStringLiteral("UPDATE tblPresets SET wl_func_4 = '2300' WHERE KeyUserID = ?"), {aliceId});
    // The login reports Incomplete, logs under the login handler's name, and stops everything this
    // attempt started.
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::Incomplete);
    EXPECT_TRUE(logText().contains(QStringLiteral("SplashForm btnLogin_Click")));
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
    // Two start events prove that both siblings did run before they were stopped.
    EXPECT_EQ(processes->events.filter(QStringLiteral("start")).size(), 2);
    // As with a wrong password, the users connection stays open.
    EXPECT_TRUE(gUsersConnection->IsOpen());
}

TEST_F(LoginSequence, AFailingLoginLeavesAReceiverItDidNotStart)
{
    // The receiver was already running before the login. When the protocol template is missing,
    // the failing login keeps that receiver, with its own process id, and leaves no registrar
    // running.
    const qint64 receiver = processes->addRunning(ReceiverProgram);
    QFile::remove(protocolTemplate());
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::Incomplete);
    EXPECT_EQ(processes->FindProcesses(ReceiverProgram), QList<qint64>({receiver}));
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
}

TEST_F(LoginSequence, AMissingStudyTemplateEndsTheLoginBeforeAnySiblingStarts)
{
    // With the study template gone, the login ends before any process event and leaves no study
    // database in the profile.
    QFile::remove(studyTemplate());
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::Incomplete);
    EXPECT_TRUE(processes->events.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(profile(QStringLiteral("alice")) + QStringLiteral("qarveldat.mdb")));
    // The store setting already points at the profile, so writing it comes before copying the
    // study template.
    EXPECT_EQ(storeSetting(), profile(QStringLiteral("alice"))) << "the steps before the failing one ran";
}

TEST_F(LoginSequence, AnUnreachableUsersDatabaseFailsBeforeVerification)
{
    // A missing users database gives Failed rather than NotVerified. It is logged, and nothing is
    // started.
    QFile::remove(usersDatabase());
    EXPECT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::Failed);
    EXPECT_TRUE(logText().contains(QStringLiteral("SplashForm btnLogin_Click")));
    EXPECT_TRUE(processes->events.isEmpty());
}

TEST(WindowPresets, TextsAreReadAsWidthAndLevel)
{
    // Six texts become six presets, numbered from 1. Spaces around numbers are trimmed, so " 10 ,
    // -20 " gives 10 and -20, and a negative level is accepted.
    const QStringList six{QStringLiteral("1500,1500"), QStringLiteral("2300,450"), QStringLiteral(" 10 , -20 "),
                          QStringLiteral("1,2,3"), QStringLiteral("4000,0"), QStringLiteral("7,8")};
    const auto presets = ParseWindowPresets(six);
    ASSERT_EQ(presets->Count(), 6);
    EXPECT_EQ(presets->Item(2)->WindowWidth(), 2300);
    EXPECT_EQ(presets->Item(2)->WindowLevel(), 450);
    EXPECT_EQ(presets->Item(3)->WindowWidth(), 10);
    EXPECT_EQ(presets->Item(3)->WindowLevel(), -20);
    EXPECT_EQ(presets->Item(4)->WindowLevel(), 2) << "parts after the second are ignored";

    // One bad text among six makes the whole parse throw AppError. The bad texts have no comma,
    // are empty, are not numbers, use another separator, or lack a level.
    for (const QString &bad : {QStringLiteral("2300"), QString(), QStringLiteral("a,b"), QStringLiteral("2300;450"),
                               QStringLiteral("2300,")}) {
        // Each round starts again from the six good texts, so only one text is bad at a time.
        QStringList texts = six;
        texts[5] = bad;
        EXPECT_THROW(ParseWindowPresets(texts), AppError) << qPrintable(bad);
    }
}

} // namespace
