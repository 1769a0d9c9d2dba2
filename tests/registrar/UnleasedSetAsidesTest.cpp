// Files set aside without a lease for their quiet alone, on their own: one
// that changes in the failed folder soon enough is taken back inbound once
// it is quiet again; no other is.
#include "ErrorLog.h"
#include "RegistrarTestSupport.h"
#include "UnleasedSetAsides.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// kQuietMs is how long a changed file must stay unchanged before it is taken back; kWatchMs is how
// long after being set aside a change still counts, inclusively, as the at-the-end and too-late
// cases show (a change at 10000 ms counts, one at 10001 ms does not).
constexpr qint64 kQuietMs = 1000;
constexpr qint64 kWatchMs = 10000;

// Append mode creates the file when it is absent, so the tests use this both to make a set-aside
// file and to change one; it succeeds only when every byte was written.
bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

// Watches the file set aside as `name` as it is now.
void watchAsItIs(UnleasedSetAsides &watched, const QString &failedPath, const QString &name)
{
    // The size and modification time noted here are the version judged when the file was set
    // aside; a later append changes the size, which is how the watcher sees a change.
    const UnleasedSetAsides::Version now = UnleasedSetAsides::VersionOf(failedPath + name);
    watched.Watch(name, name, now.size, now.modifiedNs);
}

// Each test gets its own profile with inbound and failed folders; the watcher reads m_nowMs
// through a lambda, so tests move time by assignment instead of sleeping.
class UnleasedSetAsidesAlone : public SondrixFolderTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SondrixFolderTest::SetUp());
        m_config = MakeSondrixProfile(m_dir.path());
    }

    SondrixConfig m_config;
    qint64 m_nowMs = 1000000;
};

} // namespace

TEST_F(UnleasedSetAsidesAlone, AFileChangedWithinTheWatchIsTakenBackOnceQuietAgainAndNoOtherIs)
{
    struct Case
    {
        const char *name;
        qint64 changedAtMs;   // after it was set aside; -1: never
        bool takenBack;
    };
    // Traced: soon.dcm changes at 500 ms and is taken back at 1500 ms; at-the-end.dcm changes at
    // 10000 and is taken back at 11000; too-late.dcm changes at 10001 and is not; never.dcm is
    // checked at 1000 ms and, never changed, is not.
    const Case cases[] = {{"soon.dcm", 500, true},
                          {"at-the-end.dcm", kWatchMs, true},
                          {"too-late.dcm", kWatchMs + 1, false},
                          {"never.dcm", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString setAside = m_config.failedPath + name;
        ASSERT_TRUE(appendTo(setAside, "head"));
        // A fresh watcher per case keeps the cases apart, while the clock runs on across them,
        // because start is taken from m_nowMs, which is never reset.
        UnleasedSetAsides watched(m_config.inboundPath, m_config.failedPath, kQuietMs, kWatchMs,
                                  [this] { return m_nowMs; });
        const qint64 start = m_nowMs;
        watchAsItIs(watched, m_config.failedPath, name);
        if (c.changedAtMs >= 0) {
            // One millisecond before the change the file still matches its noted version, so
            // nothing is due.
            m_nowMs = start + c.changedAtMs - 1;
            EXPECT_TRUE(watched.TakeBackFinished().isEmpty());
            m_nowMs = start + c.changedAtMs;
            ASSERT_TRUE(appendTo(setAside, " and tail"));
            EXPECT_TRUE(watched.TakeBackFinished().isEmpty()) << "changed just now";
            // At 999 ms after the change the file has not yet been quiet for kQuietMs, so it must
            // still stay.
            m_nowMs += kQuietMs - 1;
            EXPECT_TRUE(watched.TakeBackFinished().isEmpty()) << "not quiet for long enough";
        }
        // Clamping -1 to 0 puts never.dcm's check at start + 1000, quiet long enough but
        // unchanged, so only the change decides; at-the-end.dcm is checked at start + 11000.
        m_nowMs = start + qMax<qint64>(c.changedAtMs, 0) + kQuietMs;
        EXPECT_EQ(watched.TakeBackFinished(), c.takenBack ? QStringList{name} : QStringList());
        // An hour later nothing more comes back and the watcher is empty: a file is taken back at
        // most once and a watch that ended is dropped.
        m_nowMs += 3600000;
        EXPECT_TRUE(watched.TakeBackFinished().isEmpty());
        EXPECT_EQ(watched.Empty(), true);
        // Taking back moves the file: it then exists inbound and no longer in the failed folder; a
        // file not taken back stays where it was.
        EXPECT_EQ(QFile::exists(m_config.inboundPath + name), c.takenBack);
        EXPECT_EQ(QFile::exists(setAside), !c.takenBack);
        // Each taken-back file logs exactly one such line; a file left alone logs none.
        EXPECT_EQ(CountLogLines(ErrorLogPath(), name + QStringLiteral(" was set aside unreadable")), c.takenBack ? 1 : 0);
    }
    // The 500 ms change is reported as "1 s later", and the 1000 ms quiet period as "1 s".
    EXPECT_EQ(CountLogLines(ErrorLogPath(),
                            QStringLiteral("soon.dcm was set aside unreadable and changed in the failed folder 1 s "
                                           "later; unchanged again for 1 s, it is taken back into the inbound "
                                           "folder and filed if it reads now")),
              1);
}

TEST_F(UnleasedSetAsidesAlone, AFileIsNeverTakenBackOverOneThatCameInUnderItsName)
{
    const QString name = QStringLiteral("a.dcm");
    ASSERT_TRUE(appendTo(m_config.failedPath + name, "head"));
    UnleasedSetAsides watched(m_config.inboundPath, m_config.failedPath, kQuietMs, kWatchMs,
                              [this] { return m_nowMs; });
    watchAsItIs(watched, m_config.failedPath, name);
    ASSERT_TRUE(appendTo(m_config.failedPath + name, " and tail"));
    ASSERT_TRUE(appendTo(m_config.inboundPath + name, "another copy"));
    // This call notices the change and starts its quiet period, so that after kQuietMs more the
    // file is due, and is then held back only by the inbound file of the same name.
    watched.TakeBackFinished();
    m_nowMs += kQuietMs;
    EXPECT_TRUE(watched.TakeBackFinished().isEmpty());
    QFile inbound(m_config.inboundPath + name);
    ASSERT_TRUE(inbound.open(QIODevice::ReadOnly));
    EXPECT_EQ(inbound.readAll(), QByteArray("another copy"));
    inbound.close();

    // Once that one is filed (gone), it is.
    ASSERT_TRUE(QFile::remove(m_config.inboundPath + name));
    // The blocked file is still watched: at the next call after the inbound copy is gone it is
    // taken back, with its set-aside content.
    m_nowMs += 250;
    EXPECT_EQ(watched.TakeBackFinished(), QStringList{name});
    ASSERT_TRUE(inbound.open(QIODevice::ReadOnly));
    EXPECT_EQ(inbound.readAll(), QByteArray("head and tail"));
}

TEST_F(UnleasedSetAsidesAlone, AFileItsWriterFinishedWhileItWasBeingSetAsideIsTakenBackToo)
{
    // The writer goes on the moment the file is in the failed folder, before
    // the registrar has noted it there.
    const QString name = QStringLiteral("a.dcm");
    const QString setAside = m_config.failedPath + name;
    ASSERT_TRUE(appendTo(setAside, "head"));
    // Taking the version before the second append mimics a writer that finished after the file was
    // judged, so the watcher's first look already sees a change.
    const UnleasedSetAsides::Version judged = UnleasedSetAsides::VersionOf(setAside);
    ASSERT_TRUE(appendTo(setAside, " and tail"));
    UnleasedSetAsides watched(m_config.inboundPath, m_config.failedPath, kQuietMs, kWatchMs,
                              [this] { return m_nowMs; });
    watched.Watch(name, name, judged.size, judged.modifiedNs);
    // The first call notes the difference as a change made just now, so the file is due only
    // kQuietMs later.
    EXPECT_TRUE(watched.TakeBackFinished().isEmpty());
    m_nowMs += kQuietMs;
    EXPECT_EQ(watched.TakeBackFinished(), QStringList{name});
    EXPECT_EQ(FileContent(m_config.inboundPath + name), QByteArray("head and tail"));
}
