#pragma once

#include <ChildProcess.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real archive for tests and benchmarks: DCMTK's dcmqrscp on 127.0.0.1 on
// a free port, in its default forking mode, with one storage area for the
// AE title `aeTitle` and a quota large enough never to delete a study. Files
// are indexed into it before it starts; move destinations are AE titles with
// the port they listen on at 127.0.0.1. Stopped by process id when it goes.
class DcmqrscpArchive
{
public:
    explicit DcmqrscpArchive(const QString &aeTitle = QStringLiteral("TORMINAVELKO"));

    QString aeTitle() const { return m_aeTitle; }
    quint16 port() const { return m_port; }
    // Where files to be indexed are best written.
    QString storage() const { return m_dir.path() + QStringLiteral("/storage/"); }

    void addDestination(const QString &aeTitle, quint16 port) { m_destinations.insert(aeTitle, port); }
    // Indexes the files (dcmqridx); false with error() when that failed.
    bool index(const QStringList &files);
    bool start();   // false with error() when it does not listen within 10 s
    // Sends the files to the running archive with storescu (for many files:
    // the indexer keeps its own, smaller quota).
    bool store(const QStringList &files);
    void stop() { m_process.stop(); }
    QString error() const { return m_error; }
    QString output() { return m_process.output(); }
    qint64 pid() const { return m_process.pid(); }

private:
    QString m_aeTitle;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QMap<QString, quint16> m_destinations;
    ChildProcess m_process;
    QString m_error;
};

// A second, independent archive: Orthanc on 127.0.0.1 on a free DICOM port,
// with a configuration of its own (no HTTP server, no plugins), its AE title
// `aeTitle` and the move destinations as known modalities. Files are sent to
// it with storescu once it runs. Stopped by process id when it goes.
class OrthancArchive
{
public:
    explicit OrthancArchive(const QString &aeTitle = QStringLiteral("TORMINAVELKO"));

    static bool Installed();
    QString aeTitle() const { return m_aeTitle; }
    quint16 port() const { return m_port; }
    QString scratch() const { return m_dir.path() + QStringLiteral("/"); }

    void addDestination(const QString &aeTitle, quint16 port) { m_destinations.insert(aeTitle, port); }
    bool start();   // false with error() when it does not listen within 20 s
    bool store(const QStringList &files);   // as DcmqrscpArchive::store
    void stop() { m_process.stop(); }
    QString error() const { return m_error; }

private:
    QString m_aeTitle;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QMap<QString, quint16> m_destinations;
    ChildProcess m_process;
    QString m_error;
};
