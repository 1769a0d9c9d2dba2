// Connections that have not sent their association request: how long they
// may wait, who gives way at the cap, and when one is handed on.
#include "PendingConnections.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 kStart = 1000000;

// One end of a socket pair stands for an accepted connection; the test
// writes as the peer on the other.
class PendingConnectionsTest : public ::testing::Test
{
protected:
    ~PendingConnectionsTest() override
    {
        for (const int fd : m_peers)
            ::close(fd);
    }

    // A new connection from `host` taken at `now`; the index of its peer end.
    size_t connect(PendingConnections &pending, qint64 now, const QString &host = QStringLiteral("10.0.0.5"))
    {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        m_peers.push_back(pair[1]);
        m_closed.clear();
        pending.take({pair[0], host, quint16(40000 + m_peers.size())}, now, m_closed);
        return m_peers.size() - 1;
    }

    static quint16 portOf(size_t peer) { return quint16(40000 + peer + 1); }

    void send(size_t peer, const QByteArray &bytes)
    {
        ASSERT_EQ(::write(m_peers[peer], bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    // One turn of the accepting loop at `now`, without sleeping.
    void turn(PendingConnections &pending, qint64 now)
    {
        std::vector<pollfd> fds;
        pending.prepare(fds, now, 250);
        ::poll(fds.data(), fds.size(), 0);
        m_ready.clear();
        m_closed.clear();
        pending.look(fds, now, m_ready, m_closed);
    }

    static QByteArray request(quint32 length, unsigned char type = 0x01)
    {
        QByteArray pdu(6, '\0');
        pdu[0] = char(type);
        pdu[2] = char(length >> 24);
        pdu[3] = char(length >> 16);
        pdu[4] = char(length >> 8);
        pdu[5] = char(length);
        return pdu + QByteArray(int(std::min<quint32>(length, 1000)), 'r');
    }

    std::vector<int> m_peers;
    std::vector<PendingConnections::Peer> m_ready;
    std::vector<PendingConnections::Closed> m_closed;
};

} // namespace

TEST_F(PendingConnectionsTest, AWholeRequestIsHandedOnAndFaultsAreToldApart)
{
    PendingConnections pending(8, 5);
    const size_t whole = connect(pending, kStart);
    const size_t part = connect(pending, kStart);
    const size_t other = connect(pending, kStart);
    const size_t huge = connect(pending, kStart);
    const size_t leaving = connect(pending, kStart);
    const size_t quitting = connect(pending, kStart);
    send(whole, request(300));
    send(part, request(300).left(100));
    send(other, request(4, 0x05));
    send(huge, request(300 * 1024).left(6));
    ::shutdown(m_peers[leaving], SHUT_WR);
    send(quitting, request(300).left(50));
    ::shutdown(m_peers[quitting], SHUT_WR);
    turn(pending, kStart + 10);

    ASSERT_EQ(m_ready.size(), 1u);
    EXPECT_EQ(m_ready[0].port, 40000 + whole + 1);
    std::map<PendingConnections::Closed::Reason, QString> closed;
    for (const auto &c : m_closed)
        closed[c.reason] = c.why;
    using C = PendingConnections::Closed;
    EXPECT_EQ(closed.size(), 4u);
    EXPECT_EQ(closed[C::NotARequest], QStringLiteral("it sent PDU type 5 instead of an association request"));
    EXPECT_EQ(closed[C::TooLarge], QStringLiteral("its association request of 307200 bytes is too large"));
    EXPECT_TRUE(closed.count(C::Left)) << "a connection that closes without a word";
    EXPECT_EQ(closed[C::ClosedInside], QStringLiteral("closed by the peer inside its association request"));
    EXPECT_EQ(pending.size(), 1) << "the part of a request waits for the rest";

    send(part, request(300).mid(100));
    turn(pending, kStart + 50);
    ASSERT_EQ(m_ready.size(), 1u);
    EXPECT_EQ(m_ready[0].port, 40000 + part + 1);
    EXPECT_EQ(pending.size(), 0);
    for (const auto &peer : {m_ready[0]})
        ::close(peer.socket);
}

TEST_F(PendingConnectionsTest, SilenceIsClosedAfterTheBoundAndAFifthOfItUnderPressure)
{
    PendingConnections pending(8, 5);
    connect(pending, kStart);
    const size_t partial = connect(pending, kStart);
    send(partial, request(300).left(10));
    turn(pending, kStart + 4999);
    EXPECT_TRUE(m_closed.empty());
    turn(pending, kStart + 5000);
    ASSERT_EQ(m_closed.size(), 2u);
    EXPECT_EQ(m_closed[0].reason, PendingConnections::Closed::NoRequest);
    EXPECT_EQ(m_closed[0].why, QStringLiteral("no complete association request within 5 s (0 bytes)"));
    EXPECT_EQ(m_closed[1].reason, PendingConnections::Closed::IncompleteRequest);
    EXPECT_EQ(m_closed[1].why, QStringLiteral("no complete association request within 5 s (10 bytes)"));

    // Five of eight waiting: more than half the room is taken.
    for (int i = 0; i < 5; ++i)
        connect(pending, kStart + 10000);
    turn(pending, kStart + 10999);
    EXPECT_TRUE(m_closed.empty());
    turn(pending, kStart + 11000);
    ASSERT_EQ(m_closed.size(), 5u);
    EXPECT_EQ(m_closed[0].why, QStringLiteral("no complete association request within 1 s (0 bytes)"));
}

TEST_F(PendingConnectionsTest, UnderPressureOnlyTheCrowdedAddressGetsAFifthOfTheBound)
{
    PendingConnections pending(8, 5);
    const size_t modality = connect(pending, kStart, QStringLiteral("10.0.0.9"));
    for (int i = 0; i < 4; ++i)
        connect(pending, kStart);
    turn(pending, kStart + 999);
    EXPECT_TRUE(m_closed.empty());
    turn(pending, kStart + 1000);
    ASSERT_EQ(m_closed.size(), 4u) << "the flood's connections had a fifth of the bound";
    for (const auto &c : m_closed)
        EXPECT_EQ(c.peer.host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(m_closed[0].why, QStringLiteral("no complete association request within 1 s (0 bytes)"));
    EXPECT_EQ(pending.size(), 1) << "the other address keeps its whole bound";

    // Its request, sent after a second and a half, is handed on.
    send(modality, request(300));
    turn(pending, kStart + 1500);
    ASSERT_EQ(m_ready.size(), 1u);
    EXPECT_EQ(m_ready[0].port, portOf(modality));
    ::close(m_ready[0].socket);
}

TEST_F(PendingConnectionsTest, AtTheCapTheOldestOfTheCrowdedAddressGivesWayNotTheNewArrival)
{
    PendingConnections pending(4, 5);
    const qint64 fifth = pending.shortWaitMs();
    EXPECT_EQ(fifth, 1000);
    const size_t modality = connect(pending, kStart, QStringLiteral("10.0.0.9"));
    const size_t first = connect(pending, kStart + 1);
    const size_t talking = connect(pending, kStart + 2);
    send(talking, request(300).left(10));
    turn(pending, kStart + 3);
    connect(pending, kStart + 4);
    EXPECT_EQ(pending.size(), 4);

    // None of the crowded address has had its fifth of the bound: new ones stay queued.
    EXPECT_FALSE(pending.canTake(kStart + fifth));
    EXPECT_TRUE(pending.canTake(kStart + 1 + fifth));

    // The oldest of the crowded address that sent nothing goes: not the
    // older connection of another address, not the one that sent part of
    // its request, not the new arrival.
    const size_t newcomer = connect(pending, kStart + 1 + fifth);
    ASSERT_EQ(m_closed.size(), 1u);
    EXPECT_EQ(m_closed[0].reason, PendingConnections::Closed::MadeRoom);
    EXPECT_EQ(m_closed[0].peer.port, portOf(first));
    EXPECT_EQ(m_closed[0].why, QStringLiteral("no complete association request after 1 s (0 bytes) while 4 "
                                              "connections waited for theirs; the oldest gives way to a new one"));
    EXPECT_EQ(pending.size(), 4);

    // The newcomer's request is seen at the next turn; the other address's
    // connection still waits.
    send(newcomer, request(200));
    turn(pending, kStart + 1 + fifth + 10);
    ASSERT_EQ(m_ready.size(), 1u);
    EXPECT_EQ(m_ready[0].port, portOf(newcomer));
    ::close(m_ready[0].socket);
    send(modality, request(300));
    turn(pending, kStart + 1 + fifth + 20);
    ASSERT_EQ(m_ready.size(), 1u);
    EXPECT_EQ(m_ready[0].port, portOf(modality));
    ::close(m_ready[0].socket);
}

TEST_F(PendingConnectionsTest, AFullRoomIsWaitedOnWithoutSpinning)
{
    struct Case
    {
        const char *what;
        QByteArray sent;   // by each waiting connection
    };
    const Case cases[] = {
        {"silent connections", QByteArray()},
        {"partial requests", request(300).left(20)},
    };
    for (const Case &c : cases) {
        PendingConnections pending(4, 5);
        for (int i = 0; i < 4; ++i) {
            const size_t peer = connect(pending, kStart);
            if (!c.sent.isEmpty())
                send(peer, c.sent);
        }
        // The accepting loop's turns, time passing by the sleep each asks
        // for, up to just short of the fifth of the bound that closes them
        // all: each turn sleeps.
        qint64 now = kStart + 10;
        for (int turns = 0; now < kStart + 900; ++turns) {
            std::vector<pollfd> fds;
            const int sleep = pending.prepare(fds, now, 250);
            EXPECT_GT(sleep, 0) << c.what << " at " << now - kStart << " ms";
            if (sleep <= 0 || turns > 1000)
                break;
            ::poll(fds.data(), fds.size(), 0);
            now = std::min(now + sleep, kStart + 900);
            m_ready.clear();
            m_closed.clear();
            pending.look(fds, now, m_ready, m_closed);
            EXPECT_TRUE(m_closed.empty()) << c.what;
        }
        EXPECT_EQ(pending.size(), 4) << c.what;
    }
}
