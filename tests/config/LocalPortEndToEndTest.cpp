// On an installed program folder: a new local port and AE title set in the
// options dialog restart the real receiver, which then takes images sent to
// them, and the registrar files them for the logged-in user.
#include <InstalledFolderFixture.h>
#include <LoginSequence.h>
#include <OptionForm.h>
#include <cUser.h>

#include <QLineEdit>

namespace {

class LocalPortEndToEnd : public InstalledFolderFixture
{
protected:
    void SetUp() override
    {
        InstalledFolderFixture::SetUp();
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("QARVEL"),
                                  root + QStringLiteral("qarvel.ini"));
        DefaultSplashForm();   // makes the users connection
    }
    void TearDown() override
    {
        delete m_form;
        InstalledFolderFixture::TearDown();
    }

    OptionForm *m_form = nullptr;
};

TEST_F(LocalPortEndToEnd, TheReceiverListensOnThePortAndTitleSetInTheDialog)
{
    ASSERT_EQ(LogIn(QStringLiteral("demo"), QStringLiteral("demo")), LoginResult::LoggedIn);
    QTemporaryDir outgoing;
    const auto before = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("LP1"), QStringLiteral("PORT^OLD"));
    ASSERT_TRUE(send(before.writeInto(outgoing.path()), QStringLiteral("QARVEL"), port, 10000));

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
    EXPECT_FALSE(send(file, QStringLiteral("MAMMO1"), port, 0)) << "nothing listens on the old port";
    EXPECT_FALSE(send(file, QStringLiteral("QARVEL"), newPort, 0)) << "the old title is refused";
}

} // namespace
