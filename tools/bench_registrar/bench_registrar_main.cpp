// qarvel-bench-registrar [N]
//
// The real registrar at work: N full-size mammograms (2560 x 3328, 16 bit) are
// dropped into the inbound folder of sondrix installed from this build tree
// into a temporary program folder, and timed from the registrar taking up the
// first file (its record of the files at hand appears in the inbound folder)
// until the inbound folder is empty (the pick-up at the second sighting comes
// before, and is not counted; the first file reaches the store only with its
// batch). The same is done for
// N/4 files, to show that the registrar's peak memory does not grow with N.
// On the same files in the same run, DCMTK's dcmj2pnm makes the same previews
// one process per file and eight at a time; the two ratios are printed with
// their goals.
#include "DicomFixtureBuilder.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 3328;
constexpr int kParallel = 8;
constexpr double kGoalParallel = 1.2;
constexpr double kGoalSerial = 8.0;

bool run(const QString &program, const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

int countFiles(const QString &folder, const QString &pattern, bool recursive)
{
    int n = 0;
    for (QDirIterator it(folder, {pattern}, QDir::Files,
                         recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
         it.hasNext(); it.next())
        ++n;
    return n;
}

// Peak resident memory of a running process, in kB (0 when unknown).
long peakRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Filing
{
    double seconds = 0;          // first file taken up to the folder empty
    double secondsFromDrop = 0;  // the drop to the folder empty
    long peakKb = 0;
    int filed = 0;      // images in the store
    int previews = 0;   // previews beside them
};

// Installs the program folder, logs a user's profile in as the workstation
// does, starts sondrix and drops the files into its inbound folder.
std::optional<Filing> fileWithSondrix(const QStringList &sources)
{
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    if (!run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QARVEL_BUILD_DIR),
                                       QStringLiteral("--prefix"), dir.path()}))
        return std::nullopt;
    const QString profile = root + QStringLiteral("profiles/bench/");
    const QString store = profile + QStringLiteral("images/");
    const QString inbound = root + QStringLiteral("temp/");
    const QString staging = root + QStringLiteral("staging/");
    QDir().mkpath(store);
    QDir().mkpath(inbound);
    QDir().mkpath(staging);
    QFile::copy(root + QStringLiteral("database/database_default.mdb"), profile + QStringLiteral("qarveldat.mdb"));
    WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), profile,
                              root + QStringLiteral("qarvel.ini"));
    for (const QString &source : sources) {
        const QString staged = staging + QFileInfo(source).fileName();
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(staged).constData()) != 0)
            QFile::copy(source, staged);
    }

    QProcess sondrix;
    sondrix.start(root + QStringLiteral("sondrix"), {});
    if (!sondrix.waitForStarted(10000))
        return std::nullopt;
    QThread::msleep(500);
    // Dropped the way a receiver delivers: a rename into the folder.
    for (const QString &source : sources) {
        const QString name = QFileInfo(source).fileName();
        QFile::rename(staging + name, inbound + name);
    }

    Filing result;
    QElapsedTimer clock;
    clock.start();
    qint64 firstFiledMs = -1;
    while (clock.elapsed() < 900000) {
        if (firstFiledMs < 0
            && (QFile::exists(inbound + QStringLiteral(".sondrix-parsing"))
                || countFiles(store, QStringLiteral("*.dcm"), true) > 0))
            firstFiledMs = clock.elapsed();
        if (firstFiledMs >= 0 && countFiles(inbound, QStringLiteral("*.dcm"), false) == 0)
            break;
        QThread::usleep(1000);
    }
    result.seconds = (clock.elapsed() - firstFiledMs) / 1000.0;
    result.secondsFromDrop = clock.elapsed() / 1000.0;
    result.peakKb = peakRssKb(sondrix.processId());
    sondrix.terminate();
    if (!sondrix.waitForFinished(10000))
        sondrix.kill();
    result.filed = countFiles(store, QStringLiteral("*.dcm"), true);
    result.previews = countFiles(store, QStringLiteral("*.jpg"), true);
    return result;
}

double dcmj2pnmSeconds(const QString &tool, const QStringList &sources, int parallel)
{
    QTemporaryDir out;
    QElapsedTimer timer;
    timer.start();
    QList<QProcess *> running;
    int next = 0;
    while (next < sources.size() || !running.isEmpty()) {
        while (next < sources.size() && running.size() < parallel) {
            auto *p = new QProcess;
            // Height 100 for these portrait images: the preview's longer side.
            p->start(tool, {QStringLiteral("+oj"), QStringLiteral("+Jq"), QStringLiteral("90"), QStringLiteral("+Syv"),
                            QStringLiteral("100"), sources[next], out.path() + QStringLiteral("/%1.jpg").arg(next)});
            running << p;
            ++next;
        }
        running.front()->waitForFinished(60000);
        delete running.takeFirst();
    }
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int n = args.size() > 1 ? qMax(8, args[1].toInt()) : 200;
    const QString dcmj2pnm = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    if (dcmj2pnm.isEmpty()) {
        std::fprintf(stderr, "dcmj2pnm not found (Debian package dcmtk)\n");
        return 1;
    }

    QTemporaryDir sourceDir;
    std::printf("Making %d mammograms of %d x %d pixels...\n", n, kWidth, kHeight);
    std::fflush(stdout);
    fixtures::DicomFixtureBuilder series = fixtures::DicomFixtureBuilder()
                                               .size(kWidth, kHeight)
                                               .patient(QStringLiteral("BENCH1"), QStringLiteral("BENCH^MARK"));
    QList<fixtures::DicomFixtureBuilder> builders;
    for (int i = 0; i < n; ++i) {
        series.newInstance().seed(static_cast<quint32>(i + 1));
        builders << series;
    }
    QStringList sources;
    for (const auto &b : builders)
        sources << sourceDir.path() + '/' + b.instanceUidValue() + QStringLiteral(".dcm");
    QtConcurrent::blockingMap(builders, [&](const fixtures::DicomFixtureBuilder &b) {
        b.write(sourceDir.path() + '/' + b.instanceUidValue() + QStringLiteral(".dcm"));
    });

    std::optional<Filing> filing;
    for (const int count : {n / 4, n}) {
        filing = fileWithSondrix(sources.mid(0, count));
        if (!filing)
            return 1;
        std::printf("sondrix:                    %4d files in %7.2f s = %6.1f files/s, peak memory %6.1f MB "
                    "(%.2f s from the drop, with the pick-up)\n",
                    count, filing->seconds, count / filing->seconds, filing->peakKb / 1024.0, filing->secondsFromDrop);
        if (filing->filed != count || filing->previews != count)
            std::printf("  (%d of %d files filed, %d with a preview)\n", filing->filed, count, filing->previews);
        std::fflush(stdout);
    }
    const double sondrixRate = n / filing->seconds;

    const double serial = dcmj2pnmSeconds(dcmj2pnm, sources, 1);
    std::printf("dcmj2pnm, one per file:    %4d files in %7.2f s = %6.1f files/s\n", n, serial, n / serial);
    const double parallel = dcmj2pnmSeconds(dcmj2pnm, sources, kParallel);
    std::printf("dcmj2pnm, %d at a time:     %4d files in %7.2f s = %6.1f files/s\n", kParallel, n, parallel,
                n / parallel);
    std::printf("sondrix / dcmj2pnm one per file:  %5.2f (goal %.1f)\n", sondrixRate / (n / serial), kGoalSerial);
    std::printf("sondrix / dcmj2pnm %d at a time:   %5.2f (goal %.1f)\n", kParallel, sondrixRate / (n / parallel),
                kGoalParallel);
    return 0;
}
