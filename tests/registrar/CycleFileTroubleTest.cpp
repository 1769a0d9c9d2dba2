// A file's own trouble is that file's alone: one the inbound folder will not
// let go is filed once and stays; one that cannot be set aside leaves the
// failed folder as it was; one set aside where another object has its name
// gets a name of its own.
#include "ErrorLog.h"
#include "InboundCycleFixture.h"
#include "StoreFiles.h"

#include <gtest/gtest.h>

namespace {

int logLines(const QString &text)
{
    return CountLogLines(ErrorLogPath(), text);
}

} // namespace

TEST_F(InboundCycle, AFileThatCannotBeRemovedIsFiledOnceNamedOnceNotReadAgainAndARestartMakesNoSecondRow)
{
    const QList<DicomFixtureBuilder> images = smallSeries(4);
    for (const DicomFixtureBuilder &image : images)
        drop(image);
    // It reads, and is copied, but neither the registrar nor anyone else may
    // remove it or rename it.
    const QString kept = images[1].instanceUidValue() + QStringLiteral(".dcm");
    const QString keptPath = m_config.inboundPath + kept;
    const QByteArray bytes = FileContent(keptPath);
    ImmutableFile immutable(keptPath);
    if (!immutable.ok())
        GTEST_SKIP() << qPrintable(immutable.why());
    int reads = 0;
    m_options.checkpoint = [&](const QString &point, const QString &name) {
        reads += point == QLatin1String("reading") && name == kept ? 1 : 0;
    };
    const QString line = kept + QStringLiteral(" is filed in ");

    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    EXPECT_EQ(imageRows(), 4) << "every file filed, the one that stays too";
    for (const DicomFixtureBuilder &image : images)
        EXPECT_TRUE(QFile::exists(stored(image))) << qPrintable(image.instanceUidValue());
    EXPECT_EQ(FileContent(stored(images[1])), bytes);
    EXPECT_EQ(FilesIn(m_config.inboundPath).join(' ').toStdString(), kept.toStdString());
    EXPECT_EQ(logLines(line), 1);
    EXPECT_EQ(logLines(QStringLiteral("not read again until it changes")), 1);
    EXPECT_EQ(logLines(QStringLiteral("until the study database and the image store can take them")), 0)
        << "no fault of the store or the database";

    // Cycle after cycle: not read again, nothing made in the store.
    const QStringList storeBefore = TreeOf(m_config.imageStorePath);
    for (int i = 0; i < 10; ++i)
        cycle().Timer1_Timer();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(logLines(line), 1);
    EXPECT_EQ(TreeOf(m_config.imageStorePath), storeBefore);

    // At a restart it is found a duplicate of its stored copy, and named once
    // more; no second row.
    m_cycle.reset();
    for (int i = 0; i < 5; ++i)
        cycle().Timer1_Timer();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(imageRows(), 4);
    EXPECT_EQ(logLines(line), 2) << "one line per run";
    EXPECT_EQ(TreeOf(m_config.imageStorePath), storeBefore);
    EXPECT_EQ(FilesIn(m_config.inboundPath).join(' ').toStdString(), kept.toStdString());
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

TEST_F(InboundCycle, AnEarlierCopyInTheFailedFolderIsReplacedOnlyOnceTheLaterOneIsInItsPlace)
{
    // An earlier bad copy of the image, set aside under its UID.
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(40, 50);
    const QString earlier = m_config.failedPath + image.instanceUidValue() + QStringLiteral(".dcm");
    ASSERT_TRUE(WriteFileBytes(earlier, "the earlier copy"));
    // A later one (its study UID invalid) that the inbound folder will not
    // let go.
    drop(DicomFixtureBuilder(image).studyUid(QStringLiteral("1.2.abc")), QStringLiteral("again.dcm"));
    const QString again = m_config.inboundPath + QStringLiteral("again.dcm");
    {
        ImmutableFile immutable(again);
        if (!immutable.ok())
            GTEST_SKIP() << qPrintable(immutable.why());
        for (int i = 0; i < 3; ++i)
            cycle().Timer1_Timer();
        EXPECT_TRUE(QFile::exists(again));
        EXPECT_EQ(FileContent(earlier), QByteArray("the earlier copy")) << "gone before the later one was in place";
        EXPECT_EQ(FilesIn(m_config.failedPath).join(' ').toStdString(), (image.instanceUidValue() + ".dcm").toStdString());
        EXPECT_EQ(logLines(QStringLiteral("again.dcm can neither be moved nor removed")), 1);
    }
    // Free to go, and changed: set aside, and only now the earlier copy goes.
    Age(again, 30);
    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    EXPECT_FALSE(QFile::exists(again));
    EXPECT_EQ(FilesIn(m_config.failedPath).join(' ').toStdString(), "again.dcm");
    EXPECT_EQ(imageRows(), 0);
}

TEST_F(InboundCycle, AFileSetAsideWhereAnotherObjectHasItsNameGetsANameOfItsOwn)
{
    // Unreadable files of one name, one after the other (a writer's tail
    // after its head): each kept.
    const QString name = QStringLiteral("1.2.3.dcm");
    const QByteArray parts[] = {QByteArray(128, '\0') + "DICM head", QByteArray(128, '\0') + "DICM tail",
                                QByteArray(128, '\0') + "DICM more"};
    for (const QByteArray &part : parts) {
        ASSERT_TRUE(WriteFileBytes(m_config.inboundPath + name, part));
        Age(m_config.inboundPath + name, 60);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        ASSERT_FALSE(QFile::exists(m_config.inboundPath + name));
    }
    EXPECT_EQ(FilesIn(m_config.failedPath).join(' ').toStdString(), "1.2.3-2.dcm 1.2.3-3.dcm 1.2.3.dcm");
    EXPECT_EQ(FileContent(m_config.failedPath + name), parts[0]);
    EXPECT_EQ(FileContent(m_config.failedPath + QStringLiteral("1.2.3-2.dcm")), parts[1]);
    EXPECT_EQ(FileContent(m_config.failedPath + QStringLiteral("1.2.3-3.dcm")), parts[2]);

    // Bad copies of one object under its UID: the later replaces the earlier.
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(40, 50);
    const QString uidName = image.instanceUidValue() + QStringLiteral(".dcm");
    QByteArray latest;
    for (const char *studyUid : {"1.2.abc", "1.2.xyz"}) {
        drop(DicomFixtureBuilder(image).studyUid(QString::fromLatin1(studyUid)));
        latest = FileContent(m_config.inboundPath + uidName);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
    }
    EXPECT_EQ(FileContent(m_config.failedPath + uidName), latest);
    EXPECT_EQ(FilesIn(m_config.failedPath).size(), 4);
}

TEST_F(InboundCycle, AStateThatCannotBeRemovedIsKeptOnceAndHoldsUpNoImage)
{
    const DicomFixtureBuilder image = drop();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    ASSERT_EQ(imageRows(), 1);
    const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue());
    const QString stateName = state.instanceUidValue() + QStringLiteral(".pr");
    const QByteArray bytes = WritePresentationStateOf(state, image, m_config.inboundPath + stateName);
    ImmutableFile immutable(m_config.inboundPath + stateName);
    if (!immutable.ok())
        GTEST_SKIP() << qPrintable(immutable.why());
    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    // An image that comes after it.
    const DicomFixtureBuilder later = drop(DicomFixtureBuilder(image).newInstance());
    for (int i = 0; i < 10; ++i)
        cycle().Timer1_Timer();
    EXPECT_EQ(FileContent(stored(state, QStringLiteral(".pr"))), bytes) << "not kept";
    EXPECT_EQ(FileContent(stored(image, QStringLiteral(".pr"))), bytes) << "not the image's state";
    EXPECT_EQ(imageRows(), 2) << "the image after it waits";
    EXPECT_TRUE(QFile::exists(stored(later)));
    EXPECT_EQ(FilesIn(m_config.inboundPath).join(' ').toStdString(), stateName.toStdString());
    EXPECT_EQ(logLines(stateName + QStringLiteral(" is filed in ")), 1);
    EXPECT_EQ(logLines(QStringLiteral("until the study database and the image store can take them")), 0);
}
