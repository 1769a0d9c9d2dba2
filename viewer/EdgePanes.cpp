#include "EdgePanes.h"

#include "DockingPaneManager.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFrame>
#include <QMainWindow>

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
    // A pane hidden from now on tells its docked place as it goes; one
    // hidden already (the panes were hidden just before this start) keeps
    // the geometry its last layout gave it, and tells it now.
    for (int id = 1; id <= m_panes.PaneCount(); ++id) {
        QDockWidget *pane = m_panes.Pane(id);
        if (!pane || m_panesWatched.contains(pane))
            continue;
        pane->installEventFilter(this);
        m_panesWatched << pane;
        if (!m_docked.contains(id))
            noteDockedPlace(id);
    }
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
    // A docked pane going hidden was laid out as the reader saw it.
    if (event->type() == QEvent::Hide && m_panesWatched.contains(watched))
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            if (m_panes.Pane(id) == watched)
                noteDockedPlace(id);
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

void EdgePanes::noteDockedPlace(int id)
{
    QDockWidget *pane = m_panes.Pane(id);
    if (!pane || pane->isFloating() || !pane->widget() || m_panes.IsLent(id))
        return;
    const QRect at = pane->geometry();
    const QRect window(pane->widget()->mapTo(&m_window, QPoint(0, 0)), pane->widget()->size());
    // A docked pane lies against its edge of the window; one that does not
    // was laid out for another size of the window.
    const QRect area = m_window.rect();
    bool atItsEdge = false;
    switch (m_window.dockWidgetArea(pane)) {
    case Qt::LeftDockWidgetArea: atItsEdge = at.left() == area.left(); break;
    case Qt::RightDockWidgetArea: atItsEdge = at.right() == area.right(); break;
    case Qt::BottomDockWidgetArea: atItsEdge = at.bottom() == area.bottom(); break;
    default: break;
    }
    if (!atItsEdge || at.isEmpty() || !area.contains(at) || !at.contains(window))
        return;
    m_docked.insert(id, DockedPlace{at, window, m_window.size()});
}

bool EdgePanes::dockedPlaces(const QList<int> &ids, QRect *panes) const
{
    QRect all;
    for (int id : ids) {
        const auto found = m_docked.constFind(id);
        if (found == m_docked.cend() || found->in != m_window.size())
            return false;
        all |= found->pane;
    }
    *panes = all;
    return !all.isEmpty();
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
    QRect docked;
    if (dockedPlaces(ids, &docked)) {
        // Each window where it lay docked (place() puts them there).
        for (int id : ids) {
            QDockWidget *pane = m_panes.Pane(id);
            auto *place = new QWidget(overlay);
            place->setObjectName(pane->objectName() + QStringLiteral("Place"));
            place->setProperty("dockedAt", m_docked.value(id).window);
            auto *inner = new QVBoxLayout(place);
            inner->setContentsMargins(0, 0, 0, 0);
            m_panes.LendWindow(id, place);
            m_lent << id;
        }
        overlay->setProperty("dockedPanes", docked);
        overlay->setProperty("dockedIn", m_window.size());
        m_overlay = overlay;
        place();
        overlay->raise();
        overlay->show();
        return;
    }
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
    QRect where;
    if (const QRect docked = m_overlay->property("dockedPanes").toRect(); !docked.isEmpty()) {
        if (m_overlay->property("dockedIn").toSize() != area.size()) {
            // The window changed its size: the docked places are gone.
            hideShown();
            show(edge);
            return;
        }
        // Across the window's whole edge, as deep as the docked panes reach
        // in from it; the windows at their docked places.
        if (edge == RevealEdge::Bottom)
            where = QRect(QPoint(area.left(), docked.top()), area.bottomRight());
        else if (edge == RevealEdge::Left)
            where = QRect(area.topLeft(), QPoint(docked.right(), area.bottom()));
        else
            where = QRect(QPoint(docked.left(), area.top()), area.bottomRight());
        if (m_overlay->geometry() != where)
            m_overlay->setGeometry(where);
        for (QWidget *child : m_overlay->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (const QRect at = child->property("dockedAt").toRect(); !at.isEmpty())
                child->setGeometry(at.translated(-where.topLeft()));
        return;
    }
    const QSize natural = m_overlay->sizeHint();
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
