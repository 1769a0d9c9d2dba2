#include "EdgePanes.h"

#include "DockingPaneManager.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFrame>
#include <QMainWindow>
#include <QScreen>

#include <algorithm>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

Qt::DockWidgetArea areaOf(RevealEdge edge)
{
    switch (edge) {
    case RevealEdge::Left: return Qt::LeftDockWidgetArea;
    case RevealEdge::Right: return Qt::RightDockWidgetArea;
    case RevealEdge::Bottom: return Qt::BottomDockWidgetArea;
    case RevealEdge::None: break;
    }
    return Qt::NoDockWidgetArea;
}

QString overlayName(RevealEdge edge)
{
    switch (edge) {
    case RevealEdge::Left: return QStringLiteral("EdgePaneLeft");
    case RevealEdge::Right: return QStringLiteral("EdgePaneRight");
    case RevealEdge::Bottom: return QStringLiteral("EdgePaneBottom");
    case RevealEdge::None: break;
    }
    return QString();
}

} // namespace

EdgePanes::EdgePanes(QMainWindow &window, DockingPaneManager &panes, EdgeReveal::Clock clock)
    : QObject(&window), m_window(window), m_panes(panes), m_logic(clock ? std::move(clock) : monotonicMs)
{
    m_pointer = [this]() -> std::optional<QPoint> {
        const QPoint global = QCursor::pos();
        // Another window lying over the viewer (the patient manager on a
        // single monitor, a dialog) keeps the edges quiet.
        if (QApplication::topLevelAt(global) != m_window.window())
            return std::nullopt;
        return m_window.mapFromGlobal(global);
    };
    m_restTimer.setSingleShot(true);
    m_restTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_restTimer, &QTimer::timeout, this, &EdgePanes::Look);
}

EdgePanes::~EdgePanes()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // The lent windows belong to the panes (and the Views pane's to its
    // patient): they go home before the overlay can take them with it.
    hideShown();
}

void EdgePanes::SetPointerSource(PointerSource source)
{
    m_pointer = std::move(source);
}

void EdgePanes::SetClock(EdgeReveal::Clock clock)
{
    hideShown();
    m_restTimer.stop();
    m_logic = EdgeReveal(clock ? std::move(clock) : monotonicMs);
}

void EdgePanes::Start()
{
    m_logic.Reset();
    if (!m_watching)
        qApp->installEventFilter(this);
    m_watching = true;
    // The pointer may rest at an edge already (the command came from a
    // toolbar at the edge).
    lookSoon();
}

void EdgePanes::Stop()
{
    if (qApp)
        qApp->removeEventFilter(this);
    m_restTimer.stop();
    m_watching = false;
    hideShown();
    m_logic.Reset();
}

bool EdgePanes::held() const
{
    // A list opened from the pane, a dialog of it, or a button held down
    // (a drag from an image strip) keeps the pane where it is.
    return QApplication::activePopupWidget() || QApplication::activeModalWidget()
           || QGuiApplication::mouseButtons() != Qt::NoButton;
}

bool EdgePanes::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        lookSoon();
        break;
    case QEvent::Hide:
        // A popup or a dialog that held the shown pane has gone.
        if (m_overlay && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            lookSoon();
        break;
    case QEvent::Show:
    case QEvent::Resize:
        if (watched == &m_window)
            lookSoon();
        break;
    default:
        break;
    }
    return false;
}

void EdgePanes::lookSoon()
{
    if (m_lookPending)
        return;
    m_lookPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lookPending = false;
            Look();
        },
        Qt::QueuedConnection);
}

SharedEdges EdgePanes::sharedEdges() const
{
    // A monitor just beyond the middle of an edge lies against it.
    const QRect at(m_window.mapToGlobal(QPoint(0, 0)), m_window.size());
    const auto monitorAt = [](QPoint point) { return QGuiApplication::screenAt(point) != nullptr; };
    SharedEdges shared;
    shared.left = monitorAt(QPoint(at.left() - 1, at.center().y()));
    shared.right = monitorAt(QPoint(at.right() + 1, at.center().y()));
    shared.bottom = monitorAt(QPoint(at.center().x(), at.bottom() + 1));
    return shared;
}

void EdgePanes::Look()
{
    if (!m_watching || !m_window.isVisible())
        return;
    m_logic.SetSharedEdges(sharedEdges());
    const RevealEdge before = m_logic.Shown();
    const QRect shownAt = m_overlay ? m_overlay->geometry() : QRect();
    const RevealEdge now = m_logic.Look(m_pointer(), m_window.size(), shownAt,
                                        before != RevealEdge::None && held());
    // A rest at an edge is due later: one more look then, moved or not.
    if (const auto left = m_logic.RestLeft())
        m_restTimer.start(static_cast<int>(std::max<qint64>(*left, 1)));
    else
        m_restTimer.stop();
    if (now == before) {
        if (m_overlay)
            place();   // the window may have changed its size
        return;
    }
    hideShown();
    if (now != RevealEdge::None)
        show(now);
}

QList<int> EdgePanes::panesAt(RevealEdge edge) const
{
    QList<int> ids;
    for (int id = 1; id <= m_panes.PaneCount(); ++id) {
        QDockWidget *pane = m_panes.Pane(id);
        if (pane && !pane->isFloating() && m_window.dockWidgetArea(pane) == areaOf(edge))
            ids << id;
    }
    // As the reader last saw them: the bottom row from left to right, a side
    // from top to bottom.
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        const QRect first = m_panes.Pane(a)->geometry(), second = m_panes.Pane(b)->geometry();
        return edge == RevealEdge::Bottom ? first.x() < second.x() : first.y() < second.y();
    });
    return ids;
}

void EdgePanes::show(RevealEdge edge)
{
    const QList<int> ids = panesAt(edge);
    if (ids.isEmpty())
        return;
    auto *overlay = new QFrame(&m_window);
    overlay->setObjectName(overlayName(edge));
    overlay->setAutoFillBackground(true);
    overlay->setProperty("edge", static_cast<int>(edge));
    const bool row = edge == RevealEdge::Bottom;
    auto *layout = new QBoxLayout(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(row ? 4 : 0);
    for (int id : ids) {
        QDockWidget *pane = m_panes.Pane(id);
        auto *column = new QWidget(overlay);
        auto *stack = new QVBoxLayout(column);
        // The window lies as far below the top as in its docked pane (under
        // the pane's title bar), so it shows where the reader knows it.
        const int below = pane->widget() ? std::max(0, pane->widget()->y()) : 0;
        stack->setContentsMargins(0, below, 0, 0);
        stack->setSpacing(0);
        auto *place = new QWidget(column);
        place->setObjectName(pane->objectName() + QStringLiteral("Place"));
        auto *inner = new QVBoxLayout(place);
        inner->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(place, 1);
        // The bottom row keeps the shares the panes had when docked.
        layout->addWidget(column, row ? std::max(1, pane->width()) : 1);
        m_panes.LendWindow(id, place);
        m_lent << id;
    }
    m_overlay = overlay;
    place();
    overlay->raise();
    overlay->show();
}

void EdgePanes::place()
{
    if (!m_overlay)
        return;
    const auto edge = static_cast<RevealEdge>(m_overlay->property("edge").toInt());
    const QRect area = m_window.rect();
    const QSize natural = m_overlay->sizeHint();
    QRect where;
    if (edge == RevealEdge::Bottom) {
        int height = natural.height();
        for (int id : std::as_const(m_lent))
            height = std::max(height, m_panes.Pane(id)->height());
        height = std::min(height, area.height());
        where = QRect(area.left(), area.bottom() + 1 - height, area.width(), height);
    } else {
        const int width = std::min(natural.width(), area.width());
        where = QRect(edge == RevealEdge::Left ? area.left() : area.right() + 1 - width, area.top(), width,
                      area.height());
    }
    if (m_overlay->geometry() != where)
        m_overlay->setGeometry(where);
}

void EdgePanes::hideShown()
{
    for (int id : std::as_const(m_lent))
        m_panes.ReturnWindow(id);
    m_lent.clear();
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
}
