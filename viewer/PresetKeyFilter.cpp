/*
 * Watches the application's key releases and turns F5 to F10, released in one window, into presets
 * 1 to 6 passed to a callback, consuming those events.
 */
#include "PresetKeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

PresetKeyFilter::PresetKeyFilter(QWidget *window, ApplyPreset apply)
    : QObject(window), m_window(window), m_apply(std::move(apply))
{
    qApp->installEventFilter(this);
}

int PresetKeyFilter::PresetOfKey(int key)
{
    // F5 gives 1 and F10 gives 6; F11 gives 0.
    return key >= Qt::Key_F5 && key <= Qt::Key_F10 ? key - Qt::Key_F5 + 1 : 0;
}

bool PresetKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyRelease)
        return false;
    const auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    const int preset = PresetOfKey(static_cast<QKeyEvent *>(event)->key());
    if (preset == 0)
        return false;
    m_apply(preset);
    return true;
}
