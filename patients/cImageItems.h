#pragma once

#include "cImageItem.h"

#include <KeyedCollection.h>

#include <memory>

// The images of one open study, keyed by SOP instance UID, newest ImageTime
// first. UIDs differing only in letter case are different DICOM values, so
// the keys compare case-sensitively.
class cImageItems
{
public:
    using Collection = KeyedCollection<cImageItem, KeyCase::Sensitive>;

    // True when an image with exactly this ImageUID is held.
    bool Exists(const QString &imageUID) const;
    // Creates an image, inserts it after every image that is not older
    // (equal times keep the order of addition) and returns it. A key already
    // held is the collection's duplicate-key error.
    std::shared_ptr<cImageItem> Add(const QString &ImageUID, const QString &ImageLaterality,
                                    const QString &ImagePosition, qint32 ImageNumber, const QDateTime &ImageTime,
                                    const QString &ImagePath, const QString &sKey);
    std::shared_ptr<cImageItem> Item(int position) const { return m_items.Item(position); }
    std::shared_ptr<cImageItem> Item(const QString &key) const { return m_items.Item(key); }
    int Count() const { return m_items.Count(); }
    void Remove(int position);
    void Remove(const QString &key);

    Collection::Iterator begin() const { return m_items.begin(); }
    Collection::Iterator end() const { return m_items.end(); }

private:
    void forget(const cImageItem &item);

    Collection m_items;
    // How many held images carry each ImageUID, so Exists never walks.
    QHash<QString, int> m_uids;
};
