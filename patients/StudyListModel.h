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
    QString statusText;
    qint32 status = 0;         // FKeyStatusID
    QString refPhysician;
    QString accession;
    QString studyUid;
};

// The rows of lvStudies. Column numbers are 1-based as the other windows use
// them: 1 ID (hidden), 2 Patient Name, 3 Patient ID, 4 Date, 5 Description,
// 6 Modality, 7 Report, 8 Referring Physician, 9 Accession Number,
// 10 StudyUID (hidden). Rows are found by study ID through a hash.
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

    // A fill: BeginFill, then Merge per result row, then EndFill (which
    // re-sorts). Views tell one reset.
    void BeginFill();
    // A known study gets the modality added (when it is new to the row);
    // an unknown one becomes a new row.
    void Merge(StudyRow row);
    void EndFill();
    bool Filling() const { return m_filling; }

    void Clear();
    // Sets the Report cell of the study's row; false when it is not listed.
    bool SetStatus(qint64 studyId, qint32 status, const QString &statusText);

    // Adds `modality` to a comma-separated list unless one of its items is
    // exactly that modality ("CT" is added after "OCT").
    static QString MergeModality(const QString &list, const QString &modality);

private:
    void sortRows();
    void rebuildIndex();

    std::vector<StudyRow> m_rows;
    QHash<qint64, int> m_byId;   // study ID -> 0-based row
    bool m_filling = false;
};
