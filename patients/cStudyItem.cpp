/*
 * Maps a study's reading-status number to the word shown for it.
 */
#include "cStudyItem.h"

QString cStudyItem::StatusTextOf(qint32 status)
{
    switch (status) {
    case 0: return QStringLiteral("UNREAD");
    case 1: return QStringLiteral("READ");
    case 2: return QStringLiteral("VERIFIED");
    default: return QString();
    }
}

QString cStudyItem::StatusText() const
{
    return StatusTextOf(m_status);
}
