#pragma once

#include <QPointer>
#include <QString>

#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Small pieces the workstation's dialogs share.

// A push button with its control name that Enter does not press by itself.
QPushButton *NamedButton(const QString &name, const QString &caption, QWidget *parent);
// The buttons in a row at the right edge.
QHBoxLayout *RightAlignedRow(std::initializer_list<QPushButton *> buttons);

// Shows the dialog modally (through the message service), owned by `owner`
// so that it stays in front of that window.
void ExecDialogOwnedBy(QDialog &dialog, QWidget *owner);

// The one instance of a window that a login loads on first use and log-off
// unloads (deletes); the next use loads a new one.
template <class T>
class DefaultWindow
{
public:
    T &Get()
    {
        if (!m_window)
            m_window = new T;
        return *m_window;
    }
    bool Loaded() const { return !m_window.isNull(); }

private:
    QPointer<T> m_window;
};
