#pragma once

#include "RegistrationBags.h"

#include <QString>

class DbConnection;

// What became of the rows of one file.
enum class RowsResult {
    Committed,   // every row is in the database and the change flag is set
    Refused,     // a fault in the data or the database; logged; nothing of the file stays
    Transient    // busy, locked, cannot open, disk full: nothing stays; try again later
};

struct RowsOutcome
{
    RowsResult result = RowsResult::Committed;
    int number = 0;           // the error, when there was one
    QString description;
    QString source;           // the operation that failed
    qint64 imageId = 0;       // tblImages.ID on success
};

// The registration operations on a user's study database. Each row operation
// finds its row by the natural key or inserts it, and returns the row's ID; it
// throws AppError on failure. RegisterRows runs the whole sequence of one file
// in one write transaction, so a file's rows either all stay or none does, and
// the change flag is set only together with them.
class StudyRegistration
{
public:
    explicit StudyRegistration(DbConnection &connection);

    qint64 Register_Patient(const c_db_reg_patients &bag);
    // Also sets the change flag tblUpdate.StudyListUpdate.
    qint64 Register_Study(const c_db_reg_study &bag);
    // A known series keeps its row; one that belongs to another study than
    // bag.tblStudiesID is refused (the file would be filed under a study that
    // does not own the series).
    qint64 Register_Series(const c_db_reg_series &bag);
    // A known image keeps its row; one filed under another series is refused.
    qint64 Register_Image(const c_db_reg_image &bag);
    // Points the series (by SeriesUID) at bag.PreviewInstanceUID.
    void Register_Series_Preview(const c_db_reg_series &bag);

    // Patient, study, series, image and the series preview of one file in one
    // BEGIN IMMEDIATE transaction. Fills the ID fields of the bags on the way.
    // Refused errors are written to the error log with the operation's source
    // text; transient ones are left to the caller (which logs them once per
    // file, not at every retry).
    RowsOutcome RegisterRows(RegistrationBags &bags);

private:
    DbConnection &m_db;
};
