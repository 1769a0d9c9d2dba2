#pragma once

#include <QObject>

#include <functional>

class QWidget;

// The window-preset keys of the viewer: F5 to F10 released anywhere in the
// viewer window apply presets 1 to 6, whichever of its controls has the
// focus (the window sees the keys before its controls do). The shift state
// is not looked at; other keys go on to their controls.
class PresetKeyFilter : public QObject
{
    Q_OBJECT

public:
    using ApplyPreset = std::function<void(int preset)>;
    // Watches every key release of the application for those of `window`.
    PresetKeyFilter(QWidget *window, ApplyPreset apply);

    // Preset 1 to 6 of a key code, 0 for any other key.
    static int PresetOfKey(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    ApplyPreset m_apply;
};
