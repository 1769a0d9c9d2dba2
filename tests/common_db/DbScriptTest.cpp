#include "DbConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SplitCase
{
    const char *script;
    QStringList statements;
};

TEST(SplitSqlScript, SemicolonsEndStatementsOnlyOutsideQuotesCommentsAndTriggerBodies)
{
    const SplitCase cases[] = {
        {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {" ;; SELECT 1 ;\n; ", {"SELECT 1"}},
        {"INSERT INTO t VALUES ('a;b''c;'); SELECT 2;", {"INSERT INTO t VALUES ('a;b''c;')", "SELECT 2"}},
        {"SELECT \"x;\"\"y\", [z;w], `v;u` FROM t; SELECT 3",
         {"SELECT \"x;\"\"y\", [z;w], `v;u` FROM t", "SELECT 3"}},
        {"-- note; not a statement\nSELECT 1; /* ; */ SELECT 2;",
         {"-- note; not a statement\nSELECT 1", "/* ; */ SELECT 2"}},
        {"CREATE TRIGGER trg AFTER INSERT ON t BEGIN UPDATE u SET a = CASE WHEN 1 THEN 2 END; "
         "DELETE FROM v; END; SELECT 1",
         {"CREATE TRIGGER trg AFTER INSERT ON t BEGIN UPDATE u SET a = CASE WHEN 1 THEN 2 END; "
          "DELETE FROM v; END",
          "SELECT 1"}},
        {"create temp trigger trg after delete on t begin select 'end;'; end ; create table end_x (a)",
         {"create temp trigger trg after delete on t begin select 'end;'; end", "create table end_x (a)"}},
        {"CREATE TABLE t (a); CREATE INDEX i ON t (a);", {"CREATE TABLE t (a)", "CREATE INDEX i ON t (a)"}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(SplitSqlScript(QString::fromUtf8(c.script)), c.statements);
    }
}

TEST(DbScript, RunsSchemaWithTriggersAndStopsAtTheFirstFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DbConnection db;
    db.SetDatabasePath(dir.filePath(QStringLiteral("schema.mdb")));
    db.OpenOrCreate();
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
    EXPECT_EQ(db.Insert(QStringLiteral("INSERT INTO tblStudies (StudyUID) VALUES (?)"), {QStringLiteral("1.2.3")}), 1);
    EXPECT_EQ(db.Insert(QStringLiteral("INSERT OR IGNORE INTO tblStudies (StudyUID) VALUES (?)"),
                        {QStringLiteral("1.2.3")}), 0);
    const qint64 second = db.Insert(QStringLiteral("INSERT OR IGNORE INTO tblStudies (StudyUID) VALUES (?)"),
                                    {QStringLiteral("1.2.4")});
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT ID FROM tblStudies WHERE StudyUID = ?"), {QStringLiteral("1.2.4")})
                  ->toLongLong(),
              second);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate"))->toInt(), 1);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT Note FROM tblStudies WHERE ID = 1"))->toString(), QStringLiteral("a;b'c;"));

    try {
        db.ExecuteScript(QStringLiteral("CREATE TABLE a1 (x); CREATE TABLE a1 (y); CREATE TABLE a2 (z);"));
        FAIL() << "a failing statement went unnoticed";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("CREATE TABLE a1 (y)"))) << e.description().toStdString();
        EXPECT_FALSE(e.isTransient());
    }
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('a1', 'a2')"))->toInt(), 1);
}

}  // namespace
