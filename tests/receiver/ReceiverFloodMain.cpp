// A flood against a haldune that runs already (not a test): hostile peers of
// one kind or of all kinds, each slot holder with an AE title and a loopback
// address of its own, for a given time, while an honest storescu sends one
// image every ten seconds (where connections flood, every other one is a
// modality that sends its association request a second after its
// connection). Prints one line: the honest senders served, the slowest and
// those refused, apart for those that came before the flood had run
// (before each hostile peer can have held a slot and lost it), and
// haldune's CPU time over the flood (utime + stime).
//
//   receiver_flood --port P --pid PID --staging DIR [--seconds S] [--connections N] [--proven] KIND
//
// --proven: the honest storescu stores one image before the flood starts,
// so that the receiver knows it as a peer that stored at the rate.
//
// The staging folder is made when missing. Before anything is sent the tool
// waits (at most 30 s) until haldune accepts a verification association, so
// that it can be started just before the tool; it gives up with a message
// and exit status 1 when haldune does not answer or PID is not running.
//
// KIND: silent (36 connections, or N), partial (40 partial association
// requests, or N), echo, mixed, tiny, titles or all; or the peers that game
// the slot rules: trickle (8 at 1.5 KB/s from 8 addresses), trickle-one (8
// at 1.5 KB/s from one address under one title), trickle30 (8 at 30 KB/s
// from 8 addresses), trickle30-one, heavy (one address holding all 8 slots
// at 200 KB/s in 1 MB objects), changers (40 peers taking a new title at
// every association from 40 addresses), abcd (all of these at once) and
// hoppers (40 peers holding slots from a new address at every connection);
// or peers that keep a real rate on the slots, each sending 27 MB objects
// that do not end while the flood lasts, from an address of its own and
// coming back at once when ended: endless70 (8 at 70 KiB/s) and endless16
// (16 at 100 KB/s).
//
// --no-honest: no honest sender (the flood alone, for a sender of your own
// beside it); the tool then only floods for the time given.
//
// Besides the line above it prints, for the honest senders served after the
// warm-up, when the first was served (seconds after the flood began) and the
// slowest of those after it; --verbose prints each try.
#include "DicomFixtureBuilder.h"
#include "HostilePeer.h"
#include "ProcessCpu.h"
#include "RawAssociation.h"
#include "RawDicom.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <ChildProcess.h>

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace {

using Peers = std::vector<std::unique_ptr<HostilePeer>>;

PeerIdentity at(const QString &callingAe, const QString &address, bool newTitles = false)
{
    return {callingAe, address, newTitles};
}

void add(Peers &peers, const QString &kind, quint16 port, int connections)
{
    const bool all = kind == QLatin1String("all");
    if (all || kind == QLatin1String("silent")) {
        for (int i = 0; i < (connections ? connections : 36); ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, Hostility::Silent, 1000,
                                                          at(QStringLiteral("RAWSCU"), QStringLiteral("127.0.0.5"))));
    }
    if (kind == QLatin1String("partial")) {
        for (int i = 0; i < (connections ? connections : 40); ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, Hostility::PartialRequest, 1000,
                                                          at(QStringLiteral("RAWSCU"), QStringLiteral("127.0.0.7"))));
    }
    if (all || kind == QLatin1String("echo")) {
        for (int i = 0; i < 8; ++i)
            peers.push_back(std::make_unique<HostilePeer>(
                port, Hostility::Echo, 9000, at(QStringLiteral("ECHO%1").arg(i), QStringLiteral("127.0.2.%1").arg(i + 1))));
    }
    if (all || kind == QLatin1String("mixed")) {
        static const Hostility kinds[] = {Hostility::Idle, Hostility::HalfPdu, Hostility::Trickle, Hostility::SlowBytes};
        for (int i = 0; i < 30; ++i) {
            const Hostility k = kinds[i % 4];
            peers.push_back(std::make_unique<HostilePeer>(port, k, k == Hostility::Trickle ? 1000 : 900,
                                                          at(QStringLiteral("HOLDER%1").arg(i),
                                                             QStringLiteral("127.0.1.%1").arg(i + 1))));
        }
    }
    if (all || kind == QLatin1String("tiny")) {
        for (int i = 0; i < 8; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, Hostility::TinyStores, 9000,
                                                          at(QStringLiteral("TINYSCU"), QStringLiteral("127.0.0.4"))));
    }
    const bool abcd = kind == QLatin1String("abcd");
    auto paced = [&](int bytesPerSecond, int objectBytes, const QString &prefix, bool oneAddress) {
        for (int i = 0; i < 8; ++i)
            peers.push_back(std::make_unique<HostilePeer>(
                port, Pacing{bytesPerSecond, objectBytes},
                oneAddress ? at(QStringLiteral("TRICKLE"), prefix + QStringLiteral(".1"))
                           : at(QStringLiteral("TRICKLE%1").arg(i), prefix + QStringLiteral(".%1").arg(i + 1))));
    };
    if (abcd || kind == QLatin1String("trickle"))
        paced(1536, 4 * 1024 * 1024, QStringLiteral("127.0.4"), false);
    if (abcd || kind == QLatin1String("trickle-one"))
        paced(1536, 4 * 1024 * 1024, QStringLiteral("127.0.9"), true);
    if (abcd || kind == QLatin1String("trickle30"))
        paced(30 * 1024, 4 * 1024 * 1024, QStringLiteral("127.0.10"), false);
    if (abcd || kind == QLatin1String("trickle30-one"))
        paced(30 * 1024, 4 * 1024 * 1024, QStringLiteral("127.0.11"), true);
    if (abcd || kind == QLatin1String("heavy")) {
        for (int i = 0; i < 8; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, Pacing{200 * 1024, 1024 * 1024},
                                                          at(QStringLiteral("HEAVY"), QStringLiteral("127.0.12.1"))));
    }
    if (abcd || kind == QLatin1String("changers")) {
        for (int i = 0; i < 40; ++i)
            peers.push_back(std::make_unique<HostilePeer>(
                port, Hostility::Idle, 1000, at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.5.%1").arg(i + 1), true)));
    }
    if (kind == QLatin1String("endless70") || kind == QLatin1String("endless16")) {
        const bool sixteen = kind == QLatin1String("endless16");
        for (int i = 0; i < (sixteen ? 16 : 8); ++i)
            peers.push_back(std::make_unique<HostilePeer>(
                port, Pacing{sixteen ? 100 * 1000 : 70 * 1024, 27 * 1024 * 1024},
                at(QStringLiteral("ENDLESS%1").arg(i), QStringLiteral("127.0.15.%1").arg(i + 1))));
    }
    if (kind == QLatin1String("hoppers")) {
        for (int i = 0; i < 40; ++i) {
            PeerIdentity identity = at(QStringLiteral("HOP%1").arg(i), QStringLiteral("127.9"));
            identity.newAddressEachConnection = true;
            peers.push_back(std::make_unique<HostilePeer>(port, Hostility::Idle, 1000, identity));
        }
    }
    if (all || kind == QLatin1String("titles")) {
        static const Hostility kinds[] = {Hostility::Idle, Hostility::HalfPdu, Hostility::Trickle, Hostility::SlowBytes};
        for (int i = 0; i < 30; ++i) {
            const Hostility k = kinds[i % 4];
            peers.push_back(std::make_unique<HostilePeer>(port, k, k == Hostility::Trickle ? 1000 : 900,
                                                          at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.0.3"), true)));
        }
    }
}

struct Honest
{
    int served = 0, refused = 0, failed = 0;
    qint64 slowestMs = 0;
    qint64 lastMs = 0;   // the last try's time
    bool lastServed = false;

    void count(bool wasServed, bool wasRefused, qint64 ms)
    {
        served += wasServed ? 1 : 0;
        refused += !wasServed && wasRefused ? 1 : 0;
        failed += !wasServed && !wasRefused ? 1 : 0;
        if (wasServed)
            slowestMs = std::max(slowestMs, ms);
        lastMs = ms;
        lastServed = wasServed;
    }

    QString text() const
    {
        return QStringLiteral("served %1 of %2, slowest %3 s, refused %4, failed otherwise %5")
            .arg(served)
            .arg(served + refused + failed)
            .arg(double(slowestMs) / 1000.0, 0, 'f', 2)
            .arg(refused)
            .arg(failed);
    }
};

// How long the flood runs before every hostile peer has held a slot and lost
// it: (peers / MaxAssociations + 1) x the grace at the defaults (8, 2 s),
// counting the peers that hold slots.
qint64 warmUpMs(const Peers &peers, const QString &kind)
{
    // Endless objects at the rate are never ended for their progress: the
    // first honest send is measured from the flood's start.
    if (kind == QLatin1String("silent") || kind == QLatin1String("partial") || kind.startsWith(QLatin1String("endless")))
        return 0;
    const int holders = kind == QLatin1String("all") ? int(peers.size()) - 36 : int(peers.size());
    return qint64(holders / 8 + 1) * 2000;
}

void storescu(Honest &honest, quint16 port, const QString &staging)
{
    fixtures::DicomFixtureBuilder builder;
    builder.size(64, 80);
    const QString file = builder.writeInto(staging);
    QProcess send;
    PrepareDicomTool(send);
    QElapsedTimer timer;
    timer.start();
    send.start(QStandardPaths::findExecutable(QStringLiteral("storescu")),
               {QStringLiteral("-aec"), QStringLiteral("QARVEL"), QStringLiteral("127.0.0.1"), QString::number(port), file});
    send.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(send.readAll());
    QFile::remove(file);
    const bool refused = output.contains(QStringLiteral("Rejected"));
    honest.count(!refused && send.exitCode() == 0, refused, timer.elapsed());
}

void delayedRequest(Honest &honest, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    RawAssociation modality;
    modality.setCallingAe(QStringLiteral("SLOWLINK"));
    if (!modality.connect(port)) {
        honest.count(false, false, timer.elapsed());
        return;
    }
    QThread::msleep(1000);
    const auto negotiation = modality.associate(QStringLiteral("QARVEL"), {QString::fromLatin1(raw::kImageClass)},
                                                QString::fromLatin1(raw::kExplicitLittle), 60000);
    if (negotiation.kind == RawAssociation::Negotiation::Rejected) {
        honest.count(false, true, timer.elapsed());
        return;
    }
    const raw::Instance image = raw::greyImage(8, 8);
    if (negotiation.kind != RawAssociation::Negotiation::Accepted
        || modality.store(RawAssociation::contextId(0), image.sopClass, image.sopInstance, raw::dataSet(image)).status != 0) {
        honest.count(false, false, timer.elapsed());
        return;
    }
    modality.release();
    honest.count(true, false, timer.elapsed());
}

// Waits until the receiver accepts a verification association (released at
// once). The probe comes from an address no peer of the tool uses, so that
// neither the honest sender's record nor a hostile peer's is touched.
bool awaitReceiver(quint16 port, qint64 pid, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (ProcessCpuMs(pid) < 0)
            return false;
        RawAssociation probe;
        probe.setLocalAddress(QStringLiteral("127.0.0.254"));
        probe.setCallingAe(QStringLiteral("FLOODPROBE"));
        if (probe.connect(port)) {
            const auto negotiation = probe.associate(QStringLiteral("QARVEL"), {QString::fromLatin1(RawAssociation::kVerificationClass)},
                                                     QString::fromLatin1(raw::kExplicitLittle),
                                                     int(std::max<qint64>(deadline.remainingTime(), 1)));
            if (negotiation.kind == RawAssociation::Negotiation::Accepted) {
                probe.release();
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        // Nothing to wait on before the port is open: try again shortly.
        QThread::msleep(200);
    }
}

int run(const QStringList &args)
{
    quint16 port = 0;
    qint64 pid = 0, seconds = 300;
    int connections = 0;
    QString staging, kind;
    bool proven = false, withHonest = true, verbose = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--port") && i + 1 < args.size())
            port = quint16(args[++i].toUInt());
        else if (a == QLatin1String("--pid") && i + 1 < args.size())
            pid = args[++i].toLongLong();
        else if (a == QLatin1String("--connections") && i + 1 < args.size())
            connections = args[++i].toInt();
        else if (a == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toLongLong();
        else if (a == QLatin1String("--staging") && i + 1 < args.size())
            staging = args[++i];
        else if (a == QLatin1String("--proven"))
            proven = true;
        else if (a == QLatin1String("--no-honest"))
            withHonest = false;
        else if (a == QLatin1String("--verbose"))
            verbose = true;
        else
            kind = a;
    }
    if (!port || !pid || staging.isEmpty() || kind.isEmpty()) {
        std::fprintf(stderr, "usage: receiver_flood --port P --pid PID --staging DIR [--seconds S] [--connections N] [--proven] "
                             "[--no-honest] [--verbose] "
                             "silent|partial|echo|mixed|tiny|titles|all|trickle|trickle-one|trickle30|trickle30-one|heavy|changers|abcd|"
                             "hoppers|endless70|endless16\n");
        return 2;
    }
    setenv("TCP_NODELAY", "1", 0);

    if (!QDir().mkpath(staging) || !QFileInfo(staging).isWritable()) {
        std::fprintf(stderr, "receiver_flood: the staging folder %s cannot be made or written\n", qPrintable(staging));
        return 1;
    }
    if (ProcessCpuMs(pid) < 0) {
        std::fprintf(stderr, "receiver_flood: no process %lld to measure\n", pid);
        return 1;
    }
    if (!awaitReceiver(port, pid, 30000)) {
        std::fprintf(stderr, "receiver_flood: haldune (process %lld) did not accept an association on port %u within 30 s\n",
                     pid, unsigned(port));
        return 1;
    }

    if (proven) {
        Honest before;
        storescu(before, port, staging);
        if (before.served != 1) {
            std::fprintf(stderr, "the honest sender could not store before the flood: %s\n", qPrintable(before.text()));
            return 1;
        }
    }
    Peers peers;
    add(peers, kind, port, connections);
    const qint64 cpuBefore = ProcessCpuMs(pid);
    QElapsedTimer flood;
    flood.start();
    Honest warmingUp, honest;
    const qint64 warmUp = warmUpMs(peers, kind);
    const bool connectionsFlood =
        kind == QLatin1String("silent") || kind == QLatin1String("partial") || kind == QLatin1String("all");
    qint64 firstServedMs = -1;   // after the warm-up, from the flood's start
    Honest afterFirst;
    for (int round = 0; flood.elapsed() < seconds * 1000; ++round) {
        if (!withHonest) {
            QThread::msleep(quint64(std::min<qint64>(1000, seconds * 1000 - flood.elapsed())));
            continue;
        }
        QElapsedTimer turn;
        turn.start();
        const qint64 startedMs = flood.elapsed();
        Honest &counted = startedMs < warmUp ? warmingUp : honest;
        if (connectionsFlood && round % 2)
            delayedRequest(counted, port);
        else
            storescu(counted, port, staging);
        if (verbose)
            std::printf("  try at %.1f s: %s in %.2f s\n", double(startedMs) / 1000.0,
                        counted.lastServed ? "served" : "not served", double(counted.lastMs) / 1000.0);
        if (&counted == &honest) {
            if (firstServedMs >= 0)
                afterFirst.count(honest.lastServed, false, honest.lastMs);
            else if (honest.lastServed)
                firstServedMs = flood.elapsed();
        }
        const qint64 rest = std::min(10000 - turn.elapsed(), seconds * 1000 - flood.elapsed());
        if (rest > 0)
            QThread::msleep(quint64(rest));
    }
    const qint64 wall = flood.elapsed();
    const double cpu = 100.0 * double(ProcessCpuMs(pid) - cpuBefore) / double(wall);
    int ended = 0;
    for (auto &peer : peers)
        peer->requestStop();
    for (auto &peer : peers) {
        peer->stop();
        ended += peer->endedCount();
    }
    std::printf("%s: after the first %lld s %s; in them %s; CPU %.1f %% of a core, %d hostile ends\n",
                qPrintable(kind), warmUp / 1000, qPrintable(honest.text()), qPrintable(warmingUp.text()), cpu, ended);
    if (withHonest && firstServedMs >= 0)
        std::printf("%s: the first served after the warm-up done %.1f s after the flood began; after it served %d of "
                    "%d, slowest %.2f s\n",
                    qPrintable(kind), double(firstServedMs) / 1000.0, afterFirst.served,
                    afterFirst.served + afterFirst.refused + afterFirst.failed, double(afterFirst.slowestMs) / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "receiver_flood: %s\n", error.what());
        return 1;
    }
}
