// qarvel-bench-receiver [--small N] [--full N] [--work DIR] [--ports FIRST-LAST] [--no-memory]
//
// Installs the build tree into a program folder under the work folder, starts
// its haldune and, side by side in one run, DCMTK's storescp --fork (both with
// TCP_NODELAY=1), and sends the same images to each with storescu:
//   - N small images (320 x 256, default 500) and N full-size mammograms
//     (2560 x 3328, 16 bit, default 50), from one sender and from eight;
//   - haldune's time against storescp's followed by "sync -f" on the folder it
//     wrote (timed together: haldune answers only once each file and its
//     folder entry are on disk, storescp flushes nothing); goal: 1.2 or less;
//   - the ratio to storescp alone, for information;
//   - haldune's peak resident memory after one object of about 400 MB (goal:
//     under 64 MB, independent of the object's size), unless --no-memory.
#include "DicomFixtureBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char kUsage[] =
    "usage: qarvel-bench-receiver [--small N] [--full N] [--work DIR] [--ports FIRST-LAST] [--no-memory]\n"
    "  --small N           small images (320 x 256) per case (default 500)\n"
    "  --full N            full-size images (2560 x 3328) per case (default 50)\n"
    "  --work DIR          where the program folder, the images and storescp's folders go\n"
    "                      (created when missing; default: a temporary folder, removed at the end)\n"
    "  --ports FIRST-LAST  the ports haldune and storescp listen on (two are needed;\n"
    "                      default: two free ports)\n"
    "  --no-memory         leave out the 400 MB object (peak memory)\n";

struct Options
{
    int small = 500;
    int full = 50;
    QString work;
    quint16 firstPort = 0;
    quint16 lastPort = 0;
    bool memory = true;
};

std::optional<Options> parse(const QStringList &args, QString &error)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return QString();
            }
            return args[++i];
        };
        bool ok = true;
        if (a == QLatin1String("--small")) {
            o.small = value().toInt(&ok);
            ok = ok && o.small > 0;
        } else if (a == QLatin1String("--full")) {
            o.full = value().toInt(&ok);
            ok = ok && o.full >= 0;
        } else if (a == QLatin1String("--work")) {
            o.work = value();
            ok = !o.work.isEmpty();
        } else if (a == QLatin1String("--ports")) {
            const QStringList range = value().split(QLatin1Char('-'));
            bool first = false, last = false;
            const uint from = range.value(0).toUInt(&first);
            const uint to = range.size() == 2 ? range[1].toUInt(&last) : from + 1;
            ok = first && (range.size() == 1 || last) && from > 0 && to <= 65535 && to >= from + 1;
            o.firstPort = quint16(from);
            o.lastPort = quint16(to);
        } else if (a == QLatin1String("--no-memory")) {
            o.memory = false;
        } else {
            error = QStringLiteral("unknown option ") + a;
            return std::nullopt;
        }
        if (!error.isEmpty())
            return std::nullopt;
        if (!ok) {
            error = QStringLiteral("bad value for ") + a;
            return std::nullopt;
        }
    }
    return o;
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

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

QProcessEnvironment noDelay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    return environment;
}

// Runs one storescu per list of files, all at once; the wall time in ms, or
// -1 when one of them failed.
qint64 sendAll(const QString &storescu, const QString &calledAe, quint16 port, const std::vector<QStringList> &batches)
{
    std::vector<std::unique_ptr<QProcess>> senders;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &files : batches) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProcessEnvironment(noDelay());
        process->start(storescu, QStringList{QStringLiteral("-aec"), calledAe, QStringLiteral("127.0.0.1"),
                                             QString::number(port)}
                                     + files);
        senders.push_back(std::move(process));
    }
    bool failed = false;
    for (auto &process : senders) {
        process->waitForFinished(-1);
        if (process->exitCode() != 0) {
            std::fprintf(stderr, "storescu failed: %s\n", process->readAll().constData());
            failed = true;
        }
    }
    return failed ? -1 : timer.elapsed();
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

void emptyFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QString error;
    const std::optional<Options> options = parse(args, error);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error), kUsage);
        return 2;
    }

    const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
    const QString storescp = QStandardPaths::findExecutable(QStringLiteral("storescp"));
    const QString sync = QStandardPaths::findExecutable(QStringLiteral("sync"));
    if (storescu.isEmpty() || storescp.isEmpty() || sync.isEmpty()) {
        std::fprintf(stderr, "DCMTK's storescu and storescp and coreutils' sync are needed\n");
        return 1;
    }

    QTemporaryDir temporary;
    const QString work = options->work.isEmpty() ? temporary.path() : QDir(options->work).absolutePath();
    if (!QDir().mkpath(work)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(work));
        return 1;
    }
    const QString root = work + QStringLiteral("/program/");
    if (!run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QARVEL_BUILD_DIR), QStringLiteral("--prefix"), root})) {
        std::fprintf(stderr, "cmake --install failed\n");
        return 1;
    }
    const quint16 haldunePort = options->firstPort ? options->firstPort : freePort();
    const quint16 storescpPort = options->firstPort ? quint16(options->firstPort + 1) : freePort();
    QFile ini(root + QStringLiteral("qarvel.ini"));
    if (!ini.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(ini.fileName()));
        return 1;
    }
    ini.write(QStringLiteral("[DICOM]\nLocalAET=BENCH\nLocalPort=%1\n").arg(haldunePort).toLatin1());
    ini.close();
    const QString inbound = root + QStringLiteral("temp/");
    const QString received = work + QStringLiteral("/storescp/");
    QDir().mkpath(inbound);
    QDir().mkpath(received);

    std::printf("making the images in %s...\n", qPrintable(work));
    std::fflush(stdout);
    const QStringList small = makeImages(work + QStringLiteral("/small"), options->small, 320, 256, 1);
    const QStringList full = makeImages(work + QStringLiteral("/full"), options->full, 2560, 3328, 100001);

    QProcess haldune;
    haldune.setProcessChannelMode(QProcess::ForwardedChannels);
    haldune.setWorkingDirectory(root);
    haldune.start(root + QStringLiteral("haldune"), {});
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedChannels);
    reference.setProcessEnvironment(noDelay());
    reference.start(storescp, {QStringLiteral("--fork"), QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-od"),
                               received, QString::number(storescpPort)});
    if (!waitForPort(haldunePort) || !waitForPort(storescpPort)) {
        std::fprintf(stderr, "haldune or storescp does not listen (ports %u and %u)\n", haldunePort, storescpPort);
        return 1;
    }

    std::printf("%-22s %10s %14s %16s %8s %14s\n", "case", "haldune s", "storescp s", "storescp+sync s", "ratio",
                "raw ratio");
    bool allMet = true;
    struct Case
    {
        const char *name;
        const QStringList *files;
        int senders;
    };
    for (const Case &c : {Case{"small, 1 sender", &small, 1}, Case{"small, 8 senders", &small, 8},
                          Case{"full size, 1 sender", &full, 1}, Case{"full size, 8 senders", &full, 8}}) {
        if (c.files->isEmpty())
            continue;
        const auto batches = splitAmong(*c.files, c.senders);
        // Each side starts with nothing of the other's left to write back.
        emptyFolder(inbound);
        run(sync, {});
        const qint64 halduneMs = sendAll(storescu, QStringLiteral("BENCH"), haldunePort, batches);
        emptyFolder(received);
        run(sync, {});
        QElapsedTimer timer;
        timer.start();
        const qint64 rawMs = sendAll(storescu, QStringLiteral("BENCH"), storescpPort, batches);
        const bool synced = run(sync, {QStringLiteral("-f"), received});
        const qint64 flushedMs = timer.elapsed();
        if (halduneMs < 0 || rawMs < 0 || !synced) {
            std::printf("%-22s failed\n", c.name);
            allMet = false;
            continue;
        }
        const double ratio = double(halduneMs) / double(std::max<qint64>(flushedMs, 1));
        const double rawRatio = double(halduneMs) / double(std::max<qint64>(rawMs, 1));
        allMet = allMet && ratio <= 1.2;
        std::printf("%-22s %10.2f %14.2f %16.2f %8.2f %14.2f\n", c.name, halduneMs / 1000.0, rawMs / 1000.0,
                    flushedMs / 1000.0, ratio, rawRatio);
        std::fflush(stdout);
    }
    std::printf("goal: haldune within 1.2x of storescp + sync -f in every case: %s\n", allMet ? "met" : "NOT met");
    reference.terminate();
    reference.waitForFinished(5000);

    if (options->memory) {
        fixtures::DicomFixtureBuilder huge;
        huge.size(10240, 20480).flat(1000);   // 400 MB of pixels
        QDir().mkpath(work + QStringLiteral("/huge"));
        const QString hugePath = huge.writeInto(work + QStringLiteral("/huge"));
        emptyFolder(inbound);
        const long beforeKb = residentPeakKb(haldune.processId());
        const qint64 hugeMs = sendAll(storescu, QStringLiteral("BENCH"), haldunePort, {{hugePath}});
        const long afterKb = residentPeakKb(haldune.processId());
        std::printf("one object of %.0f MB in %.2f s; haldune's peak memory %.1f MB before it, %.1f MB after it "
                    "(goal: under 64 MB)\n",
                    QFileInfo(hugePath).size() / (1024.0 * 1024.0), hugeMs / 1000.0, beforeKb / 1024.0, afterKb / 1024.0);
        QFile::remove(hugePath);
    }

    haldune.terminate();
    haldune.waitForFinished(5000);
    return 0;
}
