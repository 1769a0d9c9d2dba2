#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Draws the icons of the viewer's navigation toolbars, one per command id,
// in yellow and grey on a transparent ground: the mouse tools (100-109) and
// the image commands (200-210). Files are "<id>.png" under
// images/icons/toolbar.
QList<int> ToolbarIconIds();
QString ToolbarIconFileName(int id);
QStringList ToolbarIconFileNames();

// The icon of a file name of ToolbarIconFileNames(); a null image for any
// other name.
QImage PaintToolbarIcon(const QString &fileName);

constexpr int kToolbarIconSize = 48;
