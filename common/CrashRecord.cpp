/*
 * Reads and writes the record as UTF-8 text, one line per entry with tab-separated fields, escaped
 * so that every key and field round-trips. Write replaces the file through WriteFileAtomically, or
 * unlinks it when no entries remain.
 */
#include "CrashRecord.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

// One line per entry: the key, then the fields, separated by tabs; a tab, a
// line break or a backslash inside a text is written as \t, \n, \r or \\.
QString escaped(const QString &text)
{
    // Example: a field holding "a", a tab and "b" is written as a\tb, so the real tabs between
    // fields stay unambiguous.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash as the last character is kept as it is; after a backslash, any character
        // other than t, n or r stands for itself.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case 't': out += QLatin1Char('\t'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += next;
        }
    }
    return out;
}

} // namespace

CrashRecord::Entries CrashRecord::ReadFile(const QString &path)
{
    Entries entries;
    QFile f(path);
    // A missing or unreadable file reads as no entries.
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    // A line break inside a text was escaped, so a split on '\n' never cuts an entry apart.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        for (QString &field : fields)
            field = unescaped(field);
        // split always yields at least one field. Lines with an empty key are dropped, and a
        // repeated key keeps its last line.
        const QString key = fields.takeFirst();
        if (!key.isEmpty())
            entries.insert(key, fields);
    }
    return entries;
}

void CrashRecord::Write(AtomicFile::Durability durability) const
{
    if (m_entries.isEmpty()) {
        const QByteArray path = QFile::encodeName(m_path);
        if (::unlink(path.constData()) != 0) {
            // A file that is already absent counts as removed.
            if (errno == ENOENT)
                return;
            ThrowFileError(errno, QStringLiteral("Cannot remove %1").arg(m_path));
        }
        // Only Flushed makes the removal durable; any other durability leaves the folder to the
        // caller.
        if (durability == AtomicFile::Durability::Flushed)
            SyncFolder(QFileInfo(m_path).absolutePath());
        return;
    }
    QByteArray text;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        QStringList line{escaped(it.key())};
        for (const QString &field : it.value())
            line << escaped(field);
        // Every entry, the last included, ends with '\n'.
        text += line.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    WriteFileAtomically(m_path, text, durability);
}
