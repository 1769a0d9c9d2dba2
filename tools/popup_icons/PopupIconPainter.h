#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Draws the three tool icons of the viewer's middle-button popup, light
// drawings on the popup's black: windowing ("contrast.bmp", a half-filled
// circle), the magnifier ("mag-glass.bmp", a lens with its handle) and pan
// ("roaming.bmp", arrows to the four sides).
QImage PaintPopupIcon(const QString &fileName);

// The file names under images/icons/popup, in the popup's order.
QStringList PopupIconFileNames();

constexpr int kPopupIconSize = 48;
