// The record of work in progress that the registrar and the patient merge
// read after a stop.
#include "AppError.h"
#include "CrashRecord.h"
#include "MountNamespace.h"
#include "SystemPrivileges.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CrashRecord, EveryTextRoundTripsAndAnEmptyRecordRemovesItsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral(".record"));
    // Texts with tabs, line breaks, a carriage return, backslashes before letters, an empty string
    // and non-ASCII letters; the key itself holds a tab and a line break.
    const QStringList awkward{QStringLiteral("tab\there"), QStringLiteral("line\nbreak\r"), QStringLiteral("back\\slash\\t"),
                              QString(), QStringLiteral("Müller^Zoë")};
    {
        CrashRecord record(path);
        record.Set(QStringLiteral("key\twith\ntab"), awkward);
        record.Set(QStringLiteral("plain"), {QStringLiteral("a")});
        record.Write(AtomicFile::Durability::Flushed);
    }
    // A second record on the same path reads back what the first wrote in its scope.
    const CrashRecord::Entries leftover = CrashRecord(path).Leftover();
    ASSERT_EQ(leftover.size(), 2);
    EXPECT_EQ(leftover.value(QStringLiteral("key\twith\ntab")), awkward);
    EXPECT_EQ(leftover.value(QStringLiteral("plain")), QStringList{QStringLiteral("a")});

    CrashRecord record(path);
    // Starting from the leftover and removing one key, the rewritten file holds only the other.
    record.Reset(leftover);
    record.Remove(QStringLiteral("plain"));
    record.Write(AtomicFile::Durability::Unflushed);
    EXPECT_EQ(CrashRecord::ReadFile(path).keys(), QStringList{QStringLiteral("key\twith\ntab")});
    // A record with no entries removes its file rather than writing an empty one, so no leftover
    // is found after.
    record.Reset();
    record.Write(AtomicFile::Durability::Flushed);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(CrashRecord(path).Leftover().isEmpty());
}

TEST(CrashRecord, AWriteThatFailsKeepsThePreviousRecord)
{
    // The test needs private mounts and is skipped without them.
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral(".record"));
    CrashRecord record(path);
    record.Set(QStringLiteral("first"), {QStringLiteral("1")});
    record.Write(AtomicFile::Durability::Flushed);

    // The folder read-only for real: a bind mount in a namespace of our own.
    const int status = RunInOwnMountNamespace([&] { return MountReadOnly(dir.path()); },
                                              [&] {
                                                  // Inside the namespace the folder is read-only: the
                                                  // callback returns 0 when the write throws AppError
                                                  // and 1 when it succeeds.
                                                  record.Set(QStringLiteral("second"), {QStringLiteral("2")});
                                                  try {
                                                      record.Write(AtomicFile::Durability::Flushed);
                                                  } catch (const AppError &) {
                                                      return 0;
                                                  }
                                                  return 1;
                                              });
    // kNoMountNamespace means the read-only mount could not be made, so the result says nothing
    // about the write.
    ASSERT_NE(status, kNoMountNamespace) << "no read-only bind mount could be made";
    EXPECT_EQ(status, 0) << "the write to a read-only folder did not fail";
    // Seen from outside the namespace, the file still holds only the first entry.
    EXPECT_EQ(CrashRecord::ReadFile(path).keys(), QStringList{QStringLiteral("first")});
}
