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
    const QString dateOfBirth = ToDbDateTime(bag.DateOfBirth);
    if (const auto id = findId(m_db,
            QStringLiteral("SELECT ID FROM tblPatients WHERE PatientID = ? AND WholeName = ? AND DateOfBirth = ?"),
            {bag.PatientID, bag.WholeName, dateOfBirth}))
        return *id;
    return m_db.Insert(
        QStringLiteral("INSERT INTO tblPatients (PatientID, LastName, FirstName, MiddleName, WholeName, DateOfBirth, Gender) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {bag.PatientID, bag.LastName, bag.FirstName, bag.MiddleName, bag.WholeName, dateOfBirth, bag.Gender});
}

qint64 StudyRegistration::Register_Study(const c_db_reg_study &bag)
{
    qint64 id = 0;
    if (const auto found = findId(m_db, QStringLiteral("SELECT ID FROM tblStudies WHERE StudyUID = ?"), {bag.StudyUID})) {
        id = *found;
    } else {
        id = m_db.Insert(
            QStringLiteral("INSERT INTO tblStudies (tblPatientsID, StudyDate, StudyTime, StudyUID, StudyDescription, "
                           "AccessionNumber, InstitutionName, RefPhyName) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {bag.tblPatientsID, ToDbDateTime(bag.StudyDate), ToDbDateTime(bag.StudyTime), bag.StudyUID,
             bag.StudyDescription, bag.AccessionNumber, bag.InstitutionName, bag.RefPhyName});
    }
    m_db.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 1"));
    return id;
}

qint64 StudyRegistration::Register_Series(const c_db_reg_series &bag)
{
    auto found = m_db.Execute(QStringLiteral("SELECT ID, tblStudiesID FROM tblSeries WHERE SeriesUID = ?"), {bag.SeriesUID});
    if (!found.EndOfData()) {
        const qint64 owner = found.Integer(QStringLiteral("tblStudiesID")).value_or(0);
        if (owner != bag.tblStudiesID)
            throw AppError(ErrorNumber::BadValue,
                           QStringLiteral("Series Instance UID %1 is already stored under another study").arg(bag.SeriesUID));
        return found.Integer(QStringLiteral("ID")).value_or(0);
    }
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
            throw AppError(ErrorNumber::BadValue,
                           QStringLiteral("SOP Instance UID %1 is already stored under another series").arg(bag.ImageUID));
        return found.Integer(QStringLiteral("ID")).value_or(0);
    }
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

RowsOutcome StudyRegistration::RegisterRows(RegistrationBags &bags)
{
    RowsOutcome outcome;
    QString source = QStringLiteral("Register_Patient");

    // One step under its own source text; a failure ends the file's rows.
    auto fail = [&](const AppError &error) {
        m_db.Rollback();
        outcome.result = error.isTransient() ? RowsResult::Transient : RowsResult::Refused;
        outcome.number = error.number();
        outcome.description = error.description();
        outcome.source = source;
        if (outcome.result == RowsResult::Refused)
            LogError(outcome.number, outcome.description, outcome.source);
        return outcome;
    };

    try {
        m_db.EnsureOpen();
        m_db.BeginImmediate();

        bags.study.tblPatientsID = static_cast<qint32>(Register_Patient(bags.patient));
        source = QStringLiteral("Register_Study");
        bags.series.tblStudiesID = static_cast<qint32>(Register_Study(bags.study));
        source = QStringLiteral("Register_Series");
        bags.image.tblSeriesID = static_cast<qint32>(Register_Series(bags.series));
        source = QStringLiteral("Register_Image");
        outcome.imageId = Register_Image(bags.image);

        // The bag is new, so its preview is always empty here: the series
        // preview becomes the image registered last.
        if (bags.series.PreviewInstanceUID.isEmpty()) {
            bags.series.PreviewInstanceUID = bags.image.ImageUID;
            source = QStringLiteral("MainForm Register_Series_Preview");
            try {
                Register_Series_Preview(bags.series);
            } catch (const AppError &error) {
                // A preview pointer that cannot be written does not cost the
                // file its registration, unless the database itself is the
                // trouble (then the whole file is tried again later).
                if (error.isTransient())
                    throw;
                LogError(error.number(), error.description(), source);
            }
        }

        source = QStringLiteral("Register_Image");
        m_db.Commit();
    } catch (const AppError &error) {
        return fail(error);
    } catch (const std::exception &error) {
        return fail(AppError(ErrorNumber::Database, QString::fromLocal8Bit(error.what())));
    }
    return outcome;
}
