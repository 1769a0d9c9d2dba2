// New studies filed by a running sondrix reach the study list at the next
// poll, and none is ever lost however the polls and the registrar interleave.
#include "RegisteredStore.h"

#include <ChildProcess.h>
#include <TestProgramFolder.h>

#include <StudyList.h>
#include <StudyListModel.h>

#include <DbConnection.h>
#include <IniFile.h>

#include <QFile>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr int kRegisterMs = 20000;

class SondrixArrival : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // sondrix takes the folder of its own executable as its program folder.
        const QString program = store.root() + QStringLiteral("sondrix");
        ASSERT_TRUE(QFile::copy(TestBuildDir() + QStringLiteral("/bin/sondrix"), program));
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), store.profile(),
                                  store.root() + QStringLiteral("qarvel.ini"));
        ASSERT_TRUE(sondrix.start(program, {}, store.root())) << qPrintable(sondrix.error());
        db.SetDatabasePath(store.database());
        list.SetConnection(&db);
    }

    void drop(const std::vector<fixtures::DicomFixtureBuilder> &images)
    {
        const QString staging = store.root() + QStringLiteral("staging/");
        for (const auto &image : images) {
            const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
            image.write(staging + name);
            ASSERT_TRUE(QFile::rename(staging + name, store.inbound() + name));
        }
    }
    int registeredStudies() const { return store.value(QStringLiteral("SELECT COUNT(*) FROM tblStudies")).toInt(); }
    QSet<QString> listedUids() const
    {
        QSet<QString> uids;
        for (int r = 1; r <= model.Rows(); ++r)
            uids.insert(model.CellText(r, 10));
        return uids;
    }

    RegisteredStore store;
    ChildProcess sondrix;
    DbConnection db;
    StudyListModel model;
    StudyList list{model};
};

} // namespace

TEST_F(SondrixArrival, ANewStudyAppearsAtTheNextPoll)
{
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    EXPECT_EQ(model.Rows(), 0);
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::NoChange);

    const auto study = RegisteredStore::study("NEW-1", "NEW^ARRIVAL", QDate(2024, 6, 1), 2);
    drop(study);
    ASSERT_TRUE(WaitUntil([&] { return store.value("SELECT COUNT(*) FROM tblImages").toInt() == 2; }, kRegisterMs));
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(listedUids(), QSet<QString>{study.front().studyUidValue()});
}

TEST_F(SondrixArrival, PollingWhileSondrixWritesNeverLosesAStudy)
{
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    QSet<QString> expected;
    constexpr int kStudies = 12;
    for (int k = 0; k < kStudies; ++k) {
        const auto study = RegisteredStore::study(QStringLiteral("S-%1").arg(k), QStringLiteral("STREAM^%1").arg(k),
                                                  QDate(2024, 1, 1).addDays(k), 2);
        expected.insert(study.front().studyUidValue());
        drop(study);
        // Polls much faster than the workstation's, to meet the registrar mid-write.
        for (int poll = 0; poll < 3; ++poll) {
            list.UpdateStudyList(false);
            QThread::msleep(40);
        }
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            list.UpdateStudyList(false);
            return registeredStudies() == kStudies;
        },
        kRegisterMs));
    // Whatever the last poll met, the flag still tells of what it missed.
    list.UpdateStudyList(false);
    EXPECT_EQ(listedUids(), expected);
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::NoChange);
}
