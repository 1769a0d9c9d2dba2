#pragma once

// A slow link between a sender and the receiver, made in user space: a TCP
// relay on 127.0.0.1 that carries each connection made to it on to the
// receiver's port at most `bytesPerSecond` each way, every byte `delayMs`
// late each way. Its connections to the receiver come from `fromAddress`
// (127.0.0.1 when empty), so the receiver sees that address as the sender.
// It runs on threads of its own until it is destroyed.

#include <QString>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

class SlowLink
{
public:
    SlowLink(quint16 targetPort, int bytesPerSecond, int delayMs, const QString &fromAddress = QString(),
             quint16 listenPort = 0);
    ~SlowLink();
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    bool ok() const { return m_listen >= 0; }
    quint16 port() const { return m_port; }

private:
    void acceptLoop();
    void carry(int from, int to);

    const quint16 m_target;
    const int m_bytesPerSecond;
    const int m_delayMs;
    const QString m_fromAddress;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::list<std::thread> m_threads;
    std::list<int> m_sockets;
    std::thread m_acceptor;
};
