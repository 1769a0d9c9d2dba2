/*
 * Keeps a patient's studies newest first in a keyed collection, with a per-UID count that Add and
 * Remove keep in step. It also derives the distinct study dates for the comparison chooser.
 */
#include "cStudyItems.h"

#include <ErrorLog.h>

#include <exception>

std::shared_ptr<cStudyItem> cStudyItems::Add(qint32 InternalID, const QString &StudyUID,
                                             const QDateTime &StudyDate, qint32 Status, const QString &sKey)
{
    auto item = std::make_shared<cStudyItem>();
    item->SetInternalID(InternalID);
    item->SetStudyUID(StudyUID);
    item->SetStudyDate(StudyDate);
    item->SetStatus(Status);
    item->SetImageItems(std::make_shared<cImageItems>());

    // The study goes before the first strictly older one, so studies of equal date keep the order
    // in which they were added.
    int position = 1;
    for (const auto &existing : m_items) {
        if (existing->StudyDate() < StudyDate)
            break;
        ++position;
    }
    m_items.InsertBefore(position, item, sKey);
    ++m_uids[StudyUID];
    return item;
}

std::optional<QList<QDateTime>> cStudyItems::GetStudyDates() const
{
    try {
        QList<QDateTime> dates;
        for (const auto &study : m_items) {
            const QDateTime date = study->StudyDate();
            // Equal date-times are listed only once.
            if (dates.contains(date))
                continue;
            auto it = dates.begin();
            // Stepping past every date not older than this one keeps the list newest first, so a
            // date between two listed dates lands between them.
            while (it != dates.end() && !(*it < date))
                ++it;
            dates.insert(it, date);
        }
        return dates;
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), QStringLiteral("cStudyItems GetStudyDates"));
        return std::nullopt;
    }
}

void cStudyItems::Remove(int position)
{
    const auto item = m_items.Item(position);
    m_items.Remove(position);
    forget(*item);
}

void cStudyItems::Remove(const QString &key)
{
    const auto item = m_items.Item(key);
    m_items.Remove(key);
    forget(*item);
}

void cStudyItems::forget(const cStudyItem &item)
{
    if (--m_uids[item.StudyUID()] <= 0)
        m_uids.remove(item.StudyUID());
}
