#pragma once

#include <QDate>
#include <QString>

#include <functional>

class DbConnection;
class StudyListModel;

// The study list's reading of the user's study database: the forced fill,
// the change-flag poll and the quick filters, on a model without a widget.
//
// The registrar sets tblUpdate.StudyListUpdate with every study it files. A
// poll reads the flag (a plain read, so it never waits for the registrar's
// write lock) and, when it is set, clears it with
// "UPDATE ... WHERE StudyListUpdate = 1" and reloads only when that changed
// the row. A study filed during the reload sets the flag again and shows at
// the next poll; a reload that fails sets the flag again, so no arrival is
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
    // it); with `force` true reloads at once and leaves the flag alone.
    // Errors are logged ("PatientManagerForm UpdateStudyList"). A call while a
    // fill runs returns Busy and does nothing.
    Outcome UpdateStudyList(bool force);

    StudyListModel &Model() { return m_model; }

private:
    DbConnection &connection() const;
    void reload(DbConnection &db);

    StudyListModel &m_model;
    DbConnection *m_connection = nullptr;
    std::function<QDate()> m_today;
    int m_activeFilter = -1;
    bool m_busy = false;
};
