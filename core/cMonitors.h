#pragma once

#include "cMonitor.h"

#include <KeyedCollection.h>

#include <QPoint>

#include <memory>

class QWidget;
class QWindow;

// The display monitors in the order the window system lists them, 1-based.
// The list is filled when it is made and only changes on Refresh.
class cMonitors
{
public:
    cMonitors();   // enumerates at once

    // Non-zero when every monitor uses the same colour depth.
    int AllMonitorsSame() const;
    // A new monitor object for the monitor holding the point, or null when the
    // point lies on no monitor. The object is not added to the list.
    std::shared_ptr<cMonitor> MonitorForPoint(int x, int y) const;
    // The same for the monitor a window lies on (the one it overlaps most),
    // null when it lies on none.
    std::shared_ptr<cMonitor> MonitorForWindow(const QWidget *window) const;
    std::shared_ptr<cMonitor> MonitorForWindow(const QWindow *window) const;
    // Smallest Left / Top over the listed monitors; error 9 when none is listed.
    int VirtualScreenLeft() const;
    int VirtualScreenTop() const;
    // Size of the rectangle that bounds every monitor of the desktop.
    int VirtualScreenWidth() const;
    int VirtualScreenHeight() const;
    // Monitors the window system has now (the list may be older).
    int DisplayMonitorCount() const;
    int MonitorCount() const { return m_list.Count(); }
    // The listed monitor (the same object each time); error 9 outside 1..MonitorCount.
    std::shared_ptr<cMonitor> Monitor(int index) const { return m_list.Item(index); }
    void Refresh();

private:
    void AddMonitor(QScreen *screen);
    static std::shared_ptr<cMonitor> monitorForRect(const QRect &rect);

    KeyedCollection<cMonitor> m_list;
};
