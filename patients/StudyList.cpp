#include "StudyList.h"

#include "StudyListModel.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>

#include <QSqlError>
#include <QSqlQuery>

#include <exception>

namespace {

const QString kSource = QStringLiteral("PatientManagerForm UpdateStudyList");

// Clears the busy mark whatever way the reload leaves.
struct BusyMark
{
    explicit BusyMark(bool &flag) : m_flag(flag) { m_flag = true; }
    ~BusyMark() { m_flag = false; }
    bool &m_flag;
};

} // namespace

StudyList::StudyList(StudyListModel &model) : m_model(model)
{
}

DbConnection &StudyList::connection() const
{
    if (m_connection)
        return *m_connection;
    if (!gDbConnection)
        throw AppError(ErrorNumber::Database, QStringLiteral("No study database is prepared"));
    return *gDbConnection;
}

StudyList::Outcome StudyList::UpdateStudyList(bool force)
{
    if (m_busy || m_model.Filling())
        return Outcome::Busy;
    BusyMark busy(m_busy);

    bool flagTaken = false;
    DbConnection *db = nullptr;
    try {
        db = &connection();
        db->EnsureOpen();
        if (!force) {
            const auto flag = db->Scalar(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate"));
            if (!flag)
                throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("Either BOF or EOF is True, or the current "
                                                                             "record has been deleted"));
            if (flag->toInt() == 0)
                return Outcome::NoChange;
            // Only the poll that turns the flag from 1 to 0 reloads.
            const int changed = db->ExecuteNonQuery(
                QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0 WHERE StudyListUpdate = 1"));
            if (changed == 0)
                return Outcome::NoChange;
            flagTaken = true;
        }
        reload(*db);
        return Outcome::Reloaded;
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), kSource);
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), kSource);
    }
    if (m_model.Filling())
        m_model.EndFill();   // rows read before the failure stay
    if (flagTaken && db) {
        // The change we took is not listed yet: leave it for the next poll.
        try {
            db->ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 1"));
        } catch (const AppError &e) {
            LogError(e.number(), e.description(), kSource);
        }
    }
    return Outcome::Failed;
}

void StudyList::reload(DbConnection &db)
{
    QString where;
    QVariantList params;
    switch (m_activeFilter) {
    case 0:
        where = QStringLiteral("WHERE Modality = ? ");
        params << QStringLiteral("MG");
        break;
    case 1:
        where = QStringLiteral("WHERE substr(StudyDate, 1, 10) = ? ");
        params << (m_today ? m_today() : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case 2:
        where = QStringLiteral("WHERE FKeyStatusID = ? ");
        params << 0;
        break;
    default:
        break;
    }
    const QString sql =
        QStringLiteral("SELECT ID, WholeName, Modality, PatientID, StudyDate, StudyDescription, StudyUID, "
                       "AccessionNumber, RefPhyName, StatusValue, FKeyStatusID FROM view_exams ") +
        where + QStringLiteral("ORDER BY WholeName, Modality, StudyDate, StudyTime");

    QSqlQuery query(db.database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw MakeDbError(query.lastError(), sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!query.exec())
        throw MakeDbError(query.lastError(), sql);

    // The rows are read without yielding to the event loop: a click or a
    // tick can therefore never run inside the fill and mix two filters' rows.
    m_model.BeginFill();
    while (query.next()) {
        StudyRow row;
        row.id = query.value(0).toLongLong();
        row.patientName = query.value(1).toString().replace(QLatin1Char('^'), QLatin1Char(' '));
        row.modality = query.value(2).toString();
        row.patientId = query.value(3).toString();
        row.studyDate = QDate::fromString(query.value(4).toString().left(10), QStringLiteral("yyyy-MM-dd"));
        row.description = query.value(5).toString();
        row.studyUid = query.value(6).toString();
        row.accession = query.value(7).toString();
        row.refPhysician = query.value(8).toString();
        row.statusText = query.value(9).toString();
        row.status = query.value(10).toInt();
        m_model.Merge(std::move(row));
    }
    const QSqlError error = query.lastError();
    if (error.isValid())
        throw MakeDbError(error, sql);
    m_model.EndFill();
}
