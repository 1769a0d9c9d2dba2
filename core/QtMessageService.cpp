#include "QtMessageService.h"

#include "AppState.h"
#include "Startup.h"
#include "WindowPlacement.h"
#include "cMonitors.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include <algorithm>

namespace {

// A box with no window to stand in front of (a start refused before any
// window is open, as when the workstation runs already) opens centred on the
// monitor the workstation puts its windows on, not on the one the mouse
// happens to be on.
class WorkstationMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);   // gives the box its size
        if (parentWidget())
            return;
        const cMonitors &monitors = gMonitors();
        const int chosen = gSelectedMonitor >= 1 && gSelectedMonitor <= monitors.MonitorCount()
                               ? gSelectedMonitor
                               : ChooseViewerMonitor(monitors);
        if (chosen < 1)
            return;
        const auto monitor = monitors.Monitor(chosen);
        const QSize framed = size().grownBy(ExpectedFrame(*this));
        PlaceFrame(*this, QPoint(monitor->WorkLeft() + std::max(0, (monitor->WorkWidth() - framed.width()) / 2),
                                 monitor->WorkTop() + std::max(0, (monitor->WorkHeight() - framed.height()) / 2)));
    }
};

} // namespace

MessageResult QtMessageService::showMessage(const QString &text, MessageIcon icon, MessageButtons buttons,
                                            const QString &title)
{
    return show(text, icon, buttons, title, std::nullopt);
}

MessageResult QtMessageService::showMessageWithDefault(const QString &text, MessageIcon icon,
                                                       MessageButtons buttons, const QString &title,
                                                       MessageResult defaultButton)
{
    return show(text, icon, buttons, title, defaultButton);
}

MessageResult QtMessageService::show(const QString &text, MessageIcon icon, MessageButtons buttons,
                                     const QString &title, std::optional<MessageResult> defaultButton)
{
    WorkstationMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    if (defaultButton) {
        QMessageBox::StandardButton standard = QMessageBox::Ok;
        switch (*defaultButton) {
        case MessageResult::Ok: standard = QMessageBox::Ok; break;
        case MessageResult::Cancel: standard = QMessageBox::Cancel; break;
        case MessageResult::Yes: standard = QMessageBox::Yes; break;
        case MessageResult::No: standard = QMessageBox::No; break;
        }
        // The default button also has the focus, so Enter presses it.
        box.setDefaultButton(standard);
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    case QMessageBox::Cancel: return MessageResult::Cancel;
    default: return MessageResult::Ok;
    }
}

int QtMessageService::execDialog(QDialog &dialog)
{
    // A dialog placed by the program (one Qt centres itself is kept on its
    // monitor by Qt) lies whole on its monitor, wherever it was put.
    if (dialog.testAttribute(Qt::WA_Moved))
        KeepOnScreen(dialog);
    return dialog.exec();
}
