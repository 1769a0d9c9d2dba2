/*
 * Builds the texts the reader sees when a protocol file was not read whole: a notice at the login
 * and a question before the Protocol Manager's Close writes over the file. Both take the file, the
 * problem and the copy from a ProtocolFileReading. problemText turns the problem into a sentence
 * about "the file", and copyText says where the kept copy lies or that none could be kept.
 */
#include "ProtocolFileNotice.h"

#include "cProtocolItems.h"

#include <QDir>

namespace {

// Returns a lower-case clause so it can follow "and" in the login notice; the question upper-cases
// its first letter to start a sentence with it.
QString copyText(const ProtocolFileReading &reading)
{
    if (!reading.copy.isEmpty())
        return QStringLiteral("a copy of it is kept as %1.").arg(QDir::toNativeSeparators(reading.copy));
    return QStringLiteral("no copy of it could be kept (is the disk full?).");
}

// What went wrong, as a sentence about "the file" (the log names it by its path).
QString problemText(const ProtocolFileReading &reading)
{
    QString problem = reading.problem;
    // The path is cut off the front of the problem, e.g. file "C:/p.xml" and problem "C:/p.xml:
    // bad tag" give "The file: bad tag."
    if (!reading.file.isEmpty() && problem.startsWith(reading.file))
        problem = QStringLiteral("The file") + problem.mid(reading.file.size());
    // A problem already ending in a full stop or a closing bracket gets no second stop.
    if (!problem.endsWith(QLatin1Char('.')) && !problem.endsWith(QLatin1Char(')')))
        problem += QLatin1Char('.');
    return problem;
}

} // namespace

QString ProtocolFileAtLoginMessage(const ProtocolFileReading &reading, int protocolsRead, bool keptAsItIs)
{
    const QString file = QDir::toNativeSeparators(reading.file);
    const QString what = protocolsRead == 0
                             ? QStringLiteral("Your hanging protocols could not be read from %1.").arg(file)
                             : QStringLiteral("Your hanging protocols were read only in part from %1.").arg(file);
    // The wording follows the count, e.g. 3 gives "3 protocols are shown, as far as they could be
    // read."
    const QString shown = protocolsRead == 0 ? QStringLiteral("No protocol is shown.")
                          : protocolsRead == 1
                              ? QStringLiteral("1 protocol is shown, as far as it could be read.")
                              : QStringLiteral("%1 protocols are shown, as far as they could be read.").arg(protocolsRead);
    QString text = what + QStringLiteral("\n") + problemText(reading) + QStringLiteral("\n\n") + shown;
    // Without keptAsItIs the text ends at the count, with no copy and no promise about the Close.
    if (keptAsItIs)
        text += QStringLiteral(" The file stays as it is, and ") + copyText(reading)
                + QStringLiteral("\n\nThe Protocol Manager asks you before its Close writes the protocols shown "
                                 "over the file.");
    return text;
}

QString ProtocolFileWriteOverQuestion(const ProtocolFileReading &reading)
{
    QString copy = copyText(reading);
    // copyText never returns an empty string, so index 0 exists.
    copy[0] = copy[0].toUpper();
    // A single arg call with three strings fills %1 to %3 in one pass, so a % in the path or the
    // problem is not read as a placeholder.
    return QStringLiteral("Your protocol file %1 was not read whole at the login.\n%2\n%3\n\n"
                          "Start afresh and write the protocols shown here over it? With No, the file stays as it "
                          "is and your changes to the protocols last until you log off.")
        .arg(QDir::toNativeSeparators(reading.file), problemText(reading), copy);
}
