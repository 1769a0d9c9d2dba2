// The display goes while a user is logged in: the installed workstation runs
// on an X server of the test's own, the demo user logs in on its login
// window, and the X server is killed. The workstation ends (the platform
// ends it), and the registrar and the receiver it started end with it, as
// at log-off, with a line in the log.
#include "InstalledFolderFixture.h"

#include <ErrorLog.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

class DisplayLoss : public InstalledFolderFixture
{
protected:
    // Starts an X server on a display it picks; its name (":N"), empty when
    // it did not start.
    QString startDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QString();
        // It writes the display's number to standard output once it listens.
        if (!xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                    QStringLiteral("-screen"), QStringLiteral("0"),
                                                    QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                    QStringLiteral("tcp")}))
            return QString();
        static const QRegularExpression number(QStringLiteral("^(\\d+)$"), QRegularExpression::MultilineOption);
        QRegularExpressionMatch match;
        const bool listens = QTest::qWaitFor(
            [&] { return (match = number.match(xserver.output())).hasMatch() || !xserver.isRunning(); }, 10000);
        return listens && match.hasMatch() ? QLatin1Char(':') + match.captured(1) : QString();
    }

    // Runs xdotool on the test's display; true when it succeeded.
    bool xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(onDisplay());
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    QProcessEnvironment onDisplay() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
        return environment;
    }

    ChildProcess xserver;
    ChildProcess qarvel;
    QString display;
};

TEST_F(DisplayLoss, TheRegistrarAndTheReceiverEndWithTheWorkstation)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is needed (scripts/install-deps.sh installs it)";
    display = startDisplay();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start: " << qPrintable(xserver.output());
    ASSERT_TRUE(qarvel.start(root + QStringLiteral("qarvel"), {}, root, onDisplay())) << qPrintable(qarvel.error());

    // The login window has the keyboard: the name, Enter, the password, Enter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                                       QStringLiteral("^Pellinor$")}); },
                                20000))
        << qPrintable(qarvel.output());
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("demo")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("demo")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return Processes().FindProcesses(RegistrarProgram).size() == 1
                                            && Processes().FindProcesses(ReceiverProgram).size() == 1; },
                                20000))
        << "the login did not start the siblings: " << qPrintable(qarvel.output());

    xserver.kill();
    ASSERT_TRUE(qarvel.waitForExit(20000)) << "the workstation did not end with its display";
    EXPECT_TRUE(QTest::qWaitFor([] { return Processes().FindProcesses(RegistrarProgram).isEmpty()
                                            && Processes().FindProcesses(ReceiverProgram).isEmpty(); },
                                10000))
        << "left running: " << Processes().FindProcesses(RegistrarProgram).size() << " registrar, "
        << Processes().FindProcesses(ReceiverProgram).size() << " receiver";
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(ErrorLogPath());
    EXPECT_TRUE(log.readAll().contains("the registrar and the receiver are stopped"));
}

} // namespace
