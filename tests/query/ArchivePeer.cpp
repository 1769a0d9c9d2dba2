#include "ArchivePeer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

DcmqrscpArchive::DcmqrscpArchive(const QString &aeTitle) : m_aeTitle(aeTitle)
{
    QDir().mkpath(storage());
}

bool DcmqrscpArchive::index(const QStringList &files)
{
    // dcmqridx takes a bounded number of arguments at a time.
    constexpr int Batch = 200;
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
    if (QStandardPaths::findExecutable(QStringLiteral("dcmqrscp")).isEmpty()) {
        m_error = QStringLiteral("DCMTK's dcmqrscp is not installed");
        return false;
    }
    m_port = FreeLocalPort();
    QString hosts;
    int n = 0;
    for (auto it = m_destinations.cbegin(); it != m_destinations.cend(); ++it)
        hosts += QStringLiteral("dest%1 = (%2, 127.0.0.1, %3)\n").arg(++n).arg(it.key()).arg(it.value());
    const QString config = m_dir.path() + QStringLiteral("/dcmqrscp.cfg");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + config;
        return false;
    }
    QString text = QStringLiteral("NetworkTCPPort = %1\nMaxPDUSize = 65536\nMaxAssociations = 16\n"
                                  "HostTable BEGIN\n%2HostTable END\nVendorTable BEGIN\nVendorTable END\n"
                                  "AETable BEGIN\n%3 %4 RW (5000, 1024mb) ANY\nAETable END\n")
                       .arg(m_port)
                       .arg(hosts, m_aeTitle, QDir(storage()).absolutePath());
    file.write(text.toUtf8());
    file.close();
    if (!m_process.start(QStringLiteral("dcmqrscp"), {QStringLiteral("-c"), config}, m_dir.path())) {
        m_error = m_process.error();
        return false;
    }
    if (!WaitForLocalPort(m_port, 10000)) {
        m_error = QStringLiteral("dcmqrscp does not listen: ") + m_process.output();
        return false;
    }
    return true;
}

namespace {

bool storeWithStorescu(const QString &aeTitle, quint16 port, const QStringList &files, QString *error)
{
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    send.setProcessEnvironment(environment);
    send.start(QStringLiteral("storescu"),
               QStringList{QStringLiteral("-aec"), aeTitle, QStringLiteral("127.0.0.1"), QString::number(port)} + files);
    if (!send.waitForFinished(300000) || send.exitCode() != 0) {
        *error = QStringLiteral("storescu failed: ") + QString::fromLocal8Bit(send.readAll());
        return false;
    }
    return true;
}

} // namespace

bool DcmqrscpArchive::store(const QStringList &files)
{
    return storeWithStorescu(m_aeTitle, m_port, files, &m_error);
}

bool OrthancArchive::store(const QStringList &files)
{
    return storeWithStorescu(m_aeTitle, m_port, files, &m_error);
}

OrthancArchive::OrthancArchive(const QString &aeTitle) : m_aeTitle(aeTitle)
{
}

bool OrthancArchive::Installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Orthanc"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                .isEmpty();
}

bool OrthancArchive::start()
{
    const QString program =
        QStandardPaths::findExecutable(QStringLiteral("Orthanc"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        m_error = QStringLiteral("Orthanc is not installed");
        return false;
    }
    m_port = FreeLocalPort();
    QJsonObject modalities;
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
    const QString path = scratch() + QStringLiteral("orthanc.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.write(QJsonDocument(config).toJson());
    file.close();
    if (!m_process.start(program, {path}, scratch())) {
        m_error = m_process.error();
        return false;
    }
    if (!WaitForLocalPort(m_port, 20000)) {
        m_error = QStringLiteral("Orthanc does not listen: ") + m_process.output();
        return false;
    }
    return true;
}

