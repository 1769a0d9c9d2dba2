// A stand-in for a sibling program, copied into a test's program folder under
// the sibling's name. It records its start (with the image store that
// qarvel.ini names at that moment) and its end in "stub-events.log" beside
// itself. On SIGTERM it ends after QARVEL_STUB_TERM_DELAY_MS milliseconds
// (0 when unset; a negative value ignores SIGTERM, leaving only SIGKILL).
#include <IniFile.h>
#include <ProgramFolder.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<bool> g_terminate{false};

void onTerminate(int)
{
    g_terminate = true;
}

void record(const QString &line)
{
    QFile log(ProgramFolder() + QStringLiteral("stub-events.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write((line + QLatin1Char('\n')).toUtf8());
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);

    const int delay = qEnvironmentVariableIntValue("QARVEL_STUB_TERM_DELAY_MS");
    const QString name = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    const QString store = ReadIniString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), QString(),
                                        ProgramFolder() + QStringLiteral("qarvel.ini"));
    record(QStringLiteral("start %1 %2 %3 %4")
               .arg(name)
               .arg(::getpid())
               .arg(QDateTime::currentMSecsSinceEpoch())
               .arg(store));

    qint64 endAt = -1;
    for (;;) {
        QThread::msleep(5);
        if (g_terminate && endAt < 0 && delay >= 0)
            endAt = QDateTime::currentMSecsSinceEpoch() + delay;
        if (endAt >= 0 && QDateTime::currentMSecsSinceEpoch() >= endAt)
            break;
    }
    record(QStringLiteral("end %1 %2 %3").arg(name).arg(::getpid()).arg(QDateTime::currentMSecsSinceEpoch()));
    return 0;
}
