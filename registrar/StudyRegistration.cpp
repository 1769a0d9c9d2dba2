/*
 * Writes the patient, study, series and image rows for each received file inside one batch
 * transaction, reusing rows found by their identifying values. RegisterRows begins the
 * transaction, calls AddFileRows, then commits. AddFileRows wraps one file's rows in the savepoint
 * fileRows, so a refused file is undone alone while the batch continues. m_addedRow records
 * whether a patient, study or series row was inserted, which bumps the change serial. Failures
 * become a RowsOutcome that tells a refused file from a database fault.
 */
#include "StudyRegistration.h"

#include "AppError.h"
#include "DbConnection.h"
#include "ErrorLog.h"

#include <functional>

namespace {

std::optional<qint64> findId(DbConnection &db, const QString &sql, const QVariantList &params)
{
    const auto id = db.Scalar(sql, params);
    if (!id)
        return std::nullopt;
    return id->toLongLong();
}

} // namespace

StudyRegistration::StudyRegistration(DbConnection &connection)
    : m_db(connection)
{
}

qint64 StudyRegistration::Register_Patient(const c_db_reg_patients &bag)
{
    // The converted date is both lookup key and stored value, so a patient matches only on the
    // same ID, whole name and birth date.
    const QString dateOfBirth = ToDbDateTime(bag.DateOfBirth);
    if (const auto id = findId(m_db,
            QStringLiteral("SELECT ID FROM tblPatients WHERE PatientID = ? AND WholeName = ? AND DateOfBirth = ?"),
            {bag.PatientID, bag.WholeName, dateOfBirth}))
        return *id;
    // Set only on insert; AddFileRows clears it for each file.
    m_addedRow = true;
    return m_db.Insert(
        QStringLiteral("INSERT INTO tblPatients (PatientID, LastName, FirstName, MiddleName, WholeName, DateOfBirth, Gender) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {bag.PatientID, bag.LastName, bag.FirstName, bag.MiddleName, bag.WholeName, dateOfBirth, bag.Gender});
}

qint64 StudyRegistration::Register_Study(const c_db_reg_study &bag)
{
    if (const auto found = findId(m_db, QStringLiteral("SELECT ID FROM tblStudies WHERE StudyUID = ?"), {bag.StudyUID}))
        return *found;
    m_addedRow = true;
    return m_db.Insert(
        QStringLiteral("INSERT INTO tblStudies (tblPatientsID, StudyDate, StudyTime, StudyUID, StudyDescription, "
                       "AccessionNumber, InstitutionName, RefPhyName) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {bag.tblPatientsID, ToDbDateTime(bag.StudyDate), ToDbDateTime(bag.StudyTime), bag.StudyUID,
         bag.StudyDescription, bag.AccessionNumber, bag.InstitutionName, bag.RefPhyName});
}

qint64 StudyRegistration::Register_Series(const c_db_reg_series &bag)
{
    auto found = m_db.Execute(QStringLiteral("SELECT ID, tblStudiesID FROM tblSeries WHERE SeriesUID = ?"), {bag.SeriesUID});
    if (!found.EndOfData()) {
        const qint64 owner = found.Integer(QStringLiteral("tblStudiesID")).value_or(0);
        // A series UID already filed under another study is refused rather than moved, so only
        // this file's rows are undone.
        if (owner != bag.tblStudiesID)
            throw RefusedFile(ErrorNumber::BadValue,
                              QStringLiteral("Series Instance UID %1 is already stored under another study").arg(bag.SeriesUID));
        return found.Integer(QStringLiteral("ID")).value_or(0);
    }
    m_addedRow = true;
    return m_db.Insert(
        QStringLiteral("INSERT INTO tblSeries (tblStudiesID, SeriesDate, SeriesTime, SeriesUID, SeriesDescription, "
                       "Modality, SeriesNumber, BodypartExamined, Manufacturer) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {bag.tblStudiesID, ToDbDateTime(bag.SeriesDate), ToDbDateTime(bag.SeriesTime), bag.SeriesUID,
         bag.SeriesDescription, bag.Modality, bag.SeriesNumber, bag.BodypartExamined, bag.Manufacturer});
}

qint64 StudyRegistration::Register_Image(const c_db_reg_image &bag)
{
    auto found = m_db.Execute(QStringLiteral("SELECT ID, tblSeriesID FROM tblImages WHERE ImageUID = ?"), {bag.ImageUID});
    if (!found.EndOfData()) {
        const qint64 owner = found.Integer(QStringLiteral("tblSeriesID")).value_or(0);
        if (owner != bag.tblSeriesID)
            throw RefusedFile(ErrorNumber::BadValue,
                              QStringLiteral("SOP Instance UID %1 is already stored under another series").arg(bag.ImageUID));
        return found.Integer(QStringLiteral("ID")).value_or(0);
    }
    // A new image row leaves m_addedRow alone: only a new patient, study or series marks the study
    // changed.
    return m_db.Insert(
        QStringLiteral("INSERT INTO tblImages (tblSeriesID, ImageNumber, ImageUID, Laterality, ImageDate, ImageTime, "
                       "ViewPosition) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {bag.tblSeriesID, bag.ImageNumber, bag.ImageUID, bag.Laterality, ToDbDateTime(bag.ImageDate),
         ToDbDateTime(bag.ImageTime), bag.ViewPosition});
}

void StudyRegistration::Register_Series_Preview(const c_db_reg_series &bag)
{
    m_db.ExecuteNonQuery(QStringLiteral("UPDATE tblSeries SET PreviewInstanceUID = ? WHERE SeriesUID = ?"),
                         {bag.PreviewInstanceUID, bag.SeriesUID});
}

void StudyRegistration::markStudyChanged(qint64 studyId)
{
    // Raises the serial in tblUpdate and sets the study-list flag, then copies that serial onto
    // the study row, so the study carries the serial of its latest change.
    m_db.ExecuteNonQuery(
        QStringLiteral("UPDATE tblUpdate SET ChangeSerial = ChangeSerial + 1, StudyListUpdate = 1"));
    m_db.ExecuteNonQuery(
        QStringLiteral("UPDATE tblStudies SET ChangeSerial = (SELECT ChangeSerial FROM tblUpdate) WHERE ID = ?"),
        {studyId});
}

void StudyRegistration::BeginBatch()
{
    m_db.EnsureOpen();
    m_db.BeginImmediate();
}

void StudyRegistration::CommitBatch()
{
    m_db.Commit();
}

void StudyRegistration::RollbackBatch()
{
    m_db.Rollback();
}

namespace {

// The outcome for the exception being handled: the file's own fault, or one
// of the database.
RowsOutcome failedOutcome(const QString &source)
{
    RowsOutcome outcome;
    outcome.source = source;
    outcome.result = RowsResult::DatabaseFault;
    try {
        // Rethrows the exception being handled, so this is valid only inside a catch handler. A
        // RefusedFile becomes Refused; other AppErrors and standard exceptions keep DatabaseFault
        // with their number and text.
        throw;
    } catch (const RefusedFile &error) {
        outcome.result = RowsResult::Refused;
        outcome.number = error.number();
        outcome.description = error.description();
    } catch (const AppError &error) {
        outcome.number = error.number();
        outcome.description = error.description();
    } catch (const std::exception &error) {
        outcome.number = ErrorNumber::Database;
        outcome.description = QString::fromLocal8Bit(error.what());
    }
    return outcome;
}

} // namespace

RowsOutcome StudyRegistration::RegisterRows(RegistrationBags &bags)
{
    try {
        BeginBatch();
    } catch (...) {
        // A transaction that cannot begin is reported under Register_Patient, the first step of a
        // file's rows.
        return failedOutcome(QStringLiteral("Register_Patient"));
    }
    RowsOutcome outcome = AddFileRows(bags);
    // AddFileRows has already rolled the batch back on a database fault, so no commit is tried.
    if (outcome.result == RowsResult::DatabaseFault)
        return outcome;
    try {
        CommitBatch();
    } catch (...) {
        // A failed commit rolls back the whole batch and is reported under Register_Image.
        RollbackBatch();
        return failedOutcome(QStringLiteral("Register_Image"));
    }
    return outcome;
}

RowsOutcome StudyRegistration::AddFileRows(RegistrationBags &bags)
{
    const QString savepoint = QStringLiteral("SAVEPOINT fileRows");
    // Names the step in progress, so a failure is attributed to the registration that raised it.
    QString source = QStringLiteral("Register_Patient");
    bool inSavepoint = false;
    RowsOutcome outcome;
    try {
        m_db.ExecuteNonQuery(savepoint);
        inSavepoint = true;
        m_addedRow = false;

        // Each ID found or inserted becomes the parent key of the next bag, narrowed to 32 bits:
        // patient to study, study to series, series to image.
        bags.study.tblPatientsID = static_cast<qint32>(Register_Patient(bags.patient));
        source = QStringLiteral("Register_Study");
        const qint64 studyId = Register_Study(bags.study);
        bags.series.tblStudiesID = static_cast<qint32>(studyId);
        source = QStringLiteral("Register_Series");
        bags.image.tblSeriesID = static_cast<qint32>(Register_Series(bags.series));
        source = QStringLiteral("Register_Image");
        outcome.imageId = Register_Image(bags.image);
        // Example: a new image in an existing series inserts only the image row, so the serial
        // stays unchanged. A new series would set m_addedRow.
        if (m_addedRow) {
            markStudyChanged(studyId);
            outcome.studyListChanged = true;
        }

        // The bag is new, so its preview is always empty here: the series
        // preview becomes the image registered last.
        if (bags.series.PreviewInstanceUID.isEmpty()) {
            bags.series.PreviewInstanceUID = bags.image.ImageUID;
            source = QStringLiteral("MainForm Register_Series_Preview");
            Register_Series_Preview(bags.series);
        }
        m_db.ExecuteNonQuery(QStringLiteral("RELEASE fileRows"));
        return outcome;
    } catch (...) {
        outcome = failedOutcome(source);
    }
    // Only a refused file whose savepoint was set is unwound alone. If unwinding fails, that
    // failure replaces the outcome, and as a database fault it rolls back the batch.
    if (outcome.result == RowsResult::Refused && inSavepoint) {
        // Only this file's rows go; the batch lives on.
        try {
            m_db.ExecuteNonQuery(QStringLiteral("ROLLBACK TO fileRows"));
            m_db.ExecuteNonQuery(QStringLiteral("RELEASE fileRows"));
        } catch (...) {
            outcome = failedOutcome(source);
        }
    }
    // A database fault ends the batch here without a log line; a refused file is logged and the
    // batch goes on.
    if (outcome.result == RowsResult::DatabaseFault)
        RollbackBatch();
    else
        LogError(outcome.number, outcome.description, outcome.source);
    return outcome;
}
