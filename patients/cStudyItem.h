#pragma once

#include "cImageItems.h"

#include <QDateTime>
#include <QString>

#include <memory>

// One study of an open patient.
class cStudyItem
{
public:
    qint32 InternalID() const { return m_internalId; }   // tblStudies.ID
    void SetInternalID(qint32 v) { m_internalId = v; }
    // "UNREAD", "READ", "VERIFIED" for 0, 1, 2; empty for any other value.
    QString StatusText() const;
    qint32 Status() const { return m_status; }           // 0 unread, 1 read, 2 verified
    void SetStatus(qint32 v) { m_status = v; }
    std::shared_ptr<cImageItems> ImageItems() const { return m_images; }   // null until set
    void SetImageItems(std::shared_ptr<cImageItems> v) { m_images = std::move(v); }
    QDateTime StudyDate() const { return m_date; }
    void SetStudyDate(const QDateTime &v) { m_date = v; }
    QString StudyUID() const { return m_uid; }
    void SetStudyUID(const QString &v) { m_uid = v; }

    static QString StatusTextOf(qint32 status);

private:
    qint32 m_internalId = 0;
    qint32 m_status = 0;
    std::shared_ptr<cImageItems> m_images;
    QDateTime m_date;
    QString m_uid;
};
