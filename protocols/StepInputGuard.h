#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QMouseEvent;
class QWidget;

// A step yields to the message queue with the protocol bar's code on the
// stack. While it runs, this guard sits on the whole application: input
// reaches no window (a click on the strip would start a step inside this one,
// a log-off would unload the viewer and the bar under it), the window
// system's close requests are refused, and the deletion of the bar and of the
// windows around it is held until the step is over. Clicks on the watched
// buttons (next and previous) are not lost: they are handed on as presses.
class StepInputGuard : public QObject
{
    Q_OBJECT

public:
    using ButtonPressed = std::function<void(QWidget *button)>;

    explicit StepInputGuard(QWidget *bar);
    ~StepInputGuard() override;

    // Clicks on these buttons during a step are reported to `pressed`, in
    // the order the reader made them.
    void WatchButtons(QList<QWidget *> buttons, ButtonPressed pressed);

    // Begin shows the busy cursor and starts guarding; End stops, restores
    // the cursor and lets the held deletions go ahead.
    void Begin();
    void End();
    bool Active() const { return m_active; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool HoldsDeletionOf(QObject *object) const;
    QWidget *WatchedButtonAt(QObject *watched, const QMouseEvent &event) const;

    QWidget *m_bar;
    bool m_active = false;
    QList<QPointer<QObject>> m_heldDeletes;
    QList<QPointer<QWidget>> m_buttons;
    ButtonPressed m_pressed;
};
