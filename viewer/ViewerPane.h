#pragma once

#include <QDockWidget>

// A docking pane of the viewer. The viewer's background is black, so the
// pane's title takes a colour that stands out from the pane's own background
// instead of the dark window text, which hosted windows keep.
class ViewerPane : public QDockWidget
{
    Q_OBJECT

public:
    ViewerPane(const QString &title, QWidget *parent);

    // The colour the title is drawn in.
    QColor TitleColour() const;

protected:
    void initStyleOption(QStyleOptionDockWidget *option) const override;
};
