/*
 * Implements the study list as a Qt table model. Rows live in m_rows in arrival order, with their
 * case-folded names in m_sortNames and an ID index in m_byId, while m_order holds the displayed
 * sequence as indices into m_rows. Apply routes incoming rows: the first load goes through fill,
 * and later loads are collapsed per study and merged into known rows, with dataChanged emitted and
 * a row moved when its name or date changed. New studies are then inserted one by one, or appended
 * and sorted at once. Changes are reported with row, move or layout signals, and only Clear
 * resets. The binary searches rely on m_order staying sorted by listedBefore and on m_sortNames
 * holding the key each row is listed under.
 */
#include "StudyListModel.h"

#include "cStudyItem.h"

#include <QLocale>

#include <algorithm>
#include <numeric>

// Indexed by 0-based column, which is how headerData reads the caption by section; the 1-based
// columns of CellText are this index plus one.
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

// Patient name (case-folded once, when the row is stored), then date.
int compareKeys(const QString &nameA, const QDate &dateA, const QString &nameB, const QDate &dateB)
{
    // The names arrive already case-folded, so this case-sensitive compare is what makes the order
    // ignore letter case.
    const int byName = QStringView(nameA).compare(QStringView(nameB));
    if (byName != 0)
        return byName;
    return dateA < dateB ? -1 : (dateB < dateA ? 1 : 0);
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
    // Rows outside 1..Rows(), including 0, give an empty string before Row is reached, since Row
    // itself does no bounds check.
    if (row < 1 || row > Rows())
        return QString();
    const StudyRow &r = Row(row);
    switch (column) {
    case 1: return QString::number(r.id);
    case 2: return r.patientName;
    case 3: return r.patientId;
    // The C locale keeps the month abbreviation in English whatever the system locale is.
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
    // Qt's 0-based row and column become the 1-based ones CellText takes.
    if (role == Qt::DisplayRole)
        return CellText(index.row() + 1, index.column() + 1);
    // Column 6 counted from 0 is column 7, Report, so a view can read the raw status number there
    // instead of its word.
    if (role == Qt::UserRole && index.column() == 6)
        return Row(index.row() + 1).status;   // the Report cell's number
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

// The strict order used by every search and sort of m_order; it reads the cached case-folded name,
// so m_sortNames must hold the key a row is currently listed under.
bool StudyListModel::listedBefore(int a, int b) const
{
    return compareKeys(m_sortNames[size_t(a)], m_rows[size_t(a)].studyDate, m_sortNames[size_t(b)],
                       m_rows[size_t(b)].studyDate)
           < 0;
}

int StudyListModel::positionOf(int stored) const
{
    // The rows of the same key lie together; the row is among them.
    for (auto it = m_order.begin() + firstPlaceFor(stored); it != m_order.end(); ++it)
        if (*it == stored)
            return static_cast<int>(it - m_order.begin());
    return -1;
}

int StudyListModel::firstPlaceFor(int stored) const
{
    // lower_bound gives the first listed row that does not come before this one, which is the
    // start of its run of equal keys.
    const auto place = std::lower_bound(m_order.begin(), m_order.end(), stored,
                                        [this](int listed, int wanted) { return listedBefore(listed, wanted); });
    return static_cast<int>(place - m_order.begin());
}

int StudyListModel::placeFor(int stored) const
{
    // upper_bound gives the first listed row that comes after this one, so a newcomer lands behind
    // every equal row; its lambda takes the arguments in the reverse order of lower_bound's, as
    // upper_bound requires.
    const auto place = std::upper_bound(m_order.begin(), m_order.end(), stored,
                                        [this](int wanted, int listed) { return listedBefore(wanted, listed); });
    return static_cast<int>(place - m_order.begin());
}

int StudyListModel::FindRow(qint64 studyId) const
{
    const int stored = m_byId.value(studyId, -1);
    // The 0-based position becomes a 1-based row number, and 0 still means not listed.
    return stored < 0 ? 0 : positionOf(stored) + 1;
}

int StudyListModel::store(StudyRow row)
{
    // The new row's index is the current size; the row only shows once the caller adds that index
    // to m_order.
    const int stored = static_cast<int>(m_rows.size());
    m_byId.insert(row.id, stored);
    // The name is case-folded once here, so sorting and searching never fold again.
    m_sortNames.push_back(row.patientName.toCaseFolded());
    m_rows.push_back(std::move(row));
    return stored;
}

void StudyListModel::Apply(std::vector<StudyRow> read, Merge merge)
{
    // An empty list takes the bulk path, which also collapses duplicate IDs.
    if (m_order.empty()) {
        fill(std::move(read));
        return;
    }
    // One study per ID, its modalities in the order read.
    std::vector<StudyRow> studies;
    studies.reserve(read.size());
    QHash<qint64, size_t> seen;
    seen.reserve(qsizetype(read.size()));
    // Only the first row of an ID keeps its other fields and later ones only add their modality:
    // rows (7, CT), (7, MR), (7, CT) become one study 7 with CT,MR.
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
    for (StudyRow &study : studies) {
        const int stored = m_byId.value(study.id, -1);
        if (stored < 0) {
            added.push_back(std::move(study));
            continue;
        }
        StudyRow &listed = m_rows[size_t(stored)];
        // Extend only changes the modality, which is no part of the sort key.
        if (merge == Merge::Extend) {
            const QString modality = MergeModality(listed.modality, study.modality);
            if (modality == listed.modality)
                continue;
            listed.modality = modality;
        } else if (listed == study) {
            continue;
        }
        // Found under the key it is listed by, before that may change.
        const int row = positionOf(stored);
        const bool keyChanged = listed.patientName != study.patientName || listed.studyDate != study.studyDate;
        // Replace overwrites every field, the modality list included, rather than merging
        // modalities.
        if (merge == Merge::Replace)
            listed = std::move(study);
        // The whole row is reported changed at its old position, before any move.
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        if (keyChanged)
            moveToPlace(stored, row);
    }

    if (added.empty())
        return;
    // Up to 64 new rows each get their own insert; 65 or more are appended and sorted in one pass.
    if (added.size() <= kInsertInPlace)
        insertSorted(std::move(added));
    else
        appendAndSort(std::move(added));
}

void StudyListModel::moveToPlace(int stored, int from)
{
    // The cached key is refreshed first, because the searches below must compare with the new one.
    m_sortNames[size_t(stored)] = m_rows[size_t(stored)].patientName.toCaseFolded();
    // Taken out so that the searches measure its place among the other rows only.
    m_order.erase(m_order.begin() + from);
    // Where a stable sort puts it: among rows of its new key, on the side
    // of each that it was on before.
    const int to = std::clamp(from, firstPlaceFor(stored), placeFor(stored));
    // Put back where it was, because Qt needs the model unchanged when beginMoveRows is called.
    m_order.insert(m_order.begin() + from, stored);
    if (to == from)
        return;   // its neighbours still frame it
    // Qt counts the destination among the rows before the move.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_order.erase(m_order.begin() + from);
    m_order.insert(m_order.begin() + to, stored);
    endMoveRows();
}

void StudyListModel::insertSorted(std::vector<StudyRow> added)
{
    for (StudyRow &row : added) {
        const int stored = store(std::move(row));
        // store must come first, because placeFor reads the row's cached name and date by its
        // stored index.
        const int position = placeFor(stored);
        beginInsertRows(QModelIndex(), position, position);
        m_order.insert(m_order.begin() + position, stored);
        endInsertRows();
    }
}

void StudyListModel::fill(std::vector<StudyRow> read)
{
    // Stored as read, one study per ID, its modalities in the order read;
    // sorted before a view sees any row.
    m_byId.reserve(qsizetype(read.size()));
    for (StudyRow &row : read) {
        // A duplicate ID within one read only adds its modality to the row stored first.
        const int stored = m_byId.value(row.id, -1);
        if (stored < 0) {
            store(std::move(row));
        } else {
            StudyRow &study = m_rows[size_t(stored)];
            study.modality = MergeModality(study.modality, row.modality);
        }
    }
    if (m_rows.empty())
        return;
    // The keys side by side, so that the sort does not look each one up;
    // rows read in their order (the usual case) are not sorted again.
    struct Key
    {
        // A view into m_sortNames, which is not touched while the keys are in use.
        QStringView name;
        // The Julian day orders dates as QDate's own comparison does, but as a plain integer.
        qint64 day;
        int stored;
    };
    std::vector<Key> keys;
    keys.reserve(m_rows.size());
    for (size_t k = 0; k < m_rows.size(); ++k)
        keys.push_back({m_sortNames[k], m_rows[k].studyDate.toJulianDay(), static_cast<int>(k)});
    const auto before = [](const Key &a, const Key &b) {
        const int byName = a.name.compare(b.name);
        return byName != 0 ? byName < 0 : a.day < b.day;
    };
    // is_sorted is a single linear pass; stable_sort keeps the read order among equal keys, as
    // insertSorted and appendAndSort do.
    if (!std::is_sorted(keys.begin(), keys.end(), before))
        std::stable_sort(keys.begin(), keys.end(), before);
    // All rows appear in one insertion and are already in order, so no layout change follows.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(keys.size()) - 1);
    m_order.reserve(keys.size());
    for (const Key &key : keys)
        m_order.push_back(key.stored);
    endInsertRows();
}

void StudyListModel::appendAndSort(std::vector<StudyRow> added)
{
    // The new rows first show at the end in arrival order, and the sort that follows moves them to
    // their places.
    const int first = Rows();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    for (StudyRow &row : added)
        m_order.push_back(store(std::move(row)));
    endInsertRows();
    sortKeepingPersistentIndexes();
}

void StudyListModel::sortKeepingPersistentIndexes()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Rows that compare equal keep their order.
    std::vector<int> oldRowOf(m_rows.size());
    // oldRowOf is indexed by stored place and gives each row's position before the sort.
    for (size_t k = 0; k < m_order.size(); ++k)
        oldRowOf[size_t(m_order[k])] = static_cast<int>(k);
    std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return listedBefore(a, b); });
    std::vector<int> newRowOf(m_order.size());
    // newRowOf maps old row to new row: order [3,0,1] sorted to [0,1,3] sends old row 0 (stored 3)
    // to new row 2.
    for (size_t k = 0; k < m_order.size(); ++k)
        newRowOf[size_t(oldRowOf[size_t(m_order[k])])] = static_cast<int>(k);

    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after << index(newRowOf[size_t(old.row())], old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void StudyListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_sortNames.clear();
    m_order.clear();
    m_byId.clear();
    endResetModel();
}

bool StudyListModel::RemoveStudy(qint64 studyId)
{
    const int stored = m_byId.value(studyId, -1);
    if (stored < 0)
        return false;
    // The row is located before anything changes, because positionOf needs the sorted order
    // intact.
    const int row = positionOf(stored);
    beginRemoveRows(QModelIndex(), row, row);
    m_order.erase(m_order.begin() + row);
    m_byId.remove(studyId);
    // The last stored row takes the free place, so the store stays dense.
    const int last = static_cast<int>(m_rows.size()) - 1;
    if (stored != last) {
        // positionOf(last) still finds it because the last row's cached name has not moved yet.
        // Example: with stored places 0 to 4, removing 1 moves row 4 into slot 1, and both its
        // m_order entry and its ID entry are pointed at 1.
        m_order[size_t(positionOf(last))] = stored;
        m_rows[size_t(stored)] = std::move(m_rows.back());
        m_sortNames[size_t(stored)] = std::move(m_sortNames.back());
        m_byId.insert(m_rows[size_t(stored)].id, stored);
    }
    // Both deques shrink together, keeping m_rows and m_sortNames aligned.
    m_rows.pop_back();
    m_sortNames.pop_back();
    endRemoveRows();
    return true;
}

bool StudyListModel::SetStatus(qint64 studyId, qint32 status)
{
    const int stored = m_byId.value(studyId, -1);
    if (stored < 0)
        return false;
    // Status is not part of the sort key, so the row never moves.
    m_rows[size_t(stored)].status = status;
    // Column 6 counted from 0 is Report; only that one cell is reported changed.
    const QModelIndex cell = index(positionOf(stored), 6);
    emit dataChanged(cell, cell);
    return true;
}

QString StudyListModel::MergeModality(const QString &list, const QString &modality)
{
    // An empty modality, or one already present as a whole item, leaves the list unchanged: CT,MR
    // plus MR stays CT,MR, while CT,MR plus US gives CT,MR,US.
    if (modality.isEmpty() || list.split(QLatin1Char(',')).contains(modality))
        return list;
    if (list.isEmpty())
        return modality;
    return list + QLatin1Char(',') + modality;
}
