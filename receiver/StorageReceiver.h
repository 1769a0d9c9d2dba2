#pragma once

#include <QString>

#include <atomic>

// haldune's DICOM storage SCP: accepts C-STORE (and C-ECHO) for the storage
// SOP classes in the usual transfer syntaxes, and drops each object into the
// inbound folder as "<SOP Instance UID>.dcm" (presentation states as ".pr").
// Each data set streams into a hidden part file as it arrives and is judged
// before it is answered: bounded size and nesting, matching SOP class, valid
// UIDs, no earlier copy of the same instance (checked on the open part file,
// read once). A kept file is fsynced and renamed into place, and the folder
// flushed, before the sender hears success; files completing at the same
// moment share the folder flush.
//
// One rule for a second copy of an instance, whatever the registrar has done
// with the first: an instance is here when "<SOP Instance UID>.dcm" (".pr")
// lies in the inbound folder or in the image store of qarvel.ini's current
// img_store_dir ("images/<Study Instance UID>/"), looked up at each arrival
// because the store changes with each login. The first copy stays; the
// second is dropped with a log line naming the UID and the sender, and
// answered with a warning status. Files set aside in "failed/" do not count.
//
// Several associations are served at once; a connection that does not send
// its association request in time and an association that falls silent are
// ended. Connections still short of their association request wait apart,
// cheaply, a flood from one address evicting only its own. While requests
// wait for a slot, holders give way by rules of a set precedence (see
// SlotReclaim.h): one without a complete message for StallSeconds; one
// below MinBytesPerSecond (judged from a fifth of IdleSeconds after
// admission); after the response to its object in progress, one whose peer
// or address was lately ended for lack of progress, one from an address
// over its share, and one whose turn (TurnSeconds) is over for a request
// from an address holding no slot. The pixel data of each object must be
// able to be of the negotiated transfer syntax.
struct ReceiverSettings
{
    QString aeTitle;         // our AE title (empty: any called AE title)
    quint16 port = 0;
    QString inboundFolder;   // with a trailing '/'
    QString iniFile;         // where the image store is looked up for duplicates

    int maxAssociations = 8;
    int associationRequestSeconds = 5;   // from connect to a complete A-ASSOCIATE-RQ
    int messageSeconds = 30;             // silence allowed inside an association
    int stallSeconds = 300;              // longest wait for the next complete message while others wait
    int idleSeconds = 10;                // the window progress is judged over while others wait for a slot
    int minBytesPerSecond = 65536;       // least C-STORE data (over IdleSeconds) while others wait
    int turnSeconds = 60;                // a slot held longer is given up for a request from an address holding none
    qint64 maxObjectBytes = qint64(2048) * 1024 * 1024;
    qint64 maxInflatedBytes = qint64(512) * 1024 * 1024;
    int maxNestingDepth = 64;
};

// The receiver's settings from qarvel.ini: [DICOM] LocalAET, LocalPort
// (default "0705"), Inbound (default "temp/" in the program folder), and the
// bounds MaxObjectMB (2048), MaxInflatedMB (512), MaxAssociations (8),
// AssociationRequestSeconds (5), MessageSeconds (30), StallSeconds (300),
// IdleSeconds (10), MinBytesPerSecond (65536), TurnSeconds (60).
// Throws AppError for a port that is not a number from 1 to 65535 or a bound
// that is not a positive whole number.
ReceiverSettings LoadReceiverSettings();

// The file name an object gets in the inbound folder; empty when the SOP
// Instance UID is not valid.
QString InboundFileName(const QString &sopClassUid, const QString &sopInstanceUid);

// Listens until `stop` becomes true (checked about twice a second). Returns
// false, with the reason logged, when the port cannot be opened.
bool RunStorageReceiver(const ReceiverSettings &settings, const std::atomic<bool> &stop);
