/*
 * Tests the error log through its public calls: the fixed-width line format, appending to the live
 * log in the program folder's Logs subfolder, size-based rotation to stamped names with a cap on
 * kept rotated files, and losing a line quietly when the folder or file cannot be made. The
 * fixture points the program folder at a fresh temporary directory and pins the log clock to
 * kWhen, so every stamp and rotated name is known in advance; TearDown puts the global settings
 * back for later tests. The last test runs the separate at-exit helper program and checks the two
 * lines it leaves behind.
 */
#include "ErrorLog.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The single instant the pinned clock returns; every expected stamp and rotated file name below is
// this instant written as fourteen digits, yyyyMMddHHmmss.
const QDateTime kWhen(QDate(2026, 3, 7), QTime(9, 5, 4));

class ErrorLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolderForTesting(m_dir.path());
        // The log reads time only through this function, which makes rotation names reproducible;
        // TearDown hands back an empty function.
        SetErrorLogClock([] { return kWhen; });
        SetErrorLogProgram(ErrorLogProgram::Qarvel);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting(QString());
        SetErrorLogClock({});
        SetErrorLogProgram(ErrorLogProgram::Qarvel);
    }
    // Ends in a slash so file names can be appended directly.
    QString logs() const { return m_dir.path() + QStringLiteral("/Logs/"); }
    // Returns an empty array when the file cannot be opened, so a missing log reads as empty
    // content.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Makes the parent folders first, because tests plant files before the log code has created
    // Logs; the run of 'x' bytes gives the exact size that the rotation threshold is compared
    // against.
    static void writeSized(const QString &path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
    }

    // Removed with the fixture, so each test starts without a Logs folder.
    QTemporaryDir m_dir;
};

TEST(ErrorLogFormat, PrintZonesOfFourteen)
{
    // date-time (19 chars) -> zone 2 starts at 28; " 53 " -> zone 3 at 42;
    // short description -> zone 4 at 56; the line ends right after the source.
    const QString line = FormatErrorLogLine(kWhen, 53, QStringLiteral("File not found"), QStringLiteral("Load_Config"));
    // The description fills 42 to 56 exactly and is still followed by a whole zone of 14 blanks,
    // so the source starts at 70: a field that ends on a boundary moves on to the next one, as the
    // date (19, padded to 28) and " 53 " (32, padded to 42) move to theirs.
    EXPECT_EQ(line, QStringLiteral("2026-03-07 09:05:04") + QString(9, ' ') + QStringLiteral(" 53 ") + QString(10, ' ')
                        + QStringLiteral("File not found") + QString(14, ' ') + QStringLiteral("Load_Config"));
}

TEST(ErrorLogFormat, NegativeNumberAndLongDescription)
{
    const QString description(30, 'd');
    const QString line = FormatErrorLogLine(kWhen, -2147467259, description, QStringLiteral("src"));
    // The minus sign takes the place of the leading blank seen before 53, and the trailing blank
    // stays: 28 + 12 = 40, padded to 42.
    EXPECT_EQ(line.mid(28, 12), QStringLiteral("-2147467259 "));
    EXPECT_EQ(line.mid(42, 30), description);
    // 42 + 30 = 72: the source starts at the next zone boundary, 84.
    EXPECT_EQ(line.indexOf(QStringLiteral("src")), 84);
    EXPECT_TRUE(line.endsWith(QStringLiteral("src")));
}

TEST_F(ErrorLogTest, CreatesFolderAndAppendsLines)
{
    LogError(5, QStringLiteral("first"), QStringLiteral("A"));
    LogError(6, QStringLiteral("second"), QStringLiteral("B"));
    const QByteArray content = read(logs() + QStringLiteral("Error.log"));
    const QList<QByteArray> lines = content.split('\n');
    ASSERT_EQ(lines.size(), 3);   // two lines and the empty rest after the last line end
    // Lines end in CR LF, so splitting on LF leaves the CR after each source.
    EXPECT_TRUE(lines[0].endsWith("A\r"));
    EXPECT_TRUE(lines[1].endsWith("B\r"));
}

// The size check is strictly greater than one million: a log of exactly 1000000 bytes is still
// appended to, and only the next call, finding it larger, renames it to the stamped name before
// writing.
TEST_F(ErrorLogTest, RotatesAboveOneMillionBytesOnly)
{
    const QString live = logs() + QStringLiteral("Error.log");
    const QString rotated = logs() + QStringLiteral("error20260307090504.log");

    writeSized(live, 1000000);
    LogError(1, QStringLiteral("at limit"), QStringLiteral("s"));
    EXPECT_FALSE(QFileInfo::exists(rotated));
    EXPECT_GT(QFileInfo(live).size(), 1000000);

    LogError(2, QStringLiteral("over limit"), QStringLiteral("s"));
    ASSERT_TRUE(QFileInfo::exists(rotated));
    // The rotated file holds the million bytes plus the "at limit" line; the fresh live log holds
    // only the "over limit" line, hence under 200 bytes.
    EXPECT_GT(QFileInfo(rotated).size(), 1000000);
    EXPECT_TRUE(read(live).contains("over limit"));
    EXPECT_LT(QFileInfo(live).size(), 200);
}

// When the stamped name for this second is already taken, no rename happens: the existing file
// keeps its 10 bytes and the oversized live log is appended to. The Sondrix setting selects the
// sondrix_error prefix.
TEST_F(ErrorLogTest, ExistingRotatedNameKeepsAppendingToLiveLog)
{
    SetErrorLogProgram(ErrorLogProgram::Sondrix);
    const QString live = logs() + QStringLiteral("sondrix_error.log");
    const QString rotated = logs() + QStringLiteral("sondrix_error20260307090504.log");
    writeSized(live, 1000001);
    writeSized(rotated, 10);
    LogError(3, QStringLiteral("kept"), QStringLiteral("Timer1_Timer"));
    EXPECT_EQ(QFileInfo(rotated).size(), 10);
    EXPECT_TRUE(read(live).endsWith("Timer1_Timer\r\n"));
}

TEST_F(ErrorLogTest, RotationKeepsTheNewestTenRotatedLogsAndRemovesOlderOnes)
{
    SetErrorLogProgram(ErrorLogProgram::Haldune);
    // Twelve rotated logs of earlier hours, a live log due for rotation, and
    // files that only look alike: another program's, a longer stamp, a note.
    QStringList rotated;
    // Hours 00 to 11 with zero minutes and seconds give twelve fourteen-digit stamps; their name
    // order is also their time order.
    for (int hour = 0; hour < 12; ++hour) {
        rotated << QStringLiteral("haldune_error20260306%1%2.log").arg(hour, 2, 10, QLatin1Char('0')).arg(QStringLiteral("0000"));
        writeSized(logs() + rotated.last(), 10);
    }
    const QStringList strangers{QStringLiteral("sondrix_error20260101000000.log"),
                                QStringLiteral("haldune_error202601010000001.log"),
                                QStringLiteral("haldune_error_notes.log")};
    for (const QString &name : strangers)
        writeSized(logs() + name, 10);
    writeSized(logs() + QStringLiteral("haldune_error.log"), 1000001);

    LogError(1, QStringLiteral("rotates"), QStringLiteral("s"));

    // Twelve old files plus the new rotation make thirteen; keeping ten drops hours 00, 01 and 02,
    // so nine old names and the new one remain.
    QStringList expected = rotated.mid(3);   // the two oldest and one more for the new rotation go
    expected << QStringLiteral("haldune_error20260307090504.log");
    // This pattern also matches the fifteen-digit stranger, which is removed from the list before
    // comparing; the stranger must nevertheless survive, so only an exact fourteen-digit stamp
    // after the program's prefix counts as a rotated log.
    QStringList left = QDir(logs()).entryList({QStringLiteral("haldune_error2*.log")}, QDir::Files, QDir::Name);
    left.removeAll(QStringLiteral("haldune_error202601010000001.log"));
    // Compared as std::string so that a failure prints both lists readably.
    EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    for (const QString &name : strangers)
        EXPECT_TRUE(QFileInfo::exists(logs() + name)) << qPrintable(name);
    EXPECT_TRUE(read(logs() + QStringLiteral("haldune_error.log")).contains("rotates"));
}

TEST_F(ErrorLogTest, NeverFailsWhenFolderCannotBeMade)
{
    // A file where the folder belongs, or a folder where the live log belongs:
    // the line is lost, nothing else is touched, and the next call once the
    // obstacle has gone writes its own line to a fresh log.
    struct Obstacle
    {
        const char *name;
        QString path;
        bool isFolder;
    };
    // The first case puts a file named Logs where the folder must go; the second puts a folder
    // named Error.log where the live log must go.
    const Obstacle obstacles[] = {
        {"Logs is a file", m_dir.path() + QStringLiteral("/Logs"), false},
        {"Error.log is a folder", logs() + QStringLiteral("Error.log"), true},
    };
    for (const Obstacle &o : obstacles) {
        SCOPED_TRACE(o.name);
        if (o.isFolder) {
            ASSERT_TRUE(QDir().mkpath(o.path));
        } else {
            QFile f(o.path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        // Hidden entries are included so that any stray file left by the failed write would change
        // the listing.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        LogError(1, QStringLiteral("lost line"), QStringLiteral("s"));

        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        if (o.isFolder) {
            EXPECT_TRUE(QFileInfo(o.path).isDir());
            EXPECT_TRUE(QDir(o.path).isEmpty());
            // Only the obstacle folder may be in Logs; no other log file was made in its place.
            EXPECT_EQ(QDir(logs()).entryList(QDir::Files), QStringList());
            // The obstacle is removed so the next call can make the folder and the log.
            ASSERT_TRUE(QDir(o.path).removeRecursively());
        } else {
            EXPECT_EQ(read(o.path), "keep");
            ASSERT_TRUE(QFile::remove(o.path));
        }

        LogError(2, QStringLiteral("next line"), QStringLiteral("t"));
        const QByteArray content = read(logs() + QStringLiteral("Error.log"));
        EXPECT_FALSE(content.contains("lost line"));
        EXPECT_EQ(content.count('\n'), 1);
        // "next line" runs from 42 to 51 and is padded to 56, hence five blanks before the source.
        EXPECT_TRUE(content.endsWith("next line     t\r\n")) << content.constData();
        // Clears Logs so the next obstacle case starts from an empty program folder.
        ASSERT_TRUE(QDir(logs()).removeRecursively());
    }
}

TEST_F(ErrorLogTest, Stamps)
{
    EXPECT_EQ(GetDateStamp(), QStringLiteral("20260307"));
    EXPECT_EQ(GetTimeOfDayStamp(), QStringLiteral("090504"));
    // All three read the pinned clock; the joined form is the same fourteen digits used in rotated
    // names.
    EXPECT_EQ(GetTimeStampText(), QStringLiteral("20260307090504"));
}

TEST(ErrorLogAtExit, ALineWrittenWhileTheProgramEndsHasItsDate)
{
    // The program's line and the one from its exit handler, each with the
    // current date and time in its first zone.
    QTemporaryDir folder;
    QProcess program;
    // QStringLiteral needs a string literal, so the build must define QARVEL_ERROR_LOG_AT_EXIT as
    // the helper's path in quotes.
    program.start(QStringLiteral(QARVEL_ERROR_LOG_AT_EXIT), {folder.path()});
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    // The helper always leaves through std::exit(1), so code 1 with a normal exit shows that it
    // ran to its end.
    EXPECT_EQ(program.exitCode(), 1);

    QFile log(folder.path() + QStringLiteral("/Logs/Error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join('|'));
    // Taken after the helper has finished, so each logged time must lie in the minute before this
    // instant.
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char *description;
        const char *source;
    } written[] = {{"running", "main"}, {"ended", "atexit"}};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(written[k].source);
        const QDateTime when = QDateTime::fromString(lines[k].left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(when.isValid()) << qPrintable(lines[k]);
        EXPECT_TRUE(when >= now.addSecs(-60) && when <= now) << qPrintable(lines[k]);
        // " 0 " starts at 28 and is padded to 42; both descriptions are shorter than 14, so
        // leftJustified(14) gives exactly the zone padding.
        EXPECT_EQ(lines[k].mid(28).toStdString(),
                  (QStringLiteral(" 0 ").leftJustified(14) + QString::fromLatin1(written[k].description).leftJustified(14)
                   + QString::fromLatin1(written[k].source))
                      .toStdString());
    }
}

} // namespace
