// What the receiver remembers of peers and addresses whose associations it
// ended for lack of progress.
#include "NoProgressRecord.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kStart = 1000000;

QString peer(int i)
{
    return QStringLiteral("\"HOLDER%1\" at 10.0.%2.%3").arg(i).arg(i / 250).arg(i % 250 + 1);
}

QString address(int i)
{
    return QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
}

} // namespace

TEST(NoProgressRecord, AnEndStainsThePeerAndItsAddressForTenMinutes)
{
    NoProgressRecord record;
    const QString honest = QStringLiteral("\"STORESCU\" at 127.0.0.1");
    const QString hostile = QStringLiteral("\"HOLDER\" at 127.0.0.2");
    record.mark(hostile, QStringLiteral("127.0.0.2"), kStart);
    EXPECT_TRUE(record.peerStained(hostile, kStart));
    EXPECT_TRUE(record.addressStained(QStringLiteral("127.0.0.2"), kStart));
    EXPECT_FALSE(record.peerStained(honest, kStart));
    EXPECT_FALSE(record.addressStained(QStringLiteral("127.0.0.1"), kStart));
    EXPECT_FALSE(record.peerStained(QStringLiteral("\"OTHER\" at 127.0.0.2"), kStart)) << "a new title at that address";

    const qint64 tenMinutes = 10 * 60 * 1000;
    EXPECT_TRUE(record.peerStained(hostile, kStart + tenMinutes - 1));
    EXPECT_FALSE(record.peerStained(hostile, kStart + tenMinutes));
    EXPECT_FALSE(record.addressStained(QStringLiteral("127.0.0.2"), kStart + tenMinutes));

    // Each end starts the ten minutes again.
    record.mark(hostile, QStringLiteral("127.0.0.2"), kStart + 60000);
    EXPECT_TRUE(record.peerStained(hostile, kStart + tenMinutes + 59999));
}

TEST(NoProgressRecord, AtMost256PeersAnd256AddressesAreKeptTheOldestForgottenFirst)
{
    NoProgressRecord record;
    for (int i = 0; i < 256; ++i)
        record.mark(peer(i), address(i), kStart + i);
    // The first one ends again: now the second is the oldest.
    record.mark(peer(0), address(0), kStart + 300);
    record.mark(peer(256), address(256), kStart + 301);
    EXPECT_TRUE(record.peerStained(peer(0), kStart + 302));
    EXPECT_TRUE(record.addressStained(address(0), kStart + 302));
    EXPECT_FALSE(record.peerStained(peer(1), kStart + 302));
    EXPECT_FALSE(record.addressStained(address(1), kStart + 302));
    EXPECT_TRUE(record.peerStained(peer(2), kStart + 302));
    EXPECT_TRUE(record.peerStained(peer(256), kStart + 302));

    // Many titles from one address: one address, many peers.
    NoProgressRecord titles;
    for (int i = 0; i < 300; ++i)
        titles.mark(QStringLiteral("\"C%1\" at 127.0.0.3").arg(i), QStringLiteral("127.0.0.3"), kStart + i);
    EXPECT_TRUE(titles.addressStained(QStringLiteral("127.0.0.3"), kStart + 300));
    EXPECT_FALSE(titles.peerStained(QStringLiteral("\"C43\" at 127.0.0.3"), kStart + 300));
    EXPECT_TRUE(titles.peerStained(QStringLiteral("\"C44\" at 127.0.0.3"), kStart + 300));
}
