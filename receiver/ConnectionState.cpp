/*
 * Keeps the per-connection progress that the watchdog samples. The association's thread calls
 * admit once the connection holds a slot. Around each C-STORE it calls beginStoreData, touch and
 * endStoreData, then storedWhole after a success response. The watchdog reads counters and
 * lastStoreAtRateMs from its own thread. beginAnswering and claimForEnd check each other's flag
 * under one mutex, so a message is either handled or the association is ended. Byte counts come
 * from the kernel's TCP_INFO.
 */
#include "ConnectionState.h"

#include <algorithm>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

quint64 ConnectionState::BytesReceived(int socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // Gives 0 for a closed socket, a failed call, or a tcp_info too short to hold
    // tcpi_bytes_received.
    if (socket < 0 || ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_received;
}

void ConnectionState::admit()
{
    touch();
    std::lock_guard lock(m_mutex);
    // Progress counts from the admission, and rate marks left from before are dropped.
    m_lastStoreMs = lastCompleteMs;
    m_storeBytesDone = 0;
    m_inStore = false;
    m_storeAtRateMs = 0;
    m_arrivedAtRateMs = 0;
}

void ConnectionState::beginStoreData()
{
    std::lock_guard lock(m_mutex);
    m_storeFrom = bytesAtComplete;
    m_storeFromMs = lastCompleteMs;
    m_inStore = true;
}

void ConnectionState::endStoreData()
{
    std::lock_guard lock(m_mutex);
    if (!m_inStore)
        return;
    const quint64 end = bytesAtComplete;
    // A counter that did not advance, for example 0 when unreadable, gives 0 bytes, never a
    // wrapped count.
    const quint64 bytes = end > m_storeFrom ? end - m_storeFrom : 0;
    m_storeBytesDone += bytes;
    m_inStore = false;
    m_lastStoreMs = lastCompleteMs;
    const qint64 tookMs = std::max<qint64>(1, m_lastStoreMs - m_storeFromMs);
    // The test is cross-multiplied instead of divided. For example, 2,000,000 bytes in 800 ms
    // against a minimum of 1,000,000 per second gives 2,000,000,000 >= 800,000,000, so it is at
    // the rate.
    const bool atRate = minBytesPerSecond > 0 && bytes * 1000 >= quint64(minBytesPerSecond) * quint64(tookMs);
    m_arrivedAtRateMs = atRate ? m_lastStoreMs : 0;
}

void ConnectionState::storedWhole()
{
    std::lock_guard lock(m_mutex);
    // The arrival mark becomes the stored mark only on success, and it is cleared either way.
    if (m_arrivedAtRateMs != 0)
        m_storeAtRateMs = m_arrivedAtRateMs;
    m_arrivedAtRateMs = 0;
}

ProgressCounters ConnectionState::counters() const
{
    ProgressCounters c;
    c.bytesReceived = BytesReceived(socket);
    c.bytesAtComplete = bytesAtComplete;
    c.lastCompleteMs = lastCompleteMs;
    std::lock_guard lock(m_mutex);
    c.lastStoreMs = m_lastStoreMs;
    c.answering = m_answering;
    // The message in progress counts up to what the kernel holds now, so arriving data shows
    // before the message completes.
    c.messageStoreBytes = m_inStore && c.bytesReceived > m_storeFrom ? c.bytesReceived - m_storeFrom : 0;
    c.storeBytes = m_storeBytesDone + c.messageStoreBytes;
    return c;
}

bool ConnectionState::beginAnswering()
{
    std::lock_guard lock(m_mutex);
    if (m_claimed)
        return false;
    m_answering = true;
    return true;
}

void ConnectionState::endAnswering()
{
    std::lock_guard lock(m_mutex);
    m_answering = false;
}

bool ConnectionState::claimForEnd()
{
    std::lock_guard lock(m_mutex);
    if (m_answering)
        return false;
    m_claimed = true;
    return true;
}

void ConnectionState::claimAfterResponse()
{
    std::lock_guard lock(m_mutex);
    m_claimed = true;
}

qint64 ConnectionState::lastStoreAtRateMs() const
{
    std::lock_guard lock(m_mutex);
    return m_storeAtRateMs;
}

void ConnectionState::abortNow() const
{
    static const unsigned char abortPdu[10] = {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0};
    [[maybe_unused]] const ssize_t sent = ::send(socket, abortPdu, sizeof abortPdu, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(socket, SHUT_RDWR);
}
