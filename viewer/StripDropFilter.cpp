#include "StripDropFilter.h"

#include <QDropEvent>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

const char *const kScreenProperty = "stripDropScreen";

StripDropFilter::SourceOf &sourceOf()
{
    static StripDropFilter::SourceOf source;
    return source;
}

QObject *dropSource(const QDropEvent &drop)
{
    return sourceOf() ? sourceOf()(drop) : drop.source();
}

// Manhattan distance from a point to a rectangle (0 inside it).
int distanceTo(const QRect &rect, QPoint point)
{
    const int dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
    const int dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
    return dx + dy;
}

} // namespace

StripDropFilter::StripDropFilter(QObject *parent, Dropped dropped) : QObject(parent), m_dropped(std::move(dropped))
{
}

void StripDropFilter::Watch(QObject *screenWidget, int screen)
{
    screenWidget->setProperty(kScreenProperty, screen);
    screenWidget->installEventFilter(this);
}

void StripDropFilter::WatchFrame(QWidget *frame, const QList<QWidget *> &screens)
{
    m_frame = frame;
    m_frameScreens.clear();
    for (QWidget *screen : screens)
        m_frameScreens << screen;
    // A widget that takes no drops is passed over: the drop went to the
    // window behind it and was lost.
    frame->setAcceptDrops(true);
    frame->installEventFilter(this);
    // A pane shown over the rim takes no drops either: the window gets them.
    m_window = frame->window();
    if (m_window != frame) {
        m_window->setAcceptDrops(true);
        m_window->installEventFilter(this);
    }
}

bool StripDropFilter::IsStripDrag(const QObject *source)
{
    return source && source->objectName() == QLatin1String("pb_drag");
}

void StripDropFilter::SetSourceOf(SourceOf source)
{
    sourceOf() = std::move(source);
}

int StripDropFilter::screenFor(QObject *watched, const QDropEvent &drop) const
{
    const QPoint at = drop.position().toPoint();
    if (watched == m_frame)
        return nearestScreen(at);
    if (watched == m_window) {
        if (!m_frame || !m_frame->isVisible())
            return -1;
        return nearestScreen(m_frame->mapFrom(m_window, at));
    }
    return watched->property(kScreenProperty).toInt();
}

int StripDropFilter::nearestScreen(QPoint inFrame) const
{
    if (!m_frame || !m_frame->rect().contains(inFrame))
        return -1;
    int nearest = -1, best = std::numeric_limits<int>::max();
    for (int k = 0; k < m_frameScreens.size(); ++k) {
        const QWidget *screen = m_frameScreens[k];
        if (!screen || !screen->isVisible())
            continue;
        const int distance = distanceTo(screen->geometry(), inFrame);
        // On a screen is no rim: there a pane lies over the images.
        if (distance == 0)
            return -1;
        if (distance < best) {
            best = distance;
            nearest = k;
        }
    }
    return nearest;
}

bool StripDropFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!IsStripDrag(dropSource(*drag)))
            return false;
        if (screenFor(watched, *drag) >= 0) {
            drag->acceptProposedAction();
            return true;
        }
        if (watched != m_window)
            return false;
        // A widget that refuses a drag as it enters hears no more of it while
        // the drag stays over it: the window takes every strip drag in, and
        // refuses it at each point away from the rim, where the answer it
        // gave at the last point must not stand.
        if (event->type() == QEvent::DragEnter)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (watched == m_window && !IsStripDrag(dropSource(*drop)))
            return false;
        const int screen = screenFor(watched, *drop);
        if (screen < 0) {
            if (watched != m_window)
                return false;
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        m_dropped(screen, dropSource(*drop));
        return true;
    }
    default:
        return false;
    }
}
