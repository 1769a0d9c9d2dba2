// Whether a file found inbound may be taken, on its own: under a lease, not
// while a writer holds it, not again while it stays as it was left.
#include "InboundLease.h"
#include "InboundScan.h"
#include "InboundTaking.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(InboundTakingAlone, AFileIsTakenUnderItsLeaseNotWhileHeldOpenAndNotAgainWhileLeftUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramFolderForTesting(dir.path());
    const QString inbound = dir.path() + '/';
    const QString path = inbound + QStringLiteral("a.dcm");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    qint64 nowMs = 1000;
    InboundScan scan(0, [&] { return nowMs; });
    InboundTaking taking(inbound, scan, 60000, [&] { return nowMs; });
    auto look = [&] { scan.Look(inbound, {}); };
    look();
    look();

    std::shared_ptr<InboundLease> lease;
    ASSERT_TRUE(taking.MayTake(QStringLiteral("a.dcm"), lease));
    ASSERT_TRUE(lease);
    EXPECT_TRUE(lease->Intact());
    lease.reset();

    // Held open for writing: not taken.
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_FALSE(taking.MayTake(QStringLiteral("a.dcm"), lease));
    EXPECT_FALSE(lease);

    // Left unread while it stays as it is, for 5 s here.
    ASSERT_EQ(::close(writer), 0);
    taking.LeaveUnread(QStringLiteral("a.dcm"), 5000);
    nowMs += 4999;
    look();
    EXPECT_FALSE(taking.MayTake(QStringLiteral("a.dcm"), lease));
    nowMs += 1;
    look();
    EXPECT_TRUE(taking.MayTake(QStringLiteral("a.dcm"), lease));
    lease.reset();

    // For ever, until it changes.
    taking.LeaveUnread(QStringLiteral("a.dcm"));
    nowMs += 3600000;
    look();
    EXPECT_FALSE(taking.MayTake(QStringLiteral("a.dcm"), lease));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" more");
    }
    nowMs += 10;
    look();
    EXPECT_TRUE(taking.MayTake(QStringLiteral("a.dcm"), lease));
    SetProgramFolderForTesting(QString());
}
