#include "ConnectionState.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

quint64 ConnectionState::BytesReceived(int socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (socket < 0 || ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_received;
}
