/*
 * Filters every application event between Begin and End, with the wait cursor shown meanwhile. It
 * swallows keyboard, wheel, touch and mouse-press input, turns left-button releases over a
 * watched, visible and enabled button into callbacks, refuses close events sent to windows, and
 * postpones deferred deletes of the bar, its ancestors and its descendants by recording them as
 * guarded pointers. End removes the filter, restores the cursor and asks again for the deletion of
 * each recorded object still alive. Repeated Begin or End calls do nothing, and the destructor
 * ends a guard that is still active.
 */
#include "StepInputGuard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

StepInputGuard::StepInputGuard(QWidget *bar) : QObject(bar), m_bar(bar) {}

StepInputGuard::~StepInputGuard()
{
    if (m_active)
        End();
}

void StepInputGuard::WatchButtons(QList<QWidget *> buttons, ButtonPressed pressed)
{
    m_buttons.clear();
    for (QWidget *button : buttons)
        m_buttons.append(button);
    m_pressed = std::move(pressed);
}

void StepInputGuard::Begin()
{
    if (m_active)
        return;
    m_active = true;
    // One cursor is pushed per Begin, and the m_active check pairs it with the single restore in
    // End.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

void StepInputGuard::End()
{
    if (!m_active)
        return;
    qApp->removeEventFilter(this);
    m_active = false;
    QApplication::restoreOverrideCursor();
    // The filter is already removed, so the deletions posted below are not held again.
    const QList<QPointer<QObject>> held = std::exchange(m_heldDeletes, {});
    for (const QPointer<QObject> &object : held)
        if (object)
            object->deleteLater();
}

bool StepInputGuard::HoldsDeletionOf(QObject *object) const
{
    // Held are the bar, any widget containing it and any widget inside it.
    if (object == m_bar)
        return true;
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && (widget->isAncestorOf(m_bar) || m_bar->isAncestorOf(widget));
}

QWidget *StepInputGuard::WatchedButtonAt(QObject *watched, const QMouseEvent &event) const
{
    for (const QPointer<QWidget> &button : m_buttons) {
        if (!button || !button->isVisible() || !button->isEnabled())
            continue;
        QPoint inButton;
        if (watched == button.data()) {
            inButton = event.position().toPoint();
        } else if (auto *window = qobject_cast<QWindow *>(watched);
                   window && button->window()->windowHandle() == window) {
            // From the window system the click arrives at the window first.
            inButton = button->mapFrom(button->window(), event.position().toPoint());
        } else {
            continue;
        }
        if (button->rect().contains(inButton))
            return button;
    }
    return nullptr;
}

bool StepInputGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_active)
        return false;
    switch (event->type()) {
    case QEvent::DeferredDelete:
        if (!HoldsDeletionOf(watched))
            return false;
        m_heldDeletes.append(watched);
        return true;
    case QEvent::MouseButtonRelease: {
        const auto &mouse = static_cast<const QMouseEvent &>(*event);
        if (mouse.button() == Qt::LeftButton && m_pressed)
            if (QWidget *button = WatchedButtonAt(watched, mouse))
                m_pressed(button);
        // Every release is swallowed, also one handed to the callback, so the button itself never
        // sees the click.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    case QEvent::Close:
        // The window system's close request waits for the step's end too.
        return qobject_cast<QWindow *>(watched) != nullptr;
    default:
        return false;
    }
}
