/*
 * Checks what is typed on the DICOM options page and returns the first refusal found, or nullopt
 * when every check passes. The checks run in a fixed order, so the message and the focused box
 * always name the earliest problem. Ports go through ParsePort, and AE titles go through the
 * blank, length and character tests.
 */
#include "DicomEntryChecks.h"

namespace {

// Whitespace-only text counts as empty, for example "  ".
bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString aeTitleCharactersMessage(const QString &which)
{
    return QStringLiteral("The %1 may hold only printable ASCII characters (letters, digits, blanks and signs), "
                          "no backslash.")
        .arg(which);
}

// Accepts 0x20 to 0x7e except backslash: "PACS 1" passes, while a tab (0x09) or "A\B" fails. An
// empty string passes, so callers test blank first.
bool usableAeCharacters(const QString &aet)
{
    for (QChar c : aet)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('\\'))
            return false;
    return true;
}

} // namespace

std::optional<qint32> ParsePort(const QString &text)
{
    // The length cap refuses "000080" although it means 80; "0080" is accepted as 80.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    // Digits only, so "+80", " 80" and "-1" are refused here before toInt could read a sign or
    // blanks.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const qint32 port = text.toInt();
    // "0" and "00000" give 0 and are refused; "99999" is above the range.
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<EntryRefusal> CheckLocalDicomSettings(const QString &aet, const QString &portText)
{
    if (blank(aet))
        return EntryRefusal{QStringLiteral("Please enter the Local AET."), QStringLiteral("txtLocalAET")};
    // The AET is not trimmed: "  A" counts as 3 characters and is kept with its leading blanks.
    if (aet.size() > MaxAeTitleLength)
        return EntryRefusal{QStringLiteral("The Local AET may hold at most 16 characters."),
                            QStringLiteral("txtLocalAET"), MessageIcon::Exclamation};
    if (!usableAeCharacters(aet))
        return EntryRefusal{aeTitleCharactersMessage(QStringLiteral("Local AET")), QStringLiteral("txtLocalAET"),
                            MessageIcon::Exclamation};
    // The port is tested last, so an AE title problem is reported first.
    if (!ParsePort(portText))
        return EntryRefusal{QStringLiteral("Please enter a Local Port between 1 and 65535."),
                            QStringLiteral("txtLocalPort"), MessageIcon::Exclamation};
    return std::nullopt;
}

QString PrivilegedPortWarning()
{
    return QStringLiteral("Ports below 1024 are reserved: the DICOM receiver cannot listen there without "
                          "administrator rights.");
}

std::optional<EntryRefusal> CheckNodeEntry(const NodeEntry &entry, const QStringList &listedAliases)
{
    if (blank(entry.alias))
        return EntryRefusal{QStringLiteral("Please enter Alias."), QStringLiteral("txtAlias")};
    if (blank(entry.host))
        return EntryRefusal{QStringLiteral("Please enter Remote Host."), QStringLiteral("txtRemoteHost")};
    // Only emptiness is tested here; a port of " " passes this step and is refused later by
    // ParsePort with the range message.
    if (entry.portText.isEmpty())
        return EntryRefusal{QStringLiteral("Please enter Remote Port."), QStringLiteral("txtRemotePort")};
    if (blank(entry.aet))
        return EntryRefusal{QStringLiteral("Please enter Remote AET."), QStringLiteral("txtRemoteAET")};
    // The comparison is exact and untrimmed: "CT" does not clash with "ct" or "CT ".
    if (listedAliases.contains(entry.alias, Qt::CaseSensitive))
        return EntryRefusal{QStringLiteral("Alias already exists!"), QStringLiteral("txtAlias"),
                            MessageIcon::Exclamation};
    if (!ParsePort(entry.portText))
        return EntryRefusal{QStringLiteral("Please enter a Remote Port between 1 and 65535."),
                            QStringLiteral("txtRemotePort"), MessageIcon::Exclamation};
    if (entry.aet.size() > MaxAeTitleLength)
        return EntryRefusal{QStringLiteral("The Remote AET may hold at most 16 characters."),
                            QStringLiteral("txtRemoteAET"), MessageIcon::Exclamation};
    if (!usableAeCharacters(entry.aet))
        return EntryRefusal{aeTitleCharactersMessage(QStringLiteral("Remote AET")), QStringLiteral("txtRemoteAET"),
                            MessageIcon::Exclamation};
    if (entry.type < 0 || entry.type > 2)
        return EntryRefusal{QStringLiteral("Please choose a Remote Type."), QStringLiteral("cboDicomType")};
    return std::nullopt;
}
