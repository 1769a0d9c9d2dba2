#pragma once

#include <QString>
#include <QStringList>

// Which image of a strip shows a view, for the protocol bar's cells and the
// viewer's History alike. An image's view is the first line of its strip
// caption (laterality directly followed by view position, "RMLO").
//
// The first image whose view is exactly `viewName` wins; only when no image
// of that exact view exists does the first image whose view begins with it
// count ("RML" finds an "RMLO" image only when no "RML" image is there).
// Comparisons are case-sensitive. Returns the 0-based position, -1 for none.
int FindImageOfView(const QStringList &captions, const QString &viewName);

// The view a strip caption names: its first line.
QString ViewOfCaption(const QString &caption);
