// The installed sondrix on temporary program folders.
#include "ParseMarker.h"
#include "ProgramFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstring>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;   // bound for any registration to show

DicomFixtureBuilder smallImage()
{
    return DicomFixtureBuilder().size(64, 80);
}

class Sondrix : public ProgramFixture
{
protected:
    // Runs sondrix until it ends itself at `point` of the file `name`, as a
    // kill there would end it.
    void runUntilKilledAt(const QString &point, const QString &name)
    {
        qputenv("SONDRIX_TEST_KILL_AT", (point + ':' + name).toUtf8());
        ChildProcess killed;
        startSondrix(killed);
        qunsetenv("SONDRIX_TEST_KILL_AT");
        ASSERT_TRUE(killed.waitForExit(kRegisterMs)) << "not killed at " << qPrintable(point);
    }
};

} // namespace

TEST_F(Sondrix, GrowingFileIsTakenOnlyOnceItStopsChanging)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    const DicomFixtureBuilder image = smallImage();
    image.write(staging + QStringLiteral("whole.dcm"));
    QFile whole(staging + QStringLiteral("whole.dcm"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    // A slow writer: a chunk every 100 ms for about 1.5 s.
    QFile growing(inbound + QStringLiteral("growing.dcm"));
    ASSERT_TRUE(growing.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const int chunk = bytes.size() / 16 + 1;
    for (int offset = 0; offset < bytes.size(); offset += chunk) {
        growing.write(bytes.mid(offset, chunk));
        QThread::msleep(100);
        ASSERT_TRUE(growing.exists()) << "taken while still growing";
        ASSERT_TRUE(FilesIn(failed).isEmpty()) << "a growing file was set aside";
    }
    growing.close();

    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(storedPath(image.studyUidValue(), image.instanceUidValue())); },
                          kRegisterMs));
    EXPECT_EQ(imageRows(), 1);
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}

TEST_F(Sondrix, FourViewStudyWithAPriorIsRegisteredWithPreviews)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    const QDate prior(2022, 5, 3), current(2024, 5, 7);
    const auto images = fixtures::writePatientStudies(
        staging, smallImage().patient(QStringLiteral("FV1"), QStringLiteral("FOUR^VIEW^M")), {prior, current});
    ASSERT_EQ(images.size(), 8u);
    for (const auto &image : images)
        Deliver(image.path, inbound);

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 8 && inboundFiles().isEmpty(); }, kRegisterMs));
    for (const auto &image : images) {
        EXPECT_TRUE(QFile::exists(storedPath(image.studyUid, image.instanceUid)));
        QImageReader preview(storedPath(image.studyUid, image.instanceUid, QStringLiteral(".jpg")));
        EXPECT_EQ(preview.size(), QSize(80, 100));
    }

    const auto exams = QueryRows(database, QStringLiteral("SELECT StudyDate, Modality, StatusValue FROM view_exams "
                                                          "WHERE PatientID = ? ORDER BY StudyDate"),
                                 {QStringLiteral("FV1")});
    ASSERT_EQ(exams.size(), 2);
    EXPECT_EQ(exams[0][0].toString(), QStringLiteral("2022-05-03 00:00:00"));
    EXPECT_EQ(exams[1][0].toString(), QStringLiteral("2024-05-07 00:00:00"));
    EXPECT_EQ(exams[1][1].toString(), QStringLiteral("MG"));

    const auto views = QueryRows(database, QStringLiteral("SELECT Laterality || ViewPosition FROM view_images "
                                                          "WHERE StudyDate = ? ORDER BY 1"),
                                 {QStringLiteral("2024-05-07 00:00:00")});
    QStringList hung;
    for (const auto &row : views)
        hung << row[0].toString();
    EXPECT_EQ(hung, (QStringList{"LCC", "LMLO", "RCC", "RMLO"}));

    // Each series' preview names one of its own images, whose picture exists.
    const auto series = QueryRows(database, QStringLiteral("SELECT StudyUID, PreviewInstanceUID FROM tblSeries "
                                                           "JOIN tblStudies ON tblStudies.ID = tblSeries.tblStudiesID"));
    ASSERT_EQ(series.size(), 2);
    for (const auto &row : series)
        EXPECT_TRUE(QFile::exists(storedPath(row[0].toString(), row[1].toString(), QStringLiteral(".jpg"))));
    EXPECT_EQ(count(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate")), 1);
}

TEST_F(Sondrix, ReceivedStatesBecomeTheStatesOfTheirImagesAndDuplicatesAreDeleted)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    const DicomFixtureBuilder image = smallImage();
    const QString studyFolder = store + image.studyUidValue() + '/';
    const auto writeState = [&](const DicomFixtureBuilder &state, const QStringList &images) {
        const QString name = state.instanceUidValue() + QStringLiteral(".pr");
        WritePresentationState(state, image.seriesUidValue(), images, staging + name);
        return name;
    };

    // A state that arrives before its image waits for it.
    const DicomFixtureBuilder first = PresentationStateOf(image.studyUidValue());
    const QString firstName = writeState(first, {image.instanceUidValue()});
    Deliver(staging + firstName, inbound);
    QThread::msleep(1500);
    EXPECT_EQ(inboundFiles(), QStringList{firstName});
    EXPECT_TRUE(FilesIn(failed).isEmpty());

    // Its image comes: the state is the image's.
    drop(image);
    const QString imageState = storedPath(image.studyUidValue(), image.instanceUidValue(), QStringLiteral(".pr"));
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs));
    ASSERT_TRUE(QFile::exists(imageState));
    QFile readerState(imageState);
    ASSERT_TRUE(readerState.open(QIODevice::ReadOnly));
    const QByteArray kept = readerState.readAll();
    readerState.close();

    // The same image again is a duplicate.
    drop(image);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(imageRows(), 1);

    // Another state of an image that has one: kept under its own UID.
    const DicomFixtureBuilder second = PresentationStateOf(image.studyUidValue());
    const QString secondName = writeState(second, {image.instanceUidValue()});
    Deliver(staging + secondName, inbound);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(QFile::exists(studyFolder + secondName));
    ASSERT_TRUE(readerState.open(QIODevice::ReadOnly));
    EXPECT_EQ(readerState.readAll(), kept) << "the image's own state is never replaced";
    EXPECT_EQ(CountLogLines(log, secondName), 1);

    // A state whose images never came is kept under its own name after a day.
    const DicomFixtureBuilder orphan = PresentationStateOf(image.studyUidValue());
    const QString orphanName = writeState(orphan, {QStringLiteral("1.2.3.4.5")});
    Age(staging + orphanName, 2 * 24 * 3600);
    Deliver(staging + orphanName, inbound);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(QFile::exists(studyFolder + orphanName));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_EQ(imageRows(), 1);
}

TEST_F(Sondrix, ApostropheAndLatin1NamesAreRegistered)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    drop(smallImage().patient(QStringLiteral("OB1"), QStringLiteral("O'BRIEN^SEAN")));
    drop(smallImage().characterSet(QStringLiteral("ISO_IR 100"))
             .patient(QStringLiteral("LA1"), QStringLiteral("MÜLLER^JÖRG"))
             .set(0x0008, 0x1030, QStringLiteral("Mammographie beidseits")));
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2; }, kRegisterMs));
    EXPECT_EQ(QueryValue(database, QStringLiteral("SELECT WholeName FROM tblPatients WHERE PatientID = 'OB1'")).toString(),
              QStringLiteral("O'BRIEN^SEAN"));
    EXPECT_EQ(QueryValue(database, QStringLiteral("SELECT FirstName FROM tblPatients WHERE PatientID = 'LA1'")).toString(),
              QStringLiteral("JÖRG"));
    EXPECT_EQ(QueryValue(database, QStringLiteral("SELECT LastName FROM view_exams WHERE PatientID = 'LA1'")).toString(),
              QStringLiteral("MÜLLER"));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}

TEST_F(Sondrix, HostileUidsAreRefusedAndNothingIsWrittenOutsideTheStore)
{
    const QString outside = root + QStringLiteral("outside");
    struct Case { const char *name; quint16 element; QString value; };
    const Case cases[] = {
        {"h1.dcm", 0x000D, QStringLiteral("../..")},
        {"h2.dcm", 0x000D, outside},
        {"h3.dcm", 0x000D, QString()},
        {"h4.dcm", 0x000E, QStringLiteral("../../series")},
        {"h5.dcm", 0x000D, QStringLiteral("1.2.3/../../4")},
    };
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(failed); }, 5000));
    const QStringList before = TreeOf(root);

    for (const Case &c : cases) {
        DicomFixtureBuilder b = smallImage();
        if (c.value.isEmpty())
            b.remove(0x0020, c.element);
        else
            b.set(0x0020, c.element, c.value);
        drop(b, QString::fromLatin1(c.name));
    }
    DicomFixtureBuilder badInstance = smallImage().set(0x0008, 0x0018, QStringLiteral(".."));
    drop(badInstance, QStringLiteral("h6.dcm"));

    ASSERT_TRUE(WaitUntil([&] { return FilesIn(failed).size() == 6; }, kRegisterMs)) << qPrintable(FilesIn(failed).join(' '));
    EXPECT_EQ(imageRows(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tblStudies")), 0);
    EXPECT_TRUE(QDir(store).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_GE(CountLogLines(log, QStringLiteral("Invalid")), 6);

    // Every new entry of the program folder is a failed file, a log or the
    // database's own journal.
    const QStringList after = TreeOf(root);
    for (const QString &entry : after) {
        if (before.contains(entry))
            continue;
        const bool expected = entry.startsWith(QLatin1String("temp/failed/")) || entry.startsWith(QLatin1String("Logs"))
                              || entry.startsWith(QLatin1String("profiles/test/qarveldat.mdb-"));
        EXPECT_TRUE(expected) << qPrintable(entry);
    }
}

TEST_F(Sondrix, DamagedFileDoesNotHoldUpTheFilesAfterIt)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    // Named to come first in the folder listing; old, so not a file in the
    // middle of being written.
    QFile damaged(staging + QStringLiteral("000-damaged.dcm"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4000, 'x'));
    damaged.close();
    Age(damaged.fileName(), 120);
    Deliver(damaged.fileName(), inbound);
    const DicomFixtureBuilder badDate = smallImage().set(0x0008, 0x0020, QStringLiteral("20241345"));
    drop(badDate);
    drop(smallImage());
    drop(smallImage());

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 3 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(FilesIn(failed), QStringList{QStringLiteral("000-damaged.dcm")});
    EXPECT_EQ(QueryValue(database, QStringLiteral("SELECT StudyDate FROM tblStudies WHERE StudyUID = ?"),
                         {badDate.studyUidValue()}).toString(),
              QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(CountLogLines(log, QStringLiteral("000-damaged.dcm")), 1);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("Study Date")), 1);
}

TEST_F(Sondrix, LockedDatabaseLeavesFilesInboundUntilReleased)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    DbConnection holder;
    holder.SetDatabasePath(database);
    holder.Open();
    holder.BeginImmediate();

    const DicomFixtureBuilder first = smallImage(), second = smallImage();
    drop(first);
    drop(second);
    // Longer than one busy wait (5 s) of the registrar.
    QThread::msleep(6500);
    EXPECT_EQ(inboundFiles().size(), 2);
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_TRUE(QDir(store).isEmpty());
    holder.Rollback();
    holder.Close();

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    for (const auto &b : {first, second}) {
        EXPECT_TRUE(QFile::exists(storedPath(b.studyUidValue(), b.instanceUidValue())));
        EXPECT_LE(CountLogLines(log, b.instanceUidValue()), 1) << "a retry is logged once per file";
    }
    EXPECT_EQ(CountLogLines(log, QStringLiteral("stay in the inbound folder")), 1) << "the fault is logged once";
}

TEST_F(Sondrix, SecondInstanceEndsAtOnceAndTerminationIsClean)
{
    ChildProcess first;
    startSondrix(first);
    QThread::msleep(500);
    ChildProcess second;
    startSondrix(second);
    ASSERT_TRUE(second.waitForExit(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("lock")), 0) << "another registrar is no fault";
    EXPECT_TRUE(first.isRunning());

    // The first still works, and ends on SIGTERM.
    const DicomFixtureBuilder image = smallImage();
    drop(image);
    EXPECT_TRUE(WaitUntil([&] { return imageRows() == 1; }, kRegisterMs));
    first.stop(5000);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(Sondrix, MissingImageStoreEndsAtOnce)
{
    ASSERT_TRUE(QDir(store).removeRecursively());
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(sondrix.waitForExit(5000));
    EXPECT_EQ(sondrix.exitCode(), 0);
    EXPECT_TRUE(QFileInfo(failed).isDir()) << "the inbound folders are made before the store is checked";
}

TEST_F(Sondrix, TerminationFinishesTheFileAtHand)
{
    DicomFixtureBuilder series = DicomFixtureBuilder().size(1024, 1280);
    QStringList uids;
    for (int i = 0; i < 60; ++i) {
        series.newInstance();
        series.write(staging + series.instanceUidValue() + QStringLiteral(".dcm"));
        uids << series.instanceUidValue();
    }
    const QString studyFolder = store + series.studyUidValue() + '/';
    ChildProcess sondrix;
    startSondrix(sondrix);
    // A first batch is being filed when a second arrives and the stop comes:
    // the registrar is too quick for a batch alone to still be at work.
    for (const QString &uid : uids.mid(0, 40))
        Deliver(staging + uid + QStringLiteral(".dcm"), inbound);
    ASSERT_TRUE(WaitUntil([&] { return QDir(studyFolder).exists(); }, kRegisterMs));
    for (const QString &uid : uids.mid(40))
        Deliver(staging + uid + QStringLiteral(".dcm"), inbound);
    sondrix.stop(10000);
    EXPECT_EQ(sondrix.exitCode(), 0);

    // Each file is either still waiting or wholly registered; nothing is
    // left half done.
    EXPECT_FALSE(QFile::exists(inbound + ParseMarker::FileName()));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    const QStringList waiting = inboundFiles();
    EXPECT_FALSE(waiting.isEmpty()) << "every file was done before the termination";
    for (const QString &uid : uids) {
        const bool stored = QFile::exists(studyFolder + uid + QStringLiteral(".dcm"));
        EXPECT_NE(stored, waiting.contains(uid + QStringLiteral(".dcm"))) << qPrintable(uid);
        EXPECT_EQ(stored, count(QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"), {uid}) == 1)
            << qPrintable(uid);
    }
}

TEST_F(Sondrix, DamagedDatabaseLeavesFilesInboundUntilRepaired)
{
    struct Case { const char *name; QByteArray content; };
    const Case cases[] = {{"not a database", QByteArray(8192, 'x')},
                          {"a database without the tables", QByteArray()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(database + suffix);
        QFile broken(database);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(c.content);
        broken.close();
        QFile::remove(log);

        ChildProcess sondrix;
        startSondrix(sondrix);
        const DicomFixtureBuilder first = smallImage(), second = smallImage();
        drop(first);
        drop(second);
        QThread::msleep(2000);
        EXPECT_EQ(inboundFiles().size(), 2);
        EXPECT_TRUE(FilesIn(failed).isEmpty()) << "a fault of the database is no fault of the files";
        EXPECT_EQ(CountLogLines(log, QStringLiteral("stay in the inbound folder")), 1);

        // The database is repaired: the files are registered.
        ASSERT_TRUE(QFile::remove(database));
        ASSERT_TRUE(QFile::copy(root + QStringLiteral("database/database_default.mdb"), database));
        ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2 && inboundFiles().isEmpty(); }, kRegisterMs));
        EXPECT_TRUE(FilesIn(failed).isEmpty());
        sondrix.stop(5000);
    }
}

TEST_F(Sondrix, EmptyStoreSettingFilesNothingAndSaysWhy)
{
    WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), QString(),
                              root + QStringLiteral("qarvel.ini"));
    const QStringList programImages = TreeOf(root + QStringLiteral("images"));
    drop(smallImage());
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(sondrix.waitForExit(5000));
    EXPECT_EQ(inboundFiles().size(), 1);
    EXPECT_EQ(TreeOf(root + QStringLiteral("images")), programImages) << "the program's own images/ is no store";
    EXPECT_EQ(CountLogLines(log, QStringLiteral("No image store is configured")), 1);
}

TEST_F(Sondrix, LockFileThatCannotBeOpenedIsLogged)
{
    ASSERT_TRUE(QDir().mkdir(root + QStringLiteral(".sondrix.lock")));
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(sondrix.waitForExit(5000));
    EXPECT_NE(sondrix.exitCode(), 0);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("lock file")), 1);
    // The line says which file and why.
    EXPECT_EQ(CountLogLines(log, QStringLiteral("Cannot open the lock file %1.sondrix.lock: %2; the registrar ends")
                                     .arg(root, QString::fromLocal8Bit(std::strerror(EISDIR)))),
              1);
}

TEST_F(Sondrix, KilledAtAFixedPointFinishesTheFileForItsUserAndSparesAGoodFile)
{
    // Killed once its rows are committed, before the move, while filing for
    // the first user.
    const DicomFixtureBuilder image = smallImage();
    const QString name = QFileInfo(drop(image)).fileName();
    runUntilKilledAt(QStringLiteral("committed"), name);
    ASSERT_EQ(inboundFiles(), QStringList{name});
    ASSERT_EQ(imageRows(), 1);
    // Killed after the preview was written, before the move.
    const DicomFixtureBuilder previewed = smallImage();
    const QString previewedName = QFileInfo(drop(previewed)).fileName();
    runUntilKilledAt(QStringLiteral("previewed"), previewedName);
    ASSERT_EQ(inboundFiles(), QStringList{previewedName});
    ASSERT_EQ(imageRows(), 2);

    // The next registrar runs for another user.
    const QString otherProfile = root + QStringLiteral("profiles/other/");
    ASSERT_TRUE(QDir().mkpath(otherProfile + QStringLiteral("images")));
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("database/database_default.mdb"),
                            otherProfile + QStringLiteral("qarveldat.mdb")));
    WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), otherProfile,
                              root + QStringLiteral("qarvel.ini"));
    // A good file being read at a kill is not set aside for it.
    const DicomFixtureBuilder good = smallImage();
    const QString goodName = QFileInfo(drop(good)).fileName();
    runUntilKilledAt(QStringLiteral("reading"), goodName);
    ChildProcess again;
    startSondrix(again);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs)) << qPrintable(inboundFiles().join(' '));
    again.stop(5000);

    EXPECT_TRUE(QFile::exists(storedPath(image.studyUidValue(), image.instanceUidValue())))
        << "finished in the store it was filed into";
    const QString otherDatabase = otherProfile + QStringLiteral("qarveldat.mdb");
    EXPECT_EQ(QueryValue(otherDatabase, QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"),
                         {image.instanceUidValue()}).toInt(), 0);
    EXPECT_TRUE(QFile::exists(storedPath(previewed.studyUidValue(), previewed.instanceUidValue())));
    EXPECT_EQ(QueryValue(otherDatabase, QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"),
                         {previewed.instanceUidValue()}).toInt(), 0);
    // The log says what the recovery did.
    EXPECT_EQ(CountLogLines(log, QStringLiteral("stored without a preview")), 1);
    EXPECT_EQ(CountLogLines(log, previewedName + QStringLiteral("; stored with its preview")), 1);
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_TRUE(QFile::exists(otherProfile + QStringLiteral("images/") + good.studyUidValue() + '/' + goodName));
    EXPECT_EQ(QueryValue(otherDatabase, QStringLiteral("SELECT COUNT(*) FROM tblImages")).toInt(), 1);
}

TEST_F(Sondrix, ReadOnlyDatabaseLeavesFilesInboundUntilWritable)
{
    // Read-only to root as well: a read-only bind mount of the database file
    // in a mount namespace of the registrar's own.
    const QString script = QStringLiteral("mount --bind '%1' '%1' && mount -o remount,bind,ro '%1' && exec '%2'")
                               .arg(database, root + QStringLiteral("sondrix"));
    ChildProcess readOnly;
    ASSERT_TRUE(readOnly.start(QStringLiteral("unshare"),
                               {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                QStringLiteral("sh"), QStringLiteral("-c"), script},
                               root))
        << qPrintable(readOnly.error());
    const DicomFixtureBuilder first = smallImage(), second = smallImage();
    drop(first);
    drop(second);
    QThread::msleep(2500);
    ASSERT_TRUE(readOnly.isRunning()) << qPrintable(readOnly.output());
    EXPECT_EQ(inboundFiles().size(), 2);
    EXPECT_TRUE(FilesIn(failed).isEmpty()) << "a read-only database is no fault of the files";
    EXPECT_EQ(CountLogLines(log, QStringLiteral("stay in the inbound folder")), 1);
    readOnly.stop(5000);

    // Writable again (the next registrar runs without the mount).
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}
