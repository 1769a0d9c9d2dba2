// On an installed program folder: a new local port and AE title set in the
// options dialog restart the real receiver, which then takes images sent to
// them, and the registrar files them for the logged-in user.
#include <AppState.h>
#include <LoginSequence.h>
#include <OptionForm.h>
#include <ProcessController.h>
#include <SiblingPrograms.h>
#include <SplashForm.h>
#include <cUser.h>

#include <ChildProcess.h>
#include <DbConnection.h>
#include <DicomFixtureBuilder.h>
#include <IniFile.h>
#include <ProgramFolder.h>
#include <RecordingMessageService.h>
#include <TestProgramFolder.h>

#include <QLineEdit>
#include <QProcess>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class LocalPortEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.ok()) << qPrintable(m_folder.error());
        root = m_folder.path();
        QProcess admin;
        admin.start(root + QStringLiteral("qarvel-admin"),
                    {QStringLiteral("add-user"), QStringLiteral("demo"), QStringLiteral("demo")});
        ASSERT_TRUE(admin.waitForFinished(30000));
        ASSERT_EQ(admin.exitCode(), 0);
        firstPort = FreeLocalPort();
        const QString ini = root + QStringLiteral("qarvel.ini");
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(firstPort), ini);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("QARVEL"), ini);

        SetProgramFolderForTesting(root);
        ResetAppStateForTesting();
        ReleaseDefaultSplashForm();
        SetProcessController(nullptr);
        auto service = std::make_unique<RecordingMessageService>();
        messages = service.get();
        SetMessageService(std::move(service));
        DefaultSplashForm();   // makes the users connection
    }
    void TearDown() override
    {
        delete m_form;
        StopDatabaseService();
        StopReceiverService();
        ReleaseDefaultSplashForm();
        ResetAppStateForTesting();
        SetMessageService(nullptr);
        SetProgramFolderForTesting(QString());
    }
    static bool send(const QString &file, const QString &calledAe, quint16 port, int triesForMs)
    {
        return QTest::qWaitFor(
            [&] {
                QProcess storescu;
                storescu.start(QStringLiteral("storescu"),
                               {QStringLiteral("-aec"), calledAe, QStringLiteral("127.0.0.1"), QString::number(port), file});
                return storescu.waitForFinished(20000) && storescu.exitStatus() == QProcess::NormalExit &&
                       storescu.exitCode() == 0;
            },
            triesForMs);
    }
    bool registered(const fixtures::DicomFixtureBuilder &image)
    {
        return QTest::qWaitFor(
            [&] {
                DbConnection db;
                db.SetDatabasePath(root + QStringLiteral("profiles/demo/qarveldat.mdb"));
                const auto n = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"),
                                         {image.instanceUidValue()});
                return n && n->toInt() == 1;
            },
            30000);
    }

    TestProgramFolder m_folder;
    QString root;
    quint16 firstPort = 0;
    RecordingMessageService *messages = nullptr;
    OptionForm *m_form = nullptr;
};

TEST_F(LocalPortEndToEnd, TheReceiverListensOnThePortAndTitleSetInTheDialog)
{
    ASSERT_EQ(LogIn(QStringLiteral("demo"), QStringLiteral("demo")), LoginResult::LoggedIn);
    QTemporaryDir outgoing;
    const auto before = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("LP1"), QStringLiteral("PORT^OLD"));
    ASSERT_TRUE(send(before.writeInto(outgoing.path()), QStringLiteral("QARVEL"), firstPort, 10000));

    const quint16 newPort = FreeLocalPort();
    m_form = new OptionForm;
    m_form->show();
    m_form->txtLocalAET()->setText(QStringLiteral("MAMMO1"));
    m_form->txtLocalPort()->setText(QString::number(newPort));
    m_form->btnOK_Click();
    ASSERT_FALSE(m_form->isVisible()) << qPrintable(messages->shown.empty() ? QString() : messages->shown.front().text);

    const auto after = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("LP2"), QStringLiteral("PORT^NEW"));
    const QString file = after.writeInto(outgoing.path());
    ASSERT_TRUE(send(file, QStringLiteral("MAMMO1"), newPort, 10000)) << "the receiver listens on the new port";
    EXPECT_TRUE(registered(after));
    EXPECT_FALSE(send(file, QStringLiteral("MAMMO1"), firstPort, 0)) << "nothing listens on the old port";
    EXPECT_FALSE(send(file, QStringLiteral("QARVEL"), newPort, 0)) << "the old title is refused";
}

} // namespace
