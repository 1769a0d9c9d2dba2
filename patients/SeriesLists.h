#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

class DbConnection;

// What the series and image grids of the patient manager show, read from the
// user's study database with bound parameters.

struct SeriesListRow
{
    qint64 id = 0;
    qint32 seriesNumber = 0;
    QString description;
    QString modality;
    QString manufacturer;
    qint32 imageCount = 0;
    qint32 locked = 0;        // Protected: 1 locked, 0 not
    QString previewUid;       // PreviewInstanceUID, "" when none
};

struct ImageListRow
{
    qint64 id = 0;
    qint32 imageNumber = 0;
    QString viewPosition;
    QString laterality;
    QDateTime time;
};

// The series of a study, by modality, then series number.
std::vector<SeriesListRow> ReadSeriesOfStudy(DbConnection &db, qint64 studyId);
// The images of a series, by image number.
std::vector<ImageListRow> ReadImagesOfSeries(DbConnection &db, qint64 seriesId);
// Sets the lock of one series (1 locked, 0 not).
void WriteSeriesLock(DbConnection &db, qint64 seriesId, int value);

// The study the series grid was filled for: deletions of its series and
// images name this study, whatever the study list shows selected meanwhile.
struct SeriesGridStudy
{
    qint64 id = 0;
    QString studyUid;
    QString patientId;
    bool valid() const { return id != 0; }
};
