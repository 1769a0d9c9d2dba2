// Floods of hostile peers that come back as soon as they are ended: bare
// connections that never ask for an association, peers that hold a slot with
// a C-ECHO now and then, and slot holders of every kind that store nothing.
// An honest storescu is served within the bound each time, and the log names
// the peers once per episode instead of once per event.
//
// The receiver's timeouts are scaled by 3/5 (AssociationRequestSeconds 3,
// IdleSeconds 6, MessageSeconds 18) and so is the bound, 15 s at the
// defaults: 9 s.
#include "HostilePeer.h"
#include "ReceiverFixture.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kBoundMs = 9000;

using Peers = std::vector<std::unique_ptr<HostilePeer>>;

int total(const Peers &peers, int (HostilePeer::*count)() const)
{
    int sum = 0;
    for (const auto &peer : peers)
        sum += (peer.get()->*count)();
    return sum;
}

int endedTotal(const Peers &peers)
{
    int sum = 0;
    for (const auto &peer : peers)
        sum += int(peer->ended().size());
    return sum;
}

class HalduneFlood : public ReceiverFixture
{
protected:
    void startScaled()
    {
        setting(QStringLiteral("AssociationRequestSeconds"), QStringLiteral("3"));
        setting(QStringLiteral("IdleSeconds"), QStringLiteral("6"));
        setting(QStringLiteral("MessageSeconds"), QStringLiteral("18"));
        startHaldune();
    }

    void add(Peers &peers, int count, Hostility kind, int intervalMs = 1000, const QString &ae = QStringLiteral("RAWSCU"))
    {
        for (int i = 0; i < count; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, kind, intervalMs, ae));
    }

    // An honest storescu with one image, `rounds` times: each served within
    // the bound and its image inbound.
    void expectServedWithinTheBound(int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            const int before = int(inboundFiles().size());
            QString output;
            const qint64 ms = sendWithStorescu(1, &output);
            EXPECT_LT(ms, kBoundMs) << "round " << round << ": the honest sender waited too long\n" << qPrintable(output);
            EXPECT_EQ(int(inboundFiles().size()), before + 1) << "round " << round << "\n" << qPrintable(output);
        }
    }

    // Stops the peers, then the receiver, which writes what its episodes
    // counted; the log's lines, and how often the receiver ended the peers
    // (closed their connections, refused or aborted their associations).
    QStringList stopAndReadLog(Peers &peers, int &ended)
    {
        for (auto &peer : peers)
            peer->requestStop();
        for (auto &peer : peers)
            peer->stop();
        ended = endedTotal(peers);
        haldune.stop(5000);
        return logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Events the log accounts for among `lines` that name `peer`: one for
    // each line told in its own words (`single`), the count of each summary
    // (`summary`, a pattern whose first group is the count).
    static int accountedFor(const QStringList &lines, const QString &single, const QString &summary)
    {
        const QRegularExpression counted(summary);
        int events = 0;
        for (const QString &line : lines) {
            if (line.contains(single))
                ++events;
            const QRegularExpressionMatch match = counted.match(line);
            if (match.hasMatch())
                events += match.captured(1).toInt();
        }
        return events;
    }

    static QStringList linesWith(const QStringList &lines, const QString &text)
    {
        return lines.filter(text);
    }

    // How often the most repeated kind of line among those naming `peer`
    // was written: lines alike but for their numbers (times, ports, counts)
    // are one kind. Once per episode, in a test shorter than a minute, is
    // its first line and at most one more when it ends.
    static int mostRepeated(const QStringList &lines, const QString &peer)
    {
        static const QRegularExpression digits(QStringLiteral("[0-9]+"));
        std::map<QString, int> kinds;
        int most = 0;
        for (QString line : linesWith(lines, peer))
            most = std::max(most, ++kinds[line.replace(digits, QStringLiteral("#"))]);
        return most;
    }
};

} // namespace

TEST_F(HalduneFlood, SilentConnectionsThatComeBackAtOnceDoNotShutOutASender)
{
    startScaled();
    Peers peers;
    add(peers, 36, Hostility::Silent);
    // The flood is on: every peer has been closed at least once and came back.
    ASSERT_TRUE(WaitUntil([&] { return endedTotal(peers) >= 72; }, 20000)) << endedTotal(peers) << " closed";

    expectServedWithinTheBound(3);

    int closed = 0;
    const QStringList lines = stopAndReadLog(peers, closed);
    const int logged = accountedFor(lines, QStringLiteral("Closed the connection from 127.0.0.1:"),
                                    QStringLiteral("^.*Closed (\\d+) connections from 127\\.0\\.0\\.1 in the last"));
    EXPECT_GE(logged, closed) << "every close is counted";
    EXPECT_LE(logged, closed + 36) << "only the closes the peers saw, and those in flight when they stopped";
    // One line when each kind of close began, one summary when it ended.
    EXPECT_LE(mostRepeated(lines, QStringLiteral("127.0.0.1")), 2) << qPrintable(lines.join('\n'));
    EXPECT_LE(linesWith(lines, QStringLiteral("127.0.0.1")).size(), 4) << qPrintable(lines.join('\n'));
    EXPECT_FALSE(logText().contains(QStringLiteral("local limit exceeded")));
}

TEST_F(HalduneFlood, PeersThatOnlyEchoDoNotHoldTheSlotsForEver)
{
    startScaled();
    Peers peers;
    // A C-ECHO every 5.4 s (9 s scaled): a complete message well within
    // IdleSeconds each time, so they are never idle between messages.
    add(peers, 8, Hostility::Echo, 5400, QStringLiteral("ECHOSCU"));
    ASSERT_TRUE(WaitUntil([&] { return total(peers, &HostilePeer::echoed) >= 8; }, 20000)) << "the peers never took the slots";

    expectServedWithinTheBound(3);

    int ended = 0;
    const QStringList lines = stopAndReadLog(peers, ended);
    EXPECT_GE(ended, 3) << "one slot freed for each round";
    const int logged = accountedFor(lines, QStringLiteral("Aborted the association of \"ECHOSCU\" at 127.0.0.1:"),
                                    QStringLiteral("Aborted (\\d+) associations of \"ECHOSCU\" at 127\\.0\\.0\\.1 in the last"));
    EXPECT_EQ(logged, ended) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(logText().contains(QStringLiteral("nothing stored for"))) << qPrintable(lines.join('\n'));
    EXPECT_LE(mostRepeated(lines, QStringLiteral("\"ECHOSCU\"")), 2) << qPrintable(lines.join('\n'));
}

TEST_F(HalduneFlood, ThirtySlotHoldersOfEveryKindDoNotShutOutASender)
{
    startScaled();
    Peers peers;
    // Idle after the association, half a PDU, 2-byte PDVs every second and a
    // byte every 900 ms (scaled: 600 ms and 540 ms), associating again at once.
    for (int i = 0; i < 30; ++i) {
        static const Hostility kinds[] = {Hostility::Idle, Hostility::HalfPdu, Hostility::Trickle, Hostility::SlowBytes};
        const Hostility kind = kinds[i % 4];
        add(peers, 1, kind, kind == Hostility::Trickle ? 600 : 540);
    }
    ASSERT_TRUE(WaitUntil([&] { return total(peers, &HostilePeer::accepted) >= 8; }, 20000)) << "the peers never took the slots";

    expectServedWithinTheBound(3);

    int ended = 0;
    const QStringList lines = stopAndReadLog(peers, ended);
    const int aborted = accountedFor(lines, QStringLiteral("Aborted the association of \"RAWSCU\" at 127.0.0.1:"),
                                     QStringLiteral("Aborted (\\d+) associations of \"RAWSCU\" at 127\\.0\\.0\\.1 in the last"));
    EXPECT_GE(aborted, 3);
    EXPECT_LE(aborted, ended) << qPrintable(lines.join('\n'));
    EXPECT_LE(mostRepeated(lines, QStringLiteral("\"RAWSCU\" at 127.0.0.1")), 2) << qPrintable(lines.join('\n'));
}

TEST_F(HalduneFlood, LogsStayBoundedUnderAFloodOfEveryKind)
{
    startScaled();
    Peers peers;
    add(peers, 36, Hostility::Silent);
    add(peers, 8, Hostility::Echo, 5400, QStringLiteral("ECHOSCU"));
    add(peers, 8, Hostility::Idle);
    add(peers, 8, Hostility::HalfPdu);
    add(peers, 7, Hostility::Trickle, 600);
    add(peers, 7, Hostility::SlowBytes, 540);
    QElapsedTimer flood;
    flood.start();
    // Thirty seconds of it, an honest sender now and then.
    while (flood.elapsed() < 30000)
        expectServedWithinTheBound(1);
    int ended = 0;
    const QStringList lines = stopAndReadLog(peers, ended);
    EXPECT_GT(ended, 500) << "the flood was not one";
    EXPECT_LT(QFileInfo(log).size(), 16 * 1024) << qPrintable(lines.join('\n'));
    EXPECT_LE(lines.size(), 40) << qPrintable(lines.join('\n'));
    EXPECT_LE(mostRepeated(lines, QStringLiteral("127.0.0.1")), 2) << qPrintable(lines.join('\n'));
}
