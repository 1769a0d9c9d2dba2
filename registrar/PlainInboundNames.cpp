/*
 * Renames inbound .dcm and .pr files whose names are not plain path components. GivePlainNames
 * reads the folder through one directory descriptor and collects the offending names first. It
 * then renames each one relative to that descriptor, with every character that is not plain turned
 * into '_', trying numbered names until one is free. shownName gives a log-safe form of the old
 * name, and PlainNameFor applies the same character rule to a QString.
 */
#include "PlainInboundNames.h"

#include "DicomUid.h"
#include "StoreFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isTakenKind(const QByteArray &name)
{
    const int dot = name.lastIndexOf('.');
    // A name without a dot is compared whole, so a file named just "dcm" counts. Case is ignored,
    // so "X.DCM" is taken.
    const QByteArray kind = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    return kind == "dcm" || kind == "pr";
}

bool isUtf8(const QByteArray &bytes)
{
    // Bytes are UTF-8 only when decoding and encoding again gives them back unchanged. An invalid
    // sequence decodes to U+FFFD and so fails the test.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool isPlainChar(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() != 0x7f && c != QLatin1Char('\\') && c != QChar::ReplacementCharacter
           && !c.isSurrogate();
}

QString shownName(const QByteArray &bytes)
{
    QString shown;
    const bool utf8 = isUtf8(bytes);
    if (utf8) {
        for (const QChar c : QString::fromUtf8(bytes)) {
            if (c == QLatin1Char('\n'))
                shown += QLatin1String("\\n");
            else if (c == QLatin1Char('\t'))
                shown += QLatin1String("\\t");
            else if (c == QLatin1Char('\r'))
                shown += QLatin1String("\\r");
            else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                shown += c;
        }
        return shown;
    }
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x20 || b >= 0x7f)
            shown += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            shown += QLatin1Char(byte);
    }
    return shown;
}

QString plainFromBytes(const QByteArray &bytes)
{
    QString plain;
    for (const QChar c : QString::fromUtf8(bytes))
        plain += isPlainChar(c) ? c : QLatin1Char('_');
    return plain;
}

} // namespace

QString PlainNameFor(const QString &name)
{
    QString plain;
    for (const QChar c : name)
        plain += isPlainChar(c) ? c : QLatin1Char('_');
    return plain;
}

QList<PlainInboundName> GivePlainNames(const QString &inboundFolder)
{
    QList<PlainInboundName> renamed;
    const int folder = ::open(QFile::encodeName(inboundFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return renamed;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(folder), ::closedir);
    if (!listing) {
        ::close(folder);
        return renamed;
    }
    // Names are gathered first so that the renames do not change the folder while it is still
    // being listed.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(listing.get())) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || !isTakenKind(name))
            continue;
        if (isUtf8(name) && IsPlainPathComponent(QString::fromUtf8(name)))
            continue;
        names << name;
    }
    for (const QByteArray &name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW looks at a link itself, so a symbolic link is renamed as it is,
        // while a folder is left alone.
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        PlainInboundName result;
        result.shown = shownName(name);
        const QString plain = plainFromBytes(name);
        // Tries NumberedName with 1 to 999. Only EEXIST moves on to the next number; any other
        // error ends the tries and keeps its text.
        for (int n = 1; n < 1000; ++n) {
            const QString candidate = NumberedName(plain, n);
            const int code = RenameIfAbsentAt(folder, name.constData(), folder, QFile::encodeName(candidate).constData());
            if (code == 0) {
                result.plain = candidate;
                break;
            }
            if (code != EEXIST) {
                result.why = QString::fromLocal8Bit(std::strerror(code));
                break;
            }
        }
        if (result.plain.isEmpty() && result.why.isEmpty())
            result.why = QStringLiteral("every plain name for it is taken");
        renamed << result;
    }
    return renamed;
}
