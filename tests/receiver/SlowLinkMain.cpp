// A slow link in front of a running receiver (not a test): a relay on
// 127.0.0.1 that carries each connection to the receiver's port at most
// B bytes per second each way, each byte D ms late each way, its
// connections to the receiver coming from ADDRESS (127.0.0.1 by default).
// Runs until it is stopped (SIGTERM or SIGINT).
//
//   receiver_slow_link --to-port P --listen-port L [--bytes-per-second B] [--delay-ms D] [--from ADDRESS]
//
// B defaults to 40000 and D to 150.
#include "SlowLink.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    quint16 toPort = 0, listenPort = 0;
    int bytesPerSecond = 40000, delayMs = 150;
    QString from;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &a = args[i];
        if (a == QLatin1String("--to-port"))
            toPort = quint16(args[i + 1].toUInt());
        else if (a == QLatin1String("--listen-port"))
            listenPort = quint16(args[i + 1].toUInt());
        else if (a == QLatin1String("--bytes-per-second"))
            bytesPerSecond = args[i + 1].toInt();
        else if (a == QLatin1String("--delay-ms"))
            delayMs = args[i + 1].toInt();
        else if (a == QLatin1String("--from"))
            from = args[i + 1];
    }
    if (!toPort || !listenPort || bytesPerSecond <= 0 || delayMs < 0) {
        std::fprintf(stderr, "usage: receiver_slow_link --to-port P --listen-port L [--bytes-per-second B] "
                             "[--delay-ms D] [--from ADDRESS]\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    SlowLink link(toPort, bytesPerSecond, delayMs, from, listenPort);
    if (!link.ok()) {
        std::fprintf(stderr, "receiver_slow_link: cannot listen on 127.0.0.1:%u\n", unsigned(listenPort));
        return 1;
    }
    std::printf("carrying 127.0.0.1:%u to port %u at %d bytes/s, %d ms each way\n", unsigned(link.port()),
                unsigned(toPort), bytesPerSecond, delayMs);
    std::fflush(stdout);
    while (!g_stop)
        ::pause();
    return 0;
}
