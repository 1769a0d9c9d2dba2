/*
 * Speaks the DICOM upper-layer protocol over a plain TCP socket to a receiver on the loopback
 * address, building every PDU byte by byte. connect opens the socket that all later calls share
 * through m_fd. Negotiation goes through associate, or requestAssociation then awaitNegotiation.
 * store, sendStoreCommand, sendDataSetPdv, sendEchoCommand and readResponse then exchange
 * P-DATA-TF PDUs, and release or close ends the connection. PDU headers are big endian while
 * command elements are implicit VR little endian, so helpers for both byte orders are kept. Reads
 * go through readPdu, which records an A-ABORT in m_abortSeen, as closedByPeer also does.
 */
#include "RawAssociation.h"

#include "RawDicom.h"

#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void put16be(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void put32be(QByteArray &out, quint32 v)
{
    put16be(out, quint16(v >> 16));
    put16be(out, quint16(v & 0xFFFF));
}

// Upper-layer item: type byte, one reserved zero byte, big-endian 16-bit body length, then the
// body; e.g. a 19-byte body gives 4 + 19 = 23 bytes.
QByteArray item(quint8 type, const QByteArray &body)
{
    QByteArray out;
    out.append(char(type));
    out.append('\0');
    put16be(out, quint16(body.size()));
    return out + body;
}

// AE titles take exactly 16 bytes: longer names are cut, shorter ones padded with spaces, so
// "QARVEL" becomes 6 letters and 10 spaces.
QByteArray aeField(const QString &ae)
{
    QByteArray bytes = ae.toLatin1().left(16);
    return bytes + QByteArray(16 - bytes.size(), ' ');
}

// Implicit VR little endian command element.
QByteArray commandElement(quint16 element, const QByteArray &value)
{
    QByteArray out;
    // Every command element is in group 0000: tag, then a 32-bit little-endian length, with no VR.
    raw::put16(out, 0x0000);
    raw::put16(out, element);
    raw::put32(out, quint32(value.size()));
    return out + value;
}

QByteArray us(quint16 v)
{
    QByteArray out;
    raw::put16(out, v);
    return out;
}

// UI values must have even length, so an odd one gets a trailing NUL: the 17-character
// verification class becomes 18 bytes.
QByteArray ui(const QString &uid)
{
    QByteArray bytes = uid.toLatin1();
    if (bytes.size() % 2)
        bytes.append('\0');
    return bytes;
}

// Reads PDU lengths, which are big endian, unlike the little-endian command values read with le16
// and le32.
quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[1] << 8 | u[0]);
}

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[3]) << 24 | quint32(u[2]) << 16 | quint32(u[1]) << 8 | u[0];
}

} // namespace

RawAssociation::~RawAssociation()
{
    close();
}

bool RawAssociation::connect(quint16 port)
{
    // Any earlier socket is dropped and the abort flag cleared first, so one object can make
    // several connections in turn; on any failure the socket is closed and m_fd is -1 again.
    close();
    m_abortSeen = false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Set before connect, so even the association request goes out without Nagle delay.
    if (m_noDelay)
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Binding to another loopback address lets the peer see this connection as coming from a
    // different host.
    if (!m_localAddress.isEmpty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, m_localAddress.toLatin1().constData(), &local.sin_addr) != 1
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close();
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The target is always the loopback address; only the port varies.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

quint16 RawAssociation::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // 0 when there is no open socket or its name cannot be read.
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void RawAssociation::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RawAssociation::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process; partial writes loop until every byte is out.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        // An interrupted call is retried; any other error or a zero-byte write ends with false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool RawAssociation::readExactly(char *into, int n, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    int got = 0;
    while (got < n) {
        // One deadline covers the whole read, not each poll, so a peer trickling single bytes
        // still fails after timeoutMs; e.g. with 5000 ms and 4800 ms gone, the next poll waits at
        // most 200 ms.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        // A poll timeout or error just rechecks the deadline at the top of the loop.
        if (::poll(&p, 1, left) <= 0)
            continue;
        const ssize_t r = ::recv(m_fd, into + got, size_t(n - got), 0);
        // recv returns 0 when the peer has closed, which counts as failure like an error.
        if (r <= 0)
            return false;
        got += int(r);
    }
    return true;
}

QByteArray RawAssociation::readPdu(int timeoutMs, bool &ok)
{
    // A PDU starts with type, a reserved byte and a 4-byte big-endian length of what follows; e.g.
    // length 68 means 74 bytes in all.
    char head[6];
    ok = readExactly(head, 6, timeoutMs);
    // An empty result with ok false means not even the header arrived; awaitNegotiation relies on
    // this to tell silence from a cut-off PDU.
    if (!ok)
        return {};
    const quint32 length = be32(head + 2);
    QByteArray pdu(head, 6);
    pdu.resize(int(6 + length));
    // The body read gets the full timeoutMs again, so one PDU can take up to twice the timeout.
    ok = readExactly(pdu.data() + 6, int(length), timeoutMs);
    // Type 0x07 is A-ABORT; only a completely read abort is recorded here.
    if (ok && head[0] == '\x07')
        m_abortSeen = true;
    return pdu;
}

RawAssociation::Negotiation RawAssociation::associate(const QString &calledAe, const QStringList &abstractSyntaxes,
                                                      const QString &transferSyntax, int timeoutMs)
{
    // When the request cannot be written, the default Negotiation, of kind Closed, is returned.
    if (!requestAssociation(calledAe, abstractSyntaxes, transferSyntax))
        return {};
    return awaitNegotiation(timeoutMs);
}

bool RawAssociation::requestAssociation(const QString &calledAe, const QStringList &abstractSyntaxes,
                                        const QString &transferSyntax)
{
    return send(requestPdu(calledAe, abstractSyntaxes, transferSyntax));
}

QByteArray RawAssociation::requestPdu(const QString &calledAe, const QStringList &abstractSyntaxes,
                                      const QString &transferSyntax) const
{
    QByteArray body;
    // Fixed part of the A-ASSOCIATE-RQ: protocol version 1, two reserved bytes, called AE, calling
    // AE, then 32 reserved zero bytes.
    put16be(body, 1);   // protocol version
    put16be(body, 0);
    body += aeField(calledAe);
    body += aeField(m_callingAe);
    body += QByteArray(32, '\0');
    // Item types: 0x10 application context, 0x20 presentation context holding one 0x30 abstract
    // syntax and one 0x40 transfer syntax, 0x50 user information with 0x51 maximum length and 0x52
    // implementation class UID.
    body += item(0x10, "1.2.840.10008.3.1.1.1");
    for (int i = 0; i < abstractSyntaxes.size(); ++i) {
        QByteArray context;
        // Context ids come from contextId: classes at index 0, 1, 2 get ids 1, 3, 5, so
        // contextId(i) names the context of the i-th class in later calls.
        context.append(char(contextId(i)));
        context.append(QByteArray(3, '\0'));
        context += item(0x30, abstractSyntaxes[i].toLatin1());
        context += item(0x40, transferSyntax.toLatin1());
        body += item(0x20, context);
    }
    QByteArray maxLength;
    // Maximum PDU length offered to the receiver: 65536 bytes.
    put32be(maxLength, 65536);
    body += item(0x50, item(0x51, maxLength) + item(0x52, "1.2.826.0.1.3680043.9.9999.1"));
    QByteArray pdu;
    pdu.append('\x01');
    pdu.append('\0');
    // PDU header: type 0x01, reserved byte, big-endian length of the body only.
    put32be(pdu, quint32(body.size()));
    pdu += body;
    return pdu;
}

RawAssociation::Negotiation RawAssociation::awaitNegotiation(int timeoutMs)
{
    Negotiation outcome;
    bool ok = false;
    const QByteArray answer = readPdu(timeoutMs, ok);
    if (!ok) {
        // No header and a socket still open means the peer stayed silent; a header with a short
        // body, or a close, counts as Closed. closedByPeer(0) may also record an abort here.
        outcome.kind = answer.isEmpty() && !closedByPeer(0) ? Negotiation::TimedOut : Negotiation::Closed;
        return outcome;
    }
    if (answer[0] == '\x02') {
        outcome.kind = Negotiation::Accepted;
    } else if (answer[0] == '\x03' && answer.size() >= 10) {
        outcome.kind = Negotiation::Rejected;
        outcome.result = quint8(answer[7]);
        outcome.source = quint8(answer[8]);
        outcome.reason = quint8(answer[9]);
    } else {
        outcome.kind = Negotiation::Garbled;
    }
    return outcome;
}

namespace {

// One P-DATA-TF with the whole command in one PDV.
QByteArray commandPdu(int context, const QByteArray &elements)
{
    QByteArray groupLength;
    raw::put32(groupLength, quint32(elements.size()));
    // The command starts with (0000,0000), the group length, counting only the elements after it;
    // e.g. 60 bytes of elements give a value of 60 and a command of 72 bytes.
    const QByteArray command = commandElement(0x0000, groupLength) + elements;

    QByteArray pdv;
    // The PDV length covers the context id and control byte plus the command, hence the +2; the
    // PDU length then covers the whole PDV including its own 4-byte length.
    put32be(pdv, quint32(command.size() + 2));
    pdv.append(char(context));
    pdv.append('\x03');   // command, last fragment
    pdv += command;
    QByteArray pdu;
    pdu.append('\x04');
    pdu.append('\0');
    put32be(pdu, quint32(pdv.size()));
    return pdu + pdv;
}

} // namespace

bool RawAssociation::sendStoreCommand(int context, const QString &sopClass, const QString &sopInstance,
                                      quint16 commandField)
{
    QByteArray elements;
    elements += commandElement(0x0002, ui(sopClass));
    // commandField is written as given while the other elements stay those of a C-STORE request,
    // so the command can disagree with the data set that follows. Message id is 7, priority 0, and
    // data set type 0x0000 announces a data set.
    elements += commandElement(0x0100, us(commandField));
    elements += commandElement(0x0110, us(7));
    elements += commandElement(0x0700, us(0));
    elements += commandElement(0x0800, us(0x0000));
    elements += commandElement(0x1000, ui(sopInstance));
    return send(commandPdu(context, elements));
}

bool RawAssociation::sendEchoCommand(int context)
{
    QByteArray elements;
    elements += commandElement(0x0002, ui(QString::fromLatin1(kVerificationClass)));
    // Command field 0x0030 is C-ECHO-RQ, with message id 9.
    elements += commandElement(0x0100, us(0x0030));
    elements += commandElement(0x0110, us(9));
    elements += commandElement(0x0800, us(0x0101));   // no data set
    return send(commandPdu(context, elements));
}

bool RawAssociation::readable(int timeoutMs)
{
    // Also true when the peer has closed or the socket has an error condition, since poll reports
    // those as ready too.
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool RawAssociation::sendDataSetPdv(int context, const QByteArray &bytes, bool last, int tailBytes)
{
    QByteArray pdv;
    put32be(pdv, quint32(bytes.size() + 2));
    pdv.append(char(context));
    // Control byte: 0x02 marks the last fragment of a data set, 0x00 any earlier one; bit 0 stays
    // clear because this is data, not command.
    pdv.append(last ? '\x02' : '\x00');
    QByteArray pdu;
    pdu.append('\x04');
    pdu.append('\0');
    // The PDU length counts the 6-byte PDV header plus the bytes.
    put32be(pdu, quint32(pdv.size() + bytes.size()));
    const QByteArray whole = pdu + pdv + bytes;
    // tailBytes is clamped to the payload size, so the headers always go in the first write; e.g.
    // 100 bytes with tailBytes 10 give a 112-byte PDU written as 102 then 10 bytes, while
    // tailBytes 0 gives a single write.
    const qsizetype split = whole.size() - std::clamp<qsizetype>(tailBytes, 0, bytes.size());
    return send(whole.left(split)) && (split == whole.size() || send(whole.mid(split)));
}

RawAssociation::Response RawAssociation::store(int context, const QString &sopClass, const QString &sopInstance,
                                               const QByteArray &dataSet, int timeoutMs, int pdvBytes)
{
    if (!sendStoreCommand(context, sopClass, sopInstance))
        return {};
    // The at == 0 condition makes an empty data set still send one PDV, flagged last, after which
    // the break ends the loop. 40000 bytes with pdvBytes 16000 give PDVs at 0, 16000 and 32000,
    // the third of 8000 bytes and flagged last.
    for (qsizetype at = 0; at < dataSet.size() || at == 0; at += pdvBytes) {
        const QByteArray part = dataSet.mid(at, pdvBytes);
        if (!sendDataSetPdv(context, part, at + pdvBytes >= dataSet.size()))
            return {};
        if (dataSet.isEmpty())
            break;
    }
    return readResponse(timeoutMs);
}

RawAssociation::Response RawAssociation::readResponse(int timeoutMs)
{
    Response response;
    QByteArray command;
    for (;;) {
        bool ok = false;
        const QByteArray pdu = readPdu(timeoutMs, ok);
        // A read failure or any PDU other than P-DATA-TF returns the default Response, with
        // received false and status -1.
        if (!ok || pdu[0] != '\x04')
            return response;
        bool last = false;
        // Each PDV's value is appended to one buffer, skipping its 4-byte length and the context
        // and control bytes; the loop stops at the PDU's end.
        for (int at = 6; at + 6 <= pdu.size();) {
            const quint32 length = be32(pdu.constData() + at);
            const char control = pdu[at + 5];
            command += pdu.mid(at + 6, int(length) - 2);
            // Bit 0x02 of the control byte marks the last fragment; only the last PDV of each PDU
            // decides whether another PDU is read.
            last = control & 0x02;
            at += 4 + int(length);
        }
        if (last)
            break;
    }
    // Walks the reassembled command as implicit VR little endian elements: group, element, 32-bit
    // length, value; tags are matched on the element number alone.
    for (int at = 0; at + 8 <= command.size();) {
        const quint16 element = le16(command.constData() + at + 2);
        const quint32 length = le32(command.constData() + at + 4);
        const QByteArray value = command.mid(at + 8, int(length));
        // A status is taken only when it is 2 bytes long; one of another size leaves received
        // false.
        if (element == 0x0900 && value.size() == 2)
            response.status = le16(value.constData());
        else if (element == 0x0902)
            response.comment = QString::fromLatin1(value).trimmed();
        at += 8 + int(length);
    }
    // received is true only when a status was found, whatever other elements came.
    response.received = response.status >= 0;
    return response;
}

bool RawAssociation::release(int timeoutMs)
{
    // A-RELEASE-RQ: type 0x05, reserved byte, length 4, four reserved bytes.
    QByteArray pdu("\x05\0\0\0\0\x04\0\0\0\0", 10);
    if (!send(pdu))
        return false;
    bool ok = false;
    const QByteArray answer = readPdu(timeoutMs, ok);
    // True only when the next PDU is an A-RELEASE-RP (0x06); an abort or any other PDU gives
    // false.
    return ok && answer[0] == '\x06';
}

bool RawAssociation::closedByPeer(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        // The wait is what remains of timeoutMs, never negative; with timeoutMs 0 this makes one
        // non-blocking check.
        const int left = std::max(0, timeoutMs - int(timer.elapsed()));
        // Arriving data is read and discarded so only the close remains to be seen; recv of 0 or
        // an error means the peer has closed.
        if (::poll(&p, 1, left) > 0) {
            char buffer[4096];
            const ssize_t r = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (r <= 0)
                return true;
            if (buffer[0] == '\x07')   // A-ABORT, then the close
                m_abortSeen = true;
            continue;
        }
        // No data in the remaining time while the socket stays open gives false.
        if (timer.elapsed() >= timeoutMs)
            return false;
    }
}
