#include "ViewerPane.h"

#include <ReadableColour.h>

#include <QStyleOptionDockWidget>

ViewerPane::ViewerPane(const QString &title, QWidget *parent) : QDockWidget(title, parent) {}

QColor ViewerPane::TitleColour() const
{
    return ReadableTextColour(palette().color(QPalette::Window), palette().color(QPalette::WindowText));
}

void ViewerPane::initStyleOption(QStyleOptionDockWidget *option) const
{
    QDockWidget::initStyleOption(option);
    // Only the title's option changes: the palette the hosted windows inherit stays as it is.
    option->palette.setColor(QPalette::WindowText, TitleColour());
}
