#include "StudyList.h"

#include "StudyListModel.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <memory>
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

// One column's cells, read row after row. The rows come sorted by name, so
// a patient's rows follow one another and many cells repeat the one above
// (name, patient ID, date, description, physician, modality): such a cell
// shares the string made for the one above instead of making another.
template <typename Value>
class ColumnCells
{
public:
    // `make` turns the cell's text into its value.
    template <typename Make>
    Value Take(sqlite3_stmt *statement, int column, Make make)
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const int size = bytes ? sqlite3_column_bytes(statement, column) : -1;
        if (m_read && size == m_size && (size <= 0 || std::memcmp(bytes, m_bytes.constData(), size_t(size)) == 0))
            return m_value;
        m_read = true;
        m_size = size;
        if (size > 0) {
            // Keeps its buffer when the cell fits it.
            m_bytes.resize(size);
            std::memcpy(m_bytes.data(), bytes, size_t(size));
        }
        m_value = make(size >= 0 ? QString::fromUtf8(bytes, size) : QString());
        return m_value;
    }

private:
    bool m_read = false;
    int m_size = -1;   // -1 for NULL
    QByteArray m_bytes;
    Value m_value{};
};

// The flag's clearing, written without waiting for the disk. What it
// records needs no durability: a clear lost to a power cut costs one more
// reload, and every start fills the list whole. It also leaves checkpoints
// to the registrar's commits. So the poll on the user-interface thread never
// waits for a sync of the database, which on a busy disk takes a tenth of a
// second and more. The connection's own settings come back afterwards.
class UnsyncedWrite
{
public:
    explicit UnsyncedWrite(sqlite3 *handle)
        : m_handle(handle), m_synchronous(pragma("synchronous")), m_checkpoint(pragma("wal_autocheckpoint"))
    {
        run(QByteArrayLiteral("PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0"));
    }
    ~UnsyncedWrite()
    {
        if (m_synchronous >= 0)
            run("PRAGMA synchronous = " + QByteArray::number(m_synchronous));
        if (m_checkpoint >= 0)
            run("PRAGMA wal_autocheckpoint = " + QByteArray::number(m_checkpoint));
    }
    UnsyncedWrite(const UnsyncedWrite &) = delete;
    UnsyncedWrite &operator=(const UnsyncedWrite &) = delete;

private:
    int pragma(const char *name) const
    {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = QByteArrayLiteral("PRAGMA ") + name;
        int value = -1;
        if (sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    void run(const QByteArray &sql) const { sqlite3_exec(m_handle, sql.constData(), nullptr, nullptr, nullptr); }

    sqlite3 *m_handle;
    int m_synchronous;
    int m_checkpoint;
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
            if (flag->toInt() == 0 || [db] {
                    const UnsyncedWrite unsynced(db->sqliteHandle());
                    return db->ExecuteNonQuery(
                        QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0 WHERE StudyListUpdate = 1"));
                }() == 0) {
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

    // Every study of the database goes through here at the first fill: the
    // rows are read through SQLite itself, each cell straight into its
    // string, which costs a fraction of a variant per cell.
    sqlite3 *handle = db.sqliteHandle();
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(handle, utf8.constData(), static_cast<int>(utf8.size()), &prepared, nullptr) != SQLITE_OK)
        throw MakeDbError(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)), sql);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(prepared, sqlite3_finalize);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &value = params[i];
        const int code = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
                             ? sqlite3_bind_int64(prepared, i + 1, value.toLongLong())
                             : [&] {
                                   const QByteArray text = value.toString().toUtf8();
                                   return sqlite3_bind_text(prepared, i + 1, text.constData(),
                                                            static_cast<int>(text.size()), SQLITE_TRANSIENT);
                               }();
        if (code != SQLITE_OK)
            throw MakeDbError(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)), sql);
    }
    auto text = [prepared](int column) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(prepared, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(prepared, column)) : QString();
    };
    const auto asIs = [](QString value) { return value; };
    ColumnCells<QString> names, modalities, patientIds, descriptions, physicians;
    ColumnCells<QDate> dates;

    // The rows are read without yielding to the event loop: a click or a
    // tick can therefore never run inside the read and mix two filters' rows.
    std::vector<StudyRow> rows;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(prepared)) == SQLITE_ROW) {
        StudyRow row;
        row.id = sqlite3_column_int64(prepared, 0);
        row.patientName =
            names.Take(prepared, 1, [](QString name) { return name.replace(QLatin1Char('^'), QLatin1Char(' ')); });
        row.modality = modalities.Take(prepared, 2, asIs);
        row.patientId = patientIds.Take(prepared, 3, asIs);
        row.studyDate = dates.Take(prepared, 4, dateOf);
        row.description = descriptions.Take(prepared, 5, asIs);
        row.studyUid = text(6);
        row.accession = text(7);
        row.refPhysician = physicians.Take(prepared, 8, asIs);
        row.status = sqlite3_column_int(prepared, 9);
        rows.push_back(std::move(row));
    }
    if (code != SQLITE_DONE)
        throw MakeDbError(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)), sql);
    m_model.Apply(std::move(rows), changedOnly ? StudyListModel::Merge::Replace : StudyListModel::Merge::Extend);
    m_lastSerial = newest;
}
