// Peers that take every association slot and then make no progress: half a
// PDU, or a command followed by a trickle of tiny PDUs. They come back as
// soon as they are ended. An honest storescu must still be served.
#include "HostilePeer.h"
#include "ReceiverFixture.h"

#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

class HalduneSlots : public ReceiverFixture
{
};

} // namespace

TEST_F(HalduneSlots, PeersHoldingSlotsWithoutProgressDoNotShutOutAnHonestSender)
{
    // Only the freeing of slots can end the hostile peers within the test.
    setting(QStringLiteral("IdleSeconds"), QStringLiteral("2"));
    setting(QStringLiteral("MessageSeconds"), QStringLiteral("50"));
    setting(QStringLiteral("StallSeconds"), QStringLiteral("100"));
    startHaldune();

    std::vector<std::unique_ptr<HostilePeer>> peers;
    for (int i = 0; i < 12; ++i)
        peers.push_back(std::make_unique<HostilePeer>(port, i % 2 ? Hostility::Trickle : Hostility::HalfPdu, 2000));
    auto acceptedTotal = [&] {
        int total = 0;
        for (const auto &peer : peers)
            total += peer->accepted();
        return total;
    };
    ASSERT_TRUE(WaitUntil([&] { return acceptedTotal() >= 8; }, 10000)) << "the peers never held the slots";

    // Twice: the second time the ended peers have come back meanwhile.
    for (int round = 0; round < 2; ++round) {
        const int before = int(inboundFiles().size());
        const qint64 ms = sendWithStorescu(1);
        EXPECT_LT(ms, 15000) << "round " << round << ": the honest sender waited too long";
        EXPECT_EQ(int(inboundFiles().size()), before + 1);
    }

    std::vector<HostilePeer::End> ended;
    for (auto &peer : peers)
        peer->requestStop();
    for (auto &peer : peers) {
        peer->stop();
        const auto e = peer->ended();
        ended.insert(ended.end(), e.begin(), e.end());
    }
    ASSERT_FALSE(ended.empty());
    haldune.stop(5000);   // writes what the log's episodes counted
    const QString text = logText();
    // The first abort of the episode is told with the peer's port, the
    // others are counted with the peer: every one the peers saw is there.
    int named = 0;
    for (const auto &[localPort, aborted] : ended) {
        EXPECT_TRUE(aborted) << "peer " << localPort << " was closed without an A-ABORT";
        if (text.contains(QStringLiteral("at 127.0.0.1:%1 to free its slot").arg(localPort)))
            ++named;
    }
    EXPECT_GE(named, 1) << qPrintable(text);
    int logged = named;
    const QRegularExpression counted(QStringLiteral("Aborted (\\d+) associations of \"RAWSCU\" at 127\\.0\\.0\\.1 in the last"));
    for (auto match = counted.globalMatch(text); match.hasNext();)
        logged += match.next().captured(1).toInt();
    EXPECT_GE(logged, int(ended.size())) << qPrintable(text);
    EXPECT_LE(logged, int(ended.size() + peers.size())) << "only those ended, and those in flight at the stop";
    EXPECT_TRUE(text.contains(QStringLiteral("(MinBytesPerSecond 65536)"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("local limit exceeded"))) << qPrintable(text);
}
