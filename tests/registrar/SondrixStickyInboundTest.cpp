// The installed sondrix on an inbound folder that several accounts drop
// into: root's, mode 1777 (sticky), the registrar another user. A file of
// root's that it may copy but not remove is filed once and stays; the
// registrar's own user's files are filed as usual.
#include "ProgramFixture.h"
#include "SystemPrivileges.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;
constexpr uid_t kNobody = 65534;

class SondrixStickyInbound : public ProgramFixture
{
protected:
    void SetUp() override
    {
        QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
        QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
        ProgramFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(failed));
        ASSERT_NO_FATAL_FAILURE(giveProgramFolderToNobody());
        ASSERT_EQ(::chown(QFile::encodeName(inbound).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(inbound).constData(), 01777), 0);
    }

    // An image of the registrar's user, renamed in.
    void dropAsNobody(const DicomFixtureBuilder &image)
    {
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        image.write(staging + name);
        ASSERT_EQ(::chown(QFile::encodeName(staging + name).constData(), kNobody, kNobody), 0);
        Deliver(staging + name, inbound);
    }

    QString lastLogLine() const
    {
        const QStringList lines = QString::fromUtf8(FileContent(log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().simplified();
    }
};

} // namespace

TEST_F(SondrixStickyInbound, RootsFileIsFiledOnceAndStaysAndTheRegistrarsOwnFilesAreFiledAsUsual)
{
    ChildProcess sondrix;
    startSondrixAsNobody(sondrix);
    // Root copies one good image in: the registrar may read it, not remove it.
    const DicomFixtureBuilder rootsImage = DicomFixtureBuilder().size(256, 320);
    const QString rootsName = rootsImage.instanceUidValue() + QStringLiteral(".dcm");
    rootsImage.write(staging + rootsName);
    ASSERT_TRUE(QFile::copy(staging + rootsName, inbound + rootsName));
    ASSERT_EQ(::chown(QFile::encodeName(inbound + rootsName).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(inbound + rootsName).constData(), 0644), 0);
    const QByteArray rootsBytes = FileContent(inbound + rootsName);
    // It is taken once it has stayed unchanged for a second (no lease).
    ASSERT_TRUE(waitForCycles(12)) << qPrintable(sondrix.output());
    // Then three of the registrar's own user.
    QList<DicomFixtureBuilder> own;
    DicomFixtureBuilder series = DicomFixtureBuilder().size(64, 80);
    for (int i = 0; i < 3; ++i) {
        own << DicomFixtureBuilder(series.newInstance());
        ASSERT_NO_FATAL_FAILURE(dropAsNobody(own.last()));
    }

    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(own.cbegin(), own.cend(), [&](const DicomFixtureBuilder &image) { return rowsOf(image) == 1; });
    }, kRegisterMs)) << imageRows() << " rows, inbound: " << qPrintable(inboundFiles().join(' ')) << "\n"
                     << qPrintable(lastLogLine());
    for (const DicomFixtureBuilder &image : own)
        EXPECT_TRUE(QFile::exists(storedPath(image.studyUidValue(), image.instanceUidValue())));
    EXPECT_EQ(inboundFiles().join(' ').toStdString(), rootsName.toStdString());
    const QString line = rootsName + QStringLiteral(" is filed in ");
    ASSERT_TRUE(WaitUntil([&] { return rowsOf(rootsImage) == 1 && CountLogLines(log, line) == 1; }, kRegisterMs));
    const QString rootsCopy = storedPath(rootsImage.studyUidValue(), rootsImage.instanceUidValue());
    EXPECT_EQ(FileContent(rootsCopy), rootsBytes) << "the stored copy is not the file";
    EXPECT_EQ(FileContent(inbound + rootsName), rootsBytes);

    // Cycle after cycle: not read again, not copied again, not named again.
    const QStringList storeBefore = TreeOf(store);
    ASSERT_TRUE(waitForCycles(20)) << qPrintable(sondrix.output());
    EXPECT_EQ(TreeOf(store), storeBefore);
    EXPECT_EQ(imageRows(), 4);
    EXPECT_EQ(CountLogLines(log, line), 1);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("until the study database and the image store can take them")), 0)
        << "taken for a fault of the store or the database";

    // After a restart it is found a duplicate of its stored copy, named once
    // more, and no second row is made.
    sondrix.stop(5000);
    QFile::remove(cycleCountFile());
    ChildProcess again;
    startSondrixAsNobody(again);
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, line) == 2; }, kRegisterMs)) << qPrintable(again.output());
    ASSERT_TRUE(waitForCycles(20)) << qPrintable(again.output());
    EXPECT_EQ(CountLogLines(log, line), 2) << "one line per run";
    EXPECT_EQ(imageRows(), 4);
    EXPECT_EQ(rowsOf(rootsImage), 1);
    EXPECT_EQ(TreeOf(store), storeBefore);
    EXPECT_EQ(inboundFiles(), QStringList{rootsName});
    again.stop(5000);
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}
