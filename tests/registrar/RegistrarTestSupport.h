#pragma once

#include "CycleReports.h"
#include "DbConnection.h"
#include "FolderFlushes.h"
#include "ParseMarker.h"
#include "SondrixConfig.h"
#include "TestWait.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

// A test run as sondrix in a temporary program folder `m_dir`: the error log
// is sondrix's and lies in that folder, the DICOM toolkit is ready. A fixture
// that sets up more calls ASSERT_NO_FATAL_FAILURE(SondrixFolderTest::SetUp())
// first.
class SondrixFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir m_dir;
};

// Below `programFolder`: the inbound folder "temp/" with its "failed/", the
// image store "profile/images/" and an empty study database
// "profile/qarveldat.mdb". The configuration naming them.
SondrixConfig MakeSondrixProfile(const QString &programFolder);

// The record of image `sopUid` of study `studyUid` being filed into the
// study database and image store `config` names.
ParseMarker::Entry FilingEntry(const QString &studyUid, const QString &sopUid, const SondrixConfig &config);


// The whole content of a file; empty when it cannot be read.
QByteArray FileContent(const QString &path);
// Writes `bytes` as the whole content of a file; false when that failed.
bool WriteFileBytes(const QString &path, const QByteArray &bytes);

// The files of a folder (not hidden, not recursive), sorted by name.
QStringList FilesIn(const QString &folder);
// Every entry below `folder`, as paths relative to it, sorted.
QStringList TreeOf(const QString &folder);

// Writes `count` of the error log lines of `logFile` that contain `text`.
int CountLogLines(const QString &logFile, const QString &text);

// First column of the first row of `sql` on the database file, read through
// a fresh connection; an invalid QVariant for no row.
QVariant QueryValue(const QString &databasePath, const QString &sql, const QVariantList &params = {});
QList<QVariantList> QueryRows(const QString &databasePath, const QString &sql, const QVariantList &params = {});

// Where the image store and the study database disagree, one line each
// (empty when they agree): a row without its file or preview, a stored file
// without its row, a series preview naming a picture that is not there, a
// hidden temporary file left in the store.
QStringList StoreDisagreements(const QString &store, const QString &databasePath);

// Moves a file into a folder by rename, the way a receiver delivers it.
void Deliver(const QString &file, const QString &folder);
// Sets a file's modification time `secondsAgo` into the past.
void Age(const QString &file, int secondsAgo);

namespace fixtures {
class DicomFixtureBuilder;
}

// Writes a presentation state of `state`'s study that refers to the images
// `imageUids` (of one series) to `path`.
void WritePresentationState(const fixtures::DicomFixtureBuilder &state, const QString &seriesUid,
                            const QStringList &imageUids, const QString &path);
// Writes the presentation state `state` referring to the one image `image` to
// `path`; the bytes written.
QByteArray WritePresentationStateOf(const fixtures::DicomFixtureBuilder &state,
                                    const fixtures::DicomFixtureBuilder &image, const QString &path);
// A presentation state object of the study of `image` (no pixels).
fixtures::DicomFixtureBuilder PresentationStateOf(const QString &studyUid);

// Keeps what a part of the registration cycle reports, for a test of the part
// alone.
struct RecordedReports : CycleReports
{
    void NoteRetry(const QString &name, int, const QString &) override { retries << name; }
    void NoteLeftInbound(const QString &name, const QString &, const UnremovedSource &) override
    {
        leftInbound << name;
    }
    void NoteSettled(const QString &name) override { settled << name; }
    void NoteFault(int, const QString &, FaultOf where) override
    {
        faults << (where == FaultOf::Database ? QStringLiteral("database") : QStringLiteral("store"));
    }
    void NoteFaultGone() override { ++gone; }
    QString SendToFailed(const QString &, const QString &name, const QString &) override
    {
        setAside << name;
        return name;
    }
    void Checkpoint(const QString &point, const QString &) override { points << point; }

    QStringList retries, leftInbound, settled, setAside, faults, points;
    int gone = 0;
};

// A file made immutable while the object lives: no one, root included, may
// remove or rename it, though it reads as before. ok() is false (with why())
// where the file system has no such flag.
class ImmutableFile
{
public:
    explicit ImmutableFile(QString path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;
    bool ok() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

private:
    QString m_path;
    QString m_why;
};
