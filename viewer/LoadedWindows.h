#pragma once

#include <QList>

class QWidget;

// The windows loaded during the run, in load order. A default instance
// records itself when it loads; unloading the viewer unloads them.
void RecordLoadedWindow(QWidget *window);
QList<QWidget *> LoadedWindows();

// Unloads every loaded window but `keep` and the login window (the first of
// the run), most recently loaded first; afterwards only the login window
// stays listed. A window that offers an invokable Unload() is unloaded
// through it, any other one is hidden and deleted. Errors are ignored.
void UnloadLoadedWindowsBut(const QWidget *keep);
