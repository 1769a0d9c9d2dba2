#include "StudyList.h"

#include "StudyListModel.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>

#include <QSqlError>
#include <QSqlQuery>

#include <exception>
#include <vector>

namespace {

const QString kSource = QStringLiteral("PatientManagerForm UpdateStudyList");

// Clears the busy mark whatever way the reload leaves.
struct BusyMark
{
    explicit BusyMark(bool &flag) : m_flag(flag) { m_flag = true; }
    ~BusyMark() { m_flag = false; }
    bool &m_flag;
};

bool hasColumn(DbConnection &db, const QString &table, const QString &column)
{
    QSqlQuery query(db.database());
    const QString sql = QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    if (!query.prepare(sql))
        throw MakeDbError(query.lastError(), sql);
    query.addBindValue(table);
    query.addBindValue(column);
    if (!query.exec())
        throw MakeDbError(query.lastError(), sql);
    return query.next();
}

// The newest change serial, or nullopt when the database does not record
// changes (the column is missing from tblUpdate or from view_exams).
std::optional<qint64> newestChangeSerial(DbConnection &db)
{
    const QString column = QStringLiteral("ChangeSerial");
    if (!hasColumn(db, QStringLiteral("tblUpdate"), column) || !hasColumn(db, QStringLiteral("view_exams"), column))
        return std::nullopt;
    const auto serial = db.Scalar(QStringLiteral("SELECT ChangeSerial FROM tblUpdate"));
    if (!serial)
        return std::nullopt;
    return serial->toLongLong();
}

// "YYYY-MM-DD..." as stored; an invalid date for anything else. Read for
// every study of the first fill, so without a format parser.
QDate dateOf(const QString &text)
{
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return QDate();
    auto digits = [&text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (year < 0 || month < 0 || day < 0)
        return QDate();
    return QDate(year, month, day);   // invalid when out of range
}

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
    if (m_busy)
        return Outcome::Busy;
    BusyMark busy(m_busy);

    bool flagTaken = false;
    DbConnection *db = nullptr;
    Outcome outcome = Outcome::Failed;
    RunLogged(kSource, [&] {
        db = &connection();
        db->EnsureOpen();
        if (!force) {
            const auto flag = db->Scalar(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate"));
            if (!flag)
                throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("Either BOF or EOF is True, or the current "
                                                                             "record has been deleted"));
            // Only the poll that turns the flag from 1 to 0 reloads.
            if (flag->toInt() == 0
                || db->ExecuteNonQuery(
                       QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0 WHERE StudyListUpdate = 1")) == 0) {
                outcome = Outcome::NoChange;
                return;
            }
            flagTaken = true;
        }
        reload(*db, !force);
        outcome = Outcome::Reloaded;
    });
    if (outcome != Outcome::Failed)
        return outcome;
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

void StudyList::reload(DbConnection &db, bool onlyChanged)
{
    // The serial is read before the rows: whatever is recorded after it has
    // a higher serial and set the flag again, so the next poll reads it.
    const std::optional<qint64> newest = newestChangeSerial(db);

    QStringList conditions;
    QVariantList params;
    switch (m_activeFilter) {
    case 0:
        conditions << QStringLiteral("Modality = ?");
        params << QStringLiteral("MG");
        break;
    case 1:
        conditions << QStringLiteral("substr(StudyDate, 1, 10) = ?");
        params << (m_today ? m_today() : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case 2:
        conditions << QStringLiteral("FKeyStatusID = ?");
        params << 0;
        break;
    default:
        break;
    }
    const bool changedOnly = onlyChanged && newest && m_lastSerial;
    if (changedOnly) {
        conditions << QStringLiteral("ChangeSerial > ?");
        params << *m_lastSerial;
    }
    const QString where =
        conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")) + u' ';
    const QString sql =
        QStringLiteral("SELECT ID, WholeName, Modality, PatientID, StudyDate, StudyDescription, StudyUID, "
                       "AccessionNumber, RefPhyName, FKeyStatusID FROM view_exams ") +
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
    // tick can therefore never run inside the read and mix two filters' rows.
    std::vector<StudyRow> rows;
    while (query.next()) {
        StudyRow row;
        row.id = query.value(0).toLongLong();
        row.patientName = query.value(1).toString().replace(QLatin1Char('^'), QLatin1Char(' '));
        row.modality = query.value(2).toString();
        row.patientId = query.value(3).toString();
        row.studyDate = dateOf(query.value(4).toString());
        row.description = query.value(5).toString();
        row.studyUid = query.value(6).toString();
        row.accession = query.value(7).toString();
        row.refPhysician = query.value(8).toString();
        row.status = query.value(9).toInt();
        rows.push_back(std::move(row));
    }
    const QSqlError error = query.lastError();
    if (error.isValid())
        throw MakeDbError(error, sql);
    query.finish();
    m_model.Apply(std::move(rows), changedOnly ? StudyListModel::Merge::Replace : StudyListModel::Merge::Extend);
    m_lastSerial = newest;
}
