#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QString>

#include <deque>
#include <vector>

// One row of the study list: one study of the user's study database.
struct StudyRow
{
    qint64 id = 0;             // tblStudies.ID, the row's identity
    QString patientName;       // WholeName with every "^" a blank
    QString patientId;
    QDate studyDate;
    QString description;
    QString modality;          // the series' modalities, "," between, in the order met
    qint32 status = 0;         // FKeyStatusID; the Report cell shows its word
    QString refPhysician;
    QString accession;
    QString studyUid;

    bool operator==(const StudyRow &) const = default;
};

// The rows of lvStudies. Column numbers are 1-based as the other windows use
// them: 1 ID (hidden), 2 Patient Name, 3 Patient ID, 4 Date, 5 Description,
// 6 Modality, 7 Report, 8 Referring Physician, 9 Accession Number,
// 10 StudyUID (hidden). Rows are kept in order of patient name (without
// regard to letter case), then date; rows that compare equal keep the order
// they came in.
//
// Rows that come in are inserted, changed or moved in place with the model's
// row signals (never a reset), so a view keeps the reader's selection and
// current row across every reload. A study arriving in a long list costs
// about what it costs in a short one: the rows stay where they were stored,
// the list's order is a vector of their places, and a study's row number is
// found by a binary search of that order, so nothing is renumbered when a
// row is inserted above others.
class StudyListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 10;
    struct ColumnSpec
    {
        const char *key;
        const char *caption;
        int width;      // pixels; -1 hidden
    };
    static const ColumnSpec Columns[ColumnCount];

    // What a row already listed takes from a row read again.
    enum class Merge {
        Extend,    // only modalities it does not show yet (a full reload)
        Replace,   // everything (a study the registrar recorded as changed)
    };

    explicit StudyListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int Rows() const { return static_cast<int>(m_order.size()); }
    const StudyRow &Row(int row) const { return m_rows[size_t(m_order[size_t(row - 1)])]; }   // 1-based
    // Text of a cell, row and column 1-based.
    QString CellText(int row, int column) const;
    // 1-based row of the study, 0 when it is not listed.
    int FindRow(qint64 studyId) const;

    // Takes in rows read from view_exams (one per study and modality, in the
    // order read): unknown studies become rows in their sorted place, known
    // ones are merged as `merge` says. Rows are never removed here.
    void Apply(std::vector<StudyRow> read, Merge merge);

    void Clear();
    // Takes the study's row out (a deleted study); false when it is not listed.
    bool RemoveStudy(qint64 studyId);
    // Sets the reading status of the study's row; false when it is not listed.
    bool SetStatus(qint64 studyId, qint32 status);

    // Adds `modality` to a comma-separated list unless one of its items is
    // exactly that modality ("CT" is added after "OCT").
    static QString MergeModality(const QString &list, const QString &modality);

private:
    // Whether the row stored at `a` is listed before the one stored at `b`.
    bool listedBefore(int a, int b) const;
    // The 0-based row of the row stored at `stored`.
    int positionOf(int stored) const;
    // Where the row stored at `stored` belongs among the listed rows: before
    // the rows that compare equal to it, or after them (the place a full
    // sort gives a newcomer).
    int firstPlaceFor(int stored) const;
    int placeFor(int stored) const;
    // Stores a row that is not listed yet; its place in m_rows.
    int store(StudyRow row);
    // The first rows of an empty list.
    void fill(std::vector<StudyRow> read);
    void insertSorted(std::vector<StudyRow> added);
    void appendAndSort(std::vector<StudyRow> added);
    // A listed row whose name or date changed (at row `from`, where its old
    // key had it) goes to the place of its new key.
    void moveToPlace(int stored, int from);
    void sortKeepingPersistentIndexes();

    // The rows in the order they came; a removed row's place is taken by
    // the last one. A deque never moves its rows when it grows.
    std::deque<StudyRow> m_rows;
    std::deque<QString> m_sortNames;   // patient names case-folded, stored as m_rows
    std::vector<int> m_order;          // row -> place in m_rows
    QHash<qint64, int> m_byId;         // study ID -> place in m_rows
};
