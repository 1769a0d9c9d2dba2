// Ends the way the workstation ends when its display is lost: the platform
// calls exit() while the program runs, and a handler registered with
// std::atexit writes the last line of the log. Writes one line while it runs
// and that last one into "<folder>/Logs/Error.log"; the folder is its argument.
#include <ErrorLog.h>
#include <ProgramFolder.h>

#include <QCoreApplication>

#include <cstdlib>

namespace {

void logAtExit()
{
    LogError(0, QStringLiteral("ended"), QStringLiteral("atexit"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // What the handler uses is made before it is registered, as the
    // workstation does; what the log's date needs is left to the log.
    SetProgramFolderForTesting(QString::fromLocal8Bit(argv[1]));
    ErrorLogPath();
    std::atexit(logAtExit);
    QCoreApplication app(argc, argv);
    LogError(0, QStringLiteral("running"), QStringLiteral("main"));
    std::exit(1);
}
