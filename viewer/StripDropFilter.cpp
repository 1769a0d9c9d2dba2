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
    if (watched != m_frame)
        return watched->property(kScreenProperty).toInt();
    const QPoint at = drop.position().toPoint();
    int nearest = -1, best = std::numeric_limits<int>::max();
    for (int k = 0; k < m_frameScreens.size(); ++k) {
        const QWidget *screen = m_frameScreens[k];
        if (!screen || !screen->isVisible())
            continue;
        const int distance = distanceTo(screen->geometry(), at);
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
        if (!IsStripDrag(dropSource(*drag)) || screenFor(watched, *drag) < 0)
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const int screen = screenFor(watched, *drop);
        if (screen < 0)
            return false;
        drop->acceptProposedAction();
        m_dropped(screen, dropSource(*drop));
        return true;
    }
    default:
        return false;
    }
}
