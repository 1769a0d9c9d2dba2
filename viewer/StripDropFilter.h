#pragma once

#include <QObject>

#include <functional>

// Lets a viewer screen take the drag of an image-strip button (the "pb_drag"
// stand-in whose tag is the image key) and tells the window which screen it
// was dropped on. Other drags are refused.
class StripDropFilter : public QObject
{
    Q_OBJECT

public:
    using Dropped = std::function<void(int screen, QObject *source)>;
    StripDropFilter(QObject *parent, Dropped dropped);

    // Watches `screenWidget` as screen `screen`.
    void Watch(QObject *screenWidget, int screen);

    // True for the drag source of a strip button.
    static bool IsStripDrag(const QObject *source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Dropped m_dropped;
};
