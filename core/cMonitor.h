#pragma once

#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>


// One display monitor as the window system reports it: the monitor rectangle
// and the work area (the monitor less task bars and docks), in pixels of the
// virtual desktop. The values are copied when the object is made, so an object
// kept across a Refresh of the list keeps what it saw.
class cMonitor
{
public:
    cMonitor() = default;

    bool IsPrimary() const { return m_isPrimary; }
    QScreen *hMonitor() const { return m_screen.data(); }
    QString Name() const { return m_name; }
    int Left() const { return m_monitor.left(); }
    int Top() const { return m_monitor.top(); }
    int Width() const { return m_monitor.width(); }
    int Height() const { return m_monitor.height(); }
    int WorkLeft() const { return m_work.left(); }
    int WorkTop() const { return m_work.top(); }
    int WorkWidth() const { return m_work.width(); }
    int WorkHeight() const { return m_work.height(); }

    QRect MonitorRect() const { return m_monitor; }
    QRect WorkRect() const { return m_work; }

    // Fills every field from the screen; a null screen leaves empty
    // rectangles, no name and not primary.
    void Init(QScreen *screen);

private:
    QPointer<QScreen> m_screen;
    QString m_name;
    QRect m_monitor;
    QRect m_work;
    bool m_isPrimary = false;
};
