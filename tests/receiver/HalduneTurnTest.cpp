// Peers that keep a real rate on every slot, and senders behind a slow link:
// only an object stored whole earns trust, a stain matters while its peer
// holds a slot, slots held at the rate are lent in turns while others wait,
// and a slow link is never cut while no one waits.
//
// Each test sets the timeouts its rule scales with (the others stay at their
// defaults) and says what the sender meets.
#include "HostilePeer.h"
#include "ReceiverFixture.h"
#include "SlowLink.h"

#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

constexpr int kKiB = 1024;
// An object that never ends while the tests run: 27 MB, 270 s at 100 KB/s.
constexpr int kEndlessBytes = 27 * 1024 * 1024;

using hostile::everAccepted;
using hostile::Peers;
using hostile::stopAll;

// `count` peers sending endless objects at `bytesPerSecond`, each from an
// address of its own, 127.0.<subnet>.<i+1>, coming back at once when ended.
Peers endlessSenders(quint16 port, int count, int bytesPerSecond, int subnet)
{
    Peers peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(std::make_unique<HostilePeer>(
            port, Pacing{bytesPerSecond, kEndlessBytes},
            PeerIdentity{QStringLiteral("ENDLESS%1").arg(i), QStringLiteral("127.0.%1.%2").arg(subnet).arg(i + 1)}));
    return peers;
}

class HalduneTurns : public ReceiverFixture
{
protected:
    void start(const std::vector<std::pair<const char *, int>> &settings)
    {
        for (const auto &[key, value] : settings)
            setting(QString::fromLatin1(key), QString::number(value));
        startHaldune();
    }

    // An honest storescu from 127.0.0.1 with one image: accepted, its image
    // inbound, within `withinMs`.
    void expectStorescuServed(qint64 withinMs, const std::string &what)
    {
        QString output;
        qint64 ms = 0;
        const int exit = runStorescu(stagedImages(1), &output, &ms);
        EXPECT_EQ(exit, 0) << what << ": the honest sender was not served\n" << qPrintable(output);
        EXPECT_FALSE(output.contains(QStringLiteral("Rejected"))) << what << "\n" << qPrintable(output);
        EXPECT_TRUE(inboundFiles().contains(sent.last() + QStringLiteral(".dcm"))) << what;
        EXPECT_LT(ms, withinMs) << what << ": the honest sender waited too long";
        std::cout << what << ": served in " << ms << " ms\n";
    }

    // An association of `callingAe` from `address`, accepted.
    void associateFrom(RawAssociation &association, const QString &callingAe, const QString &address)
    {
        association.setCallingAe(callingAe);
        association.setLocalAddress(address);
        associate(association);
    }
};

} // namespace

// Peers sending endless objects above MinBytesPerSecond from sixteen
// addresses, coming back at once when ended: eight hold the slots, eight
// wait. While they wait, StallSeconds (15) ends the holders; the bytes of an
// object never received whole must not earn trust. Each comes back stained,
// so an honest sender waiting beside them is admitted before them.
TEST_F(HalduneTurns, APeerEndedForAStallComesBackStainedAndAnHonestSenderIsAdmitted)
{
    start({{"StallSeconds", 15}});
    Peers peers = endlessSenders(port, 16, 70 * kKiB, 40);
    // The first eight holders have been ended for their stall.
    ASSERT_TRUE(WaitUntil([&] { return logSays(QStringLiteral("nothing complete received within 15 s")); }, 40000))
        << qPrintable(logText());

    // Ordered after the honest sender, they do not take the slots the next
    // stall frees: it is admitted within MessageSeconds (30 s).
    expectStorescuServed(30000, "beside peers ended for their stall");
    stopAll(peers);
    static const QRegularExpression stained(
        QStringLiteral("Ended the association of \"ENDLESS\\d+\" at 127\\.0\\.40\\.\\d+:\\d+: nothing complete received "
                       "within 15 s while requests wait; \"ENDLESS\\d+\" and 127\\.0\\.40\\.\\d+ are stained and wait "
                       "after the others for ten minutes"));
    EXPECT_TRUE(logText().contains(stained)) << qPrintable(logText());
}

// A peer ended for lack of progress comes back while no one waits, from an
// address another title has since stored from at the rate, and sends an
// endless object at 100 KB/s. A request that is not stained ends it after
// the response to its object in progress, here at once after IdleSeconds (4)
// as none comes; before, it kept the slot and the request was refused.
TEST_F(HalduneTurns, AStainedPeerHoldingASlotGivesItUpForARequestThatIsNot)
{
    start({{"MaxAssociations", 1}, {"IdleSeconds", 4}, {"MessageSeconds", 12}});
    const QString address = QStringLiteral("127.0.41.1");
    {
        // Idle on the only slot while the honest sender waits: aborted, stained.
        RawAssociation idle;
        associateFrom(idle, QStringLiteral("STAINED"), address);
        expectStorescuServed(12000, "beside an idle holder");
        EXPECT_TRUE(idle.closedByPeer(2000));
    }
    {
        // Another title at the same address stores at the rate: the address
        // is clean again, the peer stays stained.
        RawAssociation other;
        associateFrom(other, QStringLiteral("OTHER"), address);
        raw::Instance image = newInstance(64 * 64 * 2);
        image.extra = raw::greyImageModule(64, 64);
        EXPECT_EQ(other.store(RawAssociation::contextId(0), image.sopClass, image.sopInstance, raw::dataSet(image)).status, 0);
        EXPECT_TRUE(other.release());
    }
    HostilePeer stainedPeer(port, Pacing{100 * kKiB, kEndlessBytes}, PeerIdentity{QStringLiteral("STAINED"), address});
    ASSERT_TRUE(WaitUntil([&] { return stainedPeer.accepted() >= 1; }, 10000));

    expectStorescuServed(12000, "beside a stained peer holding the slot at the rate");
    EXPECT_GE(stainedPeer.endedCount(), 1);
    stainedPeer.stop();
    EXPECT_TRUE(logSays(QStringLiteral("after the response to its object in progress (at once if none comes within 4 s): "
                                       "it is stained")))
        << qPrintable(logText());
}

// Peers that keep a real rate from more addresses than there are slots
// (eight at 100 KB/s on four slots, endless objects) are never stalled,
// never below the rate and never over a share: with TurnSeconds 6 the
// holders give way one after the other, each after its turn, and a sender
// goes first among those waiting, its address having gone longest without
// a slot (never) and then with a clean record. With one slot, a peer storing
// 300 KB objects at the rate gives way after the response to its object in
// progress, every image it was told of stored, none unanswered, and an
// honest sender that stored before goes before its next request.
TEST_F(HalduneTurns, PeersKeepingTheRateOnEverySlotGiveWayInTurns)
{
    {
        SCOPED_TRACE("eight addresses on four slots");
        start({{"MaxAssociations", 4}, {"IdleSeconds", 2}, {"TurnSeconds", 6}});
        Peers peers = endlessSenders(port, 8, 100 * kKiB, 42);
        // Every address has held a slot once: the first four gave way, one
        // after the other, after their turn (6 s, then about IdleSeconds
        // each, as their objects do not end).
        EXPECT_TRUE(WaitUntil([&] { return everAccepted(peers) == 8; }, 40000)) << everAccepted(peers) << " admitted";
        expectStorescuServed(15000, "beside eight addresses keeping the rate, never seen");
        expectStorescuServed(15000, "beside eight addresses keeping the rate, clean");
        stopAll(peers);
        EXPECT_TRUE(logSays(QStringLiteral("its turn is over: it has held its slot for"))) << qPrintable(logText());
        EXPECT_FALSE(logSays(QStringLiteral("stained"))) << "a turn stains nothing\n" << qPrintable(logText());
    }
    {
        SCOPED_TRACE("one slot");
        haldune.stop(5000);
        start({{"MaxAssociations", 1}, {"IdleSeconds", 4}, {"TurnSeconds", 6}});
        expectStorescuServed(10000, "before the peer");
        HostilePeer peer(port, Pacing{100 * kKiB, 300 * kKiB},
                         PeerIdentity{QStringLiteral("STEADY"), QStringLiteral("127.0.43.1")});
        ASSERT_TRUE(WaitUntil([&] { return !peer.acknowledged().isEmpty(); }, 15000)) << "the peer never stored";
        expectStorescuServed(25000, "beside a peer keeping the rate on the only slot");
        ASSERT_TRUE(WaitUntil([&] { return peer.accepted() >= 2; }, 10000)) << "its next request was admitted after";
        peer.stop();
        EXPECT_GE(peer.endedCount(), 1);
        for (const HostilePeer::End &end : peer.ended())
            EXPECT_TRUE(end.aborted);
        EXPECT_TRUE(peer.unanswered().isEmpty()) << "its object in progress was answered: "
                                                 << qPrintable(peer.unanswered().join(QLatin1Char(' ')));
        const QStringList files = inboundFiles();
        for (const QString &uid : peer.acknowledged())
            EXPECT_TRUE(files.contains(uid + QStringLiteral(".dcm"))) << "acknowledged and lost: " << qPrintable(uid);
        const QString text = logText();
        EXPECT_TRUE(text.contains(QStringLiteral("Aborting the association of \"STEADY\""))) << qPrintable(text);
        EXPECT_FALSE(text.contains(QStringLiteral("stained"))) << qPrintable(text);
    }
}

// A 300 KB image through a 40 KB/s link with 150 ms each way, StallSeconds
// 2: alone, it takes about 8 s and is stored (before, it was cut at 2 s).
// With MinBytesPerSecond below the link's rate, a request waiting for the
// only slot makes StallSeconds apply again: the slow sender, which stored a
// small image at the rate first, is ended in its large one, its peer and
// address stained all the same, and the request served.
TEST_F(HalduneTurns, ASlowLinkIsCutForBeingSlowOnlyWhileOthersWait)
{
    start({{"StallSeconds", 2}, {"MaxAssociations", 1}, {"MinBytesPerSecond", 1024}});
    SlowLink link(port, 40000, 150, QStringLiteral("127.0.44.1"));
    ASSERT_TRUE(link.ok());
    {
        SCOPED_TRACE("alone");
        const QStringList image = stagedImages(1, 384, 384);
        QString output;
        qint64 ms = 0;
        EXPECT_EQ(runStorescu(image, &output, &ms, link.port()), 0) << qPrintable(output);
        EXPECT_TRUE(inboundFiles().contains(sent.last() + QStringLiteral(".dcm"))) << qPrintable(output);
        EXPECT_GT(ms, 4000) << "the link is slower than StallSeconds";
        std::cout << "a 300 KB image over 40 KB/s took " << ms << " ms\n";
    }
    {
        SCOPED_TRACE("while a request waits");
        QStringList image = stagedImages(1);
        const QString smallUid = sent.last();
        image += stagedImages(1, 384, 384);
        const QString slowUid = sent.last();
        QProcess slow;
        PrepareDicomTool(slow);
        slow.start(QStandardPaths::findExecutable(QStringLiteral("storescu")),
                   QStringList{QStringLiteral("-aec"), QStringLiteral("QARVEL"), QStringLiteral("127.0.0.1"),
                               QString::number(link.port())}
                       + image);
        ASSERT_TRUE(WaitUntil([&] { return inboundFiles().contains(smallUid + QStringLiteral(".dcm"))
                                           && partFiles().size() == 1; },
                              10000))
            << "the slow sender never began its large image";
        expectStorescuServed(10000, "waiting behind the slow link");
        EXPECT_TRUE(slow.waitForFinished(10000));
        EXPECT_NE(slow.exitCode(), 0) << "the slow sender was ended";
        EXPECT_FALSE(inboundFiles().contains(slowUid + QStringLiteral(".dcm")));
        EXPECT_TRUE(logSays(QStringLiteral("at 127.0.44.1:")));
        EXPECT_TRUE(logSays(QStringLiteral("nothing complete received within 2 s while requests wait; \"STORESCU\" and "
                                           "127.0.44.1 are stained")))
            << qPrintable(logText());
    }
}
