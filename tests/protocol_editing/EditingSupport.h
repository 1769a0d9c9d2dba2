#pragma once

// What the protocol-editing tests share: a message service that answers the
// add-step wizard through its real modal loop, a drop of a library icon onto
// a cell view, and a text form of a protocol list to compare lists by.

#include <RecordingMessageService.h>

#include <AddStepWizard.h>
#include <LibraryViewForm.h>
#include <StepControl.h>
#include <ViewIconBox.h>

#include <cProtocolItems.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <deque>
#include <memory>

// Message boxes are recorded; the add-step wizard runs modally and is
// answered with the next of `wizard`: a step type (its radio button and OK),
// kCancel (Cancel) or kCloseWindow (closed like the window frame does).
class EditingMessages : public RecordingMessageService
{
public:
    static constexpr int kCancel = -1;
    static constexpr int kCloseWindow = -2;

    int execDialog(QDialog &dialog) override
    {
        auto *wizard = qobject_cast<AddStepWizard *>(&dialog);
        if (!wizard || wizard->isVisible())
            return RecordingMessageService::execDialog(dialog);
        const int answer = wizard_.empty() ? kCancel : wizard_.front();
        if (!wizard_.empty())
            wizard_.pop_front();
        ++wizardShown;
        QTimer::singleShot(0, wizard, [wizard, answer] {
            if (answer == kCloseWindow)
                wizard->close();
            else if (answer == kCancel)
                wizard->btnCancel()->click();
            else {
                wizard->rbStepType(answer)->setChecked(true);
                wizard->btnOK()->click();
            }
        });
        return dialog.exec();
    }

    void answerWizard(std::initializer_list<int> answers) { wizard_.insert(wizard_.end(), answers); }
    void clear() { shown.clear(); }

    int wizardShown = 0;

private:
    std::deque<int> wizard_;
};

// A library icon of `code` dragged over `target` and dropped at `pixels`.
// True when the target took it.
inline bool DropView(QWidget *target, int code, QPoint pixels, const QString &mimeType = ViewIconBox::kMimeType)
{
    const std::unique_ptr<QMimeData> library(LibraryViews().picViews(code)->DragData());
    QMimeData data;
    data.setData(mimeType, library->data(ViewIconBox::kMimeType));
    QDragEnterEvent enter(pixels, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(pixels), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// Every step and cell of a protocol, one line each.
inline QString ProtocolText(const cProtocolItem &item)
{
    const cProtocolItem *protocol = &item;
    QString text = QStringLiteral("protocol %1 default=%2\n").arg(protocol->ProtocolName()).arg(protocol->IsDefault());
    {
        for (const auto &step : *protocol->Steps()) {
            text += QStringLiteral("  step %1 type=%2 uid=%3\n")
                        .arg(step->StepName())
                        .arg(step->StepType())
                        .arg(step->InstanceUID());
            for (const auto &[side, monitor] : {std::pair{"left", step->LeftMonitor()}, {"right", step->RightMonitor()}}) {
                text += QStringLiteral("    %1 %2x%3\n")
                            .arg(QLatin1String(side))
                            .arg(monitor->MultiColumns())
                            .arg(monitor->MultiRows());
                for (const auto &port : *monitor->ViewPorts())
                    text += QStringLiteral("      cell id=%1 view=%2;%3 exam=%4 zoom=%5 inverse=%6 flip=%7 width=%8\n")
                                .arg(port->ID())
                                .arg(port->PictureIndex())
                                .arg(port->ViewName())
                                .arg(port->Exam())
                                .arg(port->Zoom())
                                .arg(port->InverseVideo())
                                .arg(port->FlipState())
                                .arg(port->WindowWidth());
            }
        }
    }
    return text;
}

// Every protocol of a list, as ProtocolText gives it.
inline QString ProtocolDump(const cProtocolItems &protocols)
{
    QString text;
    for (const auto &protocol : protocols)
        text += ProtocolText(*protocol);
    return text;
}
