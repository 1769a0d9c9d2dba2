/*
 * Lists the monitors from QGuiApplication's screens. Monitor(i), MonitorCount and
 * VirtualScreenLeft/Top read the stored list. MonitorForPoint and MonitorForWindow make a new
 * cMonitor on each call. VirtualScreenWidth/Height, AllMonitorsSame and DisplayMonitorCount ask Qt
 * for the screens it has now, so they can differ from the list until Refresh.
 */
#include "cMonitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

cMonitors::cMonitors()
{
    Refresh();
}

void cMonitors::Refresh()
{
    m_list.Clear();
    // Without an application object Qt has no screens, and the list stays empty.
    if (!QGuiApplication::instance())
        return;
    for (QScreen *screen : QGuiApplication::screens())
        AddMonitor(screen);
}

void cMonitors::AddMonitor(QScreen *screen)
{
    auto monitor = std::make_shared<cMonitor>();
    monitor->Init(screen);
    m_list.AddNew(monitor);
}

// Compares each depth with the first screen's; with no screens the loop does nothing and the
// result is 1.
int cMonitors::AllMonitorsSame() const
{
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        if (screen->depth() != screens.first()->depth())
            return 0;
    return 1;
}

std::shared_ptr<cMonitor> cMonitors::MonitorForPoint(int x, int y) const
{
    QScreen *screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        return nullptr;
    auto monitor = std::make_shared<cMonitor>();
    monitor->Init(screen);
    return monitor;
}

// Picks the screen the rectangle overlaps most, with areas in qint64; e.g. a window lying 600 px
// on A and 400 px on B goes to A. On a tie the earlier screen wins because the test is strict.
// Null when nothing overlaps.
std::shared_ptr<cMonitor> cMonitors::monitorForRect(const QRect &rect)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect overlap = screen->geometry().intersected(rect);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return nullptr;
    auto monitor = std::make_shared<cMonitor>();
    monitor->Init(best);
    return monitor;
}

std::shared_ptr<cMonitor> cMonitors::MonitorForWindow(const QWidget *window) const
{
    if (!window)
        return nullptr;
    // Uses the top-level window's frame, so a child widget reports its window's monitor.
    const QWidget *top = window->window();
    return monitorForRect(top->frameGeometry());
}

std::shared_ptr<cMonitor> cMonitors::MonitorForWindow(const QWindow *window) const
{
    if (!window)
        return nullptr;
    return monitorForRect(window->frameGeometry());
}

int cMonitors::VirtualScreenLeft() const
{
    // Keeps the smallest Left starting from monitor 1; monitors at 0 and -1920 give -1920.
    int left = Monitor(1)->Left();
    for (int i = 2; i <= MonitorCount(); ++i)
        if (Monitor(i)->Left() < left)
            left = Monitor(i)->Left();
    return left;
}

int cMonitors::VirtualScreenTop() const
{
    int top = Monitor(1)->Top();
    for (int i = 2; i <= MonitorCount(); ++i)
        if (Monitor(i)->Top() < top)
            top = Monitor(i)->Top();
    return top;
}

namespace {
// Union of the screen rectangles, gaps included; screens of 1920x1080 at (0,0) and 1280x1024 at
// (1920,0) give 3200x1080.
QRect desktopRect()
{
    QRect all;
    for (QScreen *screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    return all;
}
}

int cMonitors::VirtualScreenWidth() const
{
    return desktopRect().width();
}

int cMonitors::VirtualScreenHeight() const
{
    return desktopRect().height();
}

int cMonitors::DisplayMonitorCount() const
{
    return static_cast<int>(QGuiApplication::screens().size());
}
