// On an installed program folder: a new local port and AE title set in the
// options dialog restart the real receiver, which then takes images sent to
// them, and the registrar files them for the logged-in user.
#include <InstalledFolderFixture.h>
#include <LoginSequence.h>
#include <LocalDicomSettings.h>
#include <OptionForm.h>
#include <cUser.h>

#include <QFile>
#include <QLineEdit>
#include <QTcpServer>

namespace {

// Runs on the installed folder under root, with the real receiver. port is where it listens, and
// messages records the dialogs shown.
class LocalPortEndToEnd : public InstalledFolderFixture
{
protected:
    void SetUp() override
    {
        InstalledFolderFixture::SetUp();
        // The receiver then starts with QARVEL as its title, which the first send in each test
        // addresses.
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("QARVEL"),
                                  root + QStringLiteral("qarvel.ini"));
        DefaultSplashForm();   // makes the users connection
    }
    void TearDown() override
    {
        // m_form stays null when a test made no form, and deleting null does nothing.
        delete m_form;
        InstalledFolderFixture::TearDown();
    }

    // Counts each occurrence of text in Logs/logName under root, not each line. A log that is
    // missing or cannot be opened counts 0.
    int logLines(const QString &logName, const QString &text)
    {
        QFile log(root + QStringLiteral("Logs/") + logName);
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(log.readAll()).count(text));
    }

    OptionForm *m_form = nullptr;
};

// The first send, to QARVEL on the old port, shows the receiver working before the dialog changes
// anything.
TEST_F(LocalPortEndToEnd, TheReceiverListensOnThePortAndTitleSetInTheDialog)
{
    ASSERT_EQ(LogIn(QStringLiteral("demo"), QStringLiteral("demo")), LoginResult::LoggedIn);
    QTemporaryDir outgoing;
    const auto before = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("LP1"), QStringLiteral("PORT^OLD"));
    ASSERT_TRUE(send(before.writeInto(outgoing.path()), QStringLiteral("QARVEL"), port, 10000));

    // The new port is one that no program holds, so the restart can listen on it.
    const quint16 newPort = FreeLocalPort();
    m_form = new OptionForm;
    m_form->show();
    m_form->txtLocalAET()->setText(QStringLiteral("MAMMO1"));
    m_form->txtLocalPort()->setText(QString::number(newPort));
    m_form->btnOK_Click();
    // If OK leaves the dialog open, the first message box's text is printed as the reason.
    ASSERT_FALSE(m_form->isVisible()) << qPrintable(messages->shown.empty() ? QString() : messages->shown.front().text);

    const auto after = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("LP2"), QStringLiteral("PORT^NEW"));
    const QString file = after.writeInto(outgoing.path());
    // The new port and the new title must both be in force. The two refused sends then show that
    // neither old value still works.
    ASSERT_TRUE(send(file, QStringLiteral("MAMMO1"), newPort, 10000)) << "the receiver listens on the new port";
    EXPECT_TRUE(registered(after));
    EXPECT_FALSE(send(file, QStringLiteral("MAMMO1"), port, 0)) << "nothing listens on the old port";
    EXPECT_FALSE(send(file, QStringLiteral("QARVEL"), newPort, 0)) << "the old title is refused";
}

TEST_F(LocalPortEndToEnd, APortThatAnotherProgramHoldsIsRefusedAndTheReceiverStaysOnThePreviousOne)
{
    ASSERT_EQ(LogIn(QStringLiteral("demo"), QStringLiteral("demo")), LoginResult::LoggedIn);
    ASSERT_TRUE(WaitForReceiverListening(port));
    QTcpServer holder;   // another program's socket, as far as the receiver can tell
    // Port 0 lets the system pick a free port, which holder then keeps taken for the whole test.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const quint16 taken = holder.serverPort();

    m_form = new OptionForm;
    m_form->show();
    m_form->txtLocalPort()->setText(QString::number(taken));
    m_form->btnOK_Click();

    // Only one message, naming the refused port and the port kept.
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown.front().text, LocalPortRefusedMessage(taken, port));
    EXPECT_TRUE(m_form->isVisible()) << "the administrator can pick another port";
    // The port box, gLocalPort and the ini file all go back to the previous port.
    EXPECT_EQ(m_form->txtLocalPort()->text(), QString::number(port));
    EXPECT_EQ(gLocalPort, port);
    EXPECT_EQ(ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString(),
                            root + QStringLiteral("qarvel.ini")),
              QString::number(port));

    QTemporaryDir outgoing;
    const auto image = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("LP3"), QStringLiteral("PORT^KEPT"));
    ASSERT_TRUE(send(image.writeInto(outgoing.path()), QStringLiteral("QARVEL"), port, 10000))
        << "the receiver is reachable on the previous port";
    EXPECT_TRUE(registered(image));
    // Taking the port is tried once. The receiver's log and Error.log each record one failure, and
    // Error.log has no line about starting again.
    EXPECT_EQ(logLines(QStringLiteral("haldune_error.log"), QStringLiteral("Cannot listen on port %1").arg(taken)), 1);
    EXPECT_EQ(logLines(QStringLiteral("Error.log"), QStringLiteral("could not listen on port %1").arg(taken)), 1);
    EXPECT_EQ(logLines(QStringLiteral("Error.log"), QStringLiteral("starting it again")), 0);
}

} // namespace
