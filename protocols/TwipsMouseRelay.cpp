/*
 * Turns raw mouse events over a thumbnail or one of its parts into a click callback and a move
 * callback. A press arms the click, and only a release that lands inside the same part fires it.
 * Each move is reported in twips of the owning control.
 */
#include "TwipsMouseRelay.h"

#include <Twips.h>

#include <QMouseEvent>
#include <QWidget>

TwipsMouseRelay::TwipsMouseRelay(ClickHandler click, MoveHandler move)
    : m_click(std::move(click)), m_move(std::move(move))
{
}

bool TwipsMouseRelay::Handle(QEvent *event, const QWidget &part, QPointF originTwips, QPointF insetPixels)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressed = true;
        event->accept();
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        event->accept();
        // A release outside the part still disarms the press, so dragging off a part cancels its
        // click.
        const bool click = m_pressed && part.rect().contains(mouse->position().toPoint());
        m_pressed = false;
        if (click)
            m_click();
        return true;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // For an origin of (300, 0), an inset of (2, 2) and a mouse at (12, 2), the move is
        // reported at (450, 0) twips.
        const QPointF inside = mouse->position() - insetPixels;
        m_move(mouse->buttons(), mouse->modifiers(), float(originTwips.x() + PixelsToTwips(inside.x())),
               float(originTwips.y() + PixelsToTwips(inside.y())));
        return true;
    }
    default:
        // Returning false leaves every other event to the caller.
        return false;
    }
}
