// The installed sondrix on temporary program folders.
#include "ParseMarker.h"
#include "ProgramFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

    // The file goes into the store first, then its row.
    EXPECT_TRUE(WaitUntil(
        [&] { return imageRows() == 1 && QFile::exists(storedPath(image.studyUidValue(), image.instanceUidValue())); },
        kRegisterMs));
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

    // A state that arrives before its image is kept under its own UID at once.
    const DicomFixtureBuilder first = PresentationStateOf(image.studyUidValue());
    const QString firstName = writeState(first, {image.instanceUidValue()});
    Deliver(staging + firstName, inbound);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(QFile::exists(studyFolder + firstName));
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

    // A state that refers to no image that ever comes is kept at once too.
    const DicomFixtureBuilder orphan = PresentationStateOf(image.studyUidValue());
    const QString orphanName = writeState(orphan, {QStringLiteral("1.2.3.4.5")});
    Deliver(staging + orphanName, inbound);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(QFile::exists(studyFolder + orphanName));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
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
    // database's own journal, looked at once the registrar is at rest: its
    // record of the file at hand (in the inbound folder) is there only while
    // it sets a file aside.
    QStringList after;
    ASSERT_TRUE(lookAtRest(sondrix, [&] { return inboundFiles().isEmpty(); }, [&] { after = TreeOf(root); }));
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
    // The registrar gives up one busy wait (5 s) later and says so.
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                          kRegisterMs));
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
    // The first holds the lock once it has made the inbound folders.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(failed).isDir(); }, kRegisterMs));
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
        ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                              kRegisterMs));
        EXPECT_EQ(inboundFiles().size(), 2);
        EXPECT_TRUE(FilesIn(failed).isEmpty()) << "a fault of the database is no fault of the files";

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

TEST_F(Sondrix, KilledAtEachFixedPointOfAFileItIsFinishedOrUndoneCompletely)
{
    // Each point of a file's handling: being read; on record, nothing moved;
    // its preview written; in the store without rows; rows committed, the
    // record not yet cleared.
    // Delivered under its instance UID, or under a name with a line break,
    // which the registrar makes plain ("new_line.dcm") before it reads it.
    const QStringList points{QStringLiteral("reading"), QStringLiteral("recorded"), QStringLiteral("previewed"),
                             QStringLiteral("stored"), QStringLiteral("committed")};
    struct Delivery
    {
        QString name;    // empty: the instance UID
        QString taken;   // the name it is filed under
    };
    const Delivery deliveries[] = {{QString(), QString()},
                                   {QStringLiteral("new\nline.dcm"), QStringLiteral("new_line.dcm")}};
    int expectedRows = 0;
    for (const Delivery &delivery : deliveries)
    for (const QString &point : points) {
        SCOPED_TRACE((point + QLatin1Char(' ') + delivery.taken).toStdString());
        const DicomFixtureBuilder image = smallImage();
        const QString dropped = QFileInfo(drop(image, delivery.name)).fileName();
        const QString name = delivery.taken.isEmpty() ? dropped : delivery.taken;
        runUntilKilledAt(point, name);
        ASSERT_TRUE(QFile::exists(inbound + ParseMarker::FileName())) << "the record outlives the kill";
        ChildProcess again;
        startSondrix(again);
        ++expectedRows;
        // Done once the record is settled too (after a kill past the commit,
        // rows and files were there before the restart).
        ASSERT_TRUE(WaitUntil(
            [&] {
                return imageRows() == expectedRows && inboundFiles().isEmpty()
                    && !QFile::exists(inbound + ParseMarker::FileName());
            },
            kRegisterMs))
            << qPrintable(inboundFiles().join(' '));
        again.stop(5000);
        EXPECT_TRUE(QFile::exists(storedPath(image.studyUidValue(), image.instanceUidValue(), QStringLiteral(".jpg"))));
        EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
        EXPECT_TRUE(FilesIn(failed).isEmpty()) << "a good file read at one kill is not set aside";
    }
    // The files killed with a preview or the file itself in the store before
    // their rows came were taken back.
    EXPECT_EQ(CountLogLines(log, QStringLiteral("is back in the inbound folder")), 4);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("\"new\\nline.dcm\" has no plain file name; it is renamed to new_line.dcm")),
              static_cast<int>(points.size()));

    // A received state killed as it is filed is filed whole at the next start.
    const DicomFixtureBuilder image = smallImage();
    drop(image);
    const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue());
    const QString stateName = state.instanceUidValue() + QStringLiteral(".pr");
    WritePresentationState(state, image.seriesUidValue(), {image.instanceUidValue()}, staging + stateName);
    Deliver(staging + stateName, inbound);
    runUntilKilledAt(QStringLiteral("state"), stateName);
    ChildProcess again;
    startSondrix(again);
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    again.stop(5000);
    EXPECT_TRUE(QFile::exists(storedPath(image.studyUidValue(), state.instanceUidValue(), QStringLiteral(".pr"))));
    EXPECT_TRUE(QFile::exists(storedPath(image.studyUidValue(), image.instanceUidValue(), QStringLiteral(".pr"))));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}

TEST_F(Sondrix, KilledAfterTheCommitTheFileIsFinishedForItsUser)
{
    // Killed once its rows are committed while filing for the first user,
    // with the file's inbound copy still there (as a copy across file systems
    // leaves it) and its preview gone: the next run is another user's.
    const DicomFixtureBuilder image = smallImage();
    const QString name = QFileInfo(drop(image)).fileName();
    QFile::copy(inbound + name, staging + name);
    runUntilKilledAt(QStringLiteral("committed"), name);
    ASSERT_EQ(imageRows(), 1);
    Deliver(staging + name, inbound);
    ASSERT_TRUE(QFile::remove(storedPath(image.studyUidValue(), image.instanceUidValue(), QStringLiteral(".jpg"))));

    const QString otherProfile = root + QStringLiteral("profiles/other/");
    ASSERT_TRUE(QDir().mkpath(otherProfile + QStringLiteral("images")));
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("database/database_default.mdb"),
                            otherProfile + QStringLiteral("qarveldat.mdb")));
    WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), otherProfile,
                              root + QStringLiteral("qarvel.ini"));
    ChildProcess again;
    startSondrix(again);
    ASSERT_TRUE(WaitUntil(
        [&] { return inboundFiles().isEmpty() && !QFile::exists(inbound + ParseMarker::FileName()); }, kRegisterMs));
    again.stop(5000);
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "") << "finished in the first user's store";
    EXPECT_EQ(QueryValue(otherProfile + QStringLiteral("qarveldat.mdb"), QStringLiteral("SELECT COUNT(*) FROM tblImages"))
                  .toInt(),
              0);
    EXPECT_EQ(CountLogLines(log, name + QStringLiteral("; it is now filed in")), 1);
}

TEST_F(Sondrix, RandomKillsDuringABatchLeaveEveryRowWithItsFileAndNothingGoodAside)
{
    // 150 files in 20 rounds; each round the registrar starts, files arrive,
    // and it is killed at a random moment of their handling, at least 2 s
    // after the kill before.
    constexpr int kRounds = 20, kFiles = 150;
    DicomFixtureBuilder series = DicomFixtureBuilder().size(512, 640);
    QStringList names;
    for (int i = 0; i < kFiles; ++i) {
        series.newInstance();
        names << series.instanceUidValue() + QStringLiteral(".dcm");
        series.write(staging + names.last());
    }
    QRandomGenerator random(20261212);
    QElapsedTimer sinceKill;
    int delivered = 0, midWork = 0;
    for (int round = 0; round < kRounds; ++round) {
        ChildProcess sondrix;
        startSondrix(sondrix);
        // The files come so that the kill falls at least 2 s after the last
        // (files renamed in are taken at once).
        while (sinceKill.isValid() && sinceKill.elapsed() < 2000)
            QThread::msleep(10);
        const int perRound = (kFiles - delivered) / (kRounds - round);
        const QStringList thisRound = names.mid(delivered, perRound);
        for (const QString &name : thisRound)
            Deliver(staging + name, inbound);
        delivered += perRound;
        // The round's files are on record once the registrar works on them
        // (they are seen twice first); the kill falls a random moment later.
        const auto atWork = [&] {
            const auto record = ParseMarker(inbound).Leftover();
            return std::any_of(thisRound.cbegin(), thisRound.cend(),
                               [&](const QString &name) { return record.contains(name); });
        };
        QElapsedTimer waited;
        waited.start();
        while (!atWork() && waited.elapsed() < 3000)
            QThread::usleep(500);
        QThread::usleep(static_cast<unsigned long>(random.bounded(40000)));
        while (sinceKill.isValid() && sinceKill.elapsed() < 2000)
            QThread::usleep(500);
        sondrix.kill();
        sinceKill.start();
        midWork += atWork() ? 1 : 0;
    }
    EXPECT_GE(midWork, kRounds / 4) << "the kills missed the work";
    RecordProperty("killsAtWork", midWork);
    ChildProcess last;
    startSondrix(last);
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == kFiles && inboundFiles().isEmpty(); }, 60000))
        << imageRows() << " rows; inbound: " << qPrintable(inboundFiles().join(' '));
    last.stop(5000);
    EXPECT_TRUE(FilesIn(failed).isEmpty()) << qPrintable(FilesIn(failed).join(' '));
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
    EXPECT_EQ(FilesIn(store + series.studyUidValue()).filter(QStringLiteral(".dcm")).size(), kFiles);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT ImageUID) FROM tblImages")), kFiles) << "nothing doubled";
}

TEST_F(Sondrix, ReadOnlyImageStoreFilesNothingUntilWritable)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // Read-only to root as well: a read-only bind mount of the store in a
    // mount namespace of the registrar's own.
    ChildProcess readOnly;
    startSondrixAfterMounts(readOnly,
                            QStringLiteral("mount --bind '%1' '%1' && mount -o remount,bind,ro '%1'").arg(store));
    QList<DicomFixtureBuilder> images;
    for (int i = 0; i < 3; ++i) {
        images << smallImage();
        drop(images.last());
    }
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                          kRegisterMs))
        << qPrintable(readOnly.output());
    ASSERT_TRUE(readOnly.isRunning()) << qPrintable(readOnly.output());
    EXPECT_EQ(imageRows(), 0) << "no row for a file that is not in the store";
    EXPECT_EQ(count(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate")), 0) << "the study list is not told";
    EXPECT_TRUE(FilesIn(failed).isEmpty()) << "a read-only store is no fault of the files";
    readOnly.stop(5000);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("stay in the inbound folder")), 1) << "one line for the episode";
    EXPECT_EQ(inboundFiles().size(), 3);

    // Writable again (the next registrar runs without the mount).
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 3 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}

TEST_F(Sondrix, AStoreThatFillsDuringABatchHoldsOnlyFilesWithRowsAndTakesTheRestLater)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // Eight files wait inbound before the registrar starts, so its first
    // batch holds them all, filed side by side into a store with room for
    // two: they share out its room among them and may all fail.
    DicomFixtureBuilder series = DicomFixtureBuilder().size(256, 320);   // 160 KB each
    qint64 fileBytes = 0;
    for (int i = 0; i < 8; ++i) {
        series.newInstance();
        fileBytes = QFileInfo(drop(series)).size();
    }
    // The store on a small tmpfs of the registrar's own mount namespace. It
    // is seen from here through the process's root; made larger later, it
    // takes the rest.
    ChildProcess small;
    startSondrixAfterMounts(small, QStringLiteral("mount -t tmpfs -o size=400k tmpfs '%1'").arg(store));
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                          kRegisterMs))
        << qPrintable(small.output());
    ASSERT_TRUE(small.isRunning()) << qPrintable(small.output());
    const QString seenStore = QStringLiteral("/proc/%1/root%2").arg(small.pid()).arg(store);
    // The store full: it took the files that fit, each with its row, and
    // has no room for any file still inbound. Looked at between the
    // registrar's attempts (a file copied into the store keeps its inbound
    // name until the store's folder is flushed).
    const auto storeFree = [&] {
        struct statvfs disk {};
        return ::statvfs(QFile::encodeName(seenStore).constData(), &disk) == 0
                   ? static_cast<qint64>(disk.f_bfree) * static_cast<qint64>(disk.f_frsize)
                   : qint64(-1);
    };
    const auto full = [&] {
        return imageRows() > 0 && imageRows() + inboundFiles().size() == 8 && storeFree() < fileBytes;
    };
    const bool filledAndAtRest = lookAtRest(small, full, [&] {
        EXPECT_GT(inboundFiles().size(), 0) << "the small store took every file";
        EXPECT_EQ(StoreDisagreements(seenStore, database).join('\n').toStdString(), "");
        EXPECT_TRUE(FilesIn(failed).isEmpty());
    });
    ASSERT_TRUE(filledAndAtRest) << imageRows() << " rows, " << inboundFiles().size() << " files inbound, " << storeFree()
        << " bytes free for files of " << fileBytes << ": files that fit are held back";

    // Room again: everything is filed.
    ChildProcess grow;
    ASSERT_TRUE(grow.start(QStringLiteral("nsenter"),
                           {QStringLiteral("-t"), QString::number(small.pid()), QStringLiteral("-m"),
                            QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,size=64m"), store}));
    ASSERT_TRUE(grow.waitForExit(10000));
    ASSERT_EQ(grow.exitCode(), 0) << qPrintable(grow.output());
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 8 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(StoreDisagreements(seenStore, database).join('\n').toStdString(), "");
    EXPECT_EQ(CountLogLines(log, QStringLiteral("stay in the inbound folder")), 1) << "one line for the episode";
    small.stop(5000);
}

TEST_F(Sondrix, ReadOnlyDatabaseLeavesFilesInboundUntilWritable)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // Read-only to root as well: a read-only bind mount of the database file
    // in a mount namespace of the registrar's own.
    ChildProcess readOnly;
    startSondrixAfterMounts(readOnly,
                            QStringLiteral("mount --bind '%1' '%1' && mount -o remount,bind,ro '%1'").arg(database));
    const DicomFixtureBuilder first = smallImage(), second = smallImage();
    drop(first);
    drop(second);
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                          kRegisterMs))
        << qPrintable(readOnly.output());
    ASSERT_TRUE(readOnly.isRunning()) << qPrintable(readOnly.output());
    EXPECT_EQ(inboundFiles().size(), 2);
    EXPECT_TRUE(FilesIn(failed).isEmpty()) << "a read-only database is no fault of the files";
    readOnly.stop(5000);

    // Writable again (the next registrar runs without the mount).
    ChildProcess sondrix;
    startSondrix(sondrix);
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}

TEST_F(Sondrix, AHardLinkAndAFileOpenToOthersEndUpAsOwnerOnlyFilesOfTheirOwn)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    // One image delivered as a second name of a file outside, one readable by
    // everyone, and a state of it readable by everyone.
    const DicomFixtureBuilder linked = smallImage(), open = smallImage();
    const QString outside = staging + QStringLiteral("outside.dcm");
    linked.write(outside);
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                     QFile::encodeName(inbound + linked.instanceUidValue() + QStringLiteral(".dcm")).constData()),
              0);
    const QString openName = open.instanceUidValue() + QStringLiteral(".dcm");
    open.write(staging + openName);
    const DicomFixtureBuilder state = PresentationStateOf(open.studyUidValue());
    const QString stateName = state.instanceUidValue() + QStringLiteral(".pr");
    WritePresentationState(state, open.seriesUidValue(), {open.instanceUidValue()}, staging + stateName);
    for (const QString &name : {openName, stateName}) {
        ASSERT_EQ(::chmod(QFile::encodeName(staging + name).constData(), 0644), 0);
        Deliver(staging + name, inbound);
    }
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2 && inboundFiles().isEmpty(); }, kRegisterMs));
    sondrix.stop(5000);

    struct stat outsideStat {};
    ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &outsideStat), 0);
    EXPECT_EQ(outsideStat.st_nlink, 1u) << "the outside name is its own again";
    const QStringList storedFiles{storedPath(linked.studyUidValue(), linked.instanceUidValue()),
                                  storedPath(linked.studyUidValue(), linked.instanceUidValue(), QStringLiteral(".jpg")),
                                  storedPath(open.studyUidValue(), open.instanceUidValue()),
                                  storedPath(open.studyUidValue(), open.instanceUidValue(), QStringLiteral(".jpg")),
                                  storedPath(open.studyUidValue(), open.instanceUidValue(), QStringLiteral(".pr")),
                                  storedPath(open.studyUidValue(), state.instanceUidValue(), QStringLiteral(".pr"))};
    for (const QString &path : storedFiles) {
        SCOPED_TRACE(path.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & (S_IRWXG | S_IRWXO), 0u) << "owner-only";
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_NE(st.st_ino, outsideStat.st_ino) << "a file of its own";
    }
    // A change through the outside name leaves the stored image alone.
    QFile stored(storedFiles.first());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();
    QFile changed(outside);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    changed.write("changed outside");
    changed.close();
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before);
}

TEST_F(Sondrix, TemporariesAnEarlierRunLeftAreGoneAfterAStartAndNothingElseIsTouched)
{
    // A kill while the record was being replaced, or while a file was copied
    // in, leaves these; the receiver's and anyone else's are not ours.
    const QStringList ours{inbound + QStringLiteral("..sondrix-parsing.999999-3.tmp"),
                           inbound + QStringLiteral(".1.2.3.dcm.999999-0.tmp"),
                           failed + QStringLiteral(".back.pr.4711-2.tmp")};
    const QStringList others{inbound + QStringLiteral(".haldune-999999-1.part"),
                             inbound + QStringLiteral(".notes.txt.999999-1.tmp"),
                             inbound + QStringLiteral("..sondrix-parsing.tmp"), inbound + QStringLiteral("kept.txt")};
    ASSERT_TRUE(QDir().mkpath(failed));
    for (const QString &path : ours + others) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left over");
    }
    ChildProcess sondrix;
    startSondrix(sondrix);
    // The start is done once a dropped image is filed.
    drop(smallImage());
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles() == QStringList{QStringLiteral("kept.txt")}; },
                          kRegisterMs));
    for (const QString &path : ours)
        EXPECT_FALSE(QFile::exists(path)) << qPrintable(path);
    for (const QString &path : others)
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("3 temporary files an earlier run left")), 1);
}

TEST_F(Sondrix, AStateNamedLikeAnImageIsFiledAsAStateAndBecomesTheStateOfItsImage)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    const DicomFixtureBuilder image = smallImage().modality(QStringLiteral("MG"));
    drop(image);
    const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue());
    const QString name = state.instanceUidValue() + QStringLiteral(".dcm");
    const QByteArray received = WritePresentationStateOf(state, image, staging + name);
    ASSERT_FALSE(received.isEmpty());
    Deliver(staging + name, inbound);
    const QString given = storedPath(image.studyUidValue(), image.instanceUidValue(), QStringLiteral(".pr"));
    ASSERT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty() && QFile::exists(given); }, kRegisterMs));
    sondrix.stop(5000);
    QFile imageState(given);
    ASSERT_TRUE(imageState.open(QIODevice::ReadOnly));
    EXPECT_EQ(imageState.readAll(), received);
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(QueryValue(database, QStringLiteral("SELECT Modality FROM view_exams")).toString(), QStringLiteral("MG"));
    EXPECT_FALSE(QFile::exists(storedPath(image.studyUidValue(), state.instanceUidValue())));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}
