/*
 * Keeps a process-wide list of guarded pointers to windows and later unloads them.
 * RecordLoadedWindow prunes entries whose widget is gone and appends a window once, and
 * LoadedWindows hands back the live ones in record order. UnloadLoadedWindowsBut walks that
 * snapshot newest first, then drops every entry except login windows, which are recognised by the
 * object name "SplashForm".
 */
#include "LoadedWindows.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace {

QList<QPointer<QWidget>> &loadedWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

bool isLoginWindow(const QWidget *window)
{
    return window && window->objectName() == QLatin1String("SplashForm");
}

} // namespace

void RecordLoadedWindow(QWidget *window)
{
    auto &windows = loadedWindows();
    // A QPointer turns null once its widget is destroyed, so this drops the entries of windows
    // that no longer exist.
    windows.removeAll(QPointer<QWidget>());
    if (!windows.contains(QPointer<QWidget>(window)))
        windows.append(window);
}

QList<QWidget *> LoadedWindows()
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &window : loadedWindows())
        if (window)
            result.append(window);
    return result;
}

void UnloadLoadedWindowsBut(const QWidget *keep)
{
    const QList<QWidget *> windows = LoadedWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget *window = *it;
        if (window == keep || isLoginWindow(window))
            continue;
        try {
            // indexOfMethod needs the normalized signature, and it finds only slots and invokable
            // methods.
            if (window->metaObject()->indexOfMethod("Unload()") >= 0) {
                QMetaObject::invokeMethod(window, "Unload", Qt::DirectConnection);
            } else {
                window->hide();
                window->deleteLater();
            }
        } catch (...) {
            // One window that fails to go does not keep the others.
        }
    }
    // Windows passed to deleteLater still exist here, so they are removed from the list by name
    // rather than by a null check; null entries fail isLoginWindow and go too.
    loadedWindows().removeIf([](const QPointer<QWidget> &w) { return !isLoginWindow(w); });
}
