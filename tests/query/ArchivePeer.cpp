#include "ArchivePeer.h"

#include <QDir>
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
