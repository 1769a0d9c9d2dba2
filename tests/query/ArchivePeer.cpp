/*
 * Runs a local DICOM archive program for tests. A peer picks a free port, writes a configuration
 * into its temporary scratch folder, starts the program and waits until the port accepts
 * connections. The dcmqrscp variant takes its files through dcmqridx before it starts. store sends
 * files to any peer that is already running, over the network. Each failing step puts its reason
 * into m_error and returns false, so callers check the result and then read error(). Move
 * destinations added beforehand are written into each configuration as AE title, loopback host and
 * port.
 */
#include "ArchivePeer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Only /usr/sbin and /usr/bin are searched, because an explicit path list replaces PATH. An empty
// result means the program is absent, and both Installed and launch read it that way.
QString orthancProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("Orthanc"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

} // namespace

bool ArchivePeer::store(const QStringList &files)
{
    // All files go in one storescu run to the peer's AE title and port, so the argument list grows
    // with the file count. A five-minute timeout and a non-zero exit are both failures, and
    // whatever readAll returns is appended to the message.
    QProcess send;
    PrepareDicomTool(send);
    send.start(QStringLiteral("storescu"),
               QStringList{QStringLiteral("-aec"), m_aeTitle, QStringLiteral("127.0.0.1"), QString::number(m_port)} + files);
    if (!send.waitForFinished(300000) || send.exitCode() != 0) {
        m_error = QStringLiteral("storescu failed: ") + QString::fromLocal8Bit(send.readAll());
        return false;
    }
    return true;
}

void ArchivePeer::choosePort()
{
    // This must run before a configuration text is built, because that text and launch's readiness
    // wait both read m_port.
    m_port = FreeLocalPort();
}

bool ArchivePeer::launch(const QString &program, const QStringList &arguments, const QString &configName,
                         const QByteArray &config, int listenMs)
{
    // findExecutable returns an empty path when it finds nothing, so this is the not-installed
    // case.
    if (program.isEmpty()) {
        m_error = QStringLiteral("the archive program is not installed");
        return false;
    }
    QFile file(scratch() + configName);
    // A short write counts as a failure, the same as a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    file.close();
    if (!m_process.start(program, arguments, scratch())) {
        m_error = m_process.error();
        return false;
    }
    // Success means only that something accepts connections on m_port within listenMs. The process
    // output is attached to the error so that the failure can be seen.
    if (!WaitForLocalPort(m_port, listenMs)) {
        m_error = program + QStringLiteral(" does not listen: ") + m_process.output();
        return false;
    }
    return true;
}

DcmqrscpArchive::DcmqrscpArchive(const QString &aeTitle) : ArchivePeer(aeTitle)
{
    // The storage folder has to exist before start, because index and the fixtures' writeInto put
    // files there while nothing is running.
    QDir().mkpath(storage());
}

bool DcmqrscpArchive::index(const QStringList &files)
{
    // dcmqridx takes a bounded number of arguments at a time.
    constexpr int Batch = 200;
    // The files are indexed in slices. For example, 450 files give runs with 0–199, 200–399 and
    // 400–449, because mid stops at the end. An empty list runs nothing and returns true. The
    // first failing run stops the loop, and earlier slices stay indexed.
    for (int first = 0; first < files.size(); first += Batch) {
        QProcess indexer;
        indexer.setProcessChannelMode(QProcess::MergedChannels);
        indexer.start(QStringLiteral("dcmqridx"), QStringList{storage()} + files.mid(first, Batch));
        if (!indexer.waitForFinished(120000) || indexer.exitCode() != 0) {
            m_error = QStringLiteral("dcmqridx failed: ") + QString::fromLocal8Bit(indexer.readAll());
            return false;
        }
    }
    return true;
}

bool DcmqrscpArchive::start()
{
    // Each start picks a new port, so a restart after stop listens somewhere else. Callers must
    // read port() after start.
    choosePort();
    QString hosts;
    int n = 0;
    for (auto it = m_destinations.cbegin(); it != m_destinations.cend(); ++it)
        hosts += QStringLiteral("dest%1 = (%2, 127.0.0.1, %3)\n").arg(++n).arg(it.key()).arg(it.value());
    // arg(m_port) fills %1 first, then the three-argument arg fills %2–%4. Each host line already
    // ends in a newline, so the table is empty when there are no destinations.
    const QString config = QStringLiteral("NetworkTCPPort = %1\nMaxPDUSize = 65536\nMaxAssociations = 16\n"
                                          "HostTable BEGIN\n%2HostTable END\nVendorTable BEGIN\nVendorTable END\n"
                                          "AETable BEGIN\n%3 %4 RW (500, 1024mb) ANY\nAETable END\n")
                               .arg(m_port)
                               .arg(hosts, m_aeTitle, QDir(storage()).absolutePath());
    return launch(QStandardPaths::findExecutable(QStringLiteral("dcmqrscp")),
                  {QStringLiteral("-c"), scratch() + QStringLiteral("dcmqrscp.cfg")}, QStringLiteral("dcmqrscp.cfg"),
                  config.toUtf8(), 10000);
}

bool OrthancArchive::Installed()
{
    // Only checks that the executable is found; it does not run it.
    return !orthancProgram().isEmpty();
}

bool OrthancArchive::start()
{
    choosePort();
    QJsonObject modalities;
    // Each modality is keyed by its AE title in lower case and holds the title, the loopback host
    // and the port.
    for (auto it = m_destinations.cbegin(); it != m_destinations.cend(); ++it)
        modalities.insert(it.key().toLower(), QJsonArray{it.key(), QStringLiteral("127.0.0.1"), it.value()});
    const QJsonObject config{
        {QStringLiteral("Name"), QStringLiteral("test archive")},
        {QStringLiteral("StorageDirectory"), scratch() + QStringLiteral("storage")},
        {QStringLiteral("IndexDirectory"), scratch() + QStringLiteral("storage")},
        {QStringLiteral("DicomAet"), m_aeTitle},
        {QStringLiteral("DicomPort"), m_port},
        {QStringLiteral("DicomServerEnabled"), true},
        {QStringLiteral("HttpServerEnabled"), false},
        {QStringLiteral("HttpPort"), FreeLocalPort()},
        {QStringLiteral("RemoteAccessAllowed"), false},
        {QStringLiteral("Plugins"), QJsonArray{}},
        {QStringLiteral("DicomModalities"), modalities},
        {QStringLiteral("DicomCheckCalledAet"), true},
        {QStringLiteral("DicomAlwaysAllowStore"), true},
        {QStringLiteral("DicomAlwaysAllowEcho"), true},
        {QStringLiteral("DefaultEncoding"), QStringLiteral("Latin1")},
        {QStringLiteral("ConcurrentJobs"), 1},
    };
    // The configuration file is the program's only argument. This waits up to 20 s for the port,
    // twice as long as dcmqrscp gets.
    return launch(orthancProgram(), {scratch() + QStringLiteral("orthanc.json")}, QStringLiteral("orthanc.json"),
                  QJsonDocument(config).toJson(), 20000);
}
