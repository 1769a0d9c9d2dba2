/*
 * Builds every control of the patient manager window once, names it and parents it to the page or
 * panel it sits on, and wires the handlers. It also sets up the study table's columns from the
 * model's column table and prepares the watcher for the background disc-space walk. It must run
 * after m_model exists, since the study table is bound to it here. Nothing is started here: the
 * update timer stays idle and no disc walk begins.
 */
#include "PatientManagerForm.h"

#include "GridLook.h"

#include "DiscSpace.h"
#include "PatientManagerLayout.h"
#include "QueryForm.h"
#include "StudyListModel.h"

#include <OptionForm.h>
#include <Twips.h>
#include <DicomViewer.h>

#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

// The window's controls as designed, with their names and captions, and the
// connections of their handlers. Sizes the layout rules set come later
// (Form_Resize).

namespace {

// The object name is set so that the control can be found by its designed name; the parent decides
// which page or panel it sits on.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QLabel *label(const QString &name, const QString &caption, QWidget *parent)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

// The series and image grids select whole rows and cannot be edited. Deletion reads the selection
// from column 0, and whole-row selection keeps that cell selected whenever its row is.
QTableWidget *emptyGrid(const QString &name, QWidget *parent)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

} // namespace

void PatientManagerForm::buildControls()
{
    m_mainTab = new QTabWidget(this);
    m_mainTab->setObjectName(QStringLiteral("MainTabCtrl"));
    auto *listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("pagePatientList"));
    // The form filters the page's Resize and Move events so that eventFilter can place the page's
    // controls again whenever the tab control lays the page out.
    listPage->installEventFilter(this);
    m_listPage = listPage;
    m_mainTab->addTab(listPage, QStringLiteral("Patient List"));
    // The tab order matters: MainTabCtrl_SelectedChanged treats index 0 as the list and index 1 as
    // the viewer, which it shows over this empty page.
    m_mainTab->addTab(new QWidget, QStringLiteral("Viewer"));
    m_mainTab->addTab(new QWidget, QStringLiteral("Docs"));

    m_lblFilters = label(QStringLiteral("lblFilters"), QStringLiteral("Filters"), listPage);
    m_lbFilters = new QListWidget(listPage);
    m_lbFilters->setObjectName(QStringLiteral("lbFilters"));
    m_btnFiltersMore = button(QStringLiteral("btnFiltersMore"), QStringLiteral("More..."), listPage);
    m_btnSystem = button(QStringLiteral("btnSystem"), QStringLiteral("System"), listPage);
    m_btnAdmin = button(QStringLiteral("btnAdmin"), QStringLiteral("Admin"), listPage);
    m_btnLogout = button(QStringLiteral("btnLogout"), QStringLiteral("Log out"), listPage);

    m_picDisk = new QWidget(this);
    m_picDisk->setObjectName(QStringLiteral("picDisk"));
    m_pbDiscSpace = new QProgressBar(m_picDisk);
    m_pbDiscSpace->setObjectName(QStringLiteral("pbDiscSpace"));
    // The bar runs from 0 to 100 because showDiscFigures writes a percentage into it.
    m_pbDiscSpace->setRange(0, 100);
    m_pbDiscSpace->setValue(0);
    m_lblDiscSpace = label(QStringLiteral("lblDiscSpace"), QStringLiteral("Used Disc Space"), m_picDisk);

    m_picExam = new QWidget(this);
    m_picExam->setObjectName(QStringLiteral("pic_exam"));
    m_lvStudies = new QTableView(m_picExam);
    m_lvStudies->setObjectName(QStringLiteral("lvStudies"));
    m_lvStudies->setModel(m_model.get());
    m_lvStudies->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvStudies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvStudies->setAlternatingRowColors(true);
    m_lvStudies->setWordWrap(false);
    m_lvStudies->verticalHeader()->hide();
    m_lvStudies->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each column takes its width from the model's Columns table. A negative width hides the
    // column, so a column stays in the model but the table never shows it.
    for (int c = 0; c < StudyListModel::ColumnCount; ++c) {
        const int width = StudyListModel::Columns[c].width;
        if (width < 0)
            m_lvStudies->setColumnHidden(c, true);
        else
            m_lvStudies->setColumnWidth(c, width);
    }
    FitRowsAndHeaders(m_lvStudies);
    // The slots 0, 1 and 2 of m_btnDelete match the index that btnDelete_Click takes: studies,
    // series and images.
    m_btnDelete[0] = button(QStringLiteral("btnDelete_0"), QStringLiteral("Delete Studies"), m_picExam);
    m_btnRefresh = button(QStringLiteral("btnRefresh"), QStringLiteral("Refresh exam list"), m_picExam);
    m_lblActiveFilter = label(QStringLiteral("lbl_active_filter"), QString(), m_picExam);
    // Stays hidden until lbFilters_Click chooses a filter and shows the label with the filter's
    // name.
    m_lblActiveFilter->hide();
    m_lblExamCount = label(QStringLiteral("lbl_exam_count"), QString(), m_picExam);

    m_picSeries = new QWidget(this);
    m_picSeries->setObjectName(QStringLiteral("pic_series"));
    m_lvSeries = emptyGrid(QStringLiteral("lvSeries"), m_picSeries);
    m_btnDelete[1] = button(QStringLiteral("btnDelete_1"), QStringLiteral("Delete Series"), m_picSeries);
    m_btnLock = button(QStringLiteral("btnLock"), QStringLiteral("Lock Series"), m_picSeries);
    m_btnUnlock = button(QStringLiteral("btnUnlock"), QStringLiteral("Unlock Series"), m_picSeries);
    m_lblSeriesCount = label(QStringLiteral("lbl_series_count"), QString(), m_picSeries);

    m_picImages = new QWidget(this);
    m_picImages->setObjectName(QStringLiteral("pic_images"));
    m_lvImages = emptyGrid(QStringLiteral("lvImages"), m_picImages);
    m_btnDelete[2] = button(QStringLiteral("btnDelete_2"), QStringLiteral("Delete Images"), m_picImages);
    m_lblImageCount = label(QStringLiteral("lbl_image_count"), QString(), m_picImages);
    // The panels' small labels above their buttons.
    QFont small = font();
    // Copies the form's font and changes only its point size, so the labels keep its family.
    small.setPointSize(PatientManagerDesign::PanelLabelPointSize);
    for (QLabel *l : {m_lblExamCount, m_lblActiveFilter, m_lblSeriesCount, m_lblImageCount})
        l->setFont(small);
    m_lblActiveFilter->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    m_picToolbar = new QWidget(this);
    m_picToolbar->setObjectName(QStringLiteral("pic_toolbar"));
    m_btnQuery = button(QStringLiteral("btnQuery"), QStringLiteral("PACS Query"), m_picToolbar);
    m_btnConfig = button(QStringLiteral("btnConfig"), QStringLiteral("Config"), m_picToolbar);

    m_previewTab = new QTabWidget(this);
    m_previewTab->setObjectName(QStringLiteral("PreviewTabCtrl"));
    // The scroll areas are created without a parent; addTab reparents them into the preview tab
    // control.
    m_rzSeries = new QScrollArea;
    m_rzSeries->setObjectName(QStringLiteral("rz_series"));
    m_rzImg = new QScrollArea;
    m_rzImg->setObjectName(QStringLiteral("rz_img"));
    m_previewTab->addTab(m_rzSeries, QStringLiteral("Series"));
    m_previewTab->addTab(m_rzImg, QStringLiteral("Image"));

    m_pmViewer = new viewer::DicomViewer(this);
    m_pmViewer->setObjectName(QStringLiteral("PMViewer"));
    // Stays hidden until the Viewer tab is selected.
    m_pmViewer->hide();

    m_lblAppName = label(QStringLiteral("lblAppName"), QStringLiteral("Pellinor Software"), this);
    m_lblVersion = label(QStringLiteral("lblVersion"), QString(), this);
    m_lblDateTime = label(QStringLiteral("lblDateTime"), QString(), this);
    // UpdateTimer_Timer fills in and shows this label on its first tick.
    m_lblDateTime->hide();

    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    m_updateTimer->setInterval(2000);
    // A repeating 2000 ms interval, but UpdateTimer_Timer stops and restarts the timer around each
    // tick.
    m_updateTimer->setSingleShot(false);

    m_mnuSys = new QMenu(QStringLiteral("System"), this);
    m_mnuSys->setObjectName(QStringLiteral("mnuSys"));
    m_mnuSysPattern = m_mnuSys->addAction(QStringLiteral("SMPTE Pattern check"));
    m_mnuSysPattern->setObjectName(QStringLiteral("mnuSysPattern"));
    m_mnuSysShutdown = m_mnuSys->addAction(QStringLiteral("Shutdown"));
    m_mnuSysShutdown->setObjectName(QStringLiteral("mnuSysShutdown"));

    connect(m_updateTimer, &QTimer::timeout, this, &PatientManagerForm::UpdateTimer_Timer);
    connect(m_btnRefresh, &QPushButton::clicked, this, &PatientManagerForm::btnRefresh_Click);
    // itemPressed gives an item, and row() turns it into the 0-based index that lbFilters_Click
    // checks and passes on as a filter number.
    connect(m_lbFilters, &QListWidget::itemPressed, this, [this](QListWidgetItem *item) {
        lbFilters_Click(m_lbFilters->row(item));
    });
    connect(m_lvStudies, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The model index is 0-based, while lvStudies_DblClick and the model's Row and CellText
        // count from 1. A double click on the first row and first column therefore arrives as row
        // 1, column 1.
        lvStudies_DblClick(index.row() + 1, index.column() + 1);
    });
    connect(m_mainTab, &QTabWidget::currentChanged, this, &PatientManagerForm::MainTabCtrl_SelectedChanged);
    connect(m_btnSystem, &QPushButton::clicked, this, [this] {
        // The menu opens just below the System button, at the button's bottom-left corner in
        // screen coordinates.
        m_mnuSys->popup(m_btnSystem->mapToGlobal(QPoint(0, m_btnSystem->height())));
    });
    connect(m_btnLogout, &QPushButton::clicked, this, &PatientManagerForm::btnLogout_Click);
    connect(m_mnuSysShutdown, &QAction::triggered, this, &PatientManagerForm::mnuSysShutdown_Click);
    connect(m_mnuSysPattern, &QAction::triggered, this, &PatientManagerForm::mnuSysPattern_Click);
    connect(m_btnConfig, &QPushButton::clicked, this, [this] { ShowOptionForm(this); });
    connect(m_btnQuery, &QPushButton::clicked, this, [this] { ShowQueryForm(this); });

    auto *watcher = new QFutureWatcher<DiscFigures>(this);
    // When a walk ends, its figures are shown. If refreshDiscSpace was called while the walk was
    // running, m_discAgain is set and exactly one more walk starts, so several calls during one
    // walk collapse into a single extra walk.
    connect(watcher, &QFutureWatcher<DiscFigures>::finished, this, [this, watcher] {
        showDiscFigures(watcher->result());
        if (m_discAgain) {
            m_discAgain = false;
            refreshDiscSpace();
        }
    });
    // Stored as a base-type pointer; refreshDiscSpace casts it back to
    // QFutureWatcher<DiscFigures>.
    m_discWatcher = watcher;
    setUpSeriesGrids();
}

