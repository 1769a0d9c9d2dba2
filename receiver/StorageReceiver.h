#pragma once

#include <QString>

#include <atomic>

// haldune's DICOM storage SCP: accepts C-STORE (and C-ECHO) for the storage
// SOP classes in the usual transfer syntaxes, and drops each object into the
// inbound folder as "<SOP Instance UID>.dcm" (presentation states as ".pr").
// A file is written under a temporary dot-name and renamed, so the registrar
// never sees half of one. Objects whose SOP Instance UID could not be a file
// name are refused.
struct ReceiverSettings
{
    QString aeTitle;         // our AE title (empty: any called AE title)
    quint16 port = 0;
    QString inboundFolder;   // with a trailing '/'
};

// The receiver's settings from qarvel.ini: [DICOM] LocalAET, LocalPort
// (default "0705"), Inbound (default "temp/" in the program folder).
// Throws AppError for a port that is not a number from 1 to 65535.
ReceiverSettings LoadReceiverSettings();

// The file name an object gets in the inbound folder; empty when the SOP
// Instance UID is not valid.
QString InboundFileName(const QString &sopClassUid, const QString &sopInstanceUid);

// Listens until `stop` becomes true (checked about once a second). Returns
// false, with the reason logged, when the port cannot be opened.
bool RunStorageReceiver(const ReceiverSettings &settings, const std::atomic<bool> &stop);
