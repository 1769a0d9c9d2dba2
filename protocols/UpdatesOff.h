#pragma once

#include <QPointer>
#include <QWidget>

// Keeps window updates of a control off while it is rebuilt, also when the
// rebuild fails.
class UpdatesOff
{
public:
    explicit UpdatesOff(QWidget *widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~UpdatesOff()
    {
        if (m_widget)
            m_widget->setUpdatesEnabled(true);
    }
    UpdatesOff(const UpdatesOff &) = delete;
    UpdatesOff &operator=(const UpdatesOff &) = delete;

private:
    QPointer<QWidget> m_widget;
};
