/*
 * Fills the series grid and its preview labels when a study row becomes current, and the image
 * grid when a series row becomes current. Both reads go through studyDatabase(), which throws
 * without a connection. m_seriesStudy records which study the series grid shows, so a poll that
 * moves its row does not reload it, while clearSeriesGrids resets it so the same study loads
 * again. Load_PreviewInstance grows m_picPreview by one label per series row, and
 * ClearPreviewInstances("ALL") shrinks it back to the first label. Row arguments are 1-based and
 * are turned into 0-based grid rows; every failure is logged rather than thrown on.
 */
#include "PatientManagerForm.h"

#include "GridLook.h"

#include "SeriesLists.h"
#include "StudyListModel.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <ImageStorePath.h>
#include <Twips.h>
#include <cUser.h>

#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>

// The series and image grids under the study list, the preview pictures of
// the series and the series locks.

namespace {

// A width of -1 hides a column that still holds data the code reads, such as the ID.
struct GridColumn
{
    const char *caption;
    int width;   // pixels; -1 hidden
};

// The code depends on these column positions: column 0 is the ID, 6 the lock cell and 7 the
// preview UID.
constexpr GridColumn SeriesColumns[] = {{"ID", -1},          {"Series Number", 100}, {"Description", 200},
                                        {"Modality", 100},   {"Manufacturer", 100},  {"Images", 100},
                                        {"Lock", 75},        {"PreviewInstanceUID", -1}};
constexpr GridColumn ImageColumns[] = {
    {"ID", -1}, {"Image Number", 100}, {"View Name", 100}, {"Laterality", 100}, {"Time", 100}};

// The lock cell's number (1 locked) beside its text.
constexpr int LockNumberRole = Qt::UserRole;

// Element 0 of the previews as designed, in twips inside rz_series; each
// further element stands PreviewGapTwips below the one before.
constexpr int PreviewLeftTwips = 100, PreviewTopTwips = 100, PreviewSizeTwips = 1500, PreviewGapTwips = 100;

template <size_t N>
void setColumns(QTableWidget *grid, const GridColumn (&columns)[N])
{
    grid->setColumnCount(int(N));
    QStringList captions;
    for (const GridColumn &c : columns)
        captions << QString::fromLatin1(c.caption);
    grid->setHorizontalHeaderLabels(captions);
    for (int c = 0; c < int(N); ++c) {
        // A negative width hides the column; any other width is set in pixels.
        if (columns[c].width < 0)
            grid->setColumnHidden(c, true);
        else
            grid->setColumnWidth(c, columns[c].width);
    }
    grid->verticalHeader()->hide();
    grid->setWordWrap(false);
    FitRowsAndHeaders(grid);
}

QTableWidgetItem *cell(const QString &text)
{
    return new QTableWidgetItem(text);
}

// Creates the lock item when the row has none yet. Any value other than 1 reads "No", but the
// stored number is the value exactly as given.
void setLockCell(QTableWidget *grid, int row0, int value)
{
    QTableWidgetItem *item = grid->item(row0, 6);
    if (!item) {
        item = cell(QString());
        grid->setItem(row0, 6, item);
    }
    item->setText(value == 1 ? QStringLiteral("Yes") : QStringLiteral("No"));
    item->setData(LockNumberRole, value);
}

// Throws AppError when no connection exists; otherwise it is opened on demand and returned.
DbConnection &studyDatabase()
{
    if (!gDbConnection)
        throw AppError(ErrorNumber::Database, QStringLiteral("No study database is prepared"));
    gDbConnection->EnsureOpen();
    return *gDbConnection;
}

// Redrawing off while a grid is filled, on again however the fill ends.
class RedrawOff
{
public:
    // Redrawing comes back on in the destructor even when the fill throws partway through.
    explicit RedrawOff(QWidget *w) : m_w(w) { m_w->setUpdatesEnabled(false); }
    ~RedrawOff() { m_w->setUpdatesEnabled(true); }

private:
    QWidget *m_w;
};

} // namespace

void PatientManagerForm::setUpSeriesGrids()
{
    setColumns(m_lvSeries, SeriesColumns);
    setColumns(m_lvImages, ImageColumns);
    m_lvSeries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvImages->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Made without a parent; setWidget below gives it to the scroll area.
    m_previewHost = new QWidget;
    m_previewHost->setObjectName(QStringLiteral("rz_series_panel"));
    m_rzSeries->setWidget(m_previewHost);
    m_rzSeries->setWidgetResizable(true);
    auto *first = new QLabel(m_previewHost);
    first->setObjectName(QStringLiteral("pic_preview_0"));
    // Element 0 is made once here and is never deleted, so m_picPreview never becomes empty. It is
    // placed 100 twips in from the panel's corner and is 1500 twips square.
    first->setGeometry(PixelRectFromTwips(PreviewLeftTwips, PreviewTopTwips, PreviewSizeTwips, PreviewSizeTwips));
    first->setAlignment(Qt::AlignCenter);
    m_picPreview.push_back(first);

    // Any cell of another study; after the lists were cleared (a deletion),
    // any cell of the same study too.
    connect(m_lvStudies->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // An invalid index, for example after the model was reset, is ignored.
                if (!current.isValid())
                    return;
                // A poll that moves the row of the shown study changes nothing.
                const qint64 id = m_model->Row(current.row() + 1).id;
                if (id != m_seriesStudy.id)
                    lvStudies_SelectionChange(current.row() + 1, current.column() + 1);
            });
    connect(m_lvSeries, &QTableWidget::currentCellChanged, this, [this](int row, int column, int previousRow, int) {
        // A move to another column of the same row does not reload the images.
        if (row >= 0 && row != previousRow)
            lvSeries_SelectionChange(row + 1, column + 1);
    });
    connect(m_btnLock, &QPushButton::clicked, this, &PatientManagerForm::btnLock_Click);
    connect(m_btnUnlock, &QPushButton::clicked, this, &PatientManagerForm::btnUnlock_Click);
    // Each delete button passes its own index 0 to 2.
    for (int index = 0; index < 3; ++index)
        connect(m_btnDelete[index], &QPushButton::clicked, this, [this, index] { btnDelete_Click(index); });
    setUpMerge();
}

void PatientManagerForm::clearSeriesGrids()
{
    m_lvSeries->setRowCount(0);
    m_lvImages->setRowCount(0);
    m_lblSeriesCount->clear();
    m_lblImageCount->clear();
    // Reset to an empty study, so a current-cell change within the same study reloads the grids
    // again.
    m_seriesStudy = SeriesGridStudy();
    ClearPreviewInstances(QStringLiteral("ALL"));
}

void PatientManagerForm::lvStudies_SelectionChange(int row, int column)
{
    Q_UNUSED(column);
    const QString source = QStringLiteral("lvStudies.SelectionChange");
    try {
        // Rows outside 1..Rows() are ignored.
        if (row < 1 || row > m_model->Rows())
            return;
        const StudyRow &study = m_model->Row(row);
        // Everything is cleared before the read, so a failed read leaves the grids and previews
        // empty.
        m_lvSeries->setRowCount(0);
        m_lblSeriesCount->clear();
        m_lblImageCount->clear();
        m_lvImages->setRowCount(0);
        ClearPreviewInstances(QStringLiteral("ALL"));
        // Recorded before the read, so the current-cell handler treats this study as shown from
        // now on.
        m_seriesStudy = SeriesGridStudy{study.id, study.studyUid, study.patientId};

        const std::vector<SeriesListRow> rows = ReadSeriesOfStudy(studyDatabase(), study.id);
        {
            RedrawOff off(m_lvSeries);
            m_lvSeries->setRowCount(int(rows.size()));
            for (int r = 0; r < int(rows.size()); ++r) {
                const SeriesListRow &s = rows[size_t(r)];
                m_lvSeries->setItem(r, 0, cell(QString::number(s.id)));
                m_lvSeries->setItem(r, 1, cell(QString::number(s.seriesNumber)));
                m_lvSeries->setItem(r, 2, cell(s.description));
                m_lvSeries->setItem(r, 3, cell(s.modality));
                m_lvSeries->setItem(r, 4, cell(s.manufacturer));
                m_lvSeries->setItem(r, 5, cell(QString::number(s.imageCount)));
                setLockCell(m_lvSeries, r, s.locked);
                m_lvSeries->setItem(r, 7, cell(s.previewUid));
                // Called with r = 0, 1, 2 and so on, so each call needs at most one new preview
                // label.
                Load_PreviewInstance(r, QString::number(s.id), study.studyUid, s.previewUid);
            }
        }
        // The panel scrolls as far as the last preview's bottom.
        const QLabel *last = m_picPreview.back();
        const int bottom = last->y() + last->height();
        // Example: if the scroll area is 300 pixels tall and the last preview ends at 340, the
        // host's minimum becomes 340 and the panel scrolls. If it ends at 250, 0 leaves the host
        // at the area's own size.
        m_previewScrollHeight = m_rzSeries->height() < bottom ? bottom : 0;
        m_previewHost->setMinimumHeight(m_previewScrollHeight);
        m_lblSeriesCount->setText(QStringLiteral("%1 series").arg(m_lvSeries->rowCount()));
    } catch (...) {
        LogCurrentException(source);
    }
}

void PatientManagerForm::lvSeries_SelectionChange(int row, int column)
{
    Q_UNUSED(column);
    try {
        // Turns the row into a 0-based one. A missing item, such as a row past the end, leaves the
        // image grid cleared and stops here.
        const QTableWidgetItem *idCell = m_lvSeries->item(row - 1, 0);
        m_lvImages->setRowCount(0);
        m_lblImageCount->clear();
        if (!idCell)
            return;
        // The series ID is read back from the hidden column 0.
        const std::vector<ImageListRow> rows = ReadImagesOfSeries(studyDatabase(), idCell->text().toLongLong());
        {
            RedrawOff off(m_lvImages);
            m_lvImages->setRowCount(int(rows.size()));
            for (int r = 0; r < int(rows.size()); ++r) {
                const ImageListRow &i = rows[size_t(r)];
                m_lvImages->setItem(r, 0, cell(QString::number(i.id)));
                m_lvImages->setItem(r, 1, cell(QString::number(i.imageNumber)));
                m_lvImages->setItem(r, 2, cell(i.viewPosition));
                m_lvImages->setItem(r, 3, cell(i.laterality));
                // Only the time of day is shown, not the date.
                m_lvImages->setItem(r, 4, cell(i.time.time().toString(QStringLiteral("hh:mm:ss"))));
            }
        }
        m_lblImageCount->setText(QStringLiteral("%1 images").arg(m_lvImages->rowCount()));
    } catch (...) {
        LogCurrentException(QStringLiteral("lvSeries.SelectionChange"));
    }
}

void PatientManagerForm::LockUnlockSeries(qint16 value)
{
    try {
        DbConnection &db = studyDatabase();
        // Each row whose column-0 item is selected is written on its own. A database error ends
        // the loop with the earlier rows already written and shown.
        for (int r = 0; r < m_lvSeries->rowCount(); ++r) {
            QTableWidgetItem *idCell = m_lvSeries->item(r, 0);
            if (!idCell || !idCell->isSelected())
                continue;
            WriteSeriesLock(db, idCell->text().toLongLong(), value);
            // The database gets the value as passed, and the cell shows 1 only for 1, otherwise 0.
            setLockCell(m_lvSeries, r, value == 1 ? 1 : 0);
        }
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm LockUnlockSeries"));
    }
}

int PatientManagerForm::SeriesLockNumber(int row) const
{
    // 0 for a row that has no lock item.
    const QTableWidgetItem *item = m_lvSeries->item(row - 1, 6);
    return item ? item->data(LockNumberRole).toInt() : 0;
}

void PatientManagerForm::Load_PreviewInstance(int index, const QString &seriesID, const QString &studyUID,
                                              const QString &instanceUID)
{
    try {
        // Appends one label when index is the next free slot. It goes under the current last label
        // with the gap between them, at element 0's x and size.
        if (index + 1 > int(m_picPreview.size())) {
            auto *element = new QLabel(m_previewHost);
            element->setObjectName(QStringLiteral("pic_preview_%1").arg(index));
            element->setAlignment(Qt::AlignCenter);
            const QLabel *first = m_picPreview.front();
            const QLabel *above = m_picPreview.back();
            element->setGeometry(first->x(), above->y() + above->height() + TwipsToPixels(PreviewGapTwips),
                                 first->width(), first->height());
            m_picPreview.push_back(element);
        }
        QLabel *element = m_picPreview[size_t(index)];
        // The series ID is kept as the label's "Tag" property.
        element->setProperty("Tag", seriesID);
        element->show();
        // The label is shown even when the picture then fails, and then it stays blank because it
        // was cleared beforehand.
        if (!gCurrentUser)
            throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("No user is logged in"));
        // The UIDs are checked before they name a file.
        const QString path =
            StoredFilePath(ImageStoreFolder(gCurrentUser->UserDir()), studyUID, instanceUID, QStringLiteral(".jpg"));
        QImageReader reader(path);
        const QImage picture = reader.read();
        // An unreadable file is logged with the reader's error text and leaves the label without a
        // picture.
        if (picture.isNull())
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("Cannot read the preview \"%1\": %2").arg(path, reader.errorString()));
        element->setPixmap(QPixmap::fromImage(picture));
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm Load_PreviewInstance"));
    }
}

void PatientManagerForm::ClearPreviewInstances(const QString &mode)
{
    // Any mode other than "ALL" does nothing.
    if (mode != QLatin1String("ALL"))
        return;
    // Walks from the end so that pop_back always removes the element just deleted. Every label is
    // cleared, and only element 0 survives.
    for (int i = int(m_picPreview.size()) - 1; i >= 0; --i) {
        m_picPreview[size_t(i)]->clear();
        if (i > 0) {
            delete m_picPreview[size_t(i)];
            m_picPreview.pop_back();
        }
    }
}
