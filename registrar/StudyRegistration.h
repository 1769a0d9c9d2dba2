#pragma once

#include "RegistrationBags.h"

#include <QString>

class DbConnection;

// What became of the rows of one file.
enum class RowsResult {
    Written,        // every row is in (committed, or in the open batch)
    Refused,        // a fault of the file's data; logged; nothing of the file stays
    DatabaseFault   // the database cannot take rows now (busy, locked, damaged,
                    // read-only, not a study database); nothing stays, and an
                    // open batch is rolled back whole
};

struct RowsOutcome
{
    RowsResult result = RowsResult::Written;
    int number = 0;           // the error, when there was one
    QString description;
    QString source;           // the operation that failed
    qint64 imageId = 0;       // tblImages.ID on success
    bool studyListChanged = false;   // a row the study list shows was added
};

// A refusal of the file's data by the registration itself (for example a
// series already stored under another study), told apart from faults of the
// database.
class RefusedFile : public AppError
{
public:
    using AppError::AppError;
};

// The registration operations on a user's study database. Each row operation
// finds its row by the natural key or inserts it, and returns the row's ID; it
// throws AppError on failure (RefusedFile for the file's own fault). The rows
// of one file either all stay or none does. When a file adds a patient, a
// study or a series, the change flag is set and the study is stamped with the
// next change serial, in the same transaction; a file that only adds an image
// to a known series leaves the flag alone.
class StudyRegistration
{
public:
    explicit StudyRegistration(DbConnection &connection);

    qint64 Register_Patient(const c_db_reg_patients &bag);
    qint64 Register_Study(const c_db_reg_study &bag);
    // A known series keeps its row; one that belongs to another study than
    // bag.tblStudiesID is refused (the file would be filed under a study that
    // does not own the series).
    qint64 Register_Series(const c_db_reg_series &bag);
    // A known image keeps its row; one filed under another series is refused.
    qint64 Register_Image(const c_db_reg_image &bag);
    // Points the series (by SeriesUID) at bag.PreviewInstanceUID.
    void Register_Series_Preview(const c_db_reg_series &bag);

    // The rows of one file in a transaction of their own.
    RowsOutcome RegisterRows(RegistrationBags &bags);

    // Several files in one transaction (one flush of the database for all),
    // each file's rows under a savepoint of its own. Begin and Commit throw
    // AppError; after a DatabaseFault the batch is over (rolled back).
    void BeginBatch();
    // Patient, study, series, image and the series preview of one file; fills
    // the ID fields of the bags on the way. Refusals are written to the error
    // log with the operation's source text; database faults are left to the
    // caller (which logs them once, not at every retry).
    RowsOutcome AddFileRows(RegistrationBags &bags);
    void CommitBatch();
    void RollbackBatch();   // never throws

private:
    void markStudyChanged(qint64 studyId);

    DbConnection &m_db;
    bool m_addedRow = false;   // set by the row operations when they insert
};
