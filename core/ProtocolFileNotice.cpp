#include "ProtocolFileNotice.h"

#include "cProtocolItems.h"

#include <QDir>

namespace {

QString copyLine(const ProtocolFileReading &reading)
{
    if (!reading.copy.isEmpty())
        return QStringLiteral("A copy of it was kept as %1.").arg(QDir::toNativeSeparators(reading.copy));
    return QStringLiteral("No copy of it could be kept (is the disk full?).");
}

} // namespace

QString ProtocolFileAtLoginMessage(const ProtocolFileReading &reading, int protocolsRead, bool keptAsItIs)
{
    const QString file = QDir::toNativeSeparators(reading.file);
    const QString what = protocolsRead == 0
                             ? QStringLiteral("Your hanging protocols could not be read from %1:").arg(file)
                             : QStringLiteral("Your hanging protocols were read only in part from %1:").arg(file);
    const QString read = protocolsRead == 0 ? QStringLiteral("No protocol is shown.")
                         : protocolsRead == 1
                             ? QStringLiteral("1 protocol is shown, as far as it could be read.")
                             : QStringLiteral("%1 protocols are shown, as far as they could be read.").arg(protocolsRead);
    QString text = what + QStringLiteral("\n") + reading.problem + QStringLiteral("\n\n") + read;
    if (keptAsItIs)
        text += QStringLiteral(" The file is kept as it is. ") + copyLine(reading)
                + QStringLiteral("\n\nThe Protocol Manager asks you before its Close writes the protocols shown "
                                 "over the file.");
    return text;
}

QString ProtocolFileWriteOverQuestion(const ProtocolFileReading &reading)
{
    return QStringLiteral("Your protocol file %1 was not read whole at the login:\n%2\n%3\n\n"
                          "Start afresh and write the protocols shown here over it? With No, the file stays as it "
                          "is and your changes to the protocols last until you log off.")
        .arg(QDir::toNativeSeparators(reading.file), reading.problem, copyLine(reading));
}
