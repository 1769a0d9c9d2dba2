#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

class QToolButton;

// The viewer's popup of middle-button tools (PopCon): a dark panel with
// captionless icon items stacked in one column. A click on an item with an
// id tells its id and closes the popup; the background item does nothing.
class PopupControl : public QWidget
{
    Q_OBJECT

public:
    explicit PopupControl(QWidget *parent = nullptr);

    // A background item covering the rectangle (left, top)-(right, bottom),
    // filled with `back` and edged with `edge`.
    void AddBackground(const QRect &area, const QColor &back, const QColor &edge);
    // An icon item; a null picture leaves it without an icon (it still works).
    QToolButton *AddItem(int id, const QRect &area, const QPixmap &picture);
    // The item with this id, null when there is none.
    QToolButton *Item(int id) const;

    // Shows the popup with its top-left corner at a screen position, or as
    // near to it as it may lie whole on that position's monitor.
    void ShowAt(const QPoint &globalPosition);

signals:
    void itemClicked(int id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect m_background;
    QColor m_back = Qt::black;
    QColor m_edge = Qt::gray;
};

// Loads a picture file named by a path relative to the program folder; a
// null picture when it does not load.
QPixmap LoadPopupBitmap(const QString &relativePath);
