#pragma once

#include <ChildProcess.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real archive for tests and benchmarks, on 127.0.0.1 on a free port,
// with a scratch folder of its own. Move destinations are AE titles with the
// port they listen on at 127.0.0.1. Stopped by process id when it goes.
class ArchivePeer
{
public:
    QString aeTitle() const { return m_aeTitle; }
    quint16 port() const { return m_port; }
    void addDestination(const QString &aeTitle, quint16 port) { m_destinations.insert(aeTitle, port); }
    // Sends the files to the running archive with storescu; false with
    // error() when that failed.
    bool store(const QStringList &files);
    void stop() { m_process.stop(); }
    QString error() const { return m_error; }
    QString output() { return m_process.output(); }
    qint64 pid() const { return m_process.pid(); }

protected:
    explicit ArchivePeer(const QString &aeTitle) : m_aeTitle(aeTitle) {}
    QString scratch() const { return m_dir.path() + QStringLiteral("/"); }
    // Picks the port (before the configuration is made) ...
    void choosePort();
    // ... writes the configuration into the scratch folder and starts the
    // program; false with error() when it does not listen within `listenMs`.
    bool launch(const QString &program, const QStringList &arguments, const QString &configName,
                const QByteArray &config, int listenMs);

    QString m_aeTitle;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QMap<QString, quint16> m_destinations;
    ChildProcess m_process;
    QString m_error;
};

// DCMTK's dcmqrscp in its default forking mode, with one storage area for the
// AE title and a quota of its maximum (500 studies), so that it never deletes
// a study. Files are indexed into it before it starts.
class DcmqrscpArchive : public ArchivePeer
{
public:
    explicit DcmqrscpArchive(const QString &aeTitle = QStringLiteral("TORMINAVELKO"));

    // Where files to be indexed are best written.
    QString storage() const { return scratch() + QStringLiteral("storage/"); }
    // Indexes the files (dcmqridx); false with error() when that failed.
    bool index(const QStringList &files);
    bool start();
};

// A second, independent archive: Orthanc with a configuration of its own
// (no HTTP server, no plugins) and the move destinations as known modalities.
class OrthancArchive : public ArchivePeer
{
public:
    explicit OrthancArchive(const QString &aeTitle = QStringLiteral("TORMINAVELKO")) : ArchivePeer(aeTitle) {}

    static bool Installed();
    bool start();
};
