// qarvel-bench-receiver [--small N] [--full N] [--rounds N] [--work DIR] [--ports FIRST-LAST] [--no-memory]
//
// Installs the build tree into a program folder under the work folder, starts
// its haldune and, side by side, DCMTK's storescp --fork (with TCP_NODELAY=1,
// so that its answers leave at once), and sends the same images to each with
// storescu:
//   - N small images (320 x 256, default 500) and N full-size mammograms
//     (2560 x 3328, 16 bit, default 50), from one sender and from eight;
//   - each case twice: storescu as shipped (Nagle's algorithm on, no
//     TCP_NODELAY in its environment, as most DICOM senders) and with
//     TCP_NODELAY=1;
//   - in rounds (default 3), the two receivers one after the other, which
//     goes first changing from round to round, and so do the two ways of
//     sending; the load averages at the start of each round;
//   - a side's time counts only when every image arrived (counted in the
//     folder it wrote, whatever the senders' exit codes say);
//   - haldune's time against storescp's with each file storescp writes
//     flushed, and then its folder, as soon as storescp has closed it, the
//     moment haldune would answer for it (haldune answers only once a file
//     and its folder entry are on disk; files closed together share one
//     folder flush, as haldune's do); that side ends with the later of its
//     last sender's end and its last flush; goal: the ratio of the medians
//     1.2 or less, small images from one sender left out;
//   - haldune with senders as shipped against haldune with TCP_NODELAY=1:
//     goal 1.5 or less in every case (no answer waits for a delayed
//     acknowledgement);
//   - a goal is "not judged" when a round started with the 1-minute load
//     above the machine's core count (the figures are printed all the same);
//   - the ratio to storescp alone, for information;
//   - the peak resident memory of a haldune that has taken nothing before,
//     before and after one object of about 400 MB (goal: under 64 MB after
//     it, independent of the object's size), unless --no-memory.
#include "BenchCommandLine.h"
#include "BenchRounds.h"
#include "DicomFixtureBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool waitForPort(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(100);
    }
    return false;
}

long residentPeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The environment of a DCMTK tool: as shipped (Debian's DCMTK leaves Nagle's
// algorithm on unless TCP_NODELAY is set) or with TCP_NODELAY=1.
QProcessEnvironment dcmtkEnvironment(bool noDelay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TCP_NODELAY"));
    if (noDelay)
        environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    return environment;
}

// Runs one storescu per list of files, all at once, to their end; the wall
// time in ms. What arrived is counted by the caller.
qint64 sendAll(const QString &storescu, const QString &calledAe, quint16 port, const std::vector<QStringList> &batches,
               bool noDelay)
{
    std::vector<std::unique_ptr<QProcess>> senders;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &files : batches) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProcessEnvironment(dcmtkEnvironment(noDelay));
        process->start(storescu, QStringList{QStringLiteral("-aec"), calledAe, QStringLiteral("127.0.0.1"),
                                             QString::number(port)}
                                     + files);
        senders.push_back(std::move(process));
    }
    for (auto &process : senders)
        process->waitForFinished(-1);
    return timer.elapsed();
}

std::vector<QStringList> splitAmong(const QStringList &files, int senders)
{
    std::vector<QStringList> batches(static_cast<size_t>(senders));
    for (qsizetype i = 0; i < files.size(); ++i)
        batches[size_t(i % senders)] << files[i];
    return batches;
}

// Runs a helper to its end; what it printed goes to stderr only when it failed.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
    return ok;
}

bool fsyncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The visible files of a folder (haldune's part files are hidden).
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Flushes each file storescp writes into a folder as soon as storescp has
// closed it, and then the folder, the moment a receiver that answers only for
// what is on disk would answer; files closed together share one folder flush,
// as haldune's do. Watches from construction to destruction.
class LandingFlusher
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LandingFlusher(const QString &folder)
        : m_folder(QFile::encodeName(folder)), m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_stop(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (m_watch < 0 || m_stop < 0 || ::inotify_add_watch(m_watch, m_folder.constData(), IN_CLOSE_WRITE) < 0) {
            m_failed = true;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }

    ~LandingFlusher()
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        for (const int fd : {m_watch, m_stop})
            if (fd >= 0)
                ::close(fd);
    }

    // Waits until `count` files are flushed with their folder (at most
    // `timeoutMs`); when the last of those flushes ended, nullopt if they
    // were not all flushed or a flush failed.
    std::optional<Clock::time_point> WaitFor(int count, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_failed || int(m_flushed.size()) >= count; });
        if (m_failed || int(m_flushed.size()) < count)
            return std::nullopt;
        return m_lastFlushEnded;
    }

private:
    void run()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{m_watch, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return fail();
            if (fds[1].revents)
                return;
            // Every file closed by now, then their folder once.
            std::vector<QByteArray> closed;
            for (;;) {
                const ssize_t length = ::read(m_watch, buffer, sizeof buffer);
                if (length <= 0)
                    break;
                for (char *at = buffer; at < buffer + length;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(at);
                    if ((event->mask & IN_CLOSE_WRITE) && event->len > 0 && event->name[0] != '.')
                        closed.emplace_back(event->name);
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (closed.empty())
                continue;
            for (const QByteArray &name : closed)
                if (!flush(m_folder + '/' + name))
                    return fail();
            if (!flush(m_folder))
                return fail();
            const Clock::time_point ended = Clock::now();
            {
                const std::lock_guard lock(m_mutex);
                m_flushed.insert(closed.begin(), closed.end());
                m_lastFlushEnded = ended;
            }
            m_changed.notify_all();
        }
    }

    static bool flush(const QByteArray &path)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    void fail()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_failed = true;
        }
        m_changed.notify_all();
    }

    const QByteArray m_folder;
    const int m_watch;
    const int m_stop;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<QByteArray> m_flushed;
    Clock::time_point m_lastFlushEnded;
    bool m_failed = false;
};

// Removes what a side wrote, and flushes the folder so the removal is not
// left for the next side to write back.
void emptyFolder(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(folder).filePath(name));
    fsyncPath(folder);
}

QStringList makeImages(const QString &folder, int count, int width, int height, quint32 firstSeed)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        fixtures::DicomFixtureBuilder image;
        image.size(width, height).seed(firstSeed + quint32(i));
        files << image.writeInto(folder);
    }
    return files;
}

bool startHaldune(QProcess &haldune, const QString &root, quint16 port)
{
    haldune.setProcessChannelMode(QProcess::ForwardedChannels);
    haldune.setWorkingDirectory(root);
    haldune.start(root + QStringLiteral("haldune"), {});
    return waitForPort(port);
}

void stopHaldune(QProcess &haldune)
{
    haldune.terminate();
    if (!haldune.waitForFinished(15000))
        haldune.kill();
    haldune.waitForFinished(5000);
}

// One case sent one way: its rounds on both receivers.
struct Row
{
    bool noDelay = false;
    std::vector<double> haldune, flushed, raw;   // seconds of the rounds whose images all arrived
    int failures = 0;
};

struct Case
{
    Case(const char *caseName, const QStringList *caseFiles, int caseSenders, bool caseAgainstStorescp)
        : name(caseName), files(caseFiles), senders(caseSenders), againstStorescp(caseAgainstStorescp)
    {
        asShipped.noDelay = false;
        noDelay.noDelay = true;
    }
    const char *name;
    const QStringList *files;
    int senders;
    bool againstStorescp;   // judged against storescp + landing flush
    Row asShipped, noDelay;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times the installed haldune against storescp --fork with each file it writes flushed, and its folder, as "
        "soon as storescp has closed it (small and full-size images, one sender and eight, storescu as shipped and "
        "with TCP_NODELAY=1, in interleaved rounds; the goals not judged when a round starts with the load above the "
        "core count), and haldune's peak memory for a 400 MB object."));
    line.AddOption(QStringLiteral("small"), QStringLiteral("Small images (320 x 256) per case (default 500)."),
                   QStringLiteral("N"));
    line.AddOption(QStringLiteral("full"), QStringLiteral("Full-size images (2560 x 3328) per case (default 50)."),
                   QStringLiteral("N"));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Rounds of every case (default 3)."), QStringLiteral("N"));
    line.AddOption(QStringLiteral("work"),
                   QStringLiteral("Where the program folder, the images and storescp's folder go (made when missing; "
                                  "default: a temporary folder, removed at the end)."),
                   QStringLiteral("DIR"));
    line.AddOption(QStringLiteral("no-memory"), QStringLiteral("Leave out the 400 MB object (peak memory)."));
    line.AddPortsOption();
    line.Process(app.arguments());
    const int smallCount = line.Number(QStringLiteral("small"), 500, 1);
    const int fullCount = line.Number(QStringLiteral("full"), 50, 0);
    const int rounds = line.Number(QStringLiteral("rounds"), 3, 1);

    const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
    const QString storescp = QStandardPaths::findExecutable(QStringLiteral("storescp"));
    if (storescu.isEmpty() || storescp.isEmpty())
        line.Fail(QStringLiteral("DCMTK's storescu and storescp are needed"));

    QTemporaryDir temporary;
    const QString given = line.Folder(QStringLiteral("work"));
    const QString work = given.isEmpty() ? temporary.path() : QDir(given).absolutePath();
    const QString root = work + QStringLiteral("/program/");
    if (!run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QARVEL_BUILD_DIR), QStringLiteral("--prefix"), root}))
        line.Fail(QStringLiteral("cmake --install failed"));
    const quint16 haldunePort = line.NextPort();
    const quint16 storescpPort = line.NextPort();
    QFile ini(root + QStringLiteral("qarvel.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        line.Fail(QStringLiteral("cannot write ") + ini.fileName());
    ini.write(QStringLiteral("[DICOM]\nLocalAET=BENCH\nLocalPort=%1\n").arg(haldunePort).toLatin1());
    ini.close();
    const QString inbound = root + QStringLiteral("temp/");
    const QString received = work + QStringLiteral("/storescp/");
    QDir().mkpath(inbound);
    QDir().mkpath(received);

    std::printf("making the images in %s...\n", qPrintable(work));
    std::fflush(stdout);
    const QStringList small = makeImages(work + QStringLiteral("/small"), smallCount, 320, 256, 1);
    const QStringList full = makeImages(work + QStringLiteral("/full"), fullCount, 2560, 3328, 100001);

    QProcess haldune;
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedChannels);
    reference.setProcessEnvironment(dcmtkEnvironment(true));
    reference.start(storescp, {QStringLiteral("--fork"), QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-od"),
                               received, QString::number(storescpPort)});
    if (!startHaldune(haldune, root, haldunePort) || !waitForPort(storescpPort)) {
        // Neither is left running: Fail ends the program without stopping them.
        reference.kill();
        reference.waitForFinished(5000);
        stopHaldune(haldune);
        line.Fail(QStringLiteral("haldune or storescp does not listen (ports %1 and %2)").arg(haldunePort).arg(storescpPort));
    }

    // Small images from one sender stay outside the goal against storescp:
    // each of haldune's answers waits for its file and folder entry to be on
    // the disk, where storescp answers at once and flushes while the next
    // images arrive.
    std::vector<Case> cases{{"small, 1 sender", &small, 1, false},
                            {"small, 8 senders", &small, 8, true},
                            {"full size, 1 sender", &full, 1, true},
                            {"full size, 8 senders", &full, 8, true}};
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        loads.push_back(LoadAverage());
        std::printf("round %d of %d, %s\n", round + 1, rounds, qPrintable(LoadText()));
        std::fflush(stdout);
        for (Case &c : cases) {
            if (c.files->isEmpty())
                continue;
            const auto batches = splitAmong(*c.files, c.senders);
            const int expected = int(c.files->size());
            auto sendOneWay = [&](Row &row) {
                const char *how = row.noDelay ? "TCP_NODELAY=1" : "as shipped";
                auto halduneSide = [&] {
                    emptyFolder(inbound);
                    const qint64 ms = sendAll(storescu, QStringLiteral("BENCH"), haldunePort, batches, row.noDelay);
                    const int arrived = int(filesIn(inbound).size());
                    if (arrived != expected) {
                        std::printf("  %s, %s: haldune took %d of %d images; the round is not counted\n", c.name, how,
                                    arrived, expected);
                        ++row.failures;
                        return;
                    }
                    row.haldune.push_back(ms / 1000.0);
                };
                auto referenceSide = [&] {
                    emptyFolder(received);
                    LandingFlusher flusher(received);
                    const auto start = LandingFlusher::Clock::now();
                    const qint64 rawMs = sendAll(storescu, QStringLiteral("BENCH"), storescpPort, batches, row.noDelay);
                    const auto sent = LandingFlusher::Clock::now();
                    // The side ends with the last file on disk or the last sender, whichever is later.
                    const auto lastFlushed = flusher.WaitFor(expected, 60000);
                    const int arrived = int(filesIn(received).size());
                    if (arrived != expected || !lastFlushed) {
                        std::printf("  %s, %s: storescp took %d of %d images%s; the round is not counted\n", c.name,
                                    how, arrived, expected, lastFlushed ? "" : " (not all of them were flushed)");
                        ++row.failures;
                        return;
                    }
                    row.raw.push_back(rawMs / 1000.0);
                    row.flushed.push_back(std::chrono::duration<double>(std::max(sent, *lastFlushed) - start).count());
                };
                RunInTurn(round + 1, referenceSide, halduneSide);
            };
            // The two ways of sending take turns too.
            RunInTurn(round + 1, [&] { sendOneWay(c.noDelay); }, [&] { sendOneWay(c.asShipped); });
        }
    }
    reference.terminate();
    reference.waitForFinished(5000);
    emptyFolder(received);
    stopHaldune(haldune);

    std::printf("\nseconds: median (range) of %d rounds; senders as shipped (Nagle's algorithm on) and with "
                "TCP_NODELAY=1\n",
                rounds);
    std::printf("%-22s %-14s %-22s %-24s %8s   %-22s %9s\n", "case", "sender", "haldune", "storescp + landing flush",
                "ratio", "storescp alone", "raw ratio");
    bool againstStorescpMet = true;
    bool shippedMet = true;
    for (const Case &c : cases) {
        if (c.files->isEmpty())
            continue;
        for (const Row *row : {&c.asShipped, &c.noDelay}) {
            const char *how = row->noDelay ? "TCP_NODELAY=1" : "as shipped";
            if (row->haldune.empty() || row->flushed.empty()) {
                std::printf("%-22s %-14s no round in which every image arrived on both sides\n", c.name, how);
                againstStorescpMet = false;
                continue;
            }
            const double ratio = RatioOfMedians(row->haldune, row->flushed);
            const double rawRatio = RatioOfMedians(row->haldune, row->raw);
            if (c.againstStorescp)
                againstStorescpMet = againstStorescpMet && ratio <= 1.2;
            againstStorescpMet = againstStorescpMet && row->failures == 0;
            std::printf("%-22s %-14s %-22s %-24s %7.2f%s   %-22s %9.2f\n", c.name, how,
                        qPrintable(MedianAndRange(row->haldune)), qPrintable(MedianAndRange(row->flushed)), ratio,
                        c.againstStorescp ? " " : "*", qPrintable(MedianAndRange(row->raw)), rawRatio);
        }
    }
    std::printf("* outside the goal: small images from one sender\n");
    std::printf("goal: haldune within 1.2x of storescp + landing flush in every case but *, every image arrived: %s\n",
                qPrintable(Verdict(againstStorescpMet, loads)));

    std::printf("\nhaldune, senders as shipped against TCP_NODELAY=1 (ratio of the medians)\n");
    for (const Case &c : cases) {
        if (c.files->isEmpty())
            continue;
        if (c.asShipped.haldune.empty() || c.noDelay.haldune.empty()) {
            std::printf("%-22s no round in which every image arrived both ways\n", c.name);
            shippedMet = false;
            continue;
        }
        const double ratio = RatioOfMedians(c.asShipped.haldune, c.noDelay.haldune);
        shippedMet = shippedMet && ratio <= 1.5;
        std::printf("%-22s %7.2f\n", c.name, ratio);
    }
    std::printf("goal: haldune with senders as shipped within 1.5x of the same with TCP_NODELAY=1 in every case: %s\n",
                qPrintable(Verdict(shippedMet, loads)));

    if (line.IsSet(QStringLiteral("no-memory")))
        return 0;
    // A receiver that has taken nothing before, so its peak is the object's alone.
    fixtures::DicomFixtureBuilder huge;
    huge.size(10240, 20480).flat(1000);   // 400 MB of pixels
    QDir().mkpath(work + QStringLiteral("/huge"));
    const QString hugePath = huge.writeInto(work + QStringLiteral("/huge"));
    emptyFolder(inbound);
    QProcess fresh;
    if (!startHaldune(fresh, root, haldunePort)) {
        stopHaldune(fresh);
        line.Fail(QStringLiteral("the fresh haldune does not listen on port %1").arg(haldunePort));
    }
    std::printf("\n%s\n", qPrintable(LoadText()));
    const long beforeKb = residentPeakKb(fresh.processId());
    const qint64 hugeMs = sendAll(storescu, QStringLiteral("BENCH"), haldunePort, {{hugePath}}, true);
    const long afterKb = residentPeakKb(fresh.processId());
    const bool arrived = filesIn(inbound).size() == 1;
    std::printf("one object of %.0f MB in %.2f s%s; a fresh haldune's peak memory %.1f MB before it, %.1f MB after it "
                "(goal: under 64 MB)\n",
                QFileInfo(hugePath).size() / (1024.0 * 1024.0), hugeMs / 1000.0, arrived ? "" : " (it did NOT arrive)",
                beforeKb / 1024.0, afterKb / 1024.0);
    QFile::remove(hugePath);
    emptyFolder(inbound);
    stopHaldune(fresh);
    return 0;
}
