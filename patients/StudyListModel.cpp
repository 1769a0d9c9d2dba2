#include "StudyListModel.h"

#include <QLocale>

#include <algorithm>

const StudyListModel::ColumnSpec StudyListModel::Columns[ColumnCount] = {
    {"COLUMN1", "ID", -1},
    {"COLUMN2", "Patient Name", 200},
    {"COLUMN3", "Patient ID", 200},
    {"COLUMN4", "Date", 100},
    {"COLUMN5", "Description", 200},
    {"COLUMN6", "Modality", 100},
    {"COLUMN7", "Report", 100},
    {"COLUMN8", "Referring Physician", 200},
    {"COLUMN9", "Accession Number", 200},
    {"COLUMN0", "StudyUID", -1},
};

StudyListModel::StudyListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

int StudyListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Rows();
}

int StudyListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString StudyListModel::CellText(int row, int column) const
{
    if (row < 1 || row > Rows())
        return QString();
    const StudyRow &r = m_rows[size_t(row - 1)];
    switch (column) {
    case 1: return QString::number(r.id);
    case 2: return r.patientName;
    case 3: return r.patientId;
    case 4: return QLocale::c().toString(r.studyDate, QStringLiteral("MMM dd yyyy"));
    case 5: return r.description;
    case 6: return r.modality;
    case 7: return r.statusText;
    case 8: return r.refPhysician;
    case 9: return r.accession;
    case 10: return r.studyUid;
    default: return QString();
    }
}

QVariant StudyListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Rows())
        return QVariant();
    if (role == Qt::DisplayRole)
        return CellText(index.row() + 1, index.column() + 1);
    if (role == Qt::UserRole && index.column() == 6)
        return m_rows[size_t(index.row())].status;   // the Report cell's number
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

QVariant StudyListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromLatin1(Columns[section].caption);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void StudyListModel::BeginFill()
{
    beginResetModel();
    m_filling = true;
}

void StudyListModel::Merge(StudyRow row)
{
    const auto it = m_byId.constFind(row.id);
    if (it != m_byId.cend()) {
        StudyRow &existing = m_rows[size_t(it.value())];
        existing.modality = MergeModality(existing.modality, row.modality);
        return;
    }
    m_byId.insert(row.id, Rows());
    m_rows.push_back(std::move(row));
}

void StudyListModel::EndFill()
{
    sortRows();
    m_filling = false;
    endResetModel();
}

void StudyListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_byId.clear();
    endResetModel();
}

bool StudyListModel::SetStatus(qint64 studyId, qint32 status, const QString &statusText)
{
    const int row = FindRow(studyId);
    if (row == 0)
        return false;
    StudyRow &r = m_rows[size_t(row - 1)];
    r.status = status;
    r.statusText = statusText;
    const QModelIndex cell = index(row - 1, 6);
    emit dataChanged(cell, cell);
    return true;
}

QString StudyListModel::MergeModality(const QString &list, const QString &modality)
{
    if (modality.isEmpty() || list.split(QLatin1Char(',')).contains(modality))
        return list;
    if (list.isEmpty())
        return modality;
    return list + QLatin1Char(',') + modality;
}

void StudyListModel::sortRows()
{
    // Patient name as text (without regard to letter case), then date; rows
    // that compare equal keep their order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const StudyRow &a, const StudyRow &b) {
        const int byName = a.patientName.compare(b.patientName, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return a.studyDate < b.studyDate;
    });
    rebuildIndex();
}

void StudyListModel::rebuildIndex()
{
    m_byId.clear();
    m_byId.reserve(Rows());
    for (int k = 0; k < Rows(); ++k)
        m_byId.insert(m_rows[size_t(k)].id, k);
}
