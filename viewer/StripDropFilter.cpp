#include "StripDropFilter.h"

#include <QDropEvent>

namespace {
const char *const kScreenProperty = "stripDropScreen";
}

StripDropFilter::StripDropFilter(QObject *parent, Dropped dropped) : QObject(parent), m_dropped(std::move(dropped))
{
}

void StripDropFilter::Watch(QObject *screenWidget, int screen)
{
    screenWidget->setProperty(kScreenProperty, screen);
    screenWidget->installEventFilter(this);
}

bool StripDropFilter::IsStripDrag(const QObject *source)
{
    return source && source->objectName() == QLatin1String("pb_drag");
}

bool StripDropFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!IsStripDrag(drag->source()))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        drop->acceptProposedAction();
        m_dropped(watched->property(kScreenProperty).toInt(), drop->source());
        return true;
    }
    default:
        return false;
    }
}
