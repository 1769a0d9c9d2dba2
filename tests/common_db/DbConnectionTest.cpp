/*
 * Tests DbConnection, DbResult and DbTransaction on an SQLite file in a temporary folder. The
 * fixture creates the file with OpenOrCreate and seeds tblItems with three rows; other connections
 * only Open, which refuses a missing file, and every statement opens the connection on demand.
 * Failures surface as AppError carrying the database's result code and a transient flag that marks
 * retryable cases. The tests cover value binding, typed readers, the date text form, WAL
 * snapshots, busy timeouts across connections and threads, rollback when a transaction is left by
 * an exception, and per-connection names in QSqlDatabase.
 */
#include "DbConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <future>
#include <thread>

namespace {

class DbConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("qarveldat.mdb"));
        // The setup connection is destroyed at the end of SetUp, so each test opens its own.
        DbConnection setup;
        setup.SetDatabasePath(m_path);
        setup.OpenOrCreate();
        setup.ExecuteScript(QStringLiteral(
            "CREATE TABLE tblItems (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Number INTEGER);"
            "INSERT INTO tblItems (Name, Number) VALUES ('one', 1), ('two', 2), ('three', 3);"));
    }

    qint64 countItems(DbConnection &db)
    {
        // COUNT(*) is never NULL, so the optional from Scalar is dereferenced directly.
        return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblItems"))->toLongLong();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(DbConnectionTest, OpenRefusesMissingFileAndCreatesNothingWhateverItsName)
{
    // Names with blanks, ?, #, %41% and non-ASCII letters: Open must refuse each and create
    // nothing, and OpenOrCreate must make a file under exactly this name.
    const QStringList names = {
        QStringLiteral("users.mdb"),
        QStringLiteral("odd ?name#1 %41%.mdb"),
        QStringLiteral("Zoë 李.mdb"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = m_dir.filePath(name);
        DbConnection db;
        db.SetDatabasePath(path);
        try {
            db.Open();
            FAIL() << "opened a missing file";
        } catch (const AppError &e) {
            // Code 14 is classed transient, so a caller may retry later.
            EXPECT_EQ(e.number(), 14);  // cannot open
            EXPECT_TRUE(e.isTransient());
            EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
        }
        EXPECT_FALSE(db.IsOpen());
        EXPECT_FALSE(QFile::exists(path));
        // Statements open on demand, which fails the same way and still creates nothing.
        EXPECT_THROW(db.Execute(QStringLiteral("SELECT 1")), AppError);  // opens on demand, fails again
        EXPECT_FALSE(QFile::exists(path));

        // The file made under exactly this name is what the same connection then opens.
        DbConnection creator;
        creator.SetDatabasePath(path);
        creator.OpenOrCreate();
        creator.ExecuteNonQuery(QStringLiteral("CREATE TABLE t (x INTEGER)"));
        creator.Insert(QStringLiteral("INSERT INTO t (x) VALUES (?)"), {7});
        EXPECT_TRUE(QFile::exists(path));

        // The same object whose Open failed opens now, so a failed Open leaves the connection
        // reusable.
        db.Open();
        EXPECT_TRUE(db.IsOpen());
        EXPECT_EQ(db.Scalar(QStringLiteral("SELECT x FROM t"))->toInt(), 7);
    }
}

TEST_F(DbConnectionTest, FileThatIsNoDatabaseIsAFaultAndLeavesTheConnectionClosed)
{
    const QString path = m_dir.filePath(QStringLiteral("users.mdb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'J'));
    file.close();

    DbConnection db;
    db.SetDatabasePath(path);
    try {
        db.Open();
        FAIL() << "opened a file that is no database";
    } catch (const AppError &e) {
        // Code 26 is not transient: retrying the same file would not help.
        EXPECT_EQ(e.number(), 26);  // not a database
        EXPECT_FALSE(e.isTransient());
    }
    EXPECT_FALSE(db.IsOpen());
    db.SetDatabasePath(m_path);
    // After the failure the connection is closed and takes a new path; countItems opens it on
    // demand.
    EXPECT_EQ(countItems(db), 3);
}

TEST_F(DbConnectionTest, EveryConnectionRunsInWalModeWithForeignKeysAndBusyTimeout)
{
    DbConnection db;
    db.SetDatabasePath(m_path);
    db.Open();
    // Every opened connection is set to WAL journaling, enforced foreign keys and a 5000 ms busy
    // timeout.
    EXPECT_EQ(db.Scalar(QStringLiteral("PRAGMA journal_mode"))->toString(), QStringLiteral("wal"));
    EXPECT_EQ(db.Scalar(QStringLiteral("PRAGMA foreign_keys"))->toInt(), 1);
    EXPECT_EQ(db.Scalar(QStringLiteral("PRAGMA busy_timeout"))->toInt(), 5000);
    // Takes effect on an already open connection.
    db.SetBusyTimeoutMs(250);
    EXPECT_EQ(db.Scalar(QStringLiteral("PRAGMA busy_timeout"))->toInt(), 250);

    db.ExecuteScript(QStringLiteral(
        "CREATE TABLE parent (ID INTEGER PRIMARY KEY);"
        "CREATE TABLE child (ParentID INTEGER NOT NULL REFERENCES parent(ID));"));
    try {
        db.Insert(QStringLiteral("INSERT INTO child (ParentID) VALUES (?)"), {99});
        FAIL() << "foreign key not enforced";
    } catch (const AppError &e) {
        EXPECT_EQ(e.number(), 19);  // constraint
        EXPECT_FALSE(e.isTransient());
        // The description names the statement, while the bound values are kept out of it.
        EXPECT_TRUE(e.description().contains(QStringLiteral("INSERT INTO child"))) << e.description().toStdString();
        EXPECT_FALSE(e.description().contains(QStringLiteral("99")));  // values never reach the log
    }
}

TEST_F(DbConnectionTest, TextValuesRoundTripThroughBoundParameters)
{
    DbConnection db;
    db.SetDatabasePath(m_path);
    const QStringList values = {
        QStringLiteral("O'BRIEN^MARY"),
        QStringLiteral("Müller^Zoë^Ångström"),
        QStringLiteral("李^小龍"),
        QStringLiteral("x'); DROP TABLE tblItems; --"),
        QStringLiteral("?;:name"),
    };
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        // Values are bound, never spliced into SQL, so quotes, SQL text and placeholder characters
        // are stored verbatim; Insert returns the new row's ID.
        const qint64 id = db.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES (?)"), {value});
        // The result starts on its first row.
        DbResult r = db.Execute(QStringLiteral("SELECT ID, Name FROM tblItems WHERE Name = ?"), {value});
        ASSERT_FALSE(r.EndOfData());
        EXPECT_EQ(*r.Integer(QStringLiteral("ID")), id);
        EXPECT_EQ(*r.Text(QStringLiteral("Name")), value);
        r.MoveNext();
        EXPECT_TRUE(r.EndOfData());
    }
    EXPECT_EQ(countItems(db), 3 + values.size());

    // A default-constructed text is stored as empty text; only QVariant() is NULL.
    const qint64 empty = db.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES (?)"), {QString()});
    const qint64 null = db.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES (?)"), {QVariant()});
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Name FROM tblItems WHERE ID = ?"), {empty})->toString(), QString());
    // IS NOT NULL gives 1, so an empty QString was stored as text, not NULL.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Name IS NOT NULL FROM tblItems WHERE ID = ?"), {empty})->toInt(), 1);
    // A NULL value comes back from Scalar as an empty optional.
    EXPECT_FALSE(db.Scalar(QStringLiteral("SELECT Name FROM tblItems WHERE ID = ?"), {null}).has_value());
    // Only the three seed rows have a Number, so every inserted row (values.size() + 2) is
    // updated; the return is the changed-row count.
    EXPECT_EQ(db.ExecuteNonQuery(QStringLiteral("UPDATE tblItems SET Number = ? WHERE Number IS NULL"), {5}),
              values.size() + 2);
}

TEST_F(DbConnectionTest, TypedAccessorsReadValuesNullsAndDates)
{
    DbConnection db;
    db.SetDatabasePath(m_path);
    db.ExecuteNonQuery(QStringLiteral("CREATE TABLE tblTyped (I INTEGER, T TEXT, D TEXT, B INTEGER, N TEXT)"));
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    db.Insert(QStringLiteral("INSERT INTO tblTyped VALUES (?, ?, ?, ?, ?)"),
              {42, QStringLiteral("-17"), when, -1, QVariant()});
    db.Insert(QStringLiteral("INSERT INTO tblTyped VALUES (?, ?, ?, ?, ?)"),
              {0, QStringLiteral("abc"), QDate(1970, 1, 2), 0, QStringLiteral("x")});

    // A bound QDateTime is stored as yyyy-MM-dd HH:mm:ss text, and a QDate as that day at
    // 00:00:00.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT D FROM tblTyped WHERE I = 42"))->toString(),
              QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT D FROM tblTyped WHERE I = 0"))->toString(),
              QStringLiteral("1970-01-02 00:00:00"));

    DbResult r = db.Execute(QStringLiteral("SELECT * FROM tblTyped ORDER BY I DESC"));
    // Column names come in the table's order.
    EXPECT_EQ(r.Columns(), (QStringList{"I", "T", "D", "B", "N"}));
    ASSERT_FALSE(r.EndOfData());
    EXPECT_EQ(*r.Integer(QStringLiteral("i")), 42);  // column names ignore case
    EXPECT_EQ(*r.Text(QStringLiteral("I")), QStringLiteral("42"));
    // Integer converts numeric text.
    EXPECT_EQ(*r.Integer(QStringLiteral("T")), -17);
    EXPECT_EQ(*r.DateTime(QStringLiteral("D")), when);
    EXPECT_EQ(*r.Bool(QStringLiteral("B")), true);  // -1 is yes
    // For NULL every typed reader returns an empty optional instead of throwing.
    EXPECT_FALSE(r.Value(QStringLiteral("N")).has_value());
    EXPECT_FALSE(r.Text(QStringLiteral("N")).has_value());
    EXPECT_FALSE(r.Integer(QStringLiteral("N")).has_value());
    EXPECT_FALSE(r.Bool(QStringLiteral("N")).has_value());
    EXPECT_FALSE(r.DateTime(QStringLiteral("N")).has_value());
    // An unknown column name throws.
    EXPECT_THROW(r.Value(QStringLiteral("Missing")), AppError);

    r.MoveNext();
    ASSERT_FALSE(r.EndOfData());
    EXPECT_EQ(*r.Bool(QStringLiteral("B")), false);
    EXPECT_EQ(*r.DateTime(QStringLiteral("D")), QDateTime(QDate(1970, 1, 2), QTime(0, 0)));
    try {
        r.Integer(QStringLiteral("T"));
        FAIL() << "text read as a number";
    } catch (const AppError &e) {
        // Non-numeric text raises BadValue rather than reading as 0.
        EXPECT_EQ(e.number(), ErrorNumber::BadValue);
    }
    EXPECT_THROW(r.DateTime(QStringLiteral("N")), AppError);  // "x" is no date

    r.MoveNext();
    EXPECT_TRUE(r.EndOfData());
    // Once past the last row, reading any column throws.
    EXPECT_THROW(r.Value(QStringLiteral("I")), AppError);  // no current row

    EXPECT_TRUE(db.Execute(QStringLiteral("SELECT * FROM tblTyped WHERE I = ?"), {7}).EndOfData());
    // With no matching rows the result starts at EndOfData and Scalar is empty.
    EXPECT_FALSE(db.Scalar(QStringLiteral("SELECT I FROM tblTyped WHERE I = ?"), {7}).has_value());
}

TEST(DbDateTime, TextFormAndZeroDate)
{
    // The zero date-time and its text round-trip; invalid QDateTime and QDate values are both
    // written as the zero text, date-only text reads as midnight, and an impossible day or empty
    // text reads as invalid.
    EXPECT_EQ(ZeroDateTimeText(), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(ToDbDateTime(ZeroDateTime()), ZeroDateTimeText());
    EXPECT_EQ(FromDbDateTime(ZeroDateTimeText()), ZeroDateTime());
    EXPECT_EQ(ToDbDateTime(QDateTime()), ZeroDateTimeText());
    EXPECT_EQ(ToDbDateTime(QDate()), ZeroDateTimeText());
    EXPECT_EQ(ToDbDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QStringLiteral("2001-02-03 04:05:06"));
    EXPECT_EQ(FromDbDateTime(QStringLiteral("2001-02-03")), QDateTime(QDate(2001, 2, 3), QTime(0, 0)));
    EXPECT_FALSE(FromDbDateTime(QStringLiteral("2001-02-30 00:00:00")).isValid());
    EXPECT_FALSE(FromDbDateTime(QString()).isValid());
}

TEST(DbDateTime, WallClockTimeSkippedByDaylightSavingSurvives)
{
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library reread TZ, so the local time zone now has a daylight-saving gap.
    tzset();
    const QDate date(2024, 3, 31);
    const QTime time(2, 30, 15);  // local clocks jump from 02:00 to 03:00 that night
    const QString text = ToDbDateTime(date, time);
    const QDateTime back = FromDbDateTime(text);
    const QString viaDateTime = ToDbDateTime(QDateTime(date, time));
    // TZ is restored before any check, because a failing ASSERT would return early and leave the
    // zone changed for later tests.
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();

    // The wall-clock text is kept, both directly and through a QDateTime, even though this local
    // time never occurred in that zone.
    EXPECT_EQ(text, QStringLiteral("2024-03-31 02:30:15"));
    EXPECT_EQ(viaDateTime, text);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.date(), date);
    EXPECT_EQ(back.time(), time);
}

TEST_F(DbConnectionTest, ReaderWithOpenSnapshotDoesNotBlockWriter)
{
    DbConnection reader;
    reader.SetDatabasePath(m_path);
    DbConnection writer;
    writer.SetDatabasePath(m_path);
    writer.SetBusyTimeoutMs(300);

    // A deferred BEGIN; the snapshot is fixed by the first read below.
    reader.ExecuteNonQuery(QStringLiteral("BEGIN"));
    {
        DbResult rows = reader.Execute(QStringLiteral("SELECT Name FROM tblItems ORDER BY ID"));
        ASSERT_FALSE(rows.EndOfData());  // the read is under way

        DbTransaction transaction(writer);
        // In WAL mode the writer commits within its 300 ms timeout although the reader still holds
        // an open read.
        writer.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES (?)"), {QStringLiteral("four")});
        transaction.Commit();
        EXPECT_EQ(countItems(writer), 4);

        int read = 0;
        for (; !rows.EndOfData(); rows.MoveNext())
            ++read;
        EXPECT_EQ(read, 3);  // the reader keeps its snapshot
    }
    // The result set is gone, but the reader's transaction still sees its snapshot until COMMIT.
    EXPECT_EQ(countItems(reader), 3);
    reader.ExecuteNonQuery(QStringLiteral("COMMIT"));
    EXPECT_EQ(countItems(reader), 4);
}

TEST_F(DbConnectionTest, SecondWriterGetsTransientBusyErrorAfterItsTimeout)
{
    DbConnection first;
    first.SetDatabasePath(m_path);
    DbConnection second;
    second.SetDatabasePath(m_path);
    second.SetBusyTimeoutMs(300);

    // An immediate transaction takes the write lock at once.
    first.BeginImmediate();
    first.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES ('held')"));
    QElapsedTimer waited;
    waited.start();
    try {
        second.BeginImmediate();
        FAIL() << "two write transactions at once";
    } catch (const AppError &e) {
        // The second connection waits its 300 ms busy timeout before failing; 250 leaves room for
        // timer slack.
        EXPECT_GE(waited.elapsed(), 250);
        EXPECT_TRUE(e.isTransient());
        EXPECT_EQ(e.number(), 5);  // busy
    }
    // A failed begin leaves no transaction open.
    EXPECT_FALSE(second.InTransaction());
    try {
        second.ExecuteNonQuery(QStringLiteral("UPDATE tblItems SET Number = 0"));
        FAIL() << "wrote beside an open write transaction";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.isTransient());
    }

    first.Rollback();
    EXPECT_FALSE(first.InTransaction());
    // With the lock released by the rollback, the second connection can begin and update all three
    // rows.
    second.BeginImmediate();
    EXPECT_EQ(second.ExecuteNonQuery(QStringLiteral("UPDATE tblItems SET Number = 0")), 3);
    second.Commit();
}

TEST_F(DbConnectionTest, SecondWriterWaitsForFirstToCommitWithinTimeout)
{
    std::promise<void> holding;
    std::exception_ptr failure;
    std::thread other([&] {
        // A connection belongs to the thread that uses it.
        try {
            DbConnection first;
            first.SetDatabasePath(m_path);
            first.BeginImmediate();
            first.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES (?)"), {QStringLiteral("from thread")});
            // Signalled only once the write lock is held, so the main thread starts its
            // transaction while the lock is taken.
            holding.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            first.Commit();
        } catch (...) {
            failure = std::current_exception();
            try {
                // A second set_value throws if the promise was already set, hence the empty catch.
                holding.set_value();
            } catch (...) {
            }
        }
    });
    // Blocks until the other thread holds the lock or has failed.
    holding.get_future().wait();

    DbConnection second;
    second.SetDatabasePath(m_path);
    try {
        DbTransaction transaction(second);  // waits for the other thread's commit
        EXPECT_EQ(second.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblItems WHERE Name = ?"),
                                {QStringLiteral("from thread")})->toInt(), 1);
        second.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES ('after')"));
        transaction.Commit();
    } catch (const AppError &e) {
        ADD_FAILURE() << e.description().toStdString();
    }
    // The thread is joined before any rethrow, because destroying a joinable std::thread calls
    // std::terminate.
    other.join();
    if (failure)
        std::rethrow_exception(failure);
    // Three seed rows, the thread's row and the row inserted after it.
    EXPECT_EQ(countItems(second), 5);
}

TEST_F(DbConnectionTest, TransactionRollsBackWhenLeftByException)
{
    DbConnection db;
    db.SetDatabasePath(m_path);
    try {
        // DbTransaction rolls back on destruction unless Commit was called.
        DbTransaction transaction(db);
        EXPECT_TRUE(db.InTransaction());
        db.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES ('lost')"));
        db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblItems WHERE Name = 'one'"));
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(db.InTransaction());
    DbConnection other;
    other.SetDatabasePath(m_path);
    // A short timeout makes a write lock still left open show up at once as an error.
    other.SetBusyTimeoutMs(100);
    for (DbConnection *connection : {&db, &other}) {
        // Both the insert and the delete were undone, as seen from both connections.
        EXPECT_EQ(connection->Scalar(QStringLiteral("SELECT COUNT(*) FROM tblItems WHERE Name = 'one'"))->toInt(), 1);
        EXPECT_EQ(connection->Scalar(QStringLiteral("SELECT COUNT(*) FROM tblItems WHERE Name = 'lost'"))->toInt(), 0);
    }

    {
        DbTransaction transaction(db);
        db.Insert(QStringLiteral("INSERT INTO tblItems (Name) VALUES ('kept')"));
        transaction.Commit();
    }
    EXPECT_EQ(countItems(other), 4);
    EXPECT_NO_THROW(db.Rollback());  // nothing open: a no-op
}

TEST_F(DbConnectionTest, ConnectionsHaveTheirOwnNamesAndCloseCleanly)
{
    auto first = std::make_unique<DbConnection>();
    DbConnection second;
    first->SetDatabasePath(m_path);
    second.SetDatabasePath(m_path);
    first->Open();
    second.Open();
    // Each connection registers its own QSqlDatabase name, so two connections to one file do not
    // share a handle.
    EXPECT_NE(first->database().connectionName(), second.database().connectionName());
    const QString firstName = first->database().connectionName();
    EXPECT_TRUE(QSqlDatabase::contains(firstName));
    first.reset();
    // Destroying the connection removes its registration.
    EXPECT_FALSE(QSqlDatabase::contains(firstName));
    EXPECT_EQ(countItems(second), 3);
    second.Close();
    EXPECT_FALSE(second.IsOpen());
    // After Close the next statement opens the connection again.
    EXPECT_EQ(countItems(second), 3);  // reopened on demand
}

}  // namespace
