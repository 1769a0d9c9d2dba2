// Reading and writing of a user's protocols.xml for cProtocolItems.
#include "cProtocolItems.h"
#include "TextValues.h"

#include <AppError.h>
#include <ErrorLog.h>

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <exception>

namespace {

const QString kLoadSource = QStringLiteral("cProtocolItems LoadProtocolsFromFile");
const QString kSaveSource = QStringLiteral("cProtocolItems SaveProtocolsToFile");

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

void readMonitor(const QDomElement &monitorNode, cProtocolStep &step)
{
    const QString position = monitorNode.attribute(QStringLiteral("Position"));
    std::shared_ptr<cReportScreen> target;
    if (monitorNode.hasAttribute(QStringLiteral("Position")) && position == QLatin1String("LEFT"))
        target = step.LeftMonitor();
    else if (monitorNode.hasAttribute(QStringLiteral("Position")) && position == QLatin1String("RIGHT"))
        target = step.RightMonitor();
    else
        return;
    target->SetMultiColumns(int16Attribute(monitorNode, QStringLiteral("MultiColumns")));
    target->SetMultiRows(int16Attribute(monitorNode, QStringLiteral("MultiRows")));
    for (const QDomElement &portNode : childElements(monitorNode)) {
        const auto port = target->ViewPorts()->Add(0, 0, 0, 0, 0, false, 0);
        port->SetExam(int16Attribute(portNode, QStringLiteral("Exam")));
        port->SetFlipState(boolAttribute(portNode, QStringLiteral("FlipState")));
        port->SetID(int16Attribute(portNode, QStringLiteral("ID")));
        port->SetInverseVideo(boolAttribute(portNode, QStringLiteral("InverseVideo")));
        port->SetPictureIndex(int16Attribute(portNode, QStringLiteral("PictureIndex")));
        port->SetWindowWidth(int16Attribute(portNode, QStringLiteral("WindowWidth")));
        port->SetZoom(int16Attribute(portNode, QStringLiteral("Zoom")));
        port->SetViewName(requiredAttribute(portNode, QStringLiteral("ViewName")));
    }
}

// Keeps a copy of a protocol file that could not be read whole, so that the
// list saved after it (which lacks what could not be read) loses nothing.
void keepDamagedFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.size() == 0)
        return;
    // A file that fails at every login is kept once, not once per login.
    QFile damaged(fileName);
    if (!damaged.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = damaged.readAll();
    damaged.close();
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files)) {
        QFile earlier(folder.filePath(name));
        if (earlier.size() == content.size() && earlier.open(QIODevice::ReadOnly) && earlier.readAll() == content)
            return;
    }
    const QString copy = fileName + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (QFile::exists(copy) || QFile::copy(fileName, copy))
        LogError(0, QStringLiteral("The protocol file could not be read whole; it was kept as ") + copy,
                 kLoadSource);
    else
        LogError(ErrorNumber::FileIo, QStringLiteral("Could not keep a copy of the damaged protocol file as ") + copy,
                 kLoadSource);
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
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(file.exists() ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound,
                           QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()),
                           file.exists());
        QDomDocument document;
        QString message;
        int line = 0;
        int column = 0;
        if (!document.setContent(file.readAll(), &message, &line, &column))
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
                const auto step = protocol->Steps()->Add(stepName, stepType, uid);
                for (const QDomElement &monitorNode : childElements(stepNode))
                    readMonitor(monitorNode, *step);
            }
        }
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), kLoadSource);
        keepDamagedFile(fileName);
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), kLoadSource);
        keepDamagedFile(fileName);
    }
}

void cProtocolItems::SaveProtocolsToFile(const QString &fileName) const
{
    try {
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
        if (xml.hasError())
            throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot write %1").arg(fileName), true);
        if (!file.commit())
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()), true);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), kSaveSource);
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), kSaveSource);
    }
}
