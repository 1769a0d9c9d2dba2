#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

class DbConnection;
class StudyListModel;

// The study list's reading of the user's study database: the forced fill,
// the change-flag poll and the quick filters, on a model without a widget.
//
// The registrar sets tblUpdate.StudyListUpdate with every study it files and,
// in the same transaction, records the change: tblUpdate.ChangeSerial counts
// up and the study's tblStudies.ChangeSerial takes the new value. A poll
// reads the flag (a plain read, so it never waits for the registrar's write
// lock) and, when it is set, clears it with "UPDATE ... WHERE
// StudyListUpdate = 1"; only the poll that changed the row goes on. That
// write does not wait for the disk and never checkpoints the database (a
// lost clear costs one more reload), so a poll never stalls on a busy disk.
// It then reads only the studies recorded after the newest serial it has
// taken in and replaces their rows; a database without the record (not
// upgraded yet) is read whole. A study filed during the read sets the flag again and shows
// at the next poll; a read that fails sets the flag again, so no arrival is
// lost.
class StudyList
{
public:
    enum class Filter { None = -1, MG = 0, Today = 1, Unread = 2 };
    enum class Outcome { NoChange, Reloaded, Failed, Busy };

    explicit StudyList(StudyListModel &model);

    // The study database; gDbConnection unless set.
    void SetConnection(DbConnection *connection) { m_connection = connection; }
    // Today's date for the "Today" filter; the machine's date unless set.
    void SetToday(std::function<QDate()> today) { m_today = std::move(today); }

    // -1 none, 0 "MG", 1 "Today", 2 "Unread"; any other value filters nothing.
    int ActiveFilter() const { return m_activeFilter; }
    void SetActiveFilter(int filter) { m_activeFilter = filter; }

    // With `force` false reloads only when the change flag is set (and resets
    // it); with `force` true reads every study at once and leaves the flag
    // alone. Errors are logged ("PatientManagerForm UpdateStudyList"). A call
    // while a read runs returns Busy and does nothing.
    Outcome UpdateStudyList(bool force);

    // The newest change serial taken in (nullopt before the first read of a
    // database that records changes).
    std::optional<qint64> LastChangeSerial() const { return m_lastSerial; }

    StudyListModel &Model() { return m_model; }

private:
    DbConnection &connection() const;
    void reload(DbConnection &db, bool onlyChanged);

    StudyListModel &m_model;
    DbConnection *m_connection = nullptr;
    std::function<QDate()> m_today;
    int m_activeFilter = -1;
    std::optional<qint64> m_lastSerial;
    bool m_busy = false;
};
