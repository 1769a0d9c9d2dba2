/*
 * Runs sondrix on a set of files in a fresh install and measures how long filing takes, and also
 * runs outside programs singly or several at a time. FileWithSondrix installs the build into a
 * temporary folder and stages synced copies of the sources. It starts sondrix, renames the copies
 * into the inbound folder, and then polls about every millisecond. On each poll it checks an
 * inotify watch, the store, the inbound folder and the database until the rows are in. RunEach
 * drives QProcess objects from an event loop, starting a new one each time another ends.
 */
#include "SondrixFiling.h"

#include "DbConnection.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts only regular files whose names match pattern, such as "*.dcm".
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
    // Linux only. A missing process or field gives 0.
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
    // Aligned for inotify_event so each record can be read in place.
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    for (;;) {
        // The descriptor is non-blocking, so read returns -1 once the queue is empty. Each call
        // drains every queued event, so the queue cannot fill between polls.
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        if (length <= 0)
            return opened;
        for (char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // A dropped file, not the registrar's own records beside them.
            if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0
                && QByteArray(event->name).endsWith(".dcm"))
                opened = true;
            // Each record is the header followed by len bytes of name, padding included.
            at += sizeof(inotify_event) + event->len;
        }
    }
}

// The images with rows in the study database; -1 while it cannot be read.
int imageRows(DbConnection &db)
{
    try {
        const auto rows = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblImages"));
        // An empty result counts as 0 rows.
        return rows ? rows->toInt() : 0;
    } catch (const AppError &) {
        // -1 is below any file count, so the wait keeps polling while the database is locked or
        // not yet readable.
        return -1;
    }
}


} // namespace

bool RunToEnd(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // A timeout, a crash and a nonzero exit all count as failure. The merged output is printed to
    // show why.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

std::optional<Filing> FileWithSondrix(const QStringList &sources)
{
    // The install is removed when dir goes out of scope, on the early returns too.
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    // A new install for every call, so each run starts with the default database and an empty
    // store.
    if (!RunToEnd(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QARVEL_BUILD_DIR),
                                       QStringLiteral("--prefix"), dir.path()}))
        return std::nullopt;
    const QString profile = root + QStringLiteral("profiles/bench/");
    const QString store = profile + QStringLiteral("images/");
    const QString inbound = root + QStringLiteral("temp/");
    const QString staging = root + QStringLiteral("staging/");
    QDir().mkpath(store);
    QDir().mkpath(inbound);
    QDir().mkpath(staging);
    // The profile gets a copy of the default database, and the ini file points the image store at
    // the profile.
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
    // The files are dropped only half a second after sondrix starts.
    QThread::msleep(500);
    // The watch exists before the renames, so the first open of a dropped file after the drop
    // cannot be missed.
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
    // -1 means the event has not been seen yet.
    qint64 firstFiledMs = -1;
    qint64 firstTakenMs = -1;
    qint64 pickUpMs = -1;
    qint64 emptiedMs = -1;
    int polls = 0;
    DbConnection db;
    db.SetDatabasePath(profile + QStringLiteral("qarveldat.mdb"));
    // A read that meets a lock tries again at the next poll, not later.
    db.SetBusyTimeoutMs(0);
    // 900000 ms caps the wait at 15 minutes.
    while (clock.elapsed() < 900000) {
        if (pickUpMs < 0 && fileOpened(watch))
            pickUpMs = clock.elapsed();
        // Recursive because the store files its images in subfolders.
        if (firstFiledMs < 0 && countFiles(store, QStringLiteral("*.dcm"), true) > 0)
            firstFiledMs = clock.elapsed();
        const int left = countFiles(inbound, QStringLiteral("*.dcm"), false);
        // Fewer .dcm files than were dropped means sondrix has moved at least one out of the
        // inbound folder.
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
        // Every tenth poll, the thread count is sampled and its peak kept.
        if (++polls % 10 == 0)
            result.threads = std::max(result.threads, statusField(sondrix.processId(), "Threads:"));
        QThread::usleep(1000);
    }
    const qint64 endMs = clock.elapsed();
    result.rows = imageRows(db);
    db.Close();
    result.secondsFromDrop = endMs / 1000.0;
    // An event never seen counts from the drop, because its -1 is raised to 0.
    result.secondsFromPickUp = (endMs - std::max<qint64>(0, pickUpMs)) / 1000.0;
    result.secondsRowsAfterEmpty = (endMs - std::max<qint64>(0, emptiedMs)) / 1000.0;
    result.secondsToFirstTaken = firstTakenMs / 1000.0;
    ::close(watch);
    // Read before terminate, while the process and its status file still exist.
    result.peakKb = statusField(sondrix.processId(), "VmHWM:");
    sondrix.terminate();
    if (!sondrix.waitForFinished(10000))
        sondrix.kill();
    // Counted after sondrix has stopped, so the figures include everything it wrote.
    result.filed = countFiles(store, QStringLiteral("*.dcm"), true);
    result.previews = countFiles(store, QStringLiteral("*.jpg"), true);
    return result;
}

void PrintFiling(const char *what, int count, const Filing &f)
{
    std::printf("sondrix, %-20s %4d files: %6.2f s from the drop (%6.1f files/s), %6.2f s from the pick-up, first "
                "taken %5.2f s after the drop, the last rows %3.0f ms after the folder was empty; peak memory %6.1f "
                "MB; up to %ld threads\n",
                what, count, f.secondsFromDrop, count / f.secondsFromDrop, f.secondsFromPickUp,
                f.secondsToFirstTaken, 1000.0 * f.secondsRowsAfterEmpty, f.peakKb / 1024.0, f.threads);
    // The extra line appears only when a count falls short of the files given.
    if (f.filed != count || f.previews != count || f.rows != count)
        std::printf("  (%d of %d files filed, %d with a preview, %d with rows)\n", f.filed, count, f.previews, f.rows);
    std::fflush(stdout);
}

// The program comes first in the list, and RunEach takes it off as the program to start.
QStringList Dcmj2pnmPreview(const QString &dcmj2pnm, const QString &source, const QString &target)
{
    return {dcmj2pnm, QStringLiteral("+Wi"), QStringLiteral("1"), QStringLiteral("+oj"), QStringLiteral("+Jq"),
            QStringLiteral("90"), QStringLiteral("+Syv"), QStringLiteral("100"), source, target};
}

double RunEach(int count, int parallel, const std::function<QStringList(int)> &command,
               const std::function<void(int)> &after)
{
    QElapsedTimer timer;
    timer.start();
    // This pool runs only the after callbacks. waitForDone below makes the measured time include
    // them.
    QThreadPool pool;
    pool.setMaxThreadCount(parallel);
    QEventLoop loop;
    int next = 0;
    int running = 0;
    bool done = false;
    bool failed = false;
    std::function<void()> startNext;
    // Runs on the event loop's thread for each ended process. It starts the next command while
    // some are left, keeping up to parallel running, and quits the loop once none are left and
    // none are running.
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
        // Only a failure to start is handled here. The other process errors still end in finished,
        // which calls ended.
        QObject::connect(process, &QProcess::errorOccurred, process, [&, process, index](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(process, index, false);
        });
        // A command still running after 120 s is killed. It then ends with a crash status and
        // counts as failed.
        QTimer::singleShot(120000, process, [process] { process->kill(); });
        process->start(arguments.takeFirst(), arguments);
    };
    // Starts up to parallel commands at once: with 3 commands and 8 allowed, all 3 start here.
    while (next < count && running < parallel)
        startNext();
    // With no commands, nothing would ever quit the loop, so it is not entered.
    if (!done && count > 0)
        loop.exec();
    pool.waitForDone();
    // Taken after waitForDone, so the time covers every after callback too.
    const double seconds = timer.elapsed() / 1000.0;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the ended processes
    return seconds;
}

