/*
 * Finds which strip caption names a view: a caption's text before its first CR or LF is its view;
 * an exact match returns at once, otherwise the first prefix match is returned.
 */
#include "ViewMatch.h"

QString ViewOfCaption(const QString &caption)
{
    qsizetype end = 0;
    while (end < caption.size() && caption[end] != QLatin1Char('\r') && caption[end] != QLatin1Char('\n'))
        ++end;
    return caption.left(end);
}

int FindImageOfView(const QStringList &captions, const QString &viewName)
{
    int prefixMatch = -1;
    for (int k = 0; k < captions.size(); ++k) {
        const QString view = ViewOfCaption(captions[k]);
        if (view == viewName)
            return k;
        if (prefixMatch < 0 && view.startsWith(viewName, Qt::CaseSensitive))
            prefixMatch = k;
    }
    return prefixMatch;
}
