// Peers that take every association slot and then make no progress: half a
// PDU, or a command followed by a trickle of tiny PDUs. They come back as
// soon as they are ended. An honest storescu must still be served.
#include "ReceiverFixture.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

enum class Hold { HalfPdu, Trickle };

// One hostile peer on its own thread, associating again whenever it is ended.
class SlotHolderPeer
{
public:
    SlotHolderPeer(quint16 port, Hold hold) : m_thread([this, port, hold] { loop(port, hold); }) {}
    ~SlotHolderPeer()
    {
        m_stop = true;
        m_thread.join();
    }

    int accepted() const { return m_accepted; }
    // Local ports of the associations the receiver ended, and whether each
    // heard an A-ABORT first.
    std::vector<std::pair<quint16, bool>> ended() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

private:
    void loop(quint16 port, Hold hold)
    {
        const raw::Instance instance = [] {
            raw::Instance i;
            i.sopInstance = raw::newUid();
            i.study = raw::newUid();
            i.series = raw::newUid();
            i.pixelBytes = 4096;
            return i;
        }();
        while (!m_stop) {
            RawAssociation peer;
            if (!peer.connect(port)) {
                QThread::msleep(100);
                continue;
            }
            const auto outcome = peer.associate(QStringLiteral("QARVEL"), {QString::fromLatin1(raw::kImageClass)},
                                                QString::fromLatin1(raw::kExplicitLittle), 40000);
            if (outcome.kind != RawAssociation::Negotiation::Accepted)
                continue;
            ++m_accepted;
            if (hold == Hold::HalfPdu) {
                // A P-DATA-TF that promises 1000 bytes and brings 100.
                QByteArray pdu("\x04\x00\x00\x00\x03\xe8", 6);
                pdu += QByteArray(100, '\0');
                peer.send(pdu);
            } else {
                peer.sendStoreCommand(RawAssociation::contextId(0), instance.sopClass, instance.sopInstance);
            }
            QElapsedTimer sinceTrickle;
            sinceTrickle.start();
            while (!m_stop) {
                if (peer.closedByPeer(200)) {
                    std::lock_guard lock(m_mutex);
                    m_ended.emplace_back(peer.localPort(), peer.abortedByPeer());
                    break;
                }
                if (hold == Hold::Trickle && sinceTrickle.elapsed() >= 2000) {
                    peer.sendDataSetPdv(RawAssociation::contextId(0), QByteArray(2, '\0'), false);
                    sinceTrickle.restart();
                }
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    std::vector<std::pair<quint16, bool>> m_ended;
    std::thread m_thread;
};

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

    std::vector<std::unique_ptr<SlotHolderPeer>> peers;
    for (int i = 0; i < 12; ++i)
        peers.push_back(std::make_unique<SlotHolderPeer>(port, i % 2 ? Hold::Trickle : Hold::HalfPdu));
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

    std::vector<std::pair<quint16, bool>> ended;
    for (auto &peer : peers) {
        const auto e = peer->ended();
        ended.insert(ended.end(), e.begin(), e.end());
    }
    peers.clear();
    ASSERT_FALSE(ended.empty());
    const QString text = logText();
    for (const auto &[localPort, aborted] : ended) {
        EXPECT_TRUE(aborted) << "peer " << localPort << " was closed without an A-ABORT";
        EXPECT_TRUE(text.contains(QStringLiteral("at 127.0.0.1:%1 to free its slot").arg(localPort)))
            << "the log does not name peer " << localPort << ":\n" << qPrintable(text);
    }
    EXPECT_TRUE(text.contains(QStringLiteral("(MinBytesPerSecond 1024)"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("local limit exceeded"))) << qPrintable(text);
}
