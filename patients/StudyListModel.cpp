#include "StudyListModel.h"

#include "cStudyItem.h"

#include <QLocale>

#include <algorithm>
#include <numeric>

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

namespace {

// Up to this many new rows are inserted one by one in their place; more
// (the first fill) are appended and the whole list sorted once.
constexpr size_t kInsertInPlace = 64;

// Patient name as text (without regard to letter case), then date.
bool listedBefore(const StudyRow &a, const StudyRow &b)
{
    const int byName = a.patientName.compare(b.patientName, Qt::CaseInsensitive);
    if (byName != 0)
        return byName < 0;
    return a.studyDate < b.studyDate;
}

bool sameSortKey(const StudyRow &a, const StudyRow &b)
{
    return !listedBefore(a, b) && !listedBefore(b, a);
}

// The order of listedBefore for many rows at once: each name is case-folded
// once, instead of in every comparison of the sort.
std::vector<int> sortedOrder(const std::vector<StudyRow> &rows)
{
    std::vector<QString> names;
    names.reserve(rows.size());
    for (const StudyRow &row : rows)
        names.push_back(row.patientName.toCaseFolded());
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int byName = QStringView(names[size_t(a)]).compare(QStringView(names[size_t(b)]));
        if (byName != 0)
            return byName < 0;
        return rows[size_t(a)].studyDate < rows[size_t(b)].studyDate;
    });
    return order;
}

} // namespace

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
    // The word comes from the status number, whatever the database's own
    // status table spells.
    case 7: return cStudyItem::StatusTextOf(r.status);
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

void StudyListModel::Apply(std::vector<StudyRow> read, Merge merge)
{
    // One study per ID, its modalities in the order read.
    std::vector<StudyRow> studies;
    studies.reserve(read.size());
    QHash<qint64, size_t> seen;
    seen.reserve(qsizetype(read.size()));
    for (StudyRow &row : read) {
        const auto it = seen.constFind(row.id);
        if (it == seen.cend()) {
            seen.insert(row.id, studies.size());
            studies.push_back(std::move(row));
        } else {
            StudyRow &study = studies[it.value()];
            study.modality = MergeModality(study.modality, row.modality);
        }
    }

    std::vector<StudyRow> added;
    bool orderBroken = false;
    for (StudyRow &study : studies) {
        const int row = m_byId.value(study.id, -1);
        if (row < 0) {
            added.push_back(std::move(study));
            continue;
        }
        StudyRow &listed = m_rows[size_t(row)];
        if (merge == Merge::Extend) {
            const QString modality = MergeModality(listed.modality, study.modality);
            if (modality == listed.modality)
                continue;
            listed.modality = modality;
        } else {
            if (listed == study)
                continue;
            orderBroken = orderBroken || !sameSortKey(listed, study);
            listed = std::move(study);
        }
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    if (orderBroken)
        sortKeepingPersistentIndexes();

    if (added.empty())
        return;
    if (added.size() <= kInsertInPlace && !m_rows.empty())
        insertSorted(std::move(added));
    else
        appendAndSort(std::move(added));
}

void StudyListModel::insertSorted(std::vector<StudyRow> added)
{
    for (StudyRow &row : added) {
        // After rows that compare equal: the order a full sort would give.
        const auto place = std::upper_bound(m_rows.begin(), m_rows.end(), row, listedBefore);
        const int position = static_cast<int>(place - m_rows.begin());
        beginInsertRows(QModelIndex(), position, position);
        m_rows.insert(place, std::move(row));
        endInsertRows();
    }
    rebuildIndex();
}

void StudyListModel::appendAndSort(std::vector<StudyRow> added)
{
    if (m_rows.empty()) {
        // The first fill: sorted before a view sees any row.
        const std::vector<int> order = sortedOrder(added);
        beginInsertRows(QModelIndex(), 0, static_cast<int>(added.size()) - 1);
        m_rows.reserve(added.size());
        for (int k : order)
            m_rows.push_back(std::move(added[size_t(k)]));
        rebuildIndex();
        endInsertRows();
        return;
    }
    const int first = Rows();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    for (StudyRow &row : added)
        m_rows.push_back(std::move(row));
    rebuildIndex();
    endInsertRows();
    sortKeepingPersistentIndexes();
}

void StudyListModel::sortKeepingPersistentIndexes()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order[new row] = old row; rows that compare equal keep their order.
    const std::vector<int> order = sortedOrder(m_rows);
    std::vector<int> newRowOf(m_rows.size());
    std::vector<StudyRow> sorted;
    sorted.reserve(m_rows.size());
    for (size_t k = 0; k < order.size(); ++k) {
        newRowOf[size_t(order[k])] = static_cast<int>(k);
        sorted.push_back(std::move(m_rows[size_t(order[k])]));
    }
    m_rows.swap(sorted);

    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after << index(newRowOf[size_t(old.row())], old.column());
    changePersistentIndexList(before, after);
    rebuildIndex();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void StudyListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_byId.clear();
    endResetModel();
}

bool StudyListModel::RemoveStudy(qint64 studyId)
{
    const int row = m_byId.value(studyId, -1);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    rebuildIndex();
    endRemoveRows();
    return true;
}

bool StudyListModel::SetStatus(qint64 studyId, qint32 status)
{
    const int row = FindRow(studyId);
    if (row == 0)
        return false;
    m_rows[size_t(row - 1)].status = status;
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

void StudyListModel::rebuildIndex()
{
    m_byId.clear();
    m_byId.reserve(Rows());
    for (int k = 0; k < Rows(); ++k)
        m_byId.insert(m_rows[size_t(k)].id, k);
}
