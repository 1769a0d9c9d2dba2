#pragma once

#include <QPointF>
#include <Qt>

#include <functional>

class QEvent;
class QWidget;

// The mouse behaviour of the protocol thumbnails, over the control itself and
// over its parts: a press and a release over the same part make a click, and
// every move is reported in twips of the owning control.
class TwipsMouseRelay
{
public:
    using ClickHandler = std::function<void()>;
    using MoveHandler = std::function<void(Qt::MouseButtons, Qt::KeyboardModifiers, float, float)>;

    TwipsMouseRelay(ClickHandler click, MoveHandler move);

    // Handles a mouse event over `part`, which stands at `originTwips` in the
    // owner and whose own drawing starts `insetPixels` inside it. True when
    // the event was a press, release or move; it is then the relay's.
    bool Handle(QEvent *event, const QWidget &part, QPointF originTwips = {}, QPointF insetPixels = {});

private:
    ClickHandler m_click;
    MoveHandler m_move;
    bool m_pressed = false;
};
