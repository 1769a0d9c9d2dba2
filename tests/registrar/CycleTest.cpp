/*
 * Drives the registrar's inbound cycle end to end and checks its results. Fixture DICOM files are
 * put into the inbound folder, then RegistrationCycle's Timer1_Timer and RecoverInterruptedFiles
 * are called by hand. Each test then checks the image store, the failed folder, the study database
 * rows, the error log and the ParseMarker record left in the inbound folder. Options such as
 * worker threads, the steady time and clock, the young-file age, inbound watching and a checkpoint
 * callback are set on the fixture. The tests reset m_cycle where a new registrar run is meant, so
 * the next cycle() call works with a fresh cycle.
 */
#include "AppError.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "DbConnection.h"
#include "ErrorLog.h"
#include "InboundCycleFixture.h"
#include "MergedStudies.h"
#include "ParseMarker.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"
#include "RegistrationCycle.h"
#include "StoreDeletion.h"
#include "StudyDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// A file is taken only on the second pass that sees it. It is stored under its instance UID with a
// .jpg preview and one database row, and files that are not DICOM candidates stay where they are.
TEST_F(InboundCycle, FileIsTakenAtTheSecondSightingAndStoredUnderItsInstanceUid)
{
    // Mixed-case extension and a name that is not the instance UID.
    const auto image = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("Arrival.DcM"));
    // A ".tmp" suffix and a name with no dot both keep these files out of the cycle, so both are
    // still in the inbound folder at the end.
    const auto ignoredTmp = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("part.dcm.tmp"));
    const auto ignoredNoDot = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("nodot"));

    // The first pass only notes the file, so it is still inbound and no row exists.
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(m_config.inboundPath + QStringLiteral("Arrival.DcM"))) << "taken at the first sighting";
    EXPECT_EQ(imageRows(), 0);

    // Seen unchanged a second time, the file leaves the inbound folder under its arrival name and
    // lands in the store under its instance UID.
    cycle().Timer1_Timer();
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + QStringLiteral("Arrival.DcM")));
    EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_TRUE(QFile::exists(stored(image, QStringLiteral(".jpg"))));
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(FilesIn(m_config.inboundPath), (QStringList{QStringLiteral("nodot"), QStringLiteral("part.dcm.tmp")}));
    // With no file left in progress, the cycle removes its record file from the inbound folder.
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + ParseMarker::FileName()));
}

// A change between sightings restarts the count, so the file is taken on the third pass instead of
// the second.
TEST_F(InboundCycle, ChangedFileWaitsForAnotherSighting)
{
    const auto image = drop();
    const QString path = m_config.inboundPath + image.instanceUidValue() + QStringLiteral(".dcm");
    cycle().Timer1_Timer();
    Age(path, 10);   // touched between the two cycles
    // The changed time makes this pass a new first sighting, so the file stays.
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(path));
    // Unchanged since the last pass, so the file is taken now and gives exactly one row.
    cycle().Timer1_Timer();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(imageRows(), 1);
}

// With watchInbound on, a file taken at the first pass must have been renamed into the folder
// after the watch began and then left untouched. In every other case it waits for the ordinary
// second sighting, and no case ends in the failed folder.
TEST_F(InboundCycle, OnlyAFileRenamedIntoTheWatchedFolderAndLeftAloneIsTakenAtTheFirstSighting)
{
    struct Case
    {
        const char *how;
        bool takenAtOnce;
    };
    const Case cases[] = {{"renamed in", true},
                          {"written in place", false},
                          {"renamed in, then written to", false},
                          {"renamed in, then opened", false},
                          {"renamed in before the watch began", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const QString how = QString::fromLatin1(c.how);
        // The watch option has to be in place before the cycle is built, which is why the cycle is
        // reset right after.
        m_options.watchInbound = true;
        m_cycle.reset();
        const DicomFixtureBuilder image = DicomFixtureBuilder().size(40, 50);
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        const QString path = m_config.inboundPath + name;
        image.write(m_staging + name);
        // A bare cycle() call builds the cycle and starts the watch. Delivering the file first
        // stands for a file that was already there when the watch began.
        if (how.contains(QLatin1String("before the watch"))) {
            Deliver(m_staging + name, m_config.inboundPath);
            cycle();
        } else {
            cycle();
            if (how.startsWith(QLatin1String("renamed in"))) {
                Deliver(m_staging + name, m_config.inboundPath);
            } else {
                // Copying writes the file in place inside the watched folder rather than renaming
                // a finished file into it.
                ASSERT_TRUE(QFile::copy(m_staging + name, path));
            }
        }
        if (how.endsWith(QLatin1String("written to"))) {
            // Into the preamble, which any value may fill.
            QFile more(path);
            // ReadWrite opens without truncating, so the one byte written overwrites the start of
            // the file and leaves its length unchanged.
            ASSERT_TRUE(more.open(QIODevice::ReadWrite));
            more.write("x");
        } else if (how.endsWith(QLatin1String("opened"))) {
            // The file is closed again when this block ends, before the cycle runs, so the opening
            // alone must be enough to keep the file from being taken at once.
            QFile reader(path);
            ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        }
        // Rows from earlier cases stay in the database, so each case checks only that it added one
        // row.
        const int before = imageRows();
        cycle().Timer1_Timer();
        EXPECT_EQ(QFile::exists(path), !c.takenAtOnce);
        EXPECT_EQ(imageRows(), before + (c.takenAtOnce ? 1 : 0));
        cycle().Timer1_Timer();
        EXPECT_FALSE(QFile::exists(path)) << "taken at the second sighting in any case";
        EXPECT_EQ(imageRows(), before + 1);
    }
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
}

// The steady time is compared with the cycle's own clock, not with how many passes have seen the
// file.
TEST_F(InboundCycle, AFileSeenAgainTooSoonWaitsForTheSteadyTime)
{
    // However often the folder is looked at, a file counts as finished only
    // once it has stayed unchanged for the steady time (by the cycle's clock,
    // which the test moves).
    qint64 nowMs = 1000000;
    m_options.steadyMs = 1000;
    // The cycle reads time only through this lambda, so changing nowMs moves its clock.
    m_options.steadyClockMs = [&] { return nowMs; };
    const auto image = drop();
    const QString path = m_config.inboundPath + image.instanceUidValue() + QStringLiteral(".dcm");
    cycle().Timer1_Timer();
    // Seen again 0, 500 and 999 ms after the first sighting: each is below steadyMs of 1000, so
    // the file stays.
    for (const qint64 later : {0, 500, 999}) {
        nowMs = 1000000 + later;
        cycle().Timer1_Timer();
        EXPECT_TRUE(QFile::exists(path)) << "seen again " << later << " ms later";
    }
    // Exactly 1000 ms after the first sighting is enough, so the steady time is reached when it is
    // equalled.
    nowMs = 1000000 + 1000;
    cycle().Timer1_Timer();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(imageRows(), 1);
}

// Names that are not plain are renamed before the file is read, and each rename is logged once.
// When two names become the same plain name, the later one gets a "-2" suffix, and every file
// still ends in the store.
TEST_F(InboundCycle, ANameThatIsNotPlainIsMadePlainBeforeTheFileIsReadAndIsOnRecord)
{
    // A line break, a tab (both becoming the same plain name) and bytes that
    // are not UTF-8.
    struct Case
    {
        QByteArray name;
        QString shown;
        QString plain;
    };
    // (The first of the two lines listed gets the first plain name.)
    const Case cases[] = {{"new\nline.dcm", QStringLiteral("new\\nline.dcm"), QStringLiteral("new_line")},
                          {"new\tline.dcm", QStringLiteral("new\\tline.dcm"), QStringLiteral("new_line")},
                          {"\xe9t\xe9.DCM", QStringLiteral("\\xe9t\\xe9.DCM"), QStringLiteral("_t_.DCM")}};
    QList<DicomFixtureBuilder> images;
    for (const Case &c : cases) {
        images << DicomFixtureBuilder().size(40, 50);
        images.last().write(m_staging + QStringLiteral("next.dcm"));
        // POSIX rename is used with raw bytes, because a QString cannot carry the non-UTF-8 bytes
        // of the third name. Each fixture is staged under the same next.dcm name, one at a time.
        ASSERT_EQ(::rename(QFile::encodeName(m_staging + QStringLiteral("next.dcm")).constData(),
                           (QFile::encodeName(m_config.inboundPath) + c.name).constData()),
                  0);
    }
    QStringList recorded, unrecorded;
    // At each "recorded" point, the plain name passed in must already be in the record read back
    // from disk. Otherwise it is added to unrecorded, which must stay empty.
    m_options.checkpoint = [&](const QString &point, const QString &name) {
        if (point != QLatin1String("recorded"))
            return;
        recorded << name;
        if (!ParseMarker(m_config.inboundPath).Leftover().contains(name))
            unrecorded << name;
    };
    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    EXPECT_EQ(imageRows(), 3);
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty()) << qPrintable(FilesIn(m_config.inboundPath).join(' '));
    EXPECT_EQ(unrecorded, QStringList{}) << "every file filed is on record first";
    // Sorted so that the comparison does not depend on the order in which files are filed.
    recorded.sort();
    // The line break and the tab both become new_line. The name handled second as new_line becomes
    // new_line-2.dcm, while the third name keeps its .DCM extension.
    EXPECT_EQ(recorded, (QStringList{QStringLiteral("_t_.DCM"), QStringLiteral("new_line-2.dcm"),
                                     QStringLiteral("new_line.dcm")}));
    for (const Case &c : cases)
        EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("\"%1\" has no plain file name; it is renamed to %2")
                                                    .arg(c.shown, c.plain)),
                  1)
            << qPrintable(c.shown);
    for (const auto &image : images)
        EXPECT_TRUE(QFile::exists(stored(image, QStringLiteral(".jpg"))));
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
}

TEST_F(InboundCycle, WhatAFileHoldsDecidesHowItIsFiledNotItsName)
{
    // A presentation state named .dcm, an image named .pr, a report, and an
    // object without a SOP class.
    const DicomFixtureBuilder image = drop();
    const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue());
    const QString stateName = state.instanceUidValue() + QStringLiteral(".dcm");
    // The returned bytes are what the state file holds, and the image's .pr file must match them
    // byte for byte.
    const QByteArray received = WritePresentationStateOf(state, image, m_staging + stateName);
    ASSERT_FALSE(received.isEmpty());
    Deliver(m_staging + stateName, m_config.inboundPath);
    const DicomFixtureBuilder imageAsPr = drop(DicomFixtureBuilder(image).newInstance(), QStringLiteral("image.pr"));
    // noPixels and the SOP class UID set here give an object that is neither an image nor a state,
    // which the log text below names.
    drop(DicomFixtureBuilder(image).newInstance().noPixels().set(0x0008, 0x0016, QStringLiteral("1.2.840.10008.5.1.4.1.1.88.22")),
         QStringLiteral("report.dcm"));
    // Removing tag (0008,0016) leaves the object without the SOP Class UID that the log line
    // reports.
    drop(DicomFixtureBuilder(image).newInstance().remove(0x0008, 0x0016), QStringLiteral("classless.dcm"));

    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty()) << qPrintable(FilesIn(m_config.inboundPath).join(' '));
    EXPECT_EQ(imageRows(), 2);
    EXPECT_TRUE(QFile::exists(stored(imageAsPr)));
    // The state files into the store only and adds no series row of modality PR.
    EXPECT_EQ(QueryValue(m_config.databasePath, QStringLiteral("SELECT COUNT(*) FROM tblSeries WHERE Modality = 'PR'")).toInt(),
              0);
    QFile given(stored(image, QStringLiteral(".pr")));
    ASSERT_TRUE(given.open(QIODevice::ReadOnly)) << "the state is the image's";
    EXPECT_EQ(given.readAll(), received);
    EXPECT_TRUE(QFile::exists(stored(state, QStringLiteral(".pr")))) << "kept under its own UID";
    // The state is kept under its own UID with a .pr name, never under .dcm, even though it
    // arrived as .dcm.
    EXPECT_FALSE(QFile::exists(stored(state)));
    EXPECT_EQ(FilesIn(m_config.failedPath), (QStringList{QStringLiteral("classless.dcm"), QStringLiteral("report.dcm")}));
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("report.dcm holds neither an image nor a presentation state "
                                                           "(SOP Class UID 1.2.840.10008.5.1.4.1.1.88.22)")),
              1);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("classless.dcm has no SOP Class UID")), 1);
    // StoreDisagreements lists differences between store files and database rows. Joining the list
    // into a string makes any difference show in the failure message.
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

// A damaged file that is still young is left inbound through any number of passes, and the files
// after it are still registered. Once aged, it is set aside within two passes and logged once.
TEST_F(InboundCycle, YoungDamagedFileWaitsAndAnOldOneIsSetAside)
{
    // Half a file, as a slow copy leaves it for a moment. "Young" is made long
    // enough here that a slow machine cannot age the file during the test.
    m_options.youngFileMs = 30000;
    const auto image = DicomFixtureBuilder().size(40, 50);
    image.write(m_staging + QStringLiteral("half.dcm"));
    QFile whole(m_staging + QStringLiteral("half.dcm"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Only the first 200 bytes are kept, so the file written inbound is cut short.
    const QByteArray bytes = whole.readAll().left(200);
    whole.close();
    QFile half(m_config.inboundPath + QStringLiteral("half.dcm"));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write(bytes);
    half.close();
    const auto good = drop();

    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(half.fileName())) << "a young file is never set aside";
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
    EXPECT_TRUE(QFile::exists(stored(good))) << "the file after it was registered";

    // Age makes the file old, so the next passes set it aside instead of waiting.
    Age(half.fileName(), 60);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(FilesIn(m_config.failedPath), QStringList{QStringLiteral("half.dcm")});
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("half.dcm")), 1);
}

// A bad copy is set aside under its inbound name. The good copy that follows is filed normally and
// does not disturb the set-aside copy. A later bad copy under another name replaces the set-aside
// one, and each bad copy logs the invalid study UID once.
TEST_F(InboundCycle, ACopySetAsideIsNoDuplicateOfALaterGoodCopyAndALaterBadCopyReplacesIt)
{
    // A bad copy of an instance (its study UID is invalid) is set aside
    // under its inbound name.
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(40, 50);
    const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
    // Same instance, but its study UID is invalid, so it cannot be filed.
    drop(DicomFixtureBuilder(image).studyUid(QStringLiteral("1.2.abc")));
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    // The bad copy arrived named after its instance UID, so that is its name in the failed folder.
    ASSERT_EQ(FilesIn(m_config.failedPath), QStringList{name});
    QFile setAside(m_config.failedPath + name);
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly));
    // Kept to show later that filing the good copy leaves the set-aside bytes exactly as they
    // were.
    const QByteArray badBytes = setAside.readAll();
    setAside.close();

    // The good copy that follows is filed: the store alone holds duplicates.
    drop(image);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_EQ(imageRows(), 1);
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty()) << qPrintable(FilesIn(m_config.inboundPath).join(' '));
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly)) << "the copy set aside stays";
    EXPECT_EQ(setAside.readAll(), badBytes);
    setAside.close();

    // A later bad copy under another name takes the place of the one named
    // after the instance; the filed copy is untouched.
    drop(DicomFixtureBuilder(image).studyUid(QStringLiteral("1.2.xyz")), QStringLiteral("again.dcm"));
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    // Only again.dcm is left in the failed folder: the copy named after the instance is gone, and
    // the filed copy and its single row remain.
    EXPECT_EQ(FilesIn(m_config.failedPath), QStringList{QStringLiteral("again.dcm")});
    EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("Invalid Study Instance UID")), 2);
}

// With the image store missing, the file stays inbound, nothing is set aside and the fault is
// logged once however many passes run. Once the store is back, the file is filed when the clock
// has moved by the first wait, with one line saying how long the fault held it back.
TEST_F(InboundCycle, MissingStoreLeavesTheFileAndLogsOnce)
{
    qint64 nowMs = 0;
    // The clock stays at 0 through the five passes, so time alone cannot explain the single log
    // line.
    m_options.steadyClockMs = [&] { return nowMs; };
    ASSERT_TRUE(QDir(m_config.imageStorePath).removeRecursively());
    const auto image = drop();
    const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
    for (int i = 0; i < 5; ++i)
        cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(m_config.inboundPath + name));
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
    EXPECT_EQ(imageRows(), 0);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("is not there")), 1);

    ASSERT_TRUE(QDir().mkpath(m_config.imageStorePath));
    // Tried again one cycle after the fault was met.
    nowMs += FaultEpisode::kFirstWaitMs;
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("take files again; the fault held back 1 file for")), 1);
}

// Only a file that was read on its own at two stops in a row is set aside, checked over five
// sequences of stops. For example, stops {good,bad}, {bad}, {bad} end with bad alone twice in a
// row, so it is set aside. Stops {bad}, {good,bad} end with bad side by side, so it stays.
TEST_F(InboundCycle, OnlyAFileReadOnItsOwnAtTwoStopsInARowIsSetAside)
{
    // Each stop names the files being read at that moment; the record is
    // left as the registrar leaves it, and the next start reads it.
    struct Case
    {
        const char *name;
        QList<QStringList> stops;   // the files being read at each stop
        bool setAside;
    };
    const QString good = QStringLiteral("good.dcm"), bad = QStringLiteral("bad.dcm");
    const Case cases[] = {
        {"side by side, then alone", {{good, bad}, {bad}}, false},
        {"side by side twice", {{good, bad}, {good, bad}}, false},
        {"alone, then side by side", {{bad}, {good, bad}}, false},
        {"alone twice", {{bad}, {bad}}, true},
        {"side by side, then alone twice", {{good, bad}, {bad}, {bad}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed for each case so that the count of bad's lines belongs to that case
        // alone.
        QFile::remove(ErrorLogPath());
        drop(DicomFixtureBuilder().size(40, 50), good);
        drop(DicomFixtureBuilder().size(40, 50), bad);
        for (const QStringList &stop : c.stops) {
            {
                // What the run before left, plus the files it was reading.
                ParseMarker marker(m_config.inboundPath);
                // Each leftover entry is written back as suspect with its crash count, which
                // carries what earlier stops found into this one.
                const auto before = marker.Leftover();
                for (auto it = before.cbegin(); it != before.cend(); ++it)
                    marker.SetSuspect(it.key(), it.value().crashes);
                // The marker is destroyed when this block closes, before the new cycle reads the
                // record.
                marker.SetReading(stop);
            }
            m_cycle.reset();
            // Each stop is followed by a fresh cycle whose recovery reads the record, as a restart
            // would.
            cycle().RecoverInterruptedFiles();
        }
        EXPECT_EQ(FilesIn(m_config.failedPath), c.setAside ? QStringList{bad} : QStringList{});
        EXPECT_EQ(CountLogLines(ErrorLogPath(), bad), c.setAside ? 1 : 0);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        EXPECT_EQ(FilesIn(m_config.inboundPath), QStringList{}) << "every good file is filed";
        // Once every file is filed, the record file is gone.
        EXPECT_FALSE(QFile::exists(m_config.inboundPath + ParseMarker::FileName()));
        m_cycle.reset();
        // The set-aside file is removed so the next case starts with an empty failed folder.
        QFile::remove(m_config.failedPath + bad);
    }
}

// Four files are recorded as read together at one stop. The checkpoint proves that recovery then
// reads them one at a time, and all three are filed without any being set aside.
TEST_F(InboundCycle, FilesReadAtAStopAreReadOneAtATimeAfterIt)
{
    // Several workers: a stop leaves a whole group of files on record as
    // being read. Afterwards each is read alone, so that a second stop
    // would name only the file that caused it.
    m_options.workerThreads = 4;
    QStringList names;
    {
        ParseMarker marker(m_config.inboundPath);
        for (int i = 0; i < 3; ++i) {
            names << QStringLiteral("group-%1.dcm").arg(i);
            drop(DicomFixtureBuilder().size(40, 50), names.last());
        }
        // The marker goes out of scope with this block, so the group is on record before the cycle
        // starts.
        marker.SetReading(names);
    }
    int readTogether = 0;
    m_options.checkpoint = [&](const QString &point, const QString &) {
        if (point != QLatin1String("reading"))
            return;
        int reading = 0;
        // At each "reading" point, this counts the record's entries in Reading phase. readTogether
        // keeps the largest count seen, which must stay 1.
        for (const auto &entry : ParseMarker(m_config.inboundPath).Leftover())
            reading += entry.phase == ParseMarker::Phase::Reading ? 1 : 0;
        readTogether = qMax(readTogether, reading);
    };
    cycle().RecoverInterruptedFiles();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(readTogether, 1);
    EXPECT_EQ(imageRows(), 3);
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
}

// A file whose rows were committed for one user, but which was not yet moved, is finished in that
// user's store by a later run that uses another user's store and database. Its preview is written
// if missing, and the later user's database gets no row.
TEST_F(InboundCycle, FileCommittedForAnotherUserIsFinishedInThatUsersStore)
{
    struct Case { const char *name; bool previewWritten; };
    const Case cases[] = {{"with preview", true}, {"without preview", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first user's run registers the file; it dies before the move
        // (the file is back inbound, its rows are in).
        const SondrixConfig first = m_config;
        const auto image = drop();
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        m_cycle.reset();
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        // Moving the stored file back inbound, with its rows still in the database, stands for a
        // run that died before the move.
        ASSERT_TRUE(QFile::rename(stored(image), m_config.inboundPath + name));
        if (!c.previewWritten) {
            ASSERT_TRUE(QFile::remove(stored(image, QStringLiteral(".jpg"))));
        }
        m_cycle.reset();
        {
            ParseMarker marker(m_config.inboundPath);
            // The record names the file as being filed for the first configuration. This entry is
            // what sends recovery to the first user's store.
            marker.SetFiling(name, FilingEntry(image.studyUidValue(), image.instanceUidValue(), first));
        }

        // The next run is another user's.
        const QString other = m_dir.path() + QStringLiteral("/other-%1/").arg(c.previewWritten);
        ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("images")));
        m_config.imageStorePath = other + QStringLiteral("images/");
        m_config.databasePath = other + QStringLiteral("qarveldat.mdb");
        StudyDatabase::WriteTemplate(m_config.databasePath);
        cycle().RecoverInterruptedFiles();
        for (int i = 0; i < 2; ++i)
            cycle().Timer1_Timer();

        // first.imageStorePath still points at the first user's store, so these checks look there
        // and not in the current configuration's store.
        EXPECT_TRUE(QFile::exists(first.imageStorePath + image.studyUidValue() + '/' + name));
        EXPECT_TRUE(QFile::exists(first.imageStorePath + image.studyUidValue() + '/' + image.instanceUidValue()
                                  + QStringLiteral(".jpg")))
            << "recovery finishes the file completely, its preview included";
        EXPECT_FALSE(QFile::exists(stored(image)));
        // imageRows() now reads the other user's database, which must stay empty.
        EXPECT_EQ(imageRows(), 0) << "the other user's database gets no row";
        EXPECT_EQ(CountLogLines(ErrorLogPath(), name + QStringLiteral("; it is now filed in")), 1);
        EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
        // The first configuration is restored so that the next case starts as the first user
        // again.
        m_config = first;
        m_cycle.reset();
    }
}

// Twelve images of one series filed with four worker threads each end with their DICOM file, their
// preview and a row.
TEST_F(InboundCycle, PreviewsOnWorkerThreadsKeepEveryFileWhole)
{
    m_options.workerThreads = 4;
    QList<DicomFixtureBuilder> images;
    DicomFixtureBuilder series = DicomFixtureBuilder().size(60, 80);
    for (int i = 0; i < 12; ++i) {
        // newInstance changes series itself, so each drop gets a distinct instance of the same
        // series, and twelve rows result.
        series.newInstance();
        images << drop(series);
    }
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(imageRows(), 12);
    for (const auto &image : images) {
        EXPECT_TRUE(QFile::exists(stored(image)));
        EXPECT_TRUE(QFile::exists(stored(image, QStringLiteral(".jpg"))));
    }
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
}

// A state the reader writes for an image at the "state" point keeps its content. The received
// state is then stored under its own UID in the study folder.
TEST_F(InboundCycle, AStateTheReaderSavesWhileAReceivedOneIsFiledIsKept)
{
    // The reader saves the image's own state just as the registrar files a
    // received state of that image: the reader's stays, the received one is
    // kept under its own UID.
    const QByteArray readerState("the reader's own state");
    const auto image = drop();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    ASSERT_TRUE(QFile::exists(stored(image)));

    const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue());
    const QString name = state.instanceUidValue() + QStringLiteral(".pr");
    WritePresentationState(state, image.seriesUidValue(), {image.instanceUidValue()}, m_staging + name);
    Deliver(m_staging + name, m_config.inboundPath);
    m_options.checkpoint = [&](const QString &point, const QString &) {
        if (point != QLatin1String("state"))
            return;
        QFile own(stored(image, QStringLiteral(".pr")));
        // The reader's file is written only if the image has no .pr yet, and at most once.
        if (!own.exists() && own.open(QIODevice::WriteOnly))
            own.write(readerState);
    };
    // A new cycle is made after the checkpoint is set.
    m_cycle.reset();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();

    QFile own(stored(image, QStringLiteral(".pr")));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), readerState);
    EXPECT_TRUE(QFile::exists(m_config.imageStorePath + image.studyUidValue() + '/' + name));
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
}

// ParseMarker is used on its own in a temporary folder to show that a name holding line breaks and
// tabs cannot add entries for other files. Only plain.dcm is read back, so the odd name is left
// off the record entirely rather than split into lines.
TEST(ParseMarkerRecord, ANameThatCannotBeRecordedFaithfullyForgesNoEntry)
{
    // A file name may hold tabs and line breaks; written raw, it would read
    // back as entries of other files (here: one read at two stops in a row,
    // which a restart sets aside).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inbound = dir.path() + '/';
    // After a line break, the name holds text laid out like a record line for victim.dcm, with
    // tab-separated fields.
    const QString forged = QStringLiteral("x\nreading\tvictim.dcm\t\t\t\t\t1\n.dcm");
    {
        ParseMarker marker(inbound);
        marker.SetReading(QStringList{forged, QStringLiteral("plain.dcm")});
    }
    const auto leftover = ParseMarker(inbound).Leftover();
    EXPECT_FALSE(leftover.contains(QStringLiteral("victim.dcm")));
    EXPECT_EQ(leftover.keys(), QStringList{QStringLiteral("plain.dcm")});
}

// A state that refers to three absent images is kept at once under its own UID. Each image that
// arrives later gets the state as its .pr, except the one for which the reader has already written
// its own state.
TEST_F(InboundCycle, AStateReferringToThreeImagesReachesEachAsItArrivesUnlessItHasItsOwn)
{
    const QList<DicomFixtureBuilder> images = smallSeries(3);
    const DicomFixtureBuilder &series = images.first();
    const QString studyFolder = m_config.imageStorePath + series.studyUidValue() + '/';
    const DicomFixtureBuilder state = PresentationStateOf(series.studyUidValue());
    const QString stateName = state.instanceUidValue() + QStringLiteral(".pr");
    const QByteArray received = deliverState(
        state, series.seriesUidValue(),
        {images[0].instanceUidValue(), images[1].instanceUidValue(), images[2].instanceUidValue()});
    ASSERT_FALSE(received.isEmpty());
    // None of its images is there: kept at once under its own UID.
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    EXPECT_TRUE(QFile::exists(studyFolder + stateName));

    // A missing file yields an empty array, so an absent .pr fails the comparison instead of
    // stopping the loop.
    const auto contentOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The second image has a state of the reader's before it arrives.
    const QByteArray readersOwn("the reader's own state");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i == 1) {
            // The study folder already exists because the state was kept there. The reader's file
            // goes in before image 1 arrives, and it must win over the received state.
            QFile own(stored(images[1], QStringLiteral(".pr")));
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
            own.write(readersOwn);
        }
        drop(images[i]);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        // One more row per image shows that each image was filed in its own turn.
        ASSERT_EQ(imageRows(), i + 1);
        EXPECT_EQ(contentOf(stored(images[i], QStringLiteral(".pr"))), i == 1 ? readersOwn : received);
    }
    // The copy under the state's own UID is still there, unchanged, after it has been given to the
    // images.
    EXPECT_EQ(contentOf(studyFolder + stateName), received);
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

// Ten images filed side by side on four threads each take the waiting state as their .pr, with
// previews, and the store and database agree.
TEST_F(InboundCycle, AWaitingStateReachesEveryImageOfABatchFiledSideBySide)
{
    // The images of one batch go into the store on several threads at once;
    // each takes the received state that waits for it.
    m_options.workerThreads = 4;
    const QList<DicomFixtureBuilder> images = smallSeries(10);
    const DicomFixtureBuilder &series = images.first();
    QStringList uids;
    for (const auto &image : images)
        uids << image.instanceUidValue();
    const DicomFixtureBuilder state = PresentationStateOf(series.studyUidValue());
    const QByteArray received = deliverState(state, series.seriesUidValue(), uids);
    ASSERT_FALSE(received.isEmpty());
    // The state waits in the store before any image arrives, so the inbound folder is empty here.
    ASSERT_TRUE(FilesIn(m_config.inboundPath).isEmpty());

    for (const auto &image : images)
        drop(image);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(imageRows(), 10);
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    for (const auto &image : images) {
        QFile given(stored(image, QStringLiteral(".pr")));
        ASSERT_TRUE(given.open(QIODevice::ReadOnly)) << qPrintable(given.fileName());
        EXPECT_EQ(given.readAll(), received);
        EXPECT_TRUE(QFile::exists(stored(image, QStringLiteral(".jpg"))));
    }
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

// Links with DICOM or presentation-state extensions, whatever their case and even when dangling,
// are moved as links into the failed folder and logged. A .txt link stays inbound, the target
// keeps its bytes and nothing is stored.
TEST_F(InboundCycle, ASymbolicLinkIsSetAsideAndWhatItPointsToIsLeftAlone)
{
    const auto target = DicomFixtureBuilder().size(40, 50);
    const QString targetPath = m_staging + QStringLiteral("target.dcm");
    target.write(targetPath);
    const QByteArray before = [&] {
        QFile f(targetPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    struct Case
    {
        QString name;
        bool setAside;
    };
    const Case cases[] = {{QStringLiteral("link.dcm"), true},
                          {QStringLiteral("link.PR"), true},
                          {QStringLiteral("dangling.dcm"), true},
                          {QStringLiteral("link.txt"), false}};
    for (const Case &c : cases) {
        const QString pointsTo = c.name.startsWith(QLatin1String("dangling")) ? m_staging + QStringLiteral("gone.dcm")
                                                                              : targetPath;
        ASSERT_TRUE(QFile::link(pointsTo, m_config.inboundPath + c.name));
    }
    cycle().Timer1_Timer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // isSymLink is true for a dangling link too, so these checks see the links themselves
        // wherever they end up.
        const QFileInfo inFailed(m_config.failedPath + c.name), inbound(m_config.inboundPath + c.name);
        EXPECT_EQ(inFailed.isSymLink(), c.setAside);
        EXPECT_EQ(inbound.isSymLink(), !c.setAside);
        EXPECT_EQ(CountLogLines(ErrorLogPath(), c.name + QStringLiteral(" is a symbolic link")), c.setAside ? 1 : 0);
    }
    // The second pass shows that the link left inbound is still never read into the store.
    cycle().Timer1_Timer();
    QFile f(targetPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the target is untouched";
    EXPECT_EQ(imageRows(), 0);
    EXPECT_TRUE(QDir(m_config.imageStorePath).isEmpty());
}

// After a merge moves a study to another patient, a late image that carries the pre-merge identity
// is rewritten to the merged one and logged. An image naming any other patient keeps its own
// identity and is logged. All three rows stay under the study's new patient.
TEST_F(InboundCycle, ALateImageOfAMergedStudyGetsTheMergedIdentityAndAnyOtherConflictIsLogged)
{
    const QDate birth(1961, 3, 4);
    DicomFixtureBuilder study =
        DicomFixtureBuilder().size(40, 50).patient(QStringLiteral("OLD1"), QStringLiteral("OLD^ANN")).birthDate(birth);
    drop(study);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    ASSERT_EQ(imageRows(), 1);

    // The merge moved the study to another patient and recorded it.
    const PatientIdentity before{QStringLiteral("OLD1"), QStringLiteral("OLD^ANN"), birth, QString()};
    const PatientIdentity after{QStringLiteral("NEW1"), QStringLiteral("NEW^ANN^M"), QDate(1961, 3, 5), QStringLiteral("F")};
    {
        DbConnection db;
        db.SetDatabasePath(m_config.databasePath);
        // Adds the patient the merge moved the study to, then points the study at it, before the
        // merge is recorded.
        const qint64 patient = db.Insert(
            QStringLiteral("INSERT INTO tblPatients (PatientID, LastName, FirstName, WholeName, DateOfBirth) "
                           "VALUES ('NEW1', 'NEW', 'ANN', 'NEW^ANN^M', '1961-03-05 00:00:00')"));
        db.ExecuteNonQuery(QStringLiteral("UPDATE tblStudies SET tblPatientsID = ? WHERE StudyUID = ?"),
                           {patient, study.studyUidValue()});
        StudyDatabase::RecordMergedStudy(db, study.studyUidValue(), before, after);
        db.Close();
    }

    // A late image carries the identity from before the merge; another one
    // names a third patient for no known reason.
    const DicomFixtureBuilder late = study.newInstance();
    const DicomFixtureBuilder stranger = DicomFixtureBuilder(study)
                                             .newInstance()
                                             .patient(QStringLiteral("X9"), QStringLiteral("OTHER^EVE"));
    drop(late);
    drop(stranger);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    ASSERT_EQ(imageRows(), 3);

    const dicom::DicomImage lateStored = dicom::ReadDicomImage(stored(late));
    EXPECT_EQ(lateStored.PatientID().value_or(QString()), after.patientId);
    EXPECT_EQ(lateStored.PatientName().value_or(QString()), after.name);
    // The birth date comes from the merged identity too, one day later than the one the file
    // carried.
    EXPECT_EQ(lateStored.DateOfBirth(), after.birthDate);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), late.instanceUidValue() + QStringLiteral(".dcm of the merged study")), 1);
    // Both are filed under the study, which keeps its patient.
    EXPECT_EQ(QueryValue(m_config.databasePath,
                         QStringLiteral("SELECT COUNT(*) FROM view_images JOIN tblStudies ON tblStudies.ID = "
                                        "view_images.StudyID JOIN tblPatients ON tblPatients.ID = "
                                        "tblStudies.tblPatientsID WHERE tblPatients.PatientID = 'NEW1'"))
                  .toInt(),
              3);
    const dicom::DicomImage strangerStored = dicom::ReadDicomImage(stored(stranger));
    EXPECT_EQ(strangerStored.PatientID().value_or(QString()), QStringLiteral("X9")) << "not a merged identity: kept";
    EXPECT_EQ(CountLogLines(ErrorLogPath(), stranger.instanceUidValue() + QStringLiteral(".dcm names the patient")), 1);
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

// The study is deleted the way the workstation does it while a late image is being handled.
// Deleting at "reading" leaves the late image's row and file. Deleting at "committed" removes them
// with the rest, and in both cases rows and files agree.
TEST_F(InboundCycle, DeletingAStudyWhileItsImagesArriveLeavesRowsAndFilesEqual)
{
    // The workstation deletes a study as it always does: its rows in one
    // transaction, then the files the rows named, then the folder if empty.
    struct Case
    {
        const char *point;   // where in the arriving image's handling
        int rowsLeft;
    };
    // rowsLeft is how many of the late image's rows survive. With before holding the study's one
    // earlier row, the count ends at before - 1 + rowsLeft.
    const Case cases[] = {{"reading", 1}, {"committed", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.point);
        m_cycle.reset();
        DicomFixtureBuilder study = DicomFixtureBuilder().size(40, 50);
        drop(study);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        const int before = imageRows();
        const DicomFixtureBuilder late = study.newInstance();
        bool deleted = false;
        m_options.checkpoint = [&](const QString &point, const QString &) {
            // The deleted flag makes the deletion run once, even if the point is reached again.
            if (deleted || point != QLatin1String(c.point))
                return;
            deleted = true;
            DbConnection db;
            db.SetDatabasePath(m_config.databasePath);
            const qint64 studyId = db.Scalar(QStringLiteral("SELECT ID FROM tblStudies WHERE StudyUID = ?"),
                                             {study.studyUidValue()})
                                       ->toLongLong();
            const DeletedRows rows = DeleteStudyRows(db, studyId);
            db.Close();
            EXPECT_TRUE(DeleteImageFiles(m_config.imageStorePath, study.studyUidValue(), rows.imageUids).isEmpty());
            WaitForDeletedFiles();
            RemoveStudyFolderIfEmpty(m_config.imageStorePath, study.studyUidValue());
        };
        m_cycle.reset();
        drop(late);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        // Cleared because the callback refers to this iteration's locals.
        m_options.checkpoint = {};
        EXPECT_TRUE(deleted);
        EXPECT_EQ(imageRows(), before - 1 + c.rowsLeft);
        EXPECT_EQ(QFile::exists(stored(late)), c.rowsLeft == 1);
        EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
        EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
    }
}

// For each file, the record says Filing with its SOP UID before the file is in the store. The file
// and its preview are in the store before any row exists, all three rows are in by each
// "committed" point, and the record is gone at the end.
TEST_F(InboundCycle, FilesAreInTheStoreBeforeTheirRowsAndOnRecordBeforeTheyMove)
{
    // One batch of three (read on this thread, so none waits for a worker).
    m_options.workerThreads = 0;
    const QList<DicomFixtureBuilder> images = smallSeries(3);
    for (const auto &image : images)
        drop(image);
    const DicomFixtureBuilder &series = images.first();
    QStringList seen;
    m_options.checkpoint = [&](const QString &point, const QString &name) {
        // chopped(4) removes ".dcm", because these files arrive named after their instance UID.
        const QString sop = name.chopped(4);
        const QString stored = m_config.imageStorePath + series.studyUidValue() + '/' + name;
        const int rows = imageRows();
        if (point == QLatin1String("recorded")) {
            const auto record = ParseMarker(m_config.inboundPath).Leftover();
            EXPECT_EQ(record.value(name).phase, ParseMarker::Phase::Filing) << "on record, on the disk";
            EXPECT_EQ(record.value(name).sopUid, sop);
            EXPECT_FALSE(QFile::exists(stored));
            EXPECT_EQ(rows, 0);
        } else if (point == QLatin1String("stored")) {
            EXPECT_TRUE(QFile::exists(stored));
            EXPECT_TRUE(QFile::exists(stored.chopped(4) + QStringLiteral(".jpg")));
            EXPECT_EQ(rows, 0) << "no row before its file is in the store";
        } else if (point == QLatin1String("committed")) {
            // All three rows are there at each file's "committed" point, so the batch's rows are
            // committed together.
            EXPECT_EQ(rows, 3);
        } else {
            return;
        }
        seen << point;
    };
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(seen.count(QStringLiteral("recorded")), 3);
    EXPECT_EQ(seen.count(QStringLiteral("stored")), 3);
    EXPECT_EQ(seen.count(QStringLiteral("committed")), 3);
    EXPECT_EQ(imageRows(), 3);
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + ParseMarker::FileName()));
}

// A batch whose files reached the store but whose rows were never committed is settled by the
// following passes. Both files are taken back, logged as back in the inbound folder, and filed
// again with rows.
TEST_F(InboundCycle, FilesInTheStoreWhoseRowsWereNeverCommittedAreTakenBackAndFiledAgain)
{
    // The cycle ends with the batch's files in the store and its commit not
    // done (a fault-injecting checkpoint stands for the failure); the record
    // says so, and the next cycle settles it.
    m_options.workerThreads = 0;
    const QList<DicomFixtureBuilder> images = smallSeries(2);
    for (const auto &image : images)
        drop(image);
    int storedCount = 0;
    m_options.checkpoint = [&](const QString &point, const QString &) {
        // The throw comes at the second file's "stored" point, after both files are in the store
        // and before any row is committed.
        if (point == QLatin1String("stored") && ++storedCount == 2)
            throw AppError(ErrorNumber::FileIo, QStringLiteral("the commit did not come"));
    };
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    ASSERT_EQ(storedCount, 2);
    EXPECT_EQ(imageRows(), 0);
    EXPECT_TRUE(QFile::exists(stored(images[0])) && QFile::exists(stored(images[1])));
    // The record still holds both files, which tells the next cycle what to settle.
    EXPECT_EQ(ParseMarker(m_config.inboundPath).Leftover().size(), 2);

    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(imageRows(), 2);
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + ParseMarker::FileName()));
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("is back in the inbound folder")), 2);
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}
