#pragma once

#include <QList>
#include <QString>

// A file of a kind the registrar takes (".dcm", ".pr") whose name is no plain
// file name (a control character such as a line break, a backslash, bytes
// that are not UTF-8) gets one in the inbound folder before anything reads
// it, so that every name the registrar works with can be joined to a path and
// kept in its record: its characters that are not plain become '_' (followed
// by "-2", "-3"... before the extension when that name is taken).
struct PlainInboundName
{
    QString shown;   // the name as it was, control characters and stray bytes escaped
    QString plain;   // the name it has now; empty when it could not be renamed
    QString why;     // why it could not be renamed
};

// Renames every such file directly in `inboundFolder`; what was renamed, or
// could not be.
QList<PlainInboundName> GivePlainNames(const QString &inboundFolder);

// The plain name for `name` (a name read back from a record), as above but
// without looking at the folder.
QString PlainNameFor(const QString &name);
