#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QString>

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
// 10 StudyUID (hidden). Rows are found by study ID through a hash and kept
// in order of patient name, then date.
//
// Rows that come in are inserted, changed or moved in place with the model's
// row signals (never a reset), so a view keeps the reader's selection and
// current row across every reload.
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

    int Rows() const { return static_cast<int>(m_rows.size()); }
    const StudyRow &Row(int row) const { return m_rows[size_t(row - 1)]; }   // 1-based
    // Text of a cell, row and column 1-based.
    QString CellText(int row, int column) const;
    // 1-based row of the study, 0 when it is not listed.
    int FindRow(qint64 studyId) const { return m_byId.value(studyId, -1) + 1; }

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
    void insertSorted(std::vector<StudyRow> added);
    void appendAndSort(std::vector<StudyRow> added);
    void sortKeepingPersistentIndexes();
    void rebuildIndex();

    std::vector<StudyRow> m_rows;
    QHash<qint64, int> m_byId;   // study ID -> 0-based row
};
