// sondrix: the windowless registrar. Every 250 ms, and as soon as files are
// renamed into it, it files what arrived in the inbound folder into the
// logged-in user's image store and study database.
#include "AppError.h"
#include "AtomicFile.h"
#include "DicomData.h"
#include "ErrorLog.h"
#include "InstanceLock.h"
#include "OwnerOnlyFiles.h"
#include "ProgramFolder.h"
#include "RegistrationCycle.h"
#include "SondrixConfig.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <memory>
#include <malloc.h>

namespace {

// The kill tests name a point of a file's handling ("<point>:<inbound name>")
// at which the process ends at once, as a power cut or a kill would end it.
std::function<void(const QString &, const QString &)> killPointForTests()
{
    const QString wanted = qEnvironmentVariable("SONDRIX_TEST_KILL_AT");
    if (wanted.isEmpty())
        return {};
    return [wanted](const QString &point, const QString &name) {
        if (wanted == point + QLatin1Char(':') + name)
            ::raise(SIGKILL);
    };
}

// The program's tests only, never an administrator's setting: a quiet time
// for files without a lease shorter than a minute, so that a test of a writer
// that pauses past it runs in seconds.
void shortenQuietTimeForTests(CycleOptions &options)
{
    bool ok = false;
    const qint64 quietMs = qEnvironmentVariable("SONDRIX_TEST_QUIET_MS").toLongLong(&ok);
    if (ok && quietMs > 0)
        options.unleasedSetAsideMs = quietMs;
}

// The program's tests only: the number of cycles run so far, written to the
// file the environment names after each, so that a test proves that nothing
// happens over so many cycles instead of over a fixed time.
std::function<void()> cycleCountForTests()
{
    const QString file = qEnvironmentVariable("SONDRIX_TEST_CYCLE_COUNT");
    if (file.isEmpty())
        return {};
    return [file, cycles = qint64(0)]() mutable {
        RunLogged(QStringLiteral("sondrix Main"), [&] {
            WriteFileAtomically(file, QByteArray::number(++cycles), AtomicFile::Durability::Unflushed);
        });
    };
}

// Every file the workers read takes a few buffers of several megabytes (the
// file's data, its codestream, decoded samples), freed again a moment later.
// Left to itself the allocator maps and unmaps each one, and every thread then
// waits on the process's address-space lock and touches fresh zeroed pages for
// each file; kept in the heaps instead, they are reused. What is kept is no
// more than the workers held at once, as long as the heaps are few: by
// default each thread that meets another in the allocator gets a heap of its
// own, up to eight per core, and every heap keeps what it once held, so the
// peak grew with the files of a batch and the threads that took part (about
// 190 MB at 200 full-size files, 260-290 MB at 800). Two heaps share the
// buffers of all workers and keep the peak where a short batch has it.
void keepLargeBuffersForReuse()
{
    constexpr int kLargestKept = 32 * 1024 * 1024;   // the most a heap takes per block
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, kLargestKept);
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestKept);
    mallopt(M_TOP_PAD, kLargestKept / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    keepLargeBuffersForReuse();
    MakeNewFilesOwnerOnly();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sondrix"));
    SetErrorLogProgram(ErrorLogProgram::Sondrix);

    // One registrar per program folder; the lock goes with the process.
    const InstanceLock instance(ProgramFolder() + QStringLiteral(".sondrix.lock"));
    switch (instance.state()) {
    case InstanceLock::State::Held:
        break;
    case InstanceLock::State::HeldByAnother:
        return 0;   // another registrar runs
    case InstanceLock::State::Unavailable:
        LogError(ErrorNumber::PermissionDenied,
                 QStringLiteral("Cannot open the lock file %1: %2; the registrar ends")
                     .arg(instance.LockFile(), instance.Reason()),
                 QStringLiteral("Main"));
        return 1;
    }

    SondrixConfig config;
    if (!Load_Config(config))
        return 0;

    // The inbound folder is watched first thing: a file renamed in from now
    // on is taken at once, while one that came before must be seen twice.
    CycleOptions options;
    options.workerThreads = qMax(1, QThread::idealThreadCount());
    options.watchInbound = true;
    options.yield = [] { QCoreApplication::processEvents(); };
    options.checkpoint = killPointForTests();
    shortenQuietTimeForTests(options);
    RegistrationCycle cycle(config, options);
    const std::function<void()> cycleRun = cycleCountForTests();

    // Without its data dictionary the toolkit cannot read a single file.
    if (!RunLogged(QStringLiteral("sondrix Main"), [] { dicom::InitialiseDicomToolkit(); }))
        return 1;
    cycle.RecoverInterruptedFiles();

    // The timer is never stopped; the cycle itself refuses to run twice.
    auto runCycle = [&] {
        const bool starts = !cycle.IsRunning() && !cycle.StopRequested();
        cycle.Timer1_Timer();
        if (starts && cycleRun)
            cycleRun();
        if (cycle.StopRequested())
            QCoreApplication::quit();
    };
    // Precise: a tick that came early would find a file seen at the last one
    // not yet steady, and leave it for another tick.
    QTimer timer1;
    timer1.setTimerType(Qt::PreciseTimer);
    timer1.setInterval(250);
    QObject::connect(&timer1, &QTimer::timeout, runCycle);

    // Files renamed into the inbound folder start a cycle at once: a moment
    // after the first of them, so that the rest of a delivery comes along.
    QTimer arrival;
    arrival.setSingleShot(true);
    arrival.setInterval(20);
    QObject::connect(&arrival, &QTimer::timeout, runCycle);
    std::unique_ptr<QSocketNotifier> arrivals;
    if (cycle.InboundWatchDescriptor() >= 0) {
        arrivals = std::make_unique<QSocketNotifier>(cycle.InboundWatchDescriptor(), QSocketNotifier::Read);
        QObject::connect(arrivals.get(), &QSocketNotifier::activated, [&] {
            if (cycle.NoteInboundChanges() && !arrival.isActive())
                arrival.start();
        });
    }

    // A termination request lets the file at hand finish, then ends.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] {
        cycle.RequestStop();
        if (!cycle.IsRunning())
            QCoreApplication::quit();
    });

    timer1.start();
    // The first look at once: what came before the start is seen a first
    // time now, not a tick later.
    QTimer::singleShot(0, runCycle);
    return app.exec();
}
