#pragma once

#include "cStudyItem.h"

#include <KeyedCollection.h>

#include <QDate>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>

// The studies of one open patient, keyed by study instance UID (compared
// case-sensitively: they are DICOM values), newest StudyDate first.
class cStudyItems
{
public:
    using Collection = KeyedCollection<cStudyItem, KeyCase::Sensitive>;

    bool Exists(const QString &studyUID) const { return m_uids.value(studyUID) > 0; }
    // Creates a study with an empty ImageItems, inserts it after every study
    // that is not older and returns it. A key already held is the
    // collection's duplicate-key error.
    std::shared_ptr<cStudyItem> Add(qint32 InternalID, const QString &StudyUID, const QDateTime &StudyDate,
                                    qint32 Status, const QString &sKey);
    // The distinct study dates, newest first; nullopt when it failed (logged).
    std::optional<QList<QDateTime>> GetStudyDates() const;

    std::shared_ptr<cStudyItem> Item(int position) const { return m_items.Item(position); }
    std::shared_ptr<cStudyItem> Item(const QString &key) const { return m_items.Item(key); }
    int Count() const { return m_items.Count(); }
    void Remove(int position);
    void Remove(const QString &key);

    Collection::Iterator begin() const { return m_items.begin(); }
    Collection::Iterator end() const { return m_items.end(); }

private:
    void forget(const cStudyItem &item);

    Collection m_items;
    QHash<QString, int> m_uids;   // StudyUID -> how many held studies carry it
};
