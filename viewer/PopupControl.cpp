/*
 * A frameless popup widget that paints its own background and edge and holds tool buttons placed
 * at given rectangles, each with an integer id. A click on a button with a nonzero id emits
 * itemClicked and hides the popup.
 */
#include "PopupControl.h"

#include <ProgramFolder.h>
#include <WindowPlacement.h>

#include <QDir>
#include <QPainter>
#include <QToolButton>

PopupControl::PopupControl(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("PopCon"));
    // paintEvent fills the whole widget itself, so no system background is drawn first.
    setAttribute(Qt::WA_NoSystemBackground);
}

void PopupControl::AddBackground(const QRect &area, const QColor &back, const QColor &edge)
{
    m_background = area;
    m_back = back;
    m_edge = edge;
    update();
}

QToolButton *PopupControl::AddItem(int id, const QRect &area, const QPixmap &picture)
{
    auto *item = new QToolButton(this);
    item->setObjectName(QStringLiteral("PopConItem_%1").arg(id));
    item->setProperty("Id", id);
    item->setAutoRaise(true);
    item->setGeometry(area);
    if (!picture.isNull()) {
        item->setIcon(QIcon(picture));
        item->setIconSize(area.size());
    }
    connect(item, &QToolButton::clicked, this, [this, id] {
        // A button with id 0 neither signals nor closes the popup.
        if (id == 0)
            return;
        emit itemClicked(id);
        hide();
    });
    return item;
}

QToolButton *PopupControl::Item(int id) const
{
    // Returns the first child button whose Id property matches; with duplicate ids the others are
    // never returned.
    for (QToolButton *item : findChildren<QToolButton *>())
        if (item->property("Id").toInt() == id)
            return item;
    return nullptr;
}

void PopupControl::ShowAt(const QPoint &globalPosition)
{
    // At the pointer, whole on the pointer's monitor.
    PlaceFrame(*this, globalPosition);
    show();
    raise();
}

void PopupControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_back);
    if (!m_background.isNull()) {
        painter.setPen(m_edge);
        // Shrunk by one pixel so the pen's right and bottom edges fall inside the area.
        painter.drawRect(m_background.adjusted(0, 0, -1, -1));
    }
}

QPixmap LoadPopupBitmap(const QString &relativePath)
{
    QPixmap picture;
    picture.load(QDir(ProgramFolder()).filePath(relativePath));
    return picture;
}
