#include "QuickAckTransport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

ssize_t QuickAckConnection::read(void *buf, size_t nbyte)
{
    const ssize_t n = DcmTCPConnection::read(buf, nbyte);
    if (n > 0) {
        // Sends the acknowledgement the kernel holds back, if any, and
        // acknowledges what comes next at once. A failure changes nothing
        // but the speed.
        const int on = 1;
        ::setsockopt(getSocket(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    return n;
}

DcmTransportConnection *QuickAckTransportLayer::createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer)
{
    if (useSecureLayer)
        return nullptr;
    return new QuickAckConnection(openSocket);
}
