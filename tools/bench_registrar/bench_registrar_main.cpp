// qarvel-bench-registrar [--files N] [--jpeg2000 M] [--rounds R] [--keep DIR]
//
// The real registrar at work: full-size mammograms (2560 x 3328, 16 bit,
// with a window) are dropped into the inbound folder of sondrix installed
// from this build tree into a temporary program folder, as the receiver
// delivers them: files of their own on the disk already, then renamed into
// the folder. Every filing prints its clocks until the inbound folder is
// empty and every file's rows are in (a batch's rows are committed after its
// files have left the folder; the study list shows them then): from the drop
// (what a reader waits for, and what the references are measured against:
// their clocks too start with the files on the disk and nothing yet done; it
// holds the wait for the second sighting of the files), from the pick-up
// (the first inbound file opened: the work itself, for information), and
// from the drop to the first file taken out of the folder; the peak resident
// memory; and the most threads sondrix ran at once.
//   1. N/4 files once and N files (default 200) in R interleaved rounds
//      (default 3; the load at each round's start printed, which side goes
//      first alternating), to show that peak memory does not grow with N
//      (goal: within 10 % from N/4 = 200 on); next to DCMTK's dcmj2pnm making
//      the same previews (first window of the file, 100 pixels high, JPEG
//      quality 90) eight processes at a time and one process per file;
//      medians and ranges; speeds as the ratio of the medians from the drop
//      (goals: at least 1.2 against eight at a time, 8 against one per file).
//   2. M lossless JPEG 2000 files (default 200) in R interleaved rounds:
//      sondrix, eight opj_decompress processes at a time decoding the same
//      codestreams at the reduction the previews use, each picture then
//      resized to the preview and written as JPEG (goal: sondrix at least as
//      fast, the ratio of the medians from the drop), and sondrix on their
//      uncompressed twins (goal: at most 2x from the drop); medians and
//      ranges; peak memory (goal: at most 300 MB); decoding them in full for
//      information.
// A reference running processes "eight at a time" starts the next as soon
// as any one ends, and does its own work between them (resizing, writing
// JPEG) on a pool of threads beside them, so no slot stands idle. A goal is
// "not judged" when one of its rounds started with the 1-minute load above
// the machine's core count; its figures are printed all the same.
#include "BenchCodestream.h"
#include "BenchCommandLine.h"
#include "BenchRounds.h"
#include "DbConnection.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "IniFile.h"
#include "Jpeg2000Decoder.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 3328;
constexpr int kPreviewWidth = 77;    // the preview of a 2560 x 3328 image
constexpr int kPreviewHeight = 100;
constexpr int kParallel = 8;
constexpr double kGoalParallel = 1.2;
constexpr double kGoalSerial = 8.0;
constexpr double kGoalJpeg2000Ratio = 2.0;
constexpr double kGoalPeakMb = 300.0;
constexpr double kGoalPeakGrowth = 0.10;   // peak at N against N/4
constexpr int kGoalPeakFrom = 200;         // ... when N/4 is at least this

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

// A field of /proc/<pid>/status as a number (0 when unknown).
long statusField(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// True once a dropped file in the watched folder has been opened: the
// registrar has taken the files up.
bool fileOpened(int watch)
{
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    for (;;) {
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        if (length <= 0)
            return opened;
        for (char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // A dropped file, not the registrar's own records beside them.
            if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0
                && QByteArray(event->name).endsWith(".dcm"))
                opened = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
}

// The images with rows in the study database; -1 while it cannot be read.
int imageRows(DbConnection &db)
{
    try {
        const auto rows = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblImages"));
        return rows ? rows->toInt() : 0;
    } catch (const AppError &) {
        return -1;
    }
}

struct Filing
{
    double secondsFromDrop = 0;   // the drop to the folder empty and every row in
    double secondsFromPickUp = 0; // the first inbound file opened to the same end
    double secondsRowsAfterEmpty = 0;   // the folder empty to every row in
    double secondsToFirstTaken = 0;   // the drop to the first file out of the inbound folder
    long peakKb = 0;
    long threads = 0;   // most threads seen at once
    int filed = 0;      // images in the store
    int previews = 0;   // previews beside them
    int rows = 0;       // images with rows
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
        // A copy of its own, as a receiver writes it: a second name of the
        // source would be copied into the store, not renamed.
        const QString staged = staging + QFileInfo(source).fileName();
        QFile::copy(source, staged);
        // On the disk before the drop, as the receiver leaves a file before it
        // renames it into the folder: the clocks do not include writing the
        // data that a writer made moments ago.
        const int fd = ::open(QFile::encodeName(staged).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    QProcess sondrix;
    sondrix.start(root + QStringLiteral("sondrix"), {});
    if (!sondrix.waitForStarted(10000))
        return std::nullopt;
    QThread::msleep(500);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(inbound).constData(), IN_OPEN) < 0) {
        std::fprintf(stderr, "cannot watch %s\n", qPrintable(inbound));
        return std::nullopt;
    }
    // Dropped the way a receiver delivers: a rename into the folder. The
    // clock starts with the first file in, as sondrix may start on it while
    // the others follow.
    QElapsedTimer clock;
    clock.start();
    for (const QString &source : sources) {
        const QString name = QFileInfo(source).fileName();
        QFile::rename(staging + name, inbound + name);
    }

    Filing result;
    qint64 firstFiledMs = -1;
    qint64 firstTakenMs = -1;
    qint64 pickUpMs = -1;
    qint64 emptiedMs = -1;
    int polls = 0;
    DbConnection db;
    db.SetDatabasePath(profile + QStringLiteral("qarveldat.mdb"));
    // A read that meets a lock tries again at the next poll, not later.
    db.SetBusyTimeoutMs(0);
    while (clock.elapsed() < 900000) {
        if (pickUpMs < 0 && fileOpened(watch))
            pickUpMs = clock.elapsed();
        if (firstFiledMs < 0 && countFiles(store, QStringLiteral("*.dcm"), true) > 0)
            firstFiledMs = clock.elapsed();
        const int left = countFiles(inbound, QStringLiteral("*.dcm"), false);
        if (firstTakenMs < 0 && left < sources.size())
            firstTakenMs = clock.elapsed();
        if (firstFiledMs >= 0 && left == 0) {
            if (emptiedMs < 0)
                emptiedMs = clock.elapsed();
            // The study list shows the files once their rows are in; a file
            // that is never filed ends the wait after 30 s (printed below).
            if (imageRows(db) >= sources.size() || clock.elapsed() - emptiedMs > 30000)
                break;
        }
        if (++polls % 10 == 0)
            result.threads = std::max(result.threads, statusField(sondrix.processId(), "Threads:"));
        QThread::usleep(1000);
    }
    const qint64 endMs = clock.elapsed();
    result.rows = imageRows(db);
    db.Close();
    result.secondsFromDrop = endMs / 1000.0;
    result.secondsFromPickUp = (endMs - std::max<qint64>(0, pickUpMs)) / 1000.0;
    result.secondsRowsAfterEmpty = (endMs - std::max<qint64>(0, emptiedMs)) / 1000.0;
    result.secondsToFirstTaken = firstTakenMs / 1000.0;
    ::close(watch);
    result.peakKb = statusField(sondrix.processId(), "VmHWM:");
    sondrix.terminate();
    if (!sondrix.waitForFinished(10000))
        sondrix.kill();
    result.filed = countFiles(store, QStringLiteral("*.dcm"), true);
    result.previews = countFiles(store, QStringLiteral("*.jpg"), true);
    return result;
}

void printFiling(const char *what, int count, const Filing &f)
{
    std::printf("sondrix, %-20s %4d files: %6.2f s from the drop (%6.1f files/s), %6.2f s from the pick-up, first "
                "taken %5.2f s after the drop, the last rows %3.0f ms after the folder was empty; peak memory %6.1f "
                "MB; up to %ld threads\n",
                what, count, f.secondsFromDrop, count / f.secondsFromDrop, f.secondsFromPickUp,
                f.secondsToFirstTaken, 1000.0 * f.secondsRowsAfterEmpty, f.peakKb / 1024.0, f.threads);
    if (f.filed != count || f.previews != count || f.rows != count)
        std::printf("  (%d of %d files filed, %d with a preview, %d with rows)\n", f.filed, count, f.previews, f.rows);
    std::fflush(stdout);
}

// Runs one command per file, `parallel` processes at a time, each next one
// started as soon as any one ends, so that no slot stands idle while files
// are left; `after` runs for each file once its command has ended, on a pool
// of `parallel` threads beside the processes, never between launches. The
// seconds until every command and every `after` have ended.
double runEach(int count, int parallel, const std::function<QStringList(int)> &command,
               const std::function<void(int)> &after = {})
{
    QElapsedTimer timer;
    timer.start();
    QThreadPool pool;
    pool.setMaxThreadCount(parallel);
    QEventLoop loop;
    int next = 0;
    int running = 0;
    bool done = false;
    bool failed = false;
    std::function<void()> startNext;
    auto ended = [&](QProcess *process, int index, bool ok) {
        if (!ok && !failed) {
            failed = true;
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(process->program()), process->readAll().constData());
        }
        process->deleteLater();
        --running;
        if (after)
            pool.start([&after, index] { after(index); });
        if (next < count) {
            startNext();
        } else if (running == 0) {
            done = true;
            loop.quit();
        }
    };
    startNext = [&] {
        const int index = next++;
        QStringList arguments = command(index);
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::MergedChannels);
        ++running;
        QObject::connect(process, &QProcess::finished, process,
                         [&, process, index](int code, QProcess::ExitStatus status) {
                             ended(process, index, status == QProcess::NormalExit && code == 0);
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [&, process, index](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(process, index, false);
        });
        QTimer::singleShot(120000, process, [process] { process->kill(); });
        process->start(arguments.takeFirst(), arguments);
    };
    while (next < count && running < parallel)
        startNext();
    if (!done && count > 0)
        loop.exec();
    pool.waitForDone();
    const double seconds = timer.elapsed() / 1000.0;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the ended processes
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times the installed sondrix filing full-size mammograms (2560 x 3328) dropped into its inbound folder, in "
        "interleaved rounds with medians and ranges: uncompressed against DCMTK's dcmj2pnm making the same previews, "
        "and lossless JPEG 2000 against their uncompressed twins and against opj_decompress, the references (eight "
        "processes kept busy) against sondrix's clock from the drop; goals not judged when a round starts with the "
        "load above the core count. Prints three clocks of every filing (from the drop, from the pick-up, the drop "
        "to the first file taken), peak memory and threads."));
    line.AddOption(QStringLiteral("files"), QStringLiteral("Uncompressed files (default 200, at least 8)."),
                   QStringLiteral("N"));
    line.AddOption(QStringLiteral("jpeg2000"),
                   QStringLiteral("JPEG 2000 files and their twins (default 200, at most N; 0: none)."),
                   QStringLiteral("M"));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Interleaved rounds of each case (default 3)."),
                   QStringLiteral("R"));
    line.AddOption(QStringLiteral("keep"),
                   QStringLiteral("Write the made files into DIR (made when missing) and leave them there."),
                   QStringLiteral("DIR"));
    line.AddPositional(QStringLiteral("N"), QStringLiteral("Same as --files N."), QStringLiteral("[N]"));
    line.Process(app.arguments());
    const int n = line.Number(QStringLiteral("files"), line.PositionalNumber(0, 200, 8), 8);
    const int m = std::min(n, line.Number(QStringLiteral("jpeg2000"), 200, 0));
    const int rounds = line.Number(QStringLiteral("rounds"), 3, 1);

    const QString dcmj2pnm = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    if (dcmj2pnm.isEmpty()) {
        std::fprintf(stderr, "dcmj2pnm not found (Debian package dcmtk)\n");
        return 1;
    }
    const QString opjDecompress = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    if (m > 0 && opjDecompress.isEmpty()) {
        std::fprintf(stderr, "opj_decompress not found (Debian package libopenjp2-tools)\n");
        return 1;
    }
    dicom::InitialiseDicomToolkit();

    QTemporaryDir temporary;
    const QString kept = line.Folder(QStringLiteral("keep"));
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    std::printf("%d processor threads here; the references run %d processes at a time\n", QThread::idealThreadCount(),
                kParallel);
    std::printf("Making %d mammograms of %d x %d pixels and %d lossless JPEG 2000 twins in %s...\n", n, kWidth,
                kHeight, m, qPrintable(folder));
    std::fflush(stdout);
    fixtures::DicomFixtureBuilder series = fixtures::DicomFixtureBuilder()
                                               .size(kWidth, kHeight)
                                               .patient(QStringLiteral("BENCH1"), QStringLiteral("BENCH^MARK"));
    QList<fixtures::DicomFixtureBuilder> builders;
    for (int i = 0; i < n; ++i) {
        series.newInstance().seed(static_cast<quint32>(i + 1));
        builders << series;
    }
    QList<int> indexes;
    for (int i = 0; i < n; ++i)
        indexes << i;
    QStringList sources, jpeg2000;
    for (const auto &b : builders)
        sources << folder + '/' + b.instanceUidValue() + QStringLiteral(".dcm");
    for (int i = 0; i < m; ++i)
        jpeg2000 << folder + QStringLiteral("/j2k-") + builders[i].instanceUidValue() + QStringLiteral(".dcm");
    QtConcurrent::blockingMap(indexes, [&](int i) {
        builders[i].write(sources[i]);
        if (i < m)
            fixtures::DicomFixtureBuilder(builders[i])
                .compression(fixtures::Compression::Jpeg2000Lossless)
                .write(jpeg2000[i]);
    });

    // 1. Uncompressed: N/4 once, for the peak memory, then N in interleaved
    // rounds against dcmj2pnm making the same previews.
    std::printf("%s; files of %.1f MB (%d x %d, 16 bit)\n", qPrintable(LoadText()),
                QFileInfo(sources.first()).size() / 1048576.0, kWidth, kHeight);
    const std::optional<Filing> quarter = fileWithSondrix(sources.mid(0, n / 4));
    if (!quarter)
        return 1;
    printFiling("uncompressed,", n / 4, *quarter);
    const QTemporaryDir out;
    auto previewCommand = [&](int i) {
        // The first window of the file, as the previews; 100 pixels high.
        return QStringList{dcmj2pnm, QStringLiteral("+Wi"), QStringLiteral("1"), QStringLiteral("+oj"),
                           QStringLiteral("+Jq"), QStringLiteral("90"), QStringLiteral("+Syv"),
                           QString::number(kPreviewHeight), sources[i], out.path() + QStringLiteral("/%1.jpg").arg(i)};
    };
    std::vector<double> loads, fromDrop, fromPickUp, eightAtOnce, onePerFile;
    long peakKb = 0;
    for (int round = 1; round <= rounds; ++round) {
        loads.push_back(LoadAverage());
        std::printf("round %d (load %.2f at its start):\n", round, loads.back());
        std::fflush(stdout);
        std::optional<Filing> filing;
        double parallel = 0;
        double serial = 0;
        RunInTurn(
            round,
            [&] {
                parallel = runEach(n, kParallel, previewCommand);
                serial = runEach(n, 1, previewCommand);
            },
            [&] { filing = fileWithSondrix(sources); });
        if (!filing)
            return 1;
        printFiling("uncompressed,", n, *filing);
        std::printf("dcmj2pnm +Wi 1 +Syv %d, %d at a time:  %4d files in %7.2f s = %6.1f files/s\n", kPreviewHeight,
                    kParallel, n, parallel, n / parallel);
        std::printf("dcmj2pnm +Wi 1 +Syv %d, one per file:  %4d files in %7.2f s = %6.1f files/s\n", kPreviewHeight, n,
                    serial, n / serial);
        std::fflush(stdout);
        fromDrop.push_back(filing->secondsFromDrop);
        fromPickUp.push_back(filing->secondsFromPickUp);
        eightAtOnce.push_back(parallel);
        onePerFile.push_back(serial);
        peakKb = std::max(peakKb, filing->peakKb);
    }
    const auto range = [](const std::vector<double> &values) { return "median " + MedianAndRange(values); };
    std::printf("uncompressed, %d files over %d rounds, seconds: sondrix from the drop %s, from the pick-up %s; "
                "dcmj2pnm %d at a time %s, one per file %s\n",
                n, rounds, qPrintable(range(fromDrop)), qPrintable(range(fromPickUp)), kParallel,
                qPrintable(range(eightAtOnce)), qPrintable(range(onePerFile)));
    // Below 200 files fewer files are in flight at once: the goal holds from
    // 200 files on (--files 800).
    std::printf("peak memory at %d files (the most of the rounds) against %d files: %+.1f %% (%s); %s now\n", n, n / 4,
                100.0 * (peakKb - quarter->peakKb) / std::max(1L, quarter->peakKb),
                n / 4 >= kGoalPeakFrom ? qPrintable(QStringLiteral("goal within %1 %").arg(100 * kGoalPeakGrowth))
                                       : "for information; the goal is for 200 against 800 files",
                qPrintable(LoadText()));
    // Speeds: a reference's median time over sondrix's, both clocks starting
    // with the files on the disk and nothing done; from the pick-up for
    // information.
    const double againstEight = RatioOfMedians(eightAtOnce, fromDrop);
    const double againstOne = RatioOfMedians(onePerFile, fromDrop);
    std::printf("sondrix (from the drop) / dcmj2pnm %d at a time, speed, ratio of the medians: %5.2f (goal >= %.1f: "
                "%s); from the pick-up %5.2f\n",
                kParallel, againstEight, kGoalParallel, qPrintable(Verdict(againstEight >= kGoalParallel, loads)),
                RatioOfMedians(eightAtOnce, fromPickUp));
    std::printf("sondrix (from the drop) / dcmj2pnm one per file, speed, ratio of the medians: %5.2f (goal >= %.1f: "
                "%s); from the pick-up %5.2f\n",
                againstOne, kGoalSerial, qPrintable(Verdict(againstOne >= kGoalSerial, loads)),
                RatioOfMedians(onePerFile, fromPickUp));
    std::fflush(stdout);
    if (m == 0)
        return 0;

    // 2. JPEG 2000 against opj_decompress and the uncompressed twins, in
    // interleaved rounds.
    QStringList codestreams;
    for (int i = 0; i < m; ++i) {
        codestreams << out.path() + QStringLiteral("/%1.j2k").arg(i);
        if (!ExtractJpeg2000Codestream(jpeg2000[i], codestreams.last())) {
            std::fprintf(stderr, "cannot take the codestream out of %s\n", qPrintable(jpeg2000[i]));
            return 1;
        }
    }
    // The reduction the previews use, from the codestream itself: one level
    // finer than the coarsest that still covers the preview.
    int reduction = 0;
    try {
        const auto reduced = dicom::DecodeJpeg2000Reduced(dicom::ReadDicomImage(jpeg2000[0]).item(), 0,
                                                          2 * kPreviewWidth, 2 * kPreviewHeight);
        reduction = reduced ? reduced->reduction : 0;
    } catch (const AppError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description()));
        return 1;
    }
    auto decodeCommand = [&](int r) {
        return [&, r](int i) {
            // The full decode is written as TIFF, the format opj_decompress
            // writes fastest (its PGM writer goes pixel by pixel).
            QStringList command{opjDecompress, QStringLiteral("-i"), codestreams[i], QStringLiteral("-o"),
                                out.path() + QStringLiteral("/%1-r%2.%3").arg(i).arg(r).arg(r > 0 ? "pgm" : "tif")};
            if (r > 0)
                command << QStringLiteral("-r") << QString::number(r);
            return command;
        };
    };
    std::atomic<int> resized = 0;   // on the pool's threads
    const auto reference = [&] {
        return runEach(m, kParallel, decodeCommand(reduction), [&](int i) {
            const QImage picture(out.path() + QStringLiteral("/%1-r%2.pgm").arg(i).arg(reduction));
            const QImage preview = picture.scaled(kPreviewWidth, kPreviewHeight, Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation)
                                       .convertToFormat(QImage::Format_Grayscale8);
            if (!picture.isNull() && preview.save(out.path() + QStringLiteral("/%1-r.jpg").arg(i), "jpeg", 90))
                ++resized;
        });
    };
    std::printf("JPEG 2000: %d lossless files of %.1f MB on average, %d rounds; the reference is opj_decompress -r %d "
                "+ resize + JPEG, %d at a time\n",
                m, [&] {
                    double bytes = 0;
                    for (const QString &path : jpeg2000)
                        bytes += QFileInfo(path).size();
                    return bytes / m / 1048576.0;
                }(),
                rounds, reduction, kParallel);
    std::vector<double> j2kLoads, oursFromDrop, oursFromPickUp, firstTaken, referenceSeconds, twinsFromDrop;
    long j2kPeakKb = 0;
    for (int round = 1; round <= rounds; ++round) {
        j2kLoads.push_back(LoadAverage());
        std::optional<Filing> compressed;
        double referenceRound = 0;
        RunInTurn(
            round, [&] { referenceRound = reference(); }, [&] { compressed = fileWithSondrix(jpeg2000); });
        const std::optional<Filing> twins = fileWithSondrix(sources.mid(0, m));
        if (!compressed || !twins)
            return 1;
        std::printf("round %d (load %.2f at its start):\n", round, j2kLoads.back());
        printFiling("JPEG 2000,", m, *compressed);
        printFiling("uncompressed twins,", m, *twins);
        std::printf("opj_decompress -r %d + resize + JPEG, %d at a time: %7.2f s = %6.1f files/s%s\n", reduction,
                    kParallel, referenceRound, m / referenceRound,
                    resized == m * round ? "" : "  (some pictures could not be resized)");
        std::fflush(stdout);
        oursFromDrop.push_back(compressed->secondsFromDrop);
        oursFromPickUp.push_back(compressed->secondsFromPickUp);
        firstTaken.push_back(compressed->secondsToFirstTaken);
        referenceSeconds.push_back(referenceRound);
        twinsFromDrop.push_back(twins->secondsFromDrop);
        j2kPeakKb = std::max(j2kPeakKb, compressed->peakKb);
    }
    std::printf("JPEG 2000 over %d rounds, seconds: sondrix from the drop %s, from the pick-up %s; first file taken "
                "after the drop %s; opj_decompress -r %d %s; twins from the drop %s\n",
                rounds, qPrintable(range(oursFromDrop)), qPrintable(range(oursFromPickUp)),
                qPrintable(range(firstTaken)), reduction, qPrintable(range(referenceSeconds)),
                qPrintable(range(twinsFromDrop)));
    // Speeds: the reference's median time over ours, both from the moment
    // the files lie on the disk with nothing done.
    const double againstOpj = RatioOfMedians(referenceSeconds, oursFromDrop);
    const double againstTwins = RatioOfMedians(oursFromDrop, twinsFromDrop);
    std::printf("sondrix JPEG 2000 (from the drop) / opj_decompress -r %d, speed, ratio of the medians: %.2f (goal >= "
                "1.0: %s); from the pick-up %.2f\n",
                reduction, againstOpj, qPrintable(Verdict(againstOpj >= 1.0, j2kLoads)),
                RatioOfMedians(referenceSeconds, oursFromPickUp));
    std::printf("JPEG 2000 / uncompressed twins, from the drop, ratio of the medians: %.2f (goal <= %.1f: %s); peak "
                "memory %.1f MB (goal <= %.0f)\n",
                againstTwins, kGoalJpeg2000Ratio, qPrintable(Verdict(againstTwins <= kGoalJpeg2000Ratio, j2kLoads)),
                j2kPeakKb / 1024.0, kGoalPeakMb);
    const double fullSeconds = runEach(m, kParallel, decodeCommand(0));
    std::printf("opj_decompress in full, %d at a time (for information): %4d files in %7.2f s = %6.1f files/s; "
                "sondrix from the drop / it, speed: %.2f\n",
                kParallel, m, fullSeconds, m / fullSeconds, RatioOfMedians({fullSeconds}, oursFromDrop));
    return 0;
}
