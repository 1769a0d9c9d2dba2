// Peers that game the slot rules instead of flooding: tricklers just above
// a trickle, an address holding every slot with real data, peers taking a
// new title at every association from addresses of their own, holders
// arriving at once. They vary what the receiver could key on: titles (fixed,
// new at every association), addresses (one, many), rates (below and above
// MinBytesPerSecond, left at its default), object sizes, and when the
// honest sender arrives (as the flood fills the slots, after it has been
// judged, proven clean). The honest sender is served within the bound and
// never refused.
//
// Unless a test says otherwise, every timeout is scaled by 2/5
// (AssociationRequestSeconds 2, IdleSeconds 4 and so a grace of 0.8 s,
// MessageSeconds 12, StallSeconds 120) and so is the bound, 15 s at the
// defaults: 6 s. A sender must be served within twice that.
#include "HostilePeer.h"
#include "ProcessCpu.h"
#include "ReceiverFixture.h"

#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSlots = 8;
constexpr int kKiB = 1024;

using hostile::acceptedTotal;
using hostile::endedTotal;
using hostile::everyPeerEnded;
using hostile::Peers;
using hostile::stopAll;
using hostile::total;

PeerIdentity at(const QString &callingAe, const QString &address, bool newTitleEachAssociation = false)
{
    return {callingAe, address, newTitleEachAssociation};
}

class HalduneShare : public ReceiverFixture
{
protected:
    // Every timeout scaled by `factor` fifths of the defaults.
    void startScaled(int fifths = 2)
    {
        boundMs = 15000 * fifths / 5;
        setting(QStringLiteral("AssociationRequestSeconds"), QString::number(fifths));
        setting(QStringLiteral("IdleSeconds"), QString::number(2 * fifths));
        setting(QStringLiteral("MessageSeconds"), QString::number(6 * fifths));
        setting(QStringLiteral("StallSeconds"), QString::number(60 * fifths));
        startHaldune();
    }

    // A fresh receiver: what it remembers of earlier peers is gone.
    void restartScaled(int fifths = 2)
    {
        haldune.stop(5000);
        startScaled(fifths);
    }

    // An honest storescu with one image from 127.0.0.1: served within twice
    // the bound, its image inbound, never refused.
    void expectStorescuServed(const std::string &what)
    {
        QString output;
        const qint64 ms = sendWithStorescu(1, &output);
        EXPECT_LT(ms, 2 * boundMs) << what << ": the honest sender waited too long\n" << qPrintable(output);
        EXPECT_TRUE(inboundFiles().contains(sent.last() + QStringLiteral(".dcm"))) << what << "\n" << qPrintable(output);
        EXPECT_FALSE(output.contains(QStringLiteral("Rejected"))) << what << "\n" << qPrintable(output);
        slowest = std::max(slowest, ms);
    }

    void expectNoHonestSenderRefused()
    {
        const QString text = logText();
        for (const QString &honest : {QStringLiteral("\"STORESCU\""), QStringLiteral("\"MODALITY\"")}) {
            EXPECT_FALSE(text.contains(QStringLiteral("Refused an association from ") + honest)) << qPrintable(text);
            EXPECT_FALSE(text.contains(QStringLiteral("associations from ") + honest)) << qPrintable(text);
            EXPECT_FALSE(text.contains(QStringLiteral("association of ") + honest)) << "an honest sender was aborted\n"
                                                                                 << qPrintable(text);
        }
    }

    // The share of one core haldune has used since `fromCpuMs` was read,
    // `elapsedMs` ago.
    double cpuShareSince(qint64 fromCpuMs, qint64 elapsedMs) const
    {
        return double(ProcessCpuMs(haldune.pid()) - fromCpuMs) / double(std::max<qint64>(1, elapsedMs));
    }

    qint64 boundMs = 6000;
    qint64 slowest = 0;
};

} // namespace

// Eight associations sending C-STORE data just above a trickle, or an
// address holding every slot with real data: the honest sender is served as
// they fill the slots and again once they have been judged. The tricklers
// lose their slots within the grace; the real-data holder loses its
// longest-held association after the response to its object, and every
// image it was told was stored is.
TEST_F(HalduneShare, TricklersAndAnAddressHoldingEverySlotDoNotKeepTheSlots)
{
    struct Scenario
    {
        const char *what;
        Pacing pacing;
        std::function<PeerIdentity(int)> identity;
        bool atTheRate;   // above MinBytesPerSecond: never aborted for the rate, only for the share
    };
    const std::vector<Scenario> scenarios{
        {"8 tricklers at 1.5 KB/s in 4 MB objects from 8 addresses", {1536, 4096 * kKiB},
         [](int i) { return at(QStringLiteral("TRICKLE%1").arg(i), QStringLiteral("127.0.4.%1").arg(i + 1)); }, false},
        {"8 tricklers at 1.5 KB/s in 4 MB objects from one address under one title", {1536, 4096 * kKiB},
         [](int) { return at(QStringLiteral("TRICKLE"), QStringLiteral("127.0.4.20")); }, false},
        {"8 tricklers at 30 KB/s completing 16 KB objects from one address", {30 * kKiB, 16 * kKiB},
         [](int) { return at(QStringLiteral("TRICKLE"), QStringLiteral("127.0.4.21")); }, false},
        {"8 tricklers at 30 KB/s in 4 MB objects from 8 addresses", {30 * kKiB, 4096 * kKiB},
         [](int i) { return at(QStringLiteral("TRICKLE%1").arg(i), QStringLiteral("127.0.4.%1").arg(i + 31)); }, false},
        {"one address holding all 8 slots at 200 KB/s in 1 MB objects", {200 * kKiB, 1024 * kKiB},
         [](int) { return at(QStringLiteral("HEAVY"), QStringLiteral("127.0.4.50")); }, true},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        restartScaled();
        Peers peers;
        for (int i = 0; i < kSlots; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, s.pacing, s.identity(i)));
        ASSERT_TRUE(WaitUntil([&] { return acceptedTotal(peers) >= kSlots; }, 20000)) << acceptedTotal(peers);
        const qint64 cpuBefore = ProcessCpuMs(haldune.pid());
        QElapsedTimer timer;
        timer.start();
        expectStorescuServed(std::string(s.what) + ", as they fill the slots");
        expectStorescuServed(std::string(s.what) + ", once judged");
        const double cpu = cpuShareSince(cpuBefore, timer.elapsed());
        std::cout << s.what << ": haldune used " << cpu * 100 << " % of a core\n";
        if (!s.atTheRate) {
            EXPECT_LT(cpu, 0.10);
        }
        EXPECT_GE(endedTotal(peers), 1) << "a slot was taken back";

        QStringList acknowledged, unanswered;
        for (auto &peer : peers)
            peer->requestStop();
        for (auto &peer : peers) {
            peer->stop();
            acknowledged << peer->acknowledged();
            unanswered << peer->unanswered();
        }
        const QStringList files = inboundFiles();
        for (const QString &uid : acknowledged)
            EXPECT_TRUE(files.contains(uid + QStringLiteral(".dcm"))) << "acknowledged and lost: " << qPrintable(uid);
        for (const QString &uid : unanswered)
            EXPECT_FALSE(files.contains(uid + QStringLiteral(".dcm"))) << "stored without an answer: " << qPrintable(uid);
        const QString text = logText();
        if (s.atTheRate) {
            EXPECT_GE(acknowledged.size(), 1) << "it stored at the rate";
            static const QRegularExpression fairShare(
                QStringLiteral("association of \"HEAVY\" at 127\\.0\\.4\\.50:\\d+ after the response to its object"));
            EXPECT_TRUE(text.contains(fairShare)) << qPrintable(text);
            for (const QString &line : text.split(QStringLiteral("\n")).filter(QStringLiteral("\"HEAVY\"")))
                EXPECT_FALSE(line.contains(QStringLiteral("free"))) << "aborted for the rate: " << qPrintable(line);
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("(MinBytesPerSecond 65536)"))) << qPrintable(text);
        }
        peers.clear();
    }
    expectNoHonestSenderRefused();
    std::cout << "slowest honest sender: " << slowest << " ms\n";
}

// Forty peers taking a new AE title at every association, each from an
// address of its own, holding slots without storing. Once each address has
// been judged once, an honest modality opening four associations at once
// has none refused and stores every image.
TEST_F(HalduneShare, TitleChangersFromAddressesOfTheirOwnDoNotCrowdOutAModalitysAssociations)
{
    startScaled();
    Peers changers;
    for (int i = 0; i < 40; ++i)
        changers.push_back(std::make_unique<HostilePeer>(
            port, Hostility::Idle, 1000, at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.5.%1").arg(i + 1), true)));
    // Judged once: (40 / 8 + 1) graces of 0.8 s, the waits between looks
    // and a loaded machine allowed for.
    ASSERT_TRUE(WaitUntil([&] { return everyPeerEnded(changers); }, 30000)) << endedTotal(changers) << " ends";

    constexpr int kAssociations = 4, kImagesEach = 3;
    std::vector<QString> failures(kAssociations);
    std::vector<QStringList> stored(kAssociations);
    std::vector<qint64> acceptedAfter(kAssociations, -1);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> associations;
    for (int a = 0; a < kAssociations; ++a) {
        associations.emplace_back([&, a] {
            RawAssociation modality;
            modality.setCallingAe(QStringLiteral("MODALITY"));
            if (!modality.connect(port)) {
                failures[a] = QStringLiteral("no connection");
                return;
            }
            const RawAssociation::Negotiation negotiation =
                modality.associate(QStringLiteral("QARVEL"), {QString::fromLatin1(raw::kImageClass)},
                                   QString::fromLatin1(raw::kExplicitLittle), int(4 * boundMs));
            if (negotiation.kind != RawAssociation::Negotiation::Accepted) {
                failures[a] = QStringLiteral("not accepted (%1, rejection %2/%3/%4)")
                                  .arg(negotiation.kind)
                                  .arg(negotiation.result)
                                  .arg(negotiation.source)
                                  .arg(negotiation.reason);
                return;
            }
            acceptedAfter[a] = timer.elapsed();
            for (int i = 0; i < kImagesEach; ++i) {
                raw::Instance image = newInstance(64 * 64 * 2);
                image.extra = raw::greyImageModule(64, 64);
                const RawAssociation::Response response = modality.store(
                    RawAssociation::contextId(0), image.sopClass, image.sopInstance, raw::dataSet(image));
                if (response.status != 0) {
                    failures[a] = QStringLiteral("image %1: status %2").arg(i).arg(response.status);
                    return;
                }
                stored[a] << image.sopInstance;
            }
            modality.release();
        });
    }
    for (std::thread &t : associations)
        t.join();
    expectStorescuServed("a single sender after the modality");
    stopAll(changers);
    const QStringList files = inboundFiles();
    for (int a = 0; a < kAssociations; ++a) {
        EXPECT_TRUE(failures[a].isEmpty()) << "association " << a << ": " << qPrintable(failures[a]);
        EXPECT_GE(acceptedAfter[a], 0);
        EXPECT_LT(acceptedAfter[a], 2 * boundMs) << "association " << a;
        for (const QString &uid : stored[a])
            EXPECT_TRUE(files.contains(uid + QStringLiteral(".dcm")));
        EXPECT_EQ(stored[a].size(), kImagesEach) << "association " << a;
    }
    expectNoHonestSenderRefused();
}

// Thirty-six slot holders arriving at once, each from an address of its
// own, none ended before: each newly admitted one is judged after the grace,
// not a whole IdleSeconds, so an honest sender arriving as they fill the
// slots is served long before MessageSeconds would refuse it. At the
// default timeouts (IdleSeconds 10, MessageSeconds 30), so that the grace
// is what is measured: 2 s.
TEST_F(HalduneShare, HoldersArrivingAtOnceAreJudgedAfterTheGraceNotAWholeIdleSeconds)
{
    startScaled(5);
    Peers holders;
    for (int i = 0; i < 36; ++i)
        holders.push_back(std::make_unique<HostilePeer>(
            port, Hostility::Idle, 1000, at(QStringLiteral("HOLDER%1").arg(i), QStringLiteral("127.0.6.%1").arg(i + 1))));
    ASSERT_TRUE(WaitUntil([&] { return acceptedTotal(holders) >= kSlots; }, 20000)) << acceptedTotal(holders);
    // Every holder is waiting or holding before the honest sender comes.
    ASSERT_TRUE(WaitUntil([&] { return total(holders, [](const HostilePeer &p) { return p.connected(); }) >= 36; }, 20000));
    expectStorescuServed("behind 28 holders never ended before");
    stopAll(holders);
    expectNoHonestSenderRefused();
    std::cout << "the honest sender waited " << slowest << " ms\n";
}

// A modality that stored at the rate lately is served from the first second
// of any flood: forty peers at a new address at every connection, tricklers
// from one address, an address holding every slot with real data, forty
// title changers from addresses of their own, and all of them at once.
TEST_F(HalduneShare, ACleanModalityIsServedFromTheFirstSecondOfAnyFlood)
{
    auto tricklers = [](Peers &peers, quint16 port) {
        for (int i = 0; i < kSlots; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, Pacing{1536, 4096 * kKiB},
                                                          at(QStringLiteral("TRICKLE"), QStringLiteral("127.0.7.1"))));
    };
    auto heavy = [](Peers &peers, quint16 port) {
        for (int i = 0; i < kSlots; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, Pacing{200 * kKiB, 1024 * kKiB},
                                                          at(QStringLiteral("HEAVY"), QStringLiteral("127.0.7.2"))));
    };
    auto changers = [](Peers &peers, quint16 port) {
        for (int i = 0; i < 40; ++i)
            peers.push_back(std::make_unique<HostilePeer>(
                port, Hostility::Idle, 1000,
                at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.8.%1").arg(i + 1), true)));
    };
    // The limit: a new address at every connection makes a newcomer each
    // time, and forty of them fill the waiting room; a modality with a clean
    // record still goes first.
    auto hoppers = [](Peers &peers, quint16 port) {
        for (int i = 0; i < 40; ++i) {
            PeerIdentity identity = at(QStringLiteral("HOP%1").arg(i), QStringLiteral("127.10"));
            identity.newAddressEachConnection = true;
            peers.push_back(std::make_unique<HostilePeer>(port, Hostility::Idle, 1000, identity));
        }
    };
    struct Scenario
    {
        const char *what;
        std::vector<std::function<void(Peers &, quint16)>> floods;
    };
    const std::vector<Scenario> scenarios{
        {"forty peers at a new address at every connection", {hoppers}},
        {"tricklers from one address", {tricklers}},
        {"one address holding every slot with real data", {heavy}},
        {"forty title changers", {changers}},
        {"all of them at once", {tricklers, heavy, changers}},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        restartScaled();
        expectStorescuServed(std::string(s.what) + ": proving itself clean");
        Peers peers;
        for (const auto &flood : s.floods)
            flood(peers, port);
        ASSERT_TRUE(WaitUntil([&] { return acceptedTotal(peers) >= kSlots; }, 20000)) << acceptedTotal(peers);
        expectStorescuServed(std::string(s.what) + ": the first second");
        stopAll(peers);
    }
    expectNoHonestSenderRefused();
    std::cout << "slowest clean modality: " << slowest << " ms\n";
}

// Every game at once (tricklers at 1.5 KB/s from one address under one
// title and at 30 KB/s from eight, an address holding every slot with real
// data at 200 KB/s, forty title changers from addresses of their own): once
// each hostile address has been judged, a sender never seen before is
// served within the bound, again and again.
TEST_F(HalduneShare, EveryGameAtOnceOnceJudgedDoesNotShutOutANewSender)
{
    startScaled();
    Peers judged, heavy;
    for (int i = 0; i < kSlots; ++i) {
        judged.push_back(std::make_unique<HostilePeer>(port, Pacing{1536, 4096 * kKiB},
                                                       at(QStringLiteral("TRICKLE"), QStringLiteral("127.0.13.1"))));
        judged.push_back(std::make_unique<HostilePeer>(
            port, Pacing{30 * kKiB, 4096 * kKiB},
            at(QStringLiteral("TRICKLE%1").arg(i), QStringLiteral("127.0.13.%1").arg(i + 10))));
        heavy.push_back(std::make_unique<HostilePeer>(port, Pacing{200 * kKiB, 1024 * kKiB},
                                                      at(QStringLiteral("HEAVY"), QStringLiteral("127.0.13.50"))));
    }
    for (int i = 0; i < 40; ++i)
        judged.push_back(std::make_unique<HostilePeer>(
            port, Hostility::Idle, 1000, at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.14.%1").arg(i + 1), true)));
    // Each has been ended or turned away once (behind the real-data holder
    // some never get a slot): within (72 / 8 + 1) graces of 0.8 s or
    // MessageSeconds, the waits between looks and a loaded machine allowed
    // for.
    auto endedOrRefused = [](const HostilePeer &p) { return p.endedCount() + p.refused() > 0 ? 0 : 1; };
    ASSERT_TRUE(WaitUntil([&] { return total(judged, endedOrRefused) == 0; }, 60000))
        << total(judged, endedOrRefused) << " neither ended nor refused";
    const qint64 cpuBefore = ProcessCpuMs(haldune.pid());
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 3; ++round)
        expectStorescuServed("round " + std::to_string(round));
    // Requests turned away for want of a waiting place come back at once:
    // their answers wait a second, so they do not cost a core.
    const double cpu = cpuShareSince(cpuBefore, timer.elapsed());
    std::cout << "every game at once: haldune used " << cpu * 100 << " % of a core, the slowest honest sender waited "
              << slowest << " ms\n";
    EXPECT_LT(cpu, 0.10);
    stopAll(judged);
    stopAll(heavy);
    expectNoHonestSenderRefused();
}
