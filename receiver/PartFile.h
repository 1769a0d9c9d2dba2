#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcostrma.h>

#include "DicomStructureScan.h"

#include <QString>

#include <memory>

// The temporary file an incoming data set streams into, hidden in the inbound
// folder as ".haldune-<n>.part" until it is judged. Writes go through a small
// buffer straight to the file, so memory does not grow with the object. Past
// `limit` bytes, or after a write fails (a full disk), the stream stops
// writing and reports itself not good, which makes the network layer read
// and drop the rest of the data set; the cause stays known for the answer.
class PartFile
{
public:
    PartFile(const QString &folder, qint64 limit);   // creates the file; check error()
    ~PartFile();                                      // removes it unless published
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    DcmOutputStream &stream();
    QString path() const { return m_path; }
    QString error() const;        // why the file could not be made or written
    bool tooLarge() const;        // the data set passed the limit
    bool diskFull() const;
    qint64 written() const;

    // The structure of what was written, read once from the open file
    // (before it is flushed, so a refused one costs no flush).
    DicomStructure scan(const DicomStructureLimits &limits);
    // `n` bytes of what was written, from `offset`, after scan(); false
    // when they are not all there.
    bool readAt(qint64 offset, void *into, qint64 n) const;
    // Flushes, fsyncs and closes; false (with error()) when that fails.
    bool finish();
    // Moves the finished file to `target` unless a file of that name exists
    // (false, errno EEXIST). The folder is not flushed here: the caller
    // flushes it (FolderFlush) before it answers.
    bool publish(const QString &target);

    // Removes the file now unless it was published (the destructor does it too).
    void discard();

    // Removes part files left by an earlier run (a kill); the number removed.
    static int RemoveStale(const QString &folder);

private:
    class Consumer;
    class Stream;
    QString m_path;
    std::unique_ptr<Consumer> m_consumer;
    std::unique_ptr<Stream> m_stream;
    bool m_published = false;
    QString m_createError;
    int m_createErrno = 0;
};

// fsyncs a folder, so a rename inside it survives a power loss; false when
// the file system would not.
bool TrySyncFolder(const QString &folder);
