#pragma once

#include <QWidget>

class QAction;
class QToolBar;
class ViewportForm;

// The navigation toolbar of one screen: one icon button per mouse tool and
// per image command. A tool button makes its tool the current user's
// left-button tool, and its button is the one shown selected on both
// toolbars; a command acts on the toolbar's own screen, whose side
// the caption gives ("LEFT" 0, "RIGHT" 1).
class ToolbarForm : public QWidget
{
    Q_OBJECT

public:
    ToolbarForm(ViewportForm &viewer, const QString &caption, QWidget *parent = nullptr);

    // The command ids of the buttons, from the first.
    static const QList<int> &CommandIds();
    // The button of a command id, null for none.
    QAction *Command(int id) const;
    QToolBar *NavigationBar() const { return m_bar; }
    // 0 for "LEFT", 1 for "RIGHT", else 0.
    int Side() const;

    void CommandBars_Execute(int id);
    // Shows the current user's left-button tool selected on both toolbars of
    // the viewer, and no other tool button.
    void ShowToolInForce();

private:
    void showSelected(int tool);
    void ShowCustomFormats(int side);

    ViewportForm &m_viewer;
    QToolBar *m_bar = nullptr;
};
