// Events a peer can repeat at will are logged once per episode, with a count.
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "RepeatedEventLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Lets gtest print QString values as quoted text in failure messages.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class RepeatedEventLogTest : public ::testing::Test
{
protected:
    // The Haldune setting sends every line to haldune_error.log in the temporary program folder.
    void SetUp() override
    {
        SetProgramFolderForTesting(m_dir.path());
        SetErrorLogProgram(ErrorLogProgram::Haldune);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting(QString());
        SetErrorLogProgram(ErrorLogProgram::Qarvel);
    }

    // The descriptions written so far, one per line.
    QStringList lines() const
    {
        // A missing log gives an empty list, so a test can check that nothing has been written
        // yet.
        QFile f(m_dir.path() + QStringLiteral("/Logs/haldune_error.log"));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.mid(42, line.lastIndexOf(QStringLiteral(" test")) - 42).trimmed();
        return out;
    }

    static RepeatedEventLog::Event closed(const QString &host, int port)
    {
        // Fields in order: number, source, kind, peer, the text for a single event, and the
        // summary template whose %1, %2 and %3 take the count, the peer list and the period in
        // seconds.
        return {7, QStringLiteral("test"), QStringLiteral("silent"), host,
                QStringLiteral("Closed the connection from %1:%2: no association request").arg(host).arg(port),
                QStringLiteral("Closed %1 connections from %2 in the last %3 s: no association request")};
    }

    QTemporaryDir m_dir;
    // The fake clock in milliseconds; the log's period is 60 s, so a summary falls due 60000 after
    // an episode starts.
    qint64 m_now = 1000000;
    // The lambda reads m_now at each call, so tests move time by assigning to m_now.
    RepeatedEventLog m_log{60, [this] { return m_now; }};
};

} // namespace

TEST_F(RepeatedEventLogTest, AFloodIsOneLineAtItsStartAndOneSummaryPerPeriod)
{
    // The first event of an episode is written at once, in its own words.
    m_log.report(closed(QStringLiteral("10.0.0.5"), 40000));
    ASSERT_EQ(lines(), QStringList{QStringLiteral("Closed the connection from 10.0.0.5:40000: no association request")});

    for (int i = 0; i < 3000; ++i) {
        m_now += 10;
        // 3000 events 10 ms apart span 30 s; every tenth comes from the second peer, so the counts
        // are 2700 and 300.
        m_log.report(closed(i % 10 ? QStringLiteral("10.0.0.5") : QStringLiteral("10.0.0.6"), 40001 + i % 20000));
    }
    m_log.tick();
    EXPECT_EQ(lines().size(), 1) << "nothing more within the period";

    m_now = 1000000 + 60000;
    // One period after the episode started, the summary lists the peers by count, largest first.
    m_log.tick();
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines()[1], QStringLiteral("Closed 3000 connections from 10.0.0.5 (2700) and 10.0.0.6 (300) in the last 60 s: "
                                         "no association request"));

    // Two more in the next period, one in the period after (55 s after the last one); a period
    // without any ends the episode, and the next event starts a new one.
    const qint64 start = 1000000;
    m_now = start + 70000;
    m_log.report(closed(QStringLiteral("10.0.0.5"), 50001));
    m_log.report(closed(QStringLiteral("10.0.0.5"), 50002));
    m_now = start + 120000;
    m_log.tick();
    ASSERT_EQ(lines().size(), 3);
    EXPECT_EQ(lines()[2], QStringLiteral("Closed 2 connections from 10.0.0.5 in the last 60 s: no association request"));
    m_now = start + 125000;
    // 5 s after the last summary and within 60 s of the last event, so the episode goes on and the
    // event is only counted.
    m_log.report(closed(QStringLiteral("10.0.0.5"), 50003));
    EXPECT_EQ(lines().size(), 3) << "within a period of the last event the episode goes on";
    m_now = start + 180000;
    m_log.tick();
    EXPECT_EQ(lines().last(), QStringLiteral("Closed the connection from 10.0.0.5:50003: no association request"))
        << "a single counted event is told in its own words";
    m_now = start + 240000;
    // The period from 180000 to 240000 had no events, so the episode ends and the next report is
    // written at once.
    m_log.tick();
    m_log.report(closed(QStringLiteral("10.0.0.7"), 40000));
    EXPECT_EQ(lines().size(), 5);
    EXPECT_EQ(lines().last(), QStringLiteral("Closed the connection from 10.0.0.7:40000: no association request"));
}

TEST_F(RepeatedEventLogTest, KindsHaveEpisodesOfTheirOwnAndFlushWritesWhatWasCounted)
{
    // The peer text carries a literal %1 that comes through unchanged, and the template's %%
    // becomes a single %.
    const RepeatedEventLog::Event aborted{7, QStringLiteral("test"), QStringLiteral("aborted"), QStringLiteral("\"RAW%1\" at 127.0.0.1"),
                                          QStringLiteral("Aborted the association of \"RAW%1\" at 127.0.0.1:4000"),
                                          QStringLiteral("Aborted %1 associations of %2 in the last %3 s (100%% idle)")};
    m_log.report(closed(QStringLiteral("10.0.0.5"), 40000));
    m_log.report(aborted);
    m_log.report(closed(QStringLiteral("10.0.0.5"), 40001));
    for (int i = 0; i < 4; ++i)
        m_log.report(aborted);
    m_now += 12400;
    // The 12400 ms since the episodes began show as 12 s; flush writes each kind's counted events,
    // a single one in its own words.
    m_log.flush();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Closed the connection from 10.0.0.5:40000: no association request"),
                                    QStringLiteral("Aborted the association of \"RAW%1\" at 127.0.0.1:4000"),
                                    QStringLiteral("Aborted 4 associations of \"RAW%1\" at 127.0.0.1 in the last 12 s (100% idle)"),
                                    QStringLiteral("Closed the connection from 10.0.0.5:40001: no association request")}));
    m_log.flush();
    EXPECT_EQ(lines().size(), 4) << "nothing counted, nothing written";
    m_log.report(aborted);
    // After a flush the next event opens a new episode and is written straight away.
    EXPECT_EQ(lines().size(), 5) << "a flush ends the episodes";
}

TEST_F(RepeatedEventLogTest, KindsBeyondTheBoundShareOneEpisode)
{
    // Seventy kinds reported twice each: only 64 kinds get an episode of their own, each giving
    // its first line and then a single counted event; kinds 64 to 69 share one episode.
    for (int kind = 0; kind < 70; ++kind)
        for (int i = 0; i < 2; ++i)
            m_log.report({7, QStringLiteral("test"), QStringLiteral("kind %1").arg(kind), QStringLiteral("10.0.0.5"), QStringLiteral("event %1").arg(kind),
                          QStringLiteral("%1 events of kind %1 from %2").arg(kind)});
    m_log.flush();
    const QStringList written = lines();
    // The shared episode writes kind 64's first event and counts the other 11 of its 12, which
    // gives one summary; with no time passed, the period shows as 1 s.
    EXPECT_EQ(written.size(), 64 + 64 + 1 + 1);
    EXPECT_TRUE(written.contains(QStringLiteral("event 64"))) << "the first of the other kinds is told";
    EXPECT_FALSE(written.contains(QStringLiteral("event 65")));
    EXPECT_TRUE(written.contains(QStringLiteral("11 more events of other kinds from 10.0.0.5 in the last 1 s")));
}

TEST(RepeatedEventLogPeers, MostFrequentFirstAFewByNameTheRestTogether)
{
    // One peer is named without a count.
    EXPECT_EQ(RepeatedEventLog::PeerList({{QStringLiteral("10.0.0.5"), 9}}, 0), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(RepeatedEventLog::PeerList({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 5}}, 0),
              QStringLiteral("b (5) and a (1)"));
    std::map<QString, int> many;
    for (int i = 1; i <= 7; ++i)
        many[QStringLiteral("10.0.0.%1").arg(i)] = i;
    // Five peers are named; the two left over (2 + 1) and the second argument (4) are summed into
    // others (7).
    EXPECT_EQ(RepeatedEventLog::PeerList(many, 4),
              QStringLiteral("10.0.0.7 (7), 10.0.0.6 (6), 10.0.0.5 (5), 10.0.0.4 (4), 10.0.0.3 (3) and others (7)"));
    // A peer with an empty name is counted under others.
    EXPECT_EQ(RepeatedEventLog::PeerList({{QString(), 3}}, 0), QStringLiteral("others (3)"));
}
