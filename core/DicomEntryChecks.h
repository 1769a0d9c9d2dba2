#pragma once

#include <MessageService.h>

#include <QString>
#include <QStringList>

#include <optional>

// The checks of what the options dialog's DICOM page takes from the reader:
// the workstation's own AE title and port, and a new remote node. Each
// refusal carries the message shown and the name of the box that gets the
// focus.

constexpr int MaxAeTitleLength = 16;
constexpr qint32 LowestUnprivilegedPort = 1024;

struct EntryRefusal
{
    QString message;
    QString control;
    MessageIcon icon = MessageIcon::Information;
    bool operator==(const EntryRefusal &) const = default;
};

// A port typed as decimal digits, 1 to 65535; nullopt otherwise.
std::optional<qint32> ParsePort(const QString &text);

// The local AE title and port. An AE title goes into association requests
// as it is: 1 to 16 printable ASCII characters, no backslash (it separates
// values), not only blanks.
std::optional<EntryRefusal> CheckLocalDicomSettings(const QString &aet, const QString &portText);
// Shown (and the settings kept) when the local port is below 1024.
QString PrivilegedPortWarning();

struct NodeEntry
{
    QString alias;
    QString host;
    QString portText;
    QString aet;
    int type = -1;   // 0 storage, 1 query/retrieve, 2 printer, -1 none chosen
};

// The boxes in the order alias, host, port, AE title; then the alias against
// those of the list (exact, case-sensitive); then the port, the AE title's
// length and characters, and the type.
std::optional<EntryRefusal> CheckNodeEntry(const NodeEntry &entry, const QStringList &listedAliases);
