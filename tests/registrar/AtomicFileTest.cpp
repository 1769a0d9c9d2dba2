// Files written through a temporary name and a rename: the store files, the
// record of files at hand, previews and templates all go through it.
#include "AppError.h"
#include "AtomicFile.h"
#include "RegistrarTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every entry of the folder, hidden ones included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(AtomicFile, WriteAndCopyReplaceTheTargetWholeAndLeaveNoTemporaryName)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("state.pr"));
    for (const auto durability : {AtomicFile::Durability::Flushed, AtomicFile::Durability::Unflushed}) {
        WriteFileAtomically(target, "first", durability);
        WriteFileAtomically(target, "second, longer", durability);
        EXPECT_EQ(FileContent(target), QByteArray("second, longer"));
        const QString copy = dir.filePath(QStringLiteral("copy.pr"));
        CopyFileAtomically(target, copy, durability);
        EXPECT_EQ(FileContent(copy), QByteArray("second, longer"));
        EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("copy.pr"), QStringLiteral("state.pr")}));
    }
}

TEST(AtomicFile, FailureKeepsTheOldFileAndRemovesTheTemporaryOne)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("keep.dcm"));
    WriteFileAtomically(target, "old");

    // The source is missing: nothing changes.
    EXPECT_THROW(CopyFileAtomically(dir.filePath(QStringLiteral("missing.dcm")), target), AppError);
    EXPECT_EQ(FileContent(target), QByteArray("old"));

    // The rename cannot happen (a folder stands in the target's place).
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_THROW(WriteFileAtomically(blocked, "new"), AppError);

    // A writer that never commits leaves nothing behind.
    {
        AtomicFile abandoned(target);
        QFile partial(abandoned.TemporaryPath());
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write("half");
    }
    EXPECT_EQ(FileContent(target), QByteArray("old"));
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("blocked"), QStringLiteral("keep.dcm")}));
}
