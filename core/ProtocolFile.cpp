// Reading and writing of a user's protocols.xml for cProtocolItems.
#include "cProtocolItems.h"
#include "DicomUtils.h"
#include "TextValues.h"

#include <AppError.h>
#include <ErrorLog.h>

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>

namespace {

const QString kLoadSource = QStringLiteral("cProtocolItems LoadProtocolsFromFile");
const QString kSaveSource = QStringLiteral("cProtocolItems SaveProtocolsToFile");

// A protocol file holds a few kilobytes and five levels of elements. Far
// larger or deeper files are refused before the document is built: building
// one of many megabytes or many thousand levels stalls the login for minutes
// and takes gigabytes.
constexpr qint64 kMaxFileBytes = 10 * 1024 * 1024;
constexpr int kMaxElementDepth = 16;

// Throws when the text nests elements deeper than kMaxElementDepth. Stops at
// the first syntax error: the document parser reports it with its place.
void refuseDeepNesting(const QByteArray &text, const QString &fileName)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxElementDepth)
                throw AppError(ErrorNumber::BadValue,
                               QStringLiteral("%1 is not read: its elements are nested deeper than %2 levels (line %3)")
                                   .arg(fileName)
                                   .arg(kMaxElementDepth)
                                   .arg(reader.lineNumber()));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

QString requiredAttribute(const QDomElement &element, const QString &name)
{
    if (!element.hasAttribute(name))
        throw AppError(ErrorNumber::InvalidUseOfNull,
                       QStringLiteral("Invalid use of Null (attribute %1 of %2 is missing)")
                           .arg(name, element.tagName()));
    return element.attribute(name);
}

qint16 int16Attribute(const QDomElement &element, const QString &name)
{
    return ParseInt16(requiredAttribute(element, name));
}

bool boolAttribute(const QDomElement &element, const QString &name)
{
    return ParseBooleanText(requiredAttribute(element, name));
}

// The element children of a node. Comments, processing instructions and stray
// text between elements carry no protocol data and are passed over.
QList<QDomElement> childElements(const QDomNode &parent)
{
    QList<QDomElement> elements;
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling())
        if (node.isElement())
            elements.append(node.toElement());
    return elements;
}

// A monitor shows a grid of one to four cells (the editor lays out four, and
// a cell ID runs from 0 to 3); a view port is drawn and performed only with
// such an ID and a view code the library of views knows. The reader skips
// the others.
constexpr int kMostCells = 4;
// The reasons a monitor's log line names; the rest are counted.
constexpr int kReasonsNamed = 3;

bool isUsableGrid(qint16 columns, qint16 rows)
{
    return columns >= 1 && rows >= 1 && columns * rows <= kMostCells;
}

// Why the view port cannot be used, empty when it can.
QString unusableBecause(const cViewPort &port)
{
    QStringList reasons;
    if (port.ID() < 0 || port.ID() >= kMostCells)
        reasons << QStringLiteral("cell ID %1 is outside 0-3").arg(port.ID());
    if (GetViewCode(port.PictureIndex()).isEmpty())
        reasons << QStringLiteral("view code %1 is unknown").arg(port.PictureIndex());
    return reasons.join(QStringLiteral(", "));
}

QString viewPortsText(int count)
{
    return count == 1 ? QStringLiteral("1 view port") : QStringLiteral("%1 view ports").arg(count);
}

// What the reading of one step kept and skipped.
struct StepContent {
    int kept = 0;
    int skipped = 0;
};

// What was skipped of one monitor, told in one log line however much it is.
class MonitorSkips
{
public:
    void port(int number, const QString &viewName, const QString &reason)
    {
        if (m_reasons.size() < kReasonsNamed)
            m_reasons << QStringLiteral("view port %1 (\"%2\"): %3").arg(number).arg(viewName, reason);
        ++m_ports;
    }
    void beyondCells(int number)
    {
        if (m_beyond++ == 0)
            m_firstBeyond = number;
        m_lastBeyond = number;
    }
    int count() const { return m_ports + m_beyond; }
    void log(const QString &where, int viewPorts, const cReportScreen &grid) const
    {
        if (count() == 0)
            return;
        QStringList parts;
        parts << m_reasons;
        if (m_ports > m_reasons.size())
            parts << QStringLiteral("%1 more").arg(m_ports - m_reasons.size());
        if (m_beyond > 0)
            parts << QStringLiteral("view ports %1 to %2: the %3 x %4 grid has only %5 cells")
                         .arg(m_firstBeyond)
                         .arg(m_lastBeyond)
                         .arg(grid.MultiColumns())
                         .arg(grid.MultiRows())
                         .arg(grid.MultiColumns() * grid.MultiRows());
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("%1: %2 of %3 skipped: %4")
                     .arg(where)
                     .arg(count())
                     .arg(viewPortsText(viewPorts))
                     .arg(parts.join(QStringLiteral("; "))),
                 kLoadSource);
    }

private:
    QStringList m_reasons;
    int m_ports = 0;
    int m_beyond = 0;
    int m_firstBeyond = 0;
    int m_lastBeyond = 0;
};

void readMonitor(const QDomElement &monitorNode, cProtocolStep &step, const QString &where, StepContent &content)
{
    const QString position = monitorNode.attribute(QStringLiteral("Position"));
    std::shared_ptr<cReportScreen> target;
    if (monitorNode.hasAttribute(QStringLiteral("Position")) && position == QLatin1String("LEFT"))
        target = step.LeftMonitor();
    else if (monitorNode.hasAttribute(QStringLiteral("Position")) && position == QLatin1String("RIGHT"))
        target = step.RightMonitor();
    else
        return;
    const qint16 columns = int16Attribute(monitorNode, QStringLiteral("MultiColumns"));
    const qint16 rows = int16Attribute(monitorNode, QStringLiteral("MultiRows"));
    const QList<QDomElement> portNodes = childElements(monitorNode);
    const int viewPorts = static_cast<int>(portNodes.size());
    const QString monitorWhere = QStringLiteral("%1, %2 monitor").arg(where, position);
    if (!isUsableGrid(columns, rows)) {
        // The monitor keeps the grid of a new one and none of its view
        // ports: they were placed for cells it does not have.
        content.skipped += std::max(1, viewPorts);
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("%1: grid %2 x %3 skipped, a monitor holds 1 to 4 cells; its %4 skipped")
                     .arg(monitorWhere)
                     .arg(columns)
                     .arg(rows)
                     .arg(viewPortsText(viewPorts)),
                 kLoadSource);
        return;
    }
    target->SetMultiColumns(columns);
    target->SetMultiRows(rows);
    // One view port per cell: the ones after the grid is full are skipped
    // unread.
    const int cells = columns * rows;
    int keptHere = 0;
    int number = 0;
    MonitorSkips skips;
    for (const QDomElement &portNode : portNodes) {
        ++number;
        if (keptHere >= cells) {
            skips.beyondCells(number);
            continue;
        }
        const auto port = target->ViewPorts()->Add(0, 0, 0, 0, 0, false, 0);
        port->SetExam(int16Attribute(portNode, QStringLiteral("Exam")));
        port->SetFlipState(boolAttribute(portNode, QStringLiteral("FlipState")));
        port->SetID(int16Attribute(portNode, QStringLiteral("ID")));
        port->SetInverseVideo(boolAttribute(portNode, QStringLiteral("InverseVideo")));
        port->SetPictureIndex(int16Attribute(portNode, QStringLiteral("PictureIndex")));
        port->SetWindowWidth(int16Attribute(portNode, QStringLiteral("WindowWidth")));
        port->SetZoom(int16Attribute(portNode, QStringLiteral("Zoom")));
        port->SetViewName(requiredAttribute(portNode, QStringLiteral("ViewName")));
        const QString reason = unusableBecause(*port);
        if (reason.isEmpty()) {
            ++content.kept;
            ++keptHere;
            continue;
        }
        target->ViewPorts()->Remove(target->ViewPorts()->Count());
        skips.port(number, port->ViewName(), reason);
    }
    content.skipped += skips.count();
    skips.log(monitorWhere, viewPorts, *target);
}

// Keeps a copy of a protocol file beside it ("<file>.damaged-<timestamp>")
// before what it holds can be lost: a file that could not be read whole, or
// one whose unusable content was skipped. A file kept once is not kept again.
// Gives the copy (made now or before), an empty text when there is nothing
// to keep (no file, or an empty one), nothing when no copy could be made.
std::optional<QString> keepCopyAside(const QString &fileName, const QString &why, const QString &source)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.size() == 0)
        return QString();
    // Only a copy of the same size can hold the same bytes: the file is read
    // (it may be a refused, very large one) only when there is such a copy.
    const QDir folder = info.dir();
    QByteArray content;
    bool contentRead = false;
    for (const QString &name : folder.entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files)) {
        QFile earlier(folder.filePath(name));
        if (earlier.size() != info.size())
            continue;
        if (!contentRead) {
            QFile original(fileName);
            if (!original.open(QIODevice::ReadOnly)) {
                LogError(ErrorNumber::FileIo, QStringLiteral("Could not read %1 to keep a copy of it").arg(fileName), source);
                return std::nullopt;
            }
            content = original.readAll();
            contentRead = true;
        }
        if (earlier.open(QIODevice::ReadOnly) && earlier.readAll() == content)
            return earlier.fileName();
    }
    // A copy made in the same second holds other bytes (the same would
    // have been found above): this one gets a name of its own.
    const QString stamped = fileName + QStringLiteral(".damaged-")
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString copy = stamped;
    for (int n = 1; QFileInfo::exists(copy); ++n)
        copy = stamped + QStringLiteral("-%1").arg(n);
    if (QFile::copy(fileName, copy)) {
        LogError(0, why + QStringLiteral("; it was kept as ") + copy, source);
        return copy;
    }
    LogError(ErrorNumber::FileIo, QStringLiteral("Could not keep a copy of the protocol file as ") + copy, source);
    return std::nullopt;
}

// Inside a catch block: the description of the error being handled.
QString currentErrorText()
{
    try {
        throw;
    } catch (const AppError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString absolutePath(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

void writeScreen(QXmlStreamWriter &xml, const QString &position, const cReportScreen &screen)
{
    xml.writeStartElement(QStringLiteral("Monitor"));
    xml.writeAttribute(QStringLiteral("Position"), position);
    xml.writeAttribute(QStringLiteral("MultiColumns"), QString::number(screen.MultiColumns()));
    xml.writeAttribute(QStringLiteral("MultiRows"), QString::number(screen.MultiRows()));
    for (const auto &port : *screen.ViewPorts()) {
        xml.writeStartElement(QStringLiteral("Viewport"));
        xml.writeAttribute(QStringLiteral("ID"), QString::number(port->ID()));
        xml.writeAttribute(QStringLiteral("FlipState"), BooleanText(port->FlipState()));
        xml.writeAttribute(QStringLiteral("Zoom"), QString::number(port->Zoom()));
        xml.writeAttribute(QStringLiteral("Exam"), QString::number(port->Exam()));
        xml.writeAttribute(QStringLiteral("WindowWidth"), QString::number(port->WindowWidth()));
        xml.writeAttribute(QStringLiteral("InverseVideo"), BooleanText(port->InverseVideo()));
        xml.writeAttribute(QStringLiteral("PictureIndex"), QString::number(port->PictureIndex()));
        xml.writeAttribute(QStringLiteral("ViewName"), port->ViewName());
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

} // namespace

void cProtocolItems::LoadProtocolsFromFile(const QString &fileName)
{
    Clear();
    m_fileReadInPart.clear();
    m_reading = ProtocolFileReading{absolutePath(fileName), true, QString(), QString()};
    m_keptAsItIs = false;
    bool skipped = false;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(file.exists() ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound,
                           QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()),
                           file.exists());
        if (file.size() > kMaxFileBytes)
            throw AppError(ErrorNumber::BadValue,
                           QStringLiteral("%1 is not read: it holds %2 bytes, more than the %3 MB a protocol file may hold")
                               .arg(fileName)
                               .arg(file.size())
                               .arg(kMaxFileBytes / (1024 * 1024)));
        const QByteArray text = file.readAll();
        refuseDeepNesting(text, fileName);
        QDomDocument document;
        QString message;
        int line = 0;
        int column = 0;
        if (!document.setContent(text, &message, &line, &column))
            throw AppError(ErrorNumber::BadValue,
                           QStringLiteral("%1 is not a readable protocol file (line %2, column %3: %4)")
                               .arg(fileName)
                               .arg(line)
                               .arg(column)
                               .arg(message));
        const QDomElement root = document.documentElement();
        if (root.isNull())
            throw AppError(ErrorNumber::BadValue, QStringLiteral("%1 holds no protocols element").arg(fileName));

        for (const QDomElement &protocolNode : childElements(root)) {
            const QString name = requiredAttribute(protocolNode, QStringLiteral("Name"));
            const bool isDefault = boolAttribute(protocolNode, QStringLiteral("IsDefault"));
            const auto protocol = Add(name, isDefault);
            for (const QDomElement &stepNode : childElements(protocolNode)) {
                const QString stepName = requiredAttribute(stepNode, QStringLiteral("Name"));
                const QString stepType = requiredAttribute(stepNode, QStringLiteral("StepType"));
                const QString uid = requiredAttribute(stepNode, QStringLiteral("InstanceUID"));
                const auto steps = protocol->Steps();
                const auto step = steps->Add(stepName, stepType, uid);
                const QString where = QStringLiteral("Protocol \"%1\", step \"%2\"").arg(name, stepName);
                StepContent content;
                for (const QDomElement &monitorNode : childElements(stepNode))
                    readMonitor(monitorNode, *step, where, content);
                if (content.skipped == 0)
                    continue;
                skipped = true;
                if (content.kept == 0) {
                    // Nothing of the step is left to show.
                    steps->Remove(steps->Count());
                    LogError(ErrorNumber::BadValue, where + QStringLiteral(" skipped: none of its view ports can be used"),
                             kLoadSource);
                }
            }
        }
    } catch (...) {
        LogCurrentException(kLoadSource);
        m_reading.whole = false;
        m_reading.problem = currentErrorText();
    }
    if (m_reading.whole && !skipped)
        return;
    if (m_reading.whole) {
        m_reading.whole = false;
        m_reading.problem = QStringLiteral("Parts of it that cannot be used were left out; the error log names each.");
    }
    const auto copy = keepCopyAside(fileName,
                                    skipped ? QStringLiteral("The protocol file held content that was not read")
                                            : QStringLiteral("The protocol file could not be read whole"),
                                    kLoadSource);
    if (copy)
        m_reading.copy = *copy;
    else
        // Without a copy (a full disk), a save of what was read would write
        // over the rest: the save keeps the copy first or does not write.
        m_fileReadInPart = m_reading.file;
    // What the file holds stays until the reader chooses otherwise.
    m_keptAsItIs = QFileInfo(fileName).size() > 0;
}

bool cProtocolItems::IsKeptAsItIs(const QString &fileName) const
{
    return m_keptAsItIs && m_reading.file == absolutePath(fileName);
}

bool cProtocolItems::IsReadInPartFrom(const QString &fileName) const
{
    return !m_fileReadInPart.isEmpty() && m_fileReadInPart == absolutePath(fileName);
}

bool cProtocolItems::SaveProtocolsToFile(const QString &fileName)
{
    try {
        if (IsKeptAsItIs(fileName))
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("%1 was not written: it was not read whole and is kept as it is until the "
                                          "reader chooses to start afresh")
                               .arg(fileName));
        // What the list was not read from this file would be gone after the
        // save: the file is kept first, or not written over.
        const bool overSkippedContent = !m_fileReadInPart.isEmpty()
                                        && m_fileReadInPart == absolutePath(fileName);
        if (overSkippedContent
            && !keepCopyAside(fileName, QStringLiteral("The protocol file held content that was not read"),
                              kSaveSource))
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("%1 was not written: it was read only in part and no copy of it could be kept")
                               .arg(fileName));
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            throw AppError(ErrorNumber::PathNotFound,
                           QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()), true);
        QXmlStreamWriter xml(&file);
        xml.setAutoFormatting(false);
        xml.writeStartElement(QStringLiteral("Protocols"));
        for (const auto &protocol : *this) {
            xml.writeStartElement(QStringLiteral("Protocol"));
            xml.writeAttribute(QStringLiteral("Name"), protocol->ProtocolName());
            xml.writeAttribute(QStringLiteral("IsDefault"), BooleanText(protocol->IsDefault()));
            for (const auto &step : *protocol->Steps()) {
                xml.writeStartElement(QStringLiteral("Step"));
                xml.writeAttribute(QStringLiteral("Name"), step->StepName());
                xml.writeAttribute(QStringLiteral("InstanceUID"), step->InstanceUID());
                xml.writeAttribute(QStringLiteral("StepType"), QString::number(step->StepType()));
                writeScreen(xml, QStringLiteral("LEFT"), *step->LeftMonitor());
                writeScreen(xml, QStringLiteral("RIGHT"), *step->RightMonitor());
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
        // The writer's last bytes are still buffered; a write that fails when
        // commit() flushes them would not stop the rename, so they go out
        // here, where a failure (a full disk) is seen.
        if (xml.hasError() || !file.flush())
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()), true);
        if (!file.commit())
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()), true);
        if (overSkippedContent)
            m_fileReadInPart.clear();
        return true;
    } catch (...) {
        LogCurrentException(kSaveSource);
        return false;
    }
}
