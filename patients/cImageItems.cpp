/*
 * Keeps an open study's images in a keyed collection ordered newest first, next to a count of held
 * images per UID. That count lets Exists answer without walking the collection, and Add and both
 * Remove overloads keep it in step.
 */
#include "cImageItems.h"

bool cImageItems::Exists(const QString &imageUID) const
{
    // A UID has an entry only while its count is positive, and a missing entry reads as 0.
    return m_uids.value(imageUID) > 0;
}

void cImageItems::Remove(int position)
{
    // The item is fetched before removal so that its UID is still at hand for the count.
    const auto item = m_items.Item(position);
    m_items.Remove(position);
    forget(*item);
}

void cImageItems::Remove(const QString &key)
{
    const auto item = m_items.Item(key);
    m_items.Remove(key);
    forget(*item);
}

void cImageItems::forget(const cImageItem &item)
{
    // The entry is dropped at zero, so the hash holds only UIDs that are still present.
    if (--m_uids[item.ImageUID()] <= 0)
        m_uids.remove(item.ImageUID());
}

std::shared_ptr<cImageItem> cImageItems::Add(const QString &ImageUID, const QString &ImageLaterality,
                                             const QString &ImagePosition, qint32 ImageNumber,
                                             const QDateTime &ImageTime, const QString &ImagePath,
                                             const QString &sKey)
{
    auto item = std::make_shared<cImageItem>();
    item->SetImageUID(ImageUID);
    item->SetImageLaterality(ImageLaterality);
    item->SetImagePosition(ImagePosition);
    item->SetImageNumber(ImageNumber);
    item->SetImageTime(ImageTime);
    item->SetImagePath(ImagePath);

    // The opener reads images oldest first, so the new one is usually the
    // newest: look from the front for the first strictly older entry.
    int position = 1;
    // Example: with times 10:05, 10:03, 10:01, a new 10:03 gets position 3, after the equal time
    // and before 10:01.
    for (const auto &existing : m_items) {
        if (existing->ImageTime() < ImageTime)
            break;
        ++position;
    }
    m_items.InsertBefore(position, item, sKey);
    ++m_uids[ImageUID];
    return item;
}
