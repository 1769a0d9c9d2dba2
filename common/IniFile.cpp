/*
 * Reads and rewrites profile-style initialisation files as plain lists of lines. Both entry points
 * load the whole file through readLines and use findSection to locate the first section with the
 * given name. Within that section, isKeyLine matches keys without regard to case. Reading returns
 * the first matching value. Writing replaces that line, or inserts a new one after the section's
 * last non-blank line, and then saves the whole file through QSaveFile.
 */
#include "IniFile.h"

#include "AppError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

// A missing or unreadable file gives an empty list with *exists false. CRLF becomes LF, and the
// one empty line left by a final newline is dropped, so "a=1\n" gives one line, not two.
QStringList readLines(const QString &file, bool *exists)
{
    QFile f(file);
    *exists = f.open(QIODevice::ReadOnly);
    if (!*exists)
        return {};
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "[name]" -> name, anything else -> null string.
QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith('[')) {
        const int close = t.indexOf(']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return QString();
}

bool isKeyLine(const QString &line, const QString &key, QString *value)
{
    const QString t = line.trimmed();
    // A line whose first non-blank character is ';' is a comment and never matches, even if it
    // holds "key=".
    if (t.startsWith(';'))
        return false;
    const int eq = line.indexOf('=');
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    // The caller passes a null value when it only needs to know whether the line matches, as the
    // writer does.
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

QString unquote(const QString &value)
{
    // Only a matching pair is removed: "'x'" gives x, while "'x\"" and a lone "\"" come back
    // unchanged.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == '"' || first == '\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Index range [begin, end) of the lines belonging to the first section named
// `section` (the header line excluded); begin = -1 when there is none.
std::pair<int, int> findSection(const QStringList &lines, const QString &section)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionName(lines[i]);
        if (name.isNull() || name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        int end = i + 1;
        // The range ends at the next header of any name, so the entries under a later header with
        // the same name are never searched.
        while (end < lines.size() && sectionName(lines[end]).isNull())
            ++end;
        return {i + 1, end};
    }
    return {-1, -1};
}

} // namespace

QString ReadIniString(const QString &section, const QString &key,
                      const QString &defaultValue, const QString &file)
{
    // The classic call strips trailing blanks from the default as well.
    QString fallback = defaultValue;
    // A default of "a  " therefore comes back as "a".
    while (fallback.endsWith(' '))
        fallback.chop(1);

    bool exists = false;
    const QStringList lines = readLines(file, &exists);
    if (!exists)
        return fallback;
    const auto [begin, end] = findSection(lines, section);
    if (begin < 0)
        return fallback;
    for (int i = begin; i < end; ++i) {
        QString value;
        if (isKeyLine(lines[i], key, &value))
            return unquote(value);
    }
    return fallback;
}

void WritePrivateProfileString(const QString &section, const QString &key,
                               const QString &value, const QString &file)
{
    bool exists = false;
    QStringList lines = readLines(file, &exists);
    const QString entry = key + '=' + value;

    const auto [begin, end] = findSection(lines, section);
    if (begin < 0) {
        // A new section goes at the end of the file. It gets one blank line before it, unless the
        // file is empty or already ends in a blank line.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << '[' + section + ']' << entry;
    } else {
        // lastEntry starts at the header line, so an empty section receives the entry directly
        // below its header. Any blank lines that trail the section stay after the new entry.
        int lastEntry = begin - 1;
        bool replaced = false;
        for (int i = begin; i < end; ++i) {
            if (isKeyLine(lines[i], key, nullptr)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
            if (!lines[i].trimmed().isEmpty())
                lastEntry = i;
        }
        if (!replaced)
            lines.insert(lastEntry + 1, entry);
    }

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        throw AppError(ErrorNumber::PathNotFound,
                       QStringLiteral("Cannot write the initialisation file %1: %2").arg(file, out.errorString()),
                       true);
    // The lines are joined with '\n' and one '\n' follows the last, so the file read back gives
    // the same lines.
    out.write(lines.join('\n').toUtf8());
    out.write("\n");
    // Until commit succeeds the old file stays as it was. When commit fails, the temporary file is
    // discarded.
    if (!out.commit())
        throw AppError(ErrorNumber::FileIo,
                       QStringLiteral("Cannot write the initialisation file %1: %2").arg(file, out.errorString()),
                       true);
}
