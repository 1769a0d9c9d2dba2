#pragma once

// A DICOM upper-layer client made by hand, for what storescu cannot send:
// idle and malformed connections, trickled data, a command and a data set
// that disagree, a called AE title of our choosing, exact statuses read back.

#include <QByteArray>
#include <QString>
#include <QStringList>

class RawAssociation
{
public:
    RawAssociation() = default;
    ~RawAssociation();
    RawAssociation(const RawAssociation &) = delete;
    RawAssociation &operator=(const RawAssociation &) = delete;

    bool connect(quint16 port);
    void close();
    // The local address the next connections are bound to ("127.0.0.1" when
    // empty): other loopback addresses stand for other hosts.
    void setLocalAddress(const QString &address) { m_localAddress = address; }
    // The calling AE title of the next association requests ("RAWSCU").
    void setCallingAe(const QString &ae) { m_callingAe = ae; }
    // Whether the next connections send at once (TCP_NODELAY, the default)
    // or leave Nagle's algorithm on, as most DICOM senders do.
    void setNoDelay(bool noDelay) { m_noDelay = noDelay; }

    struct Negotiation
    {
        enum Kind { Accepted, Rejected, Closed, TimedOut, Garbled } kind = Closed;
        int result = 0, source = 0, reason = 0;   // of a rejection
    };
    // One presentation context per abstract syntax (ids 1, 3, 5, ...), each
    // proposing `transferSyntax`.
    Negotiation associate(const QString &calledAe, const QStringList &abstractSyntaxes, const QString &transferSyntax,
                          int timeoutMs = 5000);
    bool requestAssociation(const QString &calledAe, const QStringList &abstractSyntaxes, const QString &transferSyntax);
    // The A-ASSOCIATE-RQ that requestAssociation sends.
    QByteArray requestPdu(const QString &calledAe, const QStringList &abstractSyntaxes, const QString &transferSyntax) const;
    Negotiation awaitNegotiation(int timeoutMs);
    static int contextId(int index) { return 2 * index + 1; }
    static constexpr char kVerificationClass[] = "1.2.840.10008.1.1";

    struct Response
    {
        bool received = false;
        int status = -1;
        QString comment;   // Error Comment (0000,0902)
    };
    // A C-STORE request on `context`, the data set cut into PDVs of `pdvBytes`.
    Response store(int context, const QString &sopClass, const QString &sopInstance, const QByteArray &dataSet,
                   int timeoutMs = 10000, int pdvBytes = 16000);
    // A request command (C-STORE 0x0001 unless `commandField` says otherwise).
    bool sendStoreCommand(int context, const QString &sopClass, const QString &sopInstance, quint16 commandField = 0x0001);
    // One P-DATA-TF; its last `tailBytes` go in a write of their own.
    bool sendDataSetPdv(int context, const QByteArray &bytes, bool last, int tailBytes = 0);
    // A C-ECHO request on `context` (one proposing the verification class).
    bool sendEchoCommand(int context);
    Response readResponse(int timeoutMs);
    // True when something (or the close) has arrived to be read.
    bool readable(int timeoutMs);

    bool release(int timeoutMs = 5000);
    bool send(const QByteArray &bytes);
    // True when the peer closed the connection (or aborted) within the time.
    bool closedByPeer(int timeoutMs);
    // An A-ABORT came before the close (seen by closedByPeer or a read).
    bool abortedByPeer() const { return m_abortSeen; }
    quint16 localPort() const;

private:
    QByteArray readPdu(int timeoutMs, bool &ok);
    bool readExactly(char *into, int n, int timeoutMs);
    int m_fd = -1;
    bool m_abortSeen = false;
    QString m_callingAe = QStringLiteral("RAWSCU");
    QString m_localAddress;
    bool m_noDelay = true;
};
