/*
 * Reads the series and image lists for the patient manager and writes a series lock, each as one
 * statement with bound parameters on the given connection. Each result row becomes a struct, in
 * query order. A NULL column is read as 0, an empty string or an invalid date and time.
 */
#include "SeriesLists.h"

#include <DbConnection.h>

std::vector<SeriesListRow> ReadSeriesOfStudy(DbConnection &db, qint64 studyId)
{
    std::vector<SeriesListRow> rows;
    DbResult r = db.Execute(QStringLiteral(
        "SELECT ID, SeriesNumber, SeriesDescription, Protected, Modality, Manufacturer, ImageCount, "
        "PreviewInstanceUID FROM view_series WHERE tblStudiesID = ? ORDER BY Modality, SeriesNumber"),
        {studyId});
    for (; !r.EndOfData(); r.MoveNext()) {
        SeriesListRow row;
        row.id = r.Integer(QStringLiteral("ID")).value_or(0);
        row.seriesNumber = qint32(r.Integer(QStringLiteral("SeriesNumber")).value_or(0));
        row.description = r.Text(QStringLiteral("SeriesDescription")).value_or(QString());
        // Any nonzero Protected value becomes 1, so locked holds only 0 or 1.
        row.locked = r.Integer(QStringLiteral("Protected")).value_or(0) != 0 ? 1 : 0;
        row.modality = r.Text(QStringLiteral("Modality")).value_or(QString());
        row.manufacturer = r.Text(QStringLiteral("Manufacturer")).value_or(QString());
        row.imageCount = qint32(r.Integer(QStringLiteral("ImageCount")).value_or(0));
        row.previewUid = r.Text(QStringLiteral("PreviewInstanceUID")).value_or(QString());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ImageListRow> ReadImagesOfSeries(DbConnection &db, qint64 seriesId)
{
    std::vector<ImageListRow> rows;
    DbResult r = db.Execute(QStringLiteral("SELECT ID, ImageNumber, ImageTime, Laterality, ViewPosition FROM tblImages "
                                           "WHERE tblSeriesID = ? ORDER BY ImageNumber"),
                            {seriesId});
    for (; !r.EndOfData(); r.MoveNext()) {
        ImageListRow row;
        row.id = r.Integer(QStringLiteral("ID")).value_or(0);
        row.imageNumber = qint32(r.Integer(QStringLiteral("ImageNumber")).value_or(0));
        row.time = r.DateTime(QStringLiteral("ImageTime")).value_or(QDateTime());
        row.laterality = r.Text(QStringLiteral("Laterality")).value_or(QString());
        row.viewPosition = r.Text(QStringLiteral("ViewPosition")).value_or(QString());
        rows.push_back(std::move(row));
    }
    return rows;
}

void WriteSeriesLock(DbConnection &db, qint64 seriesId, int value)
{
    // The same rule applies when writing: any nonzero value stores 1, and 0 stores 0.
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblSeries SET Protected = ? WHERE ID = ?"), {value ? 1 : 0, seriesId});
}
