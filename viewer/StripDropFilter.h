#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QDropEvent;
class QWidget;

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
    // Watches the frame the screens lie in (`screens` in screen order, its
    // children) and the window around it: a drop on the frame's rim around
    // the screens, the window's outer pixels in the dark mode, goes to the
    // screen nearest to it, also where a pane shown over the images lies on
    // the rim (the window system hands such a drop to the window, as the pane
    // takes none).
    void WatchFrame(QWidget *frame, const QList<QWidget *> &screens);

    // True for the drag source of a strip button.
    static bool IsStripDrag(const QObject *source);

    // Tests: where a drop comes from (a drop made up in a test has no drag
    // behind it); empty restores the drag's own source.
    using SourceOf = std::function<QObject *(const QDropEvent &)>;
    static void SetSourceOf(SourceOf source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int screenFor(QObject *watched, const QDropEvent &drop) const;
    // The screen nearest to a point of the frame's rim (frame coordinates);
    // -1 off the rim, or when no screen shows.
    int nearestScreen(QPoint inFrame) const;

    Dropped m_dropped;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_frame;
    QList<QPointer<QWidget>> m_frameScreens;
};
