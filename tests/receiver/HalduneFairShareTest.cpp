// Hostile peers that do not share one identity: each with an AE title of its
// own, from other addresses (other loopback addresses stand for other hosts),
// one that takes a new AE title at every association, one that stores a tiny
// image now and then on every slot, and silent connections from another
// address. An honest sender from 127.0.0.1 is served within the bound and
// never refused, and the receiver spends little CPU while its room for
// pending connections is full.
//
// Every timeout is scaled by 2/5 (AssociationRequestSeconds 2, IdleSeconds
// 4, MessageSeconds 12, StallSeconds 120) and so is the bound, 15 s at the
// defaults: 6 s. A sender must be served within twice that, so that a loaded
// machine does not fail the test.
#include "HostilePeer.h"
#include "ProcessCpu.h"
#include "ReceiverFixture.h"

#include <QFile>
#include <QThread>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kBoundMs = 6000;
constexpr qint64 kServedWithinMs = 2 * kBoundMs;
constexpr int kIdleSeconds = 4;
constexpr int kSlots = 8;

using hostile::endedTotal;
using hostile::everyPeerEnded;
using hostile::Peers;
using hostile::stopAll;

// A slot-holding flood of the four kinds that store nothing (idle, half a
// PDU, 2-byte PDVs every second, a byte every 900 ms, the periods scaled),
// `count` peers, each made by `identity(i)`.
void addSlotHolders(Peers &peers, quint16 port, int count, const std::function<PeerIdentity(int)> &identity)
{
    static const Hostility kinds[] = {Hostility::Idle, Hostility::HalfPdu, Hostility::Trickle, Hostility::SlowBytes};
    for (int i = 0; i < count; ++i) {
        const Hostility kind = kinds[i % 4];
        peers.push_back(std::make_unique<HostilePeer>(port, kind, kind == Hostility::Trickle ? 400 : 360, identity(i)));
    }
}

PeerIdentity at(const QString &callingAe, const QString &address, bool newTitleEachAssociation = false)
{
    return {callingAe, address, newTitleEachAssociation};
}

class HalduneFairShare : public ReceiverFixture
{
protected:
    void startScaled()
    {
        setting(QStringLiteral("AssociationRequestSeconds"), QStringLiteral("2"));
        setting(QStringLiteral("IdleSeconds"), QString::number(kIdleSeconds));
        setting(QStringLiteral("MessageSeconds"), QStringLiteral("12"));
        setting(QStringLiteral("StallSeconds"), QStringLiteral("120"));
        startHaldune();
    }

    // A fresh receiver: what it remembers of earlier peers is gone.
    void restartScaled()
    {
        haldune.stop(5000);
        startScaled();
    }

    // An honest storescu with one image: served within the bound, its image
    // inbound, never refused.
    void expectStorescuServed(const std::string &what)
    {
        const int before = int(inboundFiles().size());
        QString output;
        const qint64 ms = sendWithStorescu(1, &output);
        EXPECT_LT(ms, kServedWithinMs) << what << ": the honest sender waited too long\n" << qPrintable(output);
        EXPECT_EQ(int(inboundFiles().size()), before + 1) << what << "\n" << qPrintable(output);
        EXPECT_FALSE(output.contains(QStringLiteral("Rejected"))) << what << "\n" << qPrintable(output);
        slowest = std::max(slowest, ms);
    }

    // An honest modality on a slow link: its association request arrives
    // `delayMs` after its connection. Served within the bound (the delay
    // included), its image stored, never refused.
    void expectDelayedSenderServed(int delayMs, const std::string &what)
    {
        QElapsedTimer timer;
        timer.start();
        RawAssociation modality;
        modality.setCallingAe(QStringLiteral("SLOWLINK"));
        ASSERT_TRUE(modality.connect(port)) << what;
        QThread::msleep(delayMs);
        const RawAssociation::Negotiation negotiation =
            modality.associate(QStringLiteral("QARVEL"), {QString::fromLatin1(raw::kImageClass)},
                               QString::fromLatin1(raw::kExplicitLittle), int(kServedWithinMs));
        ASSERT_EQ(negotiation.kind, RawAssociation::Negotiation::Accepted)
            << what << ": not accepted (" << negotiation.kind << ", rejection " << negotiation.result << "/"
            << negotiation.source << "/" << negotiation.reason << ") after " << timer.elapsed() << " ms";
        const raw::Instance image = raw::greyImage(8, 8);
        const RawAssociation::Response response =
            modality.store(RawAssociation::contextId(0), image.sopClass, image.sopInstance, raw::dataSet(image));
        EXPECT_EQ(response.status, 0) << what << ": " << qPrintable(response.comment);
        modality.release();
        const qint64 ms = timer.elapsed();
        EXPECT_LT(ms, kServedWithinMs) << what << ": the delayed sender waited too long";
        EXPECT_TRUE(inboundFiles().contains(image.sopInstance + QStringLiteral(".dcm"))) << what;
        slowest = std::max(slowest, ms);
    }

    // The share of one core haldune used over `ms`.
    double cpuShareOver(int ms)
    {
        const qint64 before = ProcessCpuMs(haldune.pid());
        QElapsedTimer timer;
        timer.start();
        QThread::msleep(ms);
        const qint64 used = ProcessCpuMs(haldune.pid()) - before;
        return double(used) / double(timer.elapsed());
    }

    void expectNoHonestSenderRefused()
    {
        const QString text = logText();
        for (const QString &honest : {QStringLiteral("\"STORESCU\""), QStringLiteral("\"SLOWLINK\"")}) {
            EXPECT_FALSE(text.contains(QStringLiteral("Refused an association from ") + honest)) << qPrintable(text);
            EXPECT_FALSE(text.contains(QStringLiteral("associations from ") + honest)) << qPrintable(text);
        }
    }

    qint64 slowest = 0;
};

} // namespace

// Thirty slot holders with AE titles of their own from one other address,
// sixty each with its own title and address, and thirty that take a new AE
// title at every association from one other address. Once each has had its
// slot taken back, a sender that has never held one up goes first.
TEST_F(HalduneFairShare, SlotHoldersWithIdentitiesOfTheirOwnDoNotShutOutASender)
{
    struct Scenario
    {
        const char *what;
        int peers;
        std::function<PeerIdentity(int)> identity;
    };
    const std::vector<Scenario> scenarios{
        {"30 holders with titles of their own at 127.0.0.2", 30,
         [](int i) { return at(QStringLiteral("HOLDER%1").arg(i), QStringLiteral("127.0.0.2")); }},
        {"60 holders, each with its own title and address", 60,
         [](int i) { return at(QStringLiteral("HOLDER%1").arg(i), QStringLiteral("127.0.1.%1").arg(i + 1)); }},
        {"30 holders at 127.0.0.3 with a new title at every association", 30,
         [](int i) { return at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.0.3"), true); }},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        restartScaled();
        Peers peers;
        addSlotHolders(peers, port, s.peers, s.identity);
        // The flood has run: every peer has held a slot and lost it.
        const int runMs = (s.peers / kSlots + 1) * kIdleSeconds * 1000;
        ASSERT_TRUE(WaitUntil([&] { return everyPeerEnded(peers); }, 3 * runMs + 10000))
            << s.what << ": " << endedTotal(peers) << " ends";
        for (int round = 0; round < 2; ++round)
            expectStorescuServed(std::string(s.what) + ", round " + std::to_string(round));
        stopAll(peers);
    }
    expectNoHonestSenderRefused();
    std::cout << "slowest honest sender: " << slowest << " ms\n";
}

// One peer stores an image of 8 x 8 pixels every 9 s (scaled: 3.6 s) on each
// of eight associations: some storing, far below MinBytesPerSecond. Its
// associations give their slots up between two images; what it was told was
// stored is, and nothing it was not told.
TEST_F(HalduneFairShare, APeerStoringTinyImagesOnEverySlotDoesNotShutOutASender)
{
    startScaled();
    Peers peers;
    for (int i = 0; i < kSlots; ++i)
        peers.push_back(std::make_unique<HostilePeer>(port, Hostility::TinyStores, 3600,
                                                      at(QStringLiteral("TINYSCU"), QStringLiteral("127.0.0.4"))));
    auto acknowledgedTotal = [&] {
        int sum = 0;
        for (const auto &peer : peers)
            sum += int(peer->acknowledged().size());
        return sum;
    };
    ASSERT_TRUE(WaitUntil([&] { return acknowledgedTotal() >= kSlots; }, 20000)) << "the peer never stored";

    for (int round = 0; round < 3; ++round)
        expectStorescuServed("round " + std::to_string(round));

    for (auto &peer : peers)
        peer->requestStop();
    QStringList acknowledged, unanswered;
    for (auto &peer : peers) {
        peer->stop();
        acknowledged << peer->acknowledged();
        unanswered << peer->unanswered();
    }
    EXPECT_GE(endedTotal(peers), 3) << "a slot given up for each round";
    haldune.stop(5000);
    const QStringList files = inboundFiles();
    for (const QString &uid : acknowledged)
        EXPECT_TRUE(files.contains(uid + QStringLiteral(".dcm"))) << "acknowledged and lost: " << qPrintable(uid);
    for (const QString &uid : unanswered)
        EXPECT_FALSE(files.contains(uid + QStringLiteral(".dcm"))) << "stored without an answer: " << qPrintable(uid);
    EXPECT_TRUE(partFiles().isEmpty());
    expectNoHonestSenderRefused();
}

// One modality sends fifty full-size images (a day's screening batch, not
// scaled with the timeouts) on four associations beside thirty mixed slot
// holders, each with its own title and address: far above
// MinBytesPerSecond, it keeps its slots, however long its files take to
// reach the disk, and while the holders are judged its address is not cut
// to a share of one. All fifty are stored; none of its associations is
// refused or aborted. Its images are paced to about 12 MB/s per
// association, so that each association lasts many judgements long.
TEST_F(HalduneFairShare, AHeavySenderOnFourAssociationsKeepsItsSlots)
{
    startScaled();
    Peers peers;
    addSlotHolders(peers, port, 30, [](int i) {
        return at(QStringLiteral("HOLDER%1").arg(i), QStringLiteral("127.0.1.%1").arg(i + 1));
    });
    ASSERT_TRUE(WaitUntil([&] { return endedTotal(peers) >= 4; }, 20000)) << "no request waited";

    constexpr int kAssociations = 4, kImages = 50;
    constexpr int kRows = 3328, kColumns = 2560, kPdvBytes = 16000;
    // 13, 13, 12 and 12 images.
    const auto imagesOn = [](int a) { return kImages / kAssociations + (a < kImages % kAssociations ? 1 : 0); };
    std::vector<QString> failures(kAssociations);
    std::vector<QStringList> stored(kAssociations);
    QElapsedTimer sending;
    sending.start();
    std::vector<std::thread> associations;
    for (int a = 0; a < kAssociations; ++a) {
        associations.emplace_back([&, a] {
            RawAssociation modality;
            modality.setCallingAe(QStringLiteral("HEAVY"));
            const int context = RawAssociation::contextId(0);
            if (!modality.connect(port)
                || modality.associate(QStringLiteral("QARVEL"), {QString::fromLatin1(raw::kImageClass)},
                                      QString::fromLatin1(raw::kExplicitLittle), 30000)
                           .kind != RawAssociation::Negotiation::Accepted) {
                failures[a] = QStringLiteral("not accepted");
                return;
            }
            for (int i = 0; i < imagesOn(a); ++i) {
                const raw::Instance image = raw::greyImage(kRows, kColumns);
                const QByteArray data = raw::dataSet(image);
                bool sent = modality.sendStoreCommand(context, image.sopClass, image.sopInstance);
                for (qsizetype at = 0; sent && at < data.size(); at += kPdvBytes) {
                    sent = modality.sendDataSetPdv(context, data.mid(at, kPdvBytes), at + kPdvBytes >= data.size());
                    if ((at / kPdvBytes) % 16 == 15)
                        QThread::msleep(20);
                }
                const RawAssociation::Response response = modality.readResponse(60000);
                if (!sent || response.status != 0) {
                    failures[a] = QStringLiteral("image %1: sent %2, status %3").arg(i).arg(sent).arg(response.status);
                    return;
                }
                stored[a] << image.sopInstance;
            }
            modality.release();
        });
    }
    for (std::thread &t : associations)
        t.join();
    const qint64 ms = sending.elapsed();
    std::cout << "the heavy sender sent " << kImages << " images on four associations in " << ms << " ms\n";
    EXPECT_GT(ms, 2000) << "long enough to be judged more than once";
    stopAll(peers);
    haldune.stop(5000);
    const QStringList files = inboundFiles();
    int inbound = 0;
    for (int a = 0; a < kAssociations; ++a) {
        EXPECT_TRUE(failures[a].isEmpty()) << "association " << a << ": " << qPrintable(failures[a]);
        EXPECT_EQ(stored[a].size(), imagesOn(a)) << "association " << a;
        for (const QString &uid : stored[a]) {
            EXPECT_TRUE(files.contains(uid + QStringLiteral(".dcm")));
            inbound += files.contains(uid + QStringLiteral(".dcm")) ? 1 : 0;
        }
    }
    EXPECT_EQ(inbound, kImages);
    const QString text = logText();
    EXPECT_FALSE(text.contains(QStringLiteral("\"HEAVY\""))) << "the heavy sender lost a slot\n" << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\"HOLDER"))) << "requests waited while it sent\n" << qPrintable(text);
}

// Silent connections and connections that send part of their association
// request, from another address, reconnecting at once: the receiver's room
// for pending connections is full, yet it sleeps, and a modality whose
// request comes a second after its connection gets in.
TEST_F(HalduneFairShare, AFullRoomOfPendingConnectionsCostsNoCoreAndDoesNotEvictASlowRequest)
{
    struct Scenario
    {
        const char *what;
        Hostility kind;
        int count;
        const char *address;
    };
    const Scenario scenarios[] = {
        {"32 silent connections, the room exactly", Hostility::Silent, 32, "127.0.0.5"},
        {"32 partial association requests", Hostility::PartialRequest, 32, "127.0.0.7"},
        {"36 silent connections", Hostility::Silent, 36, "127.0.0.5"},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        restartScaled();
        Peers peers;
        for (int i = 0; i < s.count; ++i)
            peers.push_back(std::make_unique<HostilePeer>(port, s.kind, 1000,
                                                          at(QStringLiteral("RAWSCU"), QString::fromLatin1(s.address))));
        // Full: the connections beyond the room have come back at least twice.
        ASSERT_TRUE(WaitUntil([&] { return endedTotal(peers) >= 2 * s.count; }, 20000)) << endedTotal(peers) << " closed";
        const double share = cpuShareOver(5000);
        std::cout << s.what << ": haldune used " << share * 100 << " % of a core over 5 s\n";
        EXPECT_LT(share, 0.10) << s.what;

        for (int round = 0; round < 3; ++round)
            expectDelayedSenderServed(1000, std::string(s.what) + ", round " + std::to_string(round));
        expectStorescuServed(s.what);
        stopAll(peers);
    }
    expectNoHonestSenderRefused();
}

// Every flood of peers of their own at once: thirty slot holders each with
// its own title and address, thirty taking a new title at every association
// from one address, the tiny images on eight associations, and 36 silent
// connections from another address. Once the flood has run, honest senders,
// quick and slow to send their request, are served in turn.
TEST_F(HalduneFairShare, EveryFloodAtOnceDoesNotShutOutASender)
{
    startScaled();
    Peers holders, changers, tiny, silent;
    addSlotHolders(holders, port, 30, [](int i) {
        return at(QStringLiteral("HOLDER%1").arg(i), QStringLiteral("127.0.1.%1").arg(i + 1));
    });
    addSlotHolders(changers, port, 30, [](int i) {
        return at(QStringLiteral("C%1X").arg(i), QStringLiteral("127.0.0.3"), true);
    });
    for (int i = 0; i < kSlots; ++i)
        tiny.push_back(std::make_unique<HostilePeer>(port, Hostility::TinyStores, 3600,
                                                     at(QStringLiteral("TINYSCU"), QStringLiteral("127.0.0.4"))));
    for (int i = 0; i < 36; ++i)
        silent.push_back(std::make_unique<HostilePeer>(port, Hostility::Silent, 1000,
                                                       at(QStringLiteral("RAWSCU"), QStringLiteral("127.0.0.5"))));
    // The flood has run once each peer holding a slot has held one and lost
    // it: each holder with its own title and address, and one association of
    // the peer storing tiny images and of the address changing titles.
    const int runMs = (30 + 8 + 8) / kSlots * kIdleSeconds * 1000 + kIdleSeconds * 1000;
    ASSERT_TRUE(WaitUntil([&] { return everyPeerEnded(holders) && endedTotal(changers) > 0 && endedTotal(tiny) > 0; },
                          3 * runMs + 10000))
        << endedTotal(holders) << " ends of holders, " << endedTotal(changers) << " of title changers, "
        << endedTotal(tiny) << " of the tiny images' peer";

    const qint64 cpuBefore = ProcessCpuMs(haldune.pid());
    QElapsedTimer flood;
    flood.start();
    for (int round = 0; flood.elapsed() < 30000; ++round) {
        expectStorescuServed("storescu, round " + std::to_string(round));
        expectDelayedSenderServed(1000, "delayed request, round " + std::to_string(round));
    }
    const double cpu = 100.0 * double(ProcessCpuMs(haldune.pid()) - cpuBefore) / double(flood.elapsed());
    std::cout << "every flood at once: haldune used " << cpu << " % of a core, the slowest honest sender waited "
              << slowest << " ms\n";
    EXPECT_LT(cpu, 10.0);
    stopAll(holders);
    stopAll(changers);
    stopAll(tiny);
    stopAll(silent);
    expectNoHonestSenderRefused();
}
