/*
 * Helpers for the registrar tests: a fixture that points the program folder, error log and DICOM
 * toolkit at a temporary folder, builders of a sondrix profile and of presentation-state files,
 * small file and folder readers, database queries through a fresh DbConnection each, a check that
 * the image store and study database agree, and a guard that makes a file immutable for its
 * lifetime. SetProgramFolderForTesting is process-wide state, so SetUp sets it and TearDown clears
 * it again.
 */
#include "RegistrarTestSupport.h"

#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "StudyDatabase.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

void SondrixFolderTest::SetUp()
{
    // An ASSERT in SetUp returns at once on failure, so the program folder is never pointed at an
    // invalid temporary folder.
    ASSERT_TRUE(m_dir.isValid());
    SetProgramFolderForTesting(m_dir.path());
    SetErrorLogProgram(ErrorLogProgram::Sondrix);
    dicom::InitialiseDicomToolkit();
}

void SondrixFolderTest::TearDown()
{
    // Only the program folder is cleared here; the temporary folder itself goes away with m_dir's
    // destructor, as QTemporaryDir removes it by default.
    SetProgramFolderForTesting(QString());
}

SondrixConfig MakeSondrixProfile(const QString &programFolder)
{
    // Every folder path handed out ends in '/', so callers append file names directly; the mkpath
    // of temp/failed also makes temp.
    const QString root = programFolder + '/';
    QDir().mkpath(root + QStringLiteral("temp/failed"));
    QDir().mkpath(root + QStringLiteral("profile/images"));
    SondrixConfig config;
    config.inboundPath = root + QStringLiteral("temp/");
    config.failedPath = root + QStringLiteral("temp/failed/");
    config.imageStorePath = root + QStringLiteral("profile/images/");
    config.databasePath = root + QStringLiteral("profile/qarveldat.mdb");
    StudyDatabase::WriteTemplate(config.databasePath);
    return config;
}

ParseMarker::Entry FilingEntry(const QString &studyUid, const QString &sopUid, const SondrixConfig &config)
{
    ParseMarker::Entry filing;
    filing.studyUid = studyUid;
    filing.sopUid = sopUid;
    filing.databasePath = config.databasePath;
    filing.storePath = config.imageStorePath;
    return filing;
}

QByteArray FileContent(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // WriteOnly truncates an existing file, and a short write counts as failure: writing 3 of 5
    // bytes gives false.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QStringList StoreDisagreements(const QString &store, const QString &databasePath)
{
    QStringList problems;
    QSet<QString> rowFiles;
    // Each image row names <store><StudyUID>/<ImageUID>, so store must end in '/'. For example,
    // store "/s/" and row ("1.2","3.4") give base "/s/1.2/3.4", which needs both a .dcm and a
    // .jpg.
    for (const QVariantList &row : QueryRows(databasePath, QStringLiteral("SELECT StudyUID, ImageUID FROM view_images"))) {
        const QString base = store + row[0].toString() + '/' + row[1].toString();
        // Kept as absolute paths so the directory walk below matches files whatever form store was
        // given in.
        rowFiles.insert(QFileInfo(base + QStringLiteral(".dcm")).absoluteFilePath());
        for (const char *suffix : {".dcm", ".jpg"})
            if (!QFile::exists(base + QLatin1String(suffix)))
                problems << QStringLiteral("row without its file: ") + base + QLatin1String(suffix);
    }
    // Each series' preview instance must have its .jpg in its study's folder, whether or not that
    // instance has an image row.
    for (const QVariantList &row :
         QueryRows(databasePath, QStringLiteral("SELECT tblStudies.StudyUID, tblSeries.PreviewInstanceUID FROM tblSeries "
                                                "JOIN tblStudies ON tblStudies.ID = tblSeries.tblStudiesID"))) {
        const QString preview = store + row[0].toString() + '/' + row[1].toString() + QStringLiteral(".jpg");
        if (!QFile::exists(preview))
            problems << QStringLiteral("series preview not there: ") + preview;
    }
    // Hidden files are included so that leftover temporary names are seen.
    QDirIterator it(store, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // A leading dot counts as a temporary file whatever its suffix. Only .dcm files are
        // checked against rows, so a .jpg, .pr or other file without a row is not reported.
        if (file.fileName().startsWith('.'))
            problems << QStringLiteral("temporary file left: ") + file.filePath();
        else if (file.suffix() == QLatin1String("dcm") && !rowFiles.contains(file.absoluteFilePath()))
            problems << QStringLiteral("stored file without its row: ") + file.filePath();
    }
    return problems;
}

QStringList TreeOf(const QString &folder)
{
    QStringList entries;
    // Folders count as entries too: a folder holding a/b.dcm gives "a" and "a/b.dcm".
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        entries << base.relativeFilePath(it.next());
    entries.sort();
    return entries;
}

int CountLogLines(const QString &logFile, const QString &text)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    // Splitting on '\n' gives one empty piece after a final newline; it matters only for an empty
    // text, which every piece contains.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (QString::fromUtf8(line).contains(text))
            ++count;
    return count;
}

QList<QVariantList> QueryRows(const QString &databasePath, const QString &sql, const QVariantList &params)
{
    // Each call opens and closes its own connection, so no connection outlives the query.
    DbConnection db;
    db.SetDatabasePath(databasePath);
    db.Open();
    QList<QVariantList> rows;
    DbResult result = db.Execute(sql, params);
    const QStringList columns = result.Columns();
    // Values follow the order Columns() gives; a column without a value becomes an invalid
    // QVariant, so each row has one entry per column.
    while (!result.EndOfData()) {
        QVariantList row;
        for (const QString &column : columns)
            row << result.Value(column).value_or(QVariant());
        rows << row;
        result.MoveNext();
    }
    db.Close();
    return rows;
}

QVariant QueryValue(const QString &databasePath, const QString &sql, const QVariantList &params)
{
    const auto rows = QueryRows(databasePath, sql, params);
    // The result is invalid both when no row comes back and when the first row has no columns.
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

void Deliver(const QString &file, const QString &folder)
{
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    // QFile::rename does not overwrite, so an existing target is removed first.
    QFile::remove(target);
    QFile::rename(file, target);
}

void Age(const QString &file, int secondsAgo)
{
    QFile f(file);
    // setFileTime needs an open file; ReadWrite creates a missing file, which is then aged too.
    // For example, secondsAgo 120 sets the time two minutes before now.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}

fixtures::DicomFixtureBuilder PresentationStateOf(const QString &studyUid)
{
    return fixtures::DicomFixtureBuilder()
        .studyUid(studyUid)
        .noPixels()
        .set(0x0008, 0x0016, QStringLiteral("1.2.840.10008.5.1.4.1.1.11.1"))
        .modality(QStringLiteral("PR"));
}

void WritePresentationState(const fixtures::DicomFixtureBuilder &state, const QString &seriesUid,
                            const QStringList &imageUids, const QString &path)
{
    const std::unique_ptr<DcmFileFormat> file = state.build();
    DcmDataset *data = file->getDataset();
    DcmItem *series = nullptr;
    // Position -2 makes DCMTK append a new item, so each call adds a referenced-series item rather
    // than reusing an existing one.
    data->findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, series, -2);
    series->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.toLatin1().constData());
    // Each UID gets a new referenced-image item; an empty list leaves the series item without
    // image references.
    for (const QString &uid : imageUids) {
        DcmItem *image = nullptr;
        series->findOrCreateSequenceItem(DCM_ReferencedImageSequence, image, -2);
        image->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.1.2");
        image->putAndInsertString(DCM_ReferencedSOPInstanceUID, uid.toLatin1().constData());
    }
    file->saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit);
}

QByteArray WritePresentationStateOf(const fixtures::DicomFixtureBuilder &state,
                                    const fixtures::DicomFixtureBuilder &image, const QString &path)
{
    WritePresentationState(state, image.seriesUidValue(), {image.instanceUidValue()}, path);
    QFile written(path);
    // The file is read back; the result is empty when it cannot be opened.
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

namespace {

// Sets or clears the file's immutable flag; 0 or the errno.
int setImmutableFlag(const QString &path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    int flags = 0;
    // Read, modify, write: only FS_IMMUTABLE_FL changes, and the other flags go back as they were
    // read. The result is the errno of the first failing step, or 0 when both ioctls succeed.
    int code = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (code == 0) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        code = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return code;
}

} // namespace

ImmutableFile::ImmutableFile(QString path) : m_path(std::move(path))
{
    // A non-zero code sets m_why, which makes ok() false; the message carries the path and the
    // strerror text.
    if (const int code = setImmutableFlag(m_path, true))
        m_why = QStringLiteral("needs a file system with immutable files and the right to make one (%1): %2")
                    .arg(m_path, QString::fromLocal8Bit(std::strerror(code)));
}

ImmutableFile::~ImmutableFile()
{
    // Only a file this object flagged is unflagged, so after a failed constructor the file is left
    // alone.
    if (ok())
        setImmutableFlag(m_path, false);
}
