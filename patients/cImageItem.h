#pragma once

#include <QDateTime>
#include <QString>

// One image of an open study, as the study database lists it.
class cImageItem
{
public:
    QString ImageLaterality() const { return m_laterality; }   // "R" or "L" as stored
    void SetImageLaterality(const QString &v) { m_laterality = v; }
    QString ImagePath() const { return m_path; }               // not filled by the opener
    void SetImagePath(const QString &v) { m_path = v; }
    QDateTime ImageTime() const { return m_time; }             // the sort key
    void SetImageTime(const QDateTime &v) { m_time = v; }
    qint32 ImageNumber() const { return m_number; }
    void SetImageNumber(qint32 v) { m_number = v; }
    QString ImagePosition() const { return m_position; }       // view position: CC, MLO, ...
    void SetImagePosition(const QString &v) { m_position = v; }
    QString ImageUID() const { return m_uid; }                 // SOP instance UID
    void SetImageUID(const QString &v) { m_uid = v; }

private:
    QString m_laterality;
    QString m_path;
    QDateTime m_time;
    qint32 m_number = 0;
    QString m_position;
    QString m_uid;
};
