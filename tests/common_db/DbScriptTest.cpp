/*
 * Tests for DbConnection::ExecuteScript, which runs a multi-statement SQL text against an SQLite
 * file. Each test opens a new database in a temporary folder, runs a script, then checks what it
 * left using Scalar or Insert. The cases fix where statements split, that a script joins an open
 * DbTransaction, how another connection's write lock shows up as a transient AppError, and that a
 * failing statement stops the script while the statements before it stay applied.
 */
#include "DbConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A new, empty database in a folder of its own.
class DbScript : public ::testing::Test
{
protected:
    // OpenOrCreate runs after SetDatabasePath so the file is created inside this test's own
    // folder. The ASSERT stops the test before anything is written to an invalid folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        db.SetDatabasePath(path());
        db.OpenOrCreate();
    }
    QString path() const { return m_dir.filePath(QStringLiteral("script.mdb")); }

    // Declared before db, so it is destroyed after db: the connection goes away before the folder
    // and its file are removed.
    QTemporaryDir m_dir;
    DbConnection db;
};

// Scripts as SQLite reads them: what each leaves in a fresh database.
struct ScriptCase
{
    const char *script;
    const char *query;     // run afterwards
    QVariant expected;     // its one value
};

TEST(DbScriptText, SemicolonsEndStatementsOnlyOutsideQuotesCommentsAndTriggerBodies)
{
    // In the trigger case, the semicolons inside BEGIN…END and inside 'end;' must not split the
    // text. The space in "end ;" still closes the trigger body. Inserting 7 fires the trigger
    // once, so log holds "end;" and then 7. In the last case, the table name end_x must not be
    // taken for END.
    const ScriptCase cases[] = {
        {"", "SELECT COUNT(*) FROM sqlite_master", 0},
        {" ;; -- only a note; nothing else\n /* ; */ ", "SELECT COUNT(*) FROM sqlite_master", 0},
        {"CREATE TABLE t (a); INSERT INTO t VALUES ('a;b''c;'); INSERT INTO t VALUES ('x')",
         "SELECT group_concat(a, '|') FROM t", QStringLiteral("a;b'c;|x")},
        {"CREATE TABLE \"x;\"\"y\" ([z;w], `v;u`); INSERT INTO \"x;\"\"y\" VALUES (1, 2);",
         "SELECT [z;w] + `v;u` FROM \"x;\"\"y\"", 3},
        {"CREATE TABLE t (a); CREATE TABLE log (n);\n"
         "create temp trigger trg after insert on t begin insert into log values ('end;'); "
         "insert into log values (new.a); end ; insert into t values (7)",
         "SELECT group_concat(n, '|') FROM log", QStringLiteral("end;|7")},
        {"CREATE TABLE end_x (a); CREATE INDEX i ON end_x (a); -- a closing note",
         "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('end_x', 'i')", 2},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        DbConnection db;
        db.SetDatabasePath(dir.filePath(QStringLiteral("script.mdb")));
        db.OpenOrCreate();   // each script on a database of its own
        db.ExecuteScript(QString::fromUtf8(c.script));
        const auto value = db.Scalar(QString::fromUtf8(c.query));
        ASSERT_TRUE(value);
        // Both sides are compared as text, so an int expected value of 0 matches a COUNT result of
        // 0 whatever QVariant type Scalar returns.
        EXPECT_EQ(value->toString(), c.expected.toString());
    }
}

TEST_F(DbScript, AScriptInsideATransactionIsRolledBackWithIt)
{
    {
        // The transaction leaves scope without a commit, so both the table and its row are
        // expected to go with the rollback.
        DbTransaction transaction(db);
        db.ExecuteScript(QStringLiteral("CREATE TABLE t (a); INSERT INTO t VALUES (1);"));
    }
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 't'"))->toInt(), 0);
    EXPECT_FALSE(db.InTransaction());
}

TEST_F(DbScript, ALockedDatabaseIsATransientFailure)
{
    DbConnection &holder = db;
    holder.ExecuteScript(QStringLiteral("CREATE TABLE t (a);"));
    // holder keeps the write lock from here until the Rollback at the end.
    holder.BeginImmediate();
    DbConnection other;
    other.SetDatabasePath(path());
    // A short busy timeout makes the blocked INSERT give up after about 50 ms instead of waiting.
    other.SetBusyTimeoutMs(50);
    try {
        other.ExecuteScript(QStringLiteral("INSERT INTO t VALUES (1);"));
        FAIL() << "wrote past another connection's write lock";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.isTransient()) << e.description().toStdString();
        EXPECT_EQ(e.number(), 5) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("INSERT INTO t VALUES (1)")));
    }
    // Releases the lock so the fixture's database can be torn down.
    holder.Rollback();
}

TEST_F(DbScript, RunsSchemaWithTriggersAndStopsAtTheFirstFailure)
{
    db.ExecuteScript(QStringLiteral(R"(
        -- the change flag; one row; a note with a ; in it
        CREATE TABLE tblUpdate (StudyListUpdate INTEGER NOT NULL DEFAULT 0);
        INSERT INTO tblUpdate (StudyListUpdate) VALUES (0);
        CREATE TABLE tblStudies (
            ID INTEGER PRIMARY KEY AUTOINCREMENT,
            StudyUID TEXT NOT NULL UNIQUE,
            Note TEXT NOT NULL DEFAULT 'a;b''c'
        );
        /* every new study raises the flag; and counts itself */
        CREATE TRIGGER trgStudyAdded AFTER INSERT ON tblStudies
        BEGIN
            UPDATE tblUpdate SET StudyListUpdate = CASE WHEN NEW.ID > 0 THEN 1 ELSE 0 END;
            UPDATE tblStudies SET Note = Note || ';' WHERE ID = NEW.ID;
        END;
        PRAGMA user_version = 3;
    )"));
    EXPECT_EQ(db.Scalar(QStringLiteral("PRAGMA user_version"))->toInt(), 3);
    // Insert returns the new row's id, which is 1 on an empty AUTOINCREMENT table.
    EXPECT_EQ(db.Insert(QStringLiteral("INSERT INTO tblStudies (StudyUID) VALUES (?)"), {QStringLiteral("1.2.3")}), 1);
    // A duplicate StudyUID under OR IGNORE adds no row, and Insert is expected to return 0 rather
    // than an old id.
    EXPECT_EQ(db.Insert(QStringLiteral("INSERT OR IGNORE INTO tblStudies (StudyUID) VALUES (?)"),
                        {QStringLiteral("1.2.3")}), 0);
    const qint64 second = db.Insert(QStringLiteral("INSERT OR IGNORE INTO tblStudies (StudyUID) VALUES (?)"),
                                    {QStringLiteral("1.2.4")});
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT ID FROM tblStudies WHERE StudyUID = ?"), {QStringLiteral("1.2.4")})
                  ->toLongLong(),
              second);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate"))->toInt(), 1);
    // The column default 'a;b''c' reads back as a;b'c. The trigger's second UPDATE then appends
    // ';'.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Note FROM tblStudies WHERE ID = 1"))->toString(), QStringLiteral("a;b'c;"));

    try {
        db.ExecuteScript(QStringLiteral("CREATE TABLE a1 (x); CREATE TABLE a1 (y); CREATE TABLE a2 (z);"));
        FAIL() << "a failing statement went unnoticed";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("CREATE TABLE a1 (y)"))) << e.description().toStdString();
        EXPECT_FALSE(e.isTransient());
    }
    // Only the first a1 exists. The script stopped at the duplicate CREATE, so a2 never ran, and
    // the statement that had already succeeded was not undone.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('a1', 'a2')"))->toInt(), 1);
}

}  // namespace
