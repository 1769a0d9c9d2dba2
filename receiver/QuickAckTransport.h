#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>

// The toolkit's plain TCP connection, with the peer's data acknowledged at
// once after every read. Most senders leave Nagle's algorithm on: the last
// short segment of a message waits in the sender until everything before it
// is acknowledged, and Linux delays that acknowledgement by 40 ms or more
// once we have answered (it expects to send it with our next answer, which
// cannot come before the message is whole). Without this each object waited
// that long for its answer. The kernel falls back to delayed
// acknowledgements on its own (TCP_QUICKACK is not kept), so it is set again
// after each read. Everything else is the toolkit's own: waiting for data,
// time-outs, writes and the close.
class QuickAckConnection : public DcmTCPConnection
{
public:
    explicit QuickAckConnection(DcmNativeSocketType openSocket) : DcmTCPConnection(openSocket) {}
    ssize_t read(void *buf, size_t nbyte) override;
};

// Hands out QuickAckConnection for every association of the network it is
// set on (ASC_setTransportLayer); no secure layer.
class QuickAckTransportLayer : public DcmTransportLayer
{
public:
    DcmTransportConnection *createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override;
};
