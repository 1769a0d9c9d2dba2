// The installed sondrix with an image store that has free bytes but no free
// inodes: the file waits inbound and is filed as soon as inodes are freed,
// though the free bytes stay as they were.
#include "FaultEpisode.h"
#include "ProgramFixture.h"
#include "SystemPrivileges.h"

#include <QElapsedTimer>

#include <iostream>

#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;
// Inodes freed, the file is filed at the next cycle (250 ms); the bound is
// wide for a loaded machine, far below the wait for more free bytes, which
// never come here.
constexpr int kFiledAfterInodesMs = 5000;
constexpr int kFillers = 10;

QString LogFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class SondrixStoreInodes : public ProgramFixture
{
protected:
    void SetUp() override
    {
        QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
        ProgramFixture::SetUp();
    }
};

} // namespace

TEST_F(SondrixStoreInodes, AStoreOutOfInodesFilesTheFileAsSoonAsInodesAreFreed)
{
    // A tmpfs of the registrar's own mount namespace with room for 16 MB and
    // few inodes, all taken by empty files (which free no bytes when they go).
    const QString fillers = store + QStringLiteral("fillers/");
    ChildProcess sondrix;
    startSondrixAfterMounts(sondrix,
                            QStringLiteral("mount -t tmpfs -o size=16m,nr_inodes=64 tmpfs '%1' && mkdir '%2' && "
                                           "i=0; while touch '%2'f$i.bin 2>/dev/null; do i=$((i+1)); done; "
                                           "test $i -ge %3")
                                .arg(store, fillers)
                                .arg(kFillers));
    const QString seen = QStringLiteral("/proc/%1/root").arg(sondrix.pid());
    ASSERT_TRUE(WaitUntil(
        [&] { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(sondrix.pid())).endsWith("/sondrix"); },
        kRegisterMs))
        << qPrintable(sondrix.output());
    const qint64 freeBytes = FaultEpisode::FreeBytesOf(seen + store).value_or(0);
    ASSERT_GT(freeBytes, 8000000);
    ASSERT_EQ(FaultEpisode::FreeInodesOf(seen + store), std::optional<qint64>(0));

    const DicomFixtureBuilder image = DicomFixtureBuilder().size(256, 320);
    const QString name = QFileInfo(drop(image)).fileName();
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                          kRegisterMs))
        << qPrintable(sondrix.output());
    EXPECT_EQ(inboundFiles(), QStringList{name});
    EXPECT_EQ(imageRows(), 0);

    // Inodes freed, bytes as they were.
    for (int i = 0; i < kFillers; ++i)
        ASSERT_TRUE(QFile::remove(seen + fillers + QStringLiteral("f%1.bin").arg(i)));
    QElapsedTimer sinceFreed;
    sinceFreed.start();
    EXPECT_EQ(FaultEpisode::FreeBytesOf(seen + store), std::optional<qint64>(freeBytes));
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs))
        << "not filed with inodes freed; free inodes "
        << FaultEpisode::FreeInodesOf(seen + store).value_or(-1) << "\n"
        << qPrintable(LogFile(log));
    const qint64 filedMs = sinceFreed.elapsed();
    std::cout << "filed " << filedMs << " ms after inodes were freed" << std::endl;
    RecordProperty("filed_after_inodes_freed_ms", static_cast<int>(filedMs));
    EXPECT_LT(filedMs, kFiledAfterInodesMs);

    EXPECT_TRUE(QFileInfo::exists(seen + storedPath(image.studyUidValue(), image.instanceUidValue())));
    EXPECT_TRUE(QFileInfo::exists(seen + storedPath(image.studyUidValue(), image.instanceUidValue(), ".jpg")));
    EXPECT_EQ(StoreDisagreements(seen + store, database).join('\n').toStdString(), "");
    EXPECT_EQ(CountLogLines(log, QStringLiteral("the fault held back 1 file for ")), 1);
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    sondrix.stop(5000);
}
