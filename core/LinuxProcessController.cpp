/*
 * Finds, starts, signals and probes the program folder's sibling programs through Linux's /proc. A
 * process counts as a program's only when isLive finds it owned by this process's real user,
 * neither zombie nor dead, with an exe link naming the program file after links are resolved;
 * FindProcesses, Signal and IsLiveProcessOf all go through that test. Listens matches the inodes
 * of listening sockets in the kernel's TCP tables against the socket links in the fd folders of
 * the found processes. Start launches detached with every standard stream on the null device.
 */
#include "LinuxProcessController.h"

#include <AppError.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <filesystem>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace {

QString executableOf(const QString &program)
{
    // `program` is a file name taken relative to the program folder.
    return QDir(ProgramFolder()).filePath(program);
}

// The path the kernel reports for the executable: symbolic links resolved.
QString resolvedPath(const QString &executable)
{
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a cleaned absolute path still
    // gives something to compare.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(executable).absoluteFilePath()) : canonical;
}

// Real user id and state letter from /proc/<pid>/status; false when the
// process is gone or unreadable.
bool readStatus(qint64 pid, uid_t &uid, QChar &state)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool haveUid = false, haveState = false;
    // "State:" holds e.g. "S (sleeping)", of which the first letter is kept.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("State:")) {
            const QByteArray value = line.mid(6).trimmed();
            if (!value.isEmpty()) {
                state = QChar::fromLatin1(value.at(0));
                haveState = true;
            }
        } else if (line.startsWith("Uid:")) {
            // E.g. "Uid:\t1000\t1001\t1001\t1001" simplifies to four numbers; the first, the real
            // id, gives 1000.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qulonglong real = ids.value(0).toULongLong(&ok);
            if (ok) {
                uid = static_cast<uid_t>(real);
                haveUid = true;
            }
        }
    }
    // A status lacking either line counts as unreadable, so the process is not taken as ours.
    return haveUid && haveState;
}

bool isLive(qint64 pid, const QString &expected)
{
    uid_t uid = 0;
    QChar state;
    // Another user's process running the same file does not count, nor a zombie (Z) or dead (X)
    // one.
    if (!readStatus(pid, uid, state) || uid != ::getuid() || state == QLatin1Char('Z') || state == QLatin1Char('X'))
        return false;
    std::error_code error;
    const auto link = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // An unreadable exe link, as for a process that has just ended, means not ours.
    if (error)
        return false;
    const QString exe = QString::fromStdString(link.string());
    // A program file replaced while its process runs (a re-install) shows as
    // "<path> (deleted)": that process is still this folder's program.
    return exe == expected || exe == expected + QStringLiteral(" (deleted)");
}

// The inodes of the TCP sockets listening on `port`, from one of the
// kernel's socket tables ("/proc/net/tcp" or "tcp6").
void listeningInodes(const QString &table, quint16 port, QSet<QByteArray> &inodes)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    constexpr char kListen[] = "0A";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Short lines, such as the empty one after the last newline, and sockets in any other
        // state are skipped; field 9 is the inode.
        if (fields.size() < 10 || fields[3] != kListen)
            continue;
        const QByteArray local = fields[1];
        bool ok = false;
        // The port is the hex after the last colon, e.g. "0100007F:1F90" gives 8080; ok guards
        // against a failed parse reading as port 0.
        if (local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok)
            inodes.insert(fields[9]);
    }
}

} // namespace

bool LinuxProcessController::IsLiveProcessOf(qint64 pid, const QString &executable)
{
    // pid 0 or below is refused before kill sees it, since kill sends those to process groups.
    return pid > 0 && isLive(pid, resolvedPath(executable));
}

QList<qint64> LinuxProcessController::FindProcesses(const QString &program)
{
    const QString expected = resolvedPath(executableOf(program));
    QList<qint64> found;
    std::error_code error;
    // An unreadable /proc ends the loop at once, giving an empty list; entries such as "self" are
    // not numbers and are skipped.
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        bool number = false;
        const qint64 pid = QString::fromStdString(entry.path().filename().string()).toLongLong(&number);
        if (number && pid > 0 && isLive(pid, expected))
            found.append(pid);
    }
    // Ascending order, whatever order /proc listed them in.
    std::sort(found.begin(), found.end());
    return found;
}

void LinuxProcessController::Start(const QString &program)
{
    const QString executable = executableOf(program);
    // Checked first so a missing file raises FileNotFound with its path.
    if (!QFileInfo(executable).isExecutable())
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("Cannot start %1: no such program").arg(executable));
    QProcess process;
    process.setProgram(executable);
    process.setWorkingDirectory(ProgramFolder());
    // Detached and silent: nothing of ours (a terminal, a test runner's pipe)
    // stays tied to the sibling's input or output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw AppError(ErrorNumber::FileNotFound,
                       QStringLiteral("Cannot start %1: %2").arg(executable, process.errorString()));
}

bool LinuxProcessController::Signal(qint64 pid, const QString &program, StopSignal signal)
{
    // The pid is checked again just before kill, so a process that is not this program's is not
    // signalled.
    if (!IsLiveProcessOf(pid, executableOf(program)))
        return false;
    // Kill sends SIGKILL and any other signal SIGTERM; true only when kill succeeded.
    return ::kill(static_cast<pid_t>(pid), signal == StopSignal::Kill ? SIGKILL : SIGTERM) == 0;
}

bool LinuxProcessController::Listens(const QString &program, quint16 port)
{
    QSet<QByteArray> inodes;
    listeningInodes(QStringLiteral("/proc/net/tcp"), port, inodes);
    listeningInodes(QStringLiteral("/proc/net/tcp6"), port, inodes);
    // No listening socket on the port means false without scanning any process.
    if (inodes.isEmpty())
        return false;
    // Another program's socket on that port is not the sibling's.
    for (qint64 pid : FindProcesses(program)) {
        std::error_code error;
        // An fd folder that cannot be read gives no entries, and the next process is tried.
        for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
            // "socket:[12345]"
            if (!linkError && target.rfind("socket:[", 0) == 0
                && inodes.contains(QByteArray::fromStdString(target.substr(8, target.size() - 9))))
                return true;
        }
    }
    return false;
}

void LinuxProcessController::Pause(int milliseconds)
{
    // A negative wait becomes no wait.
    QThread::msleep(static_cast<unsigned long>(qMax(0, milliseconds)));
}
