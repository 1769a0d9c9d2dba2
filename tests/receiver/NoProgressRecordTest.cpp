// What the receiver remembers of how peers and addresses behaved lately.
#include "NoProgressRecord.h"

#include <gtest/gtest.h>

namespace {

using Class = NoProgressRecord::Class;
// Every time in the tests is an offset in ms from this base.
constexpr qint64 kStart = 1000000;
// 600000 ms: an event is forgotten at exactly this age and still counts one ms before.
constexpr qint64 kTenMinutes = 10 * 60 * 1000;

QString address(int i)
{
    return QStringLiteral("10.%1.%2.%3").arg(i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
}

QString peer(int i)
{
    return QStringLiteral("\"HOLDER%1\" at ").arg(i) + address(i);
}

} // namespace

TEST(NoProgressRecord, TheLatestEventOfAnIdentityDecidesForTenMinutes)
{
    const QString hostile = QStringLiteral("\"HOLDER\" at 127.0.0.2");
    const QString at = QStringLiteral("127.0.0.2");
    struct Event
    {
        qint64 atMs;
        bool stained;
    };
    struct Case
    {
        const char *what;
        std::vector<Event> events;
        qint64 askedAtMs;
        Class expected;
    };
    // In the sixth case, the clean event is told second but stamped earlier, so the later stain
    // still decides. The last case asks at 659999 ms, one ms before the second stain turns ten
    // minutes old.
    const std::vector<Case> cases{
        {"nothing known", {}, 0, Class::Unknown},
        {"stained", {{0, true}}, 0, Class::Stained},
        {"clean", {{0, false}}, 0, Class::Clean},
        {"stained, then clean", {{0, true}, {10, false}}, 10, Class::Clean},
        {"clean, then stained", {{0, false}, {10, true}}, 10, Class::Stained},
        {"a clean store told after a later stain", {{10, true}, {5, false}}, 10, Class::Stained},
        {"ten minutes less a moment", {{0, true}}, kTenMinutes - 1, Class::Stained},
        {"forgotten after ten minutes", {{0, true}}, kTenMinutes, Class::Unknown},
        {"each event starts the ten minutes again", {{0, true}, {60000, true}}, kTenMinutes + 59999, Class::Stained},
    };
    // Each case starts from an empty record and replays its events in the order listed. The peer
    // and its address must then agree on the class.
    for (const Case &c : cases) {
        NoProgressRecord record;
        for (const Event &e : c.events) {
            if (e.stained)
                record.markStained(hostile, at, kStart + e.atMs);
            else
                record.markClean(hostile, at, kStart + e.atMs);
        }
        EXPECT_EQ(record.peerClass(hostile, kStart + c.askedAtMs), c.expected) << c.what;
        EXPECT_EQ(record.addressClass(at, kStart + c.askedAtMs), c.expected) << c.what;
    }
}

TEST(NoProgressRecord, ARequestIsJudgedByItsPeerWhereKnownElseByItsAddress)
{
    NoProgressRecord record;
    const QString at = QStringLiteral("127.0.0.3");
    record.markStained(QStringLiteral("\"C1\" at 127.0.0.3"), at, kStart);
    record.markClean(QStringLiteral("\"MODALITY\" at 127.0.0.4"), QStringLiteral("127.0.0.4"), kStart);
    // "C2" has no record of its own, so its address's stain decides.
    EXPECT_EQ(record.requestClass(QStringLiteral("\"C2\" at 127.0.0.3"), at, kStart), Class::Stained)
        << "a new title at a stained address";
    EXPECT_EQ(record.requestClass(QStringLiteral("\"C1\" at 127.0.0.3"), at, kStart), Class::Stained);
    EXPECT_EQ(record.requestClass(QStringLiteral("\"STORESCU\" at 127.0.0.1"), QStringLiteral("127.0.0.1"), kStart),
              Class::Unknown);
    // The clean record is stamped after the address's stain, at the same address.
    record.markClean(QStringLiteral("\"NATTED\" at 127.0.0.3"), at, kStart + 1);
    EXPECT_EQ(record.requestClass(QStringLiteral("\"NATTED\" at 127.0.0.3"), at, kStart + 2), Class::Clean)
        << "its own record before its address's";
    EXPECT_EQ(record.requestClass(QStringLiteral("\"MODALITY\" at 127.0.0.4"), QStringLiteral("127.0.0.4"), kStart + 2),
              Class::Clean);
}

TEST(NoProgressRecord, AFloodOfStainsOrOfCleanNewcomersDoesNotWashAnEarlierStain)
{
    NoProgressRecord record;
    // The early stain plus 4095 later ones exactly fill a record of 4096.
    ASSERT_GE(record.capacity(), 4096);
    const QString early = QStringLiteral("\"EARLY\" at 127.0.0.2");
    record.markStained(early, QStringLiteral("127.0.0.2"), kStart);
    // 4095 other identities stained after it, within the ten minutes.
    for (int i = 0; i < 4095; ++i)
        record.markStained(peer(i), address(i), kStart + 1 + i);
    EXPECT_TRUE(record.peerStained(early, kStart + 5000));
    EXPECT_TRUE(record.addressStained(QStringLiteral("127.0.0.2"), kStart + 5000));
    EXPECT_TRUE(record.peerStained(peer(0), kStart + 5000));
    // Clean newcomers, any number of them: the clean ones go first.
    for (int i = 0; i < 5000; ++i)
        record.markClean(peer(10000 + i), address(10000 + i), kStart + 5000 + i);
    EXPECT_TRUE(record.peerStained(early, kStart + 30000));
    EXPECT_TRUE(record.addressStained(QStringLiteral("127.0.0.2"), kStart + 30000));
    EXPECT_TRUE(record.peerStained(peer(4094), kStart + 30000));
    // The last of the 5000 clean newcomers was not stored at all, rather than pushing out a stain.
    EXPECT_EQ(record.peerClass(peer(14999), kStart + 30000), Class::Unknown) << "it did not take a stain's place";
    // Once stains are ten minutes old they make room.
    record.markClean(peer(20000), address(20000), kStart + kTenMinutes + 1);
    EXPECT_EQ(record.peerClass(peer(20000), kStart + kTenMinutes + 2), Class::Clean);
    EXPECT_FALSE(record.peerStained(early, kStart + kTenMinutes + 2));
}
