// The display goes while a user is logged in: the installed workstation runs
// on an X server of the test's own, the demo user logs in on its login
// window, and the X server ends. The workstation ends (the platform ends it),
// and the registrar and the receiver it started end with it, as at log-off,
// with a dated line in the log.
#include "InstalledFolderFixture.h"

#include <ErrorLog.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>

namespace {

class DisplayLoss : public InstalledFolderFixture
{
protected:
    // Starts an X server on a display it picks and waits until the display
    // answers; its name (":N"), empty when it did not start.
    QString startDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QString();
        // It writes the display's number to standard output once it listens.
        // Without -noreset the probe below, leaving as the last client, would
        // reset the server just as the workstation connects.
        if (!xserver.start(QStringLiteral("Xvfb"),
                           {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")}))
            return QString();
        static const QRegularExpression number(QStringLiteral("^(\\d+)$"), QRegularExpression::MultilineOption);
        QRegularExpressionMatch match;
        if (!QTest::qWaitFor(
                [&] { return (match = number.match(xserver.output())).hasMatch() || !xserver.isRunning(); }, 10000)
            || !match.hasMatch())
            return QString();
        // Several servers starting at once may name their display before a
        // client can connect to it: a client is let in first.
        display = QLatin1Char(':') + match.captured(1);
        if (!QTest::qWaitFor([&] { return xdotool({QStringLiteral("getdisplaygeometry")}) || !xserver.isRunning(); },
                             10000)
            || !xserver.isRunning())
            display.clear();
        return display;
    }

    // Runs xdotool on the test's display; what it printed, empty when it failed.
    std::optional<QString> xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(onDisplay());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }

    // The shown login window's id; empty while there is none. Message boxes
    // share its title, and a window is found as soon as it is made, before
    // it is shown and can take keys: the shown one of the login's size.
    QString shownLoginWindow()
    {
        const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Pellinor$")});
        if (!found)
            return QString();
        static const QRegularExpression size(QStringLiteral("^WIDTH=(\\d+)\\s+HEIGHT=(\\d+)$"),
                                             QRegularExpression::MultilineOption);
        for (const QString &id : found->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            const QRegularExpressionMatch match = geometry ? size.match(*geometry) : QRegularExpressionMatch();
            if (match.hasMatch() && QSize(match.captured(1).toInt(), match.captured(2).toInt()) == SplashForm::kSize)
                return id;
        }
        return QString();
    }

    // What the display shows: each shown window's title and size, and the
    // one with the keyboard (for failure messages).
    QString shownWindows()
    {
        QString text;
        const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral(".*")});
        for (const QString &id : found.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto name = xdotool({QStringLiteral("getwindowname"), id});
            const auto geometry = xdotool({QStringLiteral("getwindowgeometry"), id});
            text += id + QStringLiteral(" \"") + name.value_or(QString()).trimmed() + QStringLiteral("\" ")
                    + geometry.value_or(QString()).simplified() + QLatin1Char('\n');
        }
        return text + QStringLiteral("keyboard: ")
               + xdotool({QStringLiteral("getwindowfocus")}).value_or(QStringLiteral("?")).trimmed();
    }

    // The logs of the workstation, the registrar and the receiver.
    QString logTexts() const
    {
        QString text;
        const QDir logs(root + QStringLiteral("Logs"));
        for (const QString &name : logs.entryList(QDir::Files)) {
            QFile log(logs.filePath(name));
            if (log.open(QIODevice::ReadOnly))
                text += name + QStringLiteral(":\n") + QString::fromUtf8(log.readAll());
        }
        return text;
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
    ASSERT_FALSE(startDisplay().isEmpty()) << "Xvfb did not start: " << qPrintable(xserver.output());
    ASSERT_TRUE(qarvel.start(root + QStringLiteral("qarvel"), {}, root, onDisplay())) << qPrintable(qarvel.error());

    // The login window is given the keyboard: the name, Enter, the password, Enter.
    QString login;
    (void)QTest::qWaitFor([&] { return !(login = shownLoginWindow()).isEmpty() || !qarvel.isRunning(); }, 20000);
    ASSERT_FALSE(login.isEmpty()) << "no login window on " << qPrintable(display) << ": "
                                  << qPrintable(qarvel.output()) << "\nX server: " << qPrintable(xserver.output());
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), login}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("demo")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("demo")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return Processes().FindProcesses(RegistrarProgram).size() == 1
                                            && Processes().FindProcesses(ReceiverProgram).size() == 1; },
                                20000))
        << "the login did not start the siblings: " << qPrintable(qarvel.output())
        << "\nX server: " << qPrintable(xserver.output()) << "\nshown: " << qPrintable(shownWindows())
        << "\n" << qPrintable(logTexts());

    // Ended, not killed: the server removes its socket, which the next
    // server on that display number would otherwise meet.
    xserver.stop();
    ASSERT_TRUE(qarvel.waitForExit(20000)) << "the workstation did not end with its display";
    EXPECT_TRUE(QTest::qWaitFor([] { return Processes().FindProcesses(RegistrarProgram).isEmpty()
                                            && Processes().FindProcesses(ReceiverProgram).isEmpty(); },
                                10000))
        << "left running: " << Processes().FindProcesses(RegistrarProgram).size() << " registrar, "
        << Processes().FindProcesses(ReceiverProgram).size() << " receiver";
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(ErrorLogPath());
    const QString lines = QString::fromUtf8(log.readAll());
    const qsizetype at = lines.indexOf(QStringLiteral("the registrar and the receiver are stopped"));
    ASSERT_GE(at, 0) << qPrintable(lines);
    // Written while the program ends: its date is there all the same.
    const QString line = lines.mid(lines.lastIndexOf(QLatin1Char('\n'), at) + 1);
    EXPECT_TRUE(QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << qPrintable(lines);
}

} // namespace
