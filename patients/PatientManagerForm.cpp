#include "PatientManagerForm.h"

#include "DiscSpace.h"
#include "MainWindows.h"
#include "PatNavForm.h"
#include "PatientManagerLayout.h"
#include "PatientOpener.h"
#include "SessionServices.h"
#include "StudyList.h"
#include "StudyListModel.h"
#include "cPatientItems.h"

#include <Twips.h>
#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <DecodedImageCache.h>
#include <DicomViewer.h>
#include <ErrorLog.h>
#include <ImageAnnotations.h>
#include <ImagePool.h>
#include <MessageService.h>
#include <ProgramFolder.h>
#include <PatternInfoForm.h>
#include <SiblingPrograms.h>
#include <SplashForm.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

QPointer<PatientManagerForm> &defaultInstance()
{
    static QPointer<PatientManagerForm> form;
    return form;
}

void place(QWidget *widget, const QRect &twips)
{
    widget->setGeometry(TwipsToPixelRect(twips));
}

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

QTableWidget *emptyGrid(const QString &name, QWidget *parent)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

} // namespace

SessionServices &Services()
{
    static SessionServices services;
    return services;
}

// ------------------------------------------------------------------ load

PatientManagerForm::PatientManagerForm(QWidget *parent)
    : QWidget(parent), m_model(std::make_unique<StudyListModel>()),
      m_studies(std::make_unique<StudyList>(*m_model))
{
    setObjectName(QStringLiteral("PatientManagerForm"));
    setWindowTitle(QStringLiteral("Pellinor"));
    setFont(QFont(QStringLiteral("Calibri")));
    try {
        buildControls();
        m_lblVersion->setText(QStringLiteral("Version 1.0.0.0"));
        m_lblExamCount->clear();
        m_lblSeriesCount->clear();
        m_lblImageCount->clear();
        m_studies->SetActiveFilter(-1);
        m_lbFilters->addItems({QStringLiteral("MG"), QStringLiteral("Today"), QStringLiteral("Unread")});
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm Form_Load"));
    }
    resize(1280, 800);
}

PatientManagerForm::~PatientManagerForm()
{
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
}

void PatientManagerForm::buildControls()
{
    m_mainTab = new QTabWidget(this);
    m_mainTab->setObjectName(QStringLiteral("MainTabCtrl"));
    auto *listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("pagePatientList"));
    m_mainTab->addTab(listPage, QStringLiteral("Patient List"));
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
    m_pbDiscSpace->setRange(0, 100);
    m_pbDiscSpace->setValue(0);
    m_lblDiscSpace = label(QStringLiteral("lblDiscSpace"), QStringLiteral("Used Disc Space"), m_picDisk);
    m_lblDiscSpace->setGeometry(TwipsToPixels(100), 0, TwipsToPixels(2800), TwipsToPixels(300));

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
    for (int c = 0; c < StudyListModel::ColumnCount; ++c) {
        const int width = StudyListModel::Columns[c].width;
        if (width < 0)
            m_lvStudies->setColumnHidden(c, true);
        else
            m_lvStudies->setColumnWidth(c, width);
    }
    m_btnDelete[0] = button(QStringLiteral("btnDelete_0"), QStringLiteral("Delete Studies"), m_picExam);
    m_btnRefresh = button(QStringLiteral("btnRefresh"), QStringLiteral("Refresh exam list"), m_picExam);
    m_lblActiveFilter = label(QStringLiteral("lbl_active_filter"), QString(), m_picExam);
    m_lblActiveFilter->hide();
    m_lblExamCount = label(QStringLiteral("lbl_exam_count"), QString(), m_picExam);
    m_lblExamCount->setGeometry(0, 0, TwipsToPixels(3000), TwipsToPixels(375));

    m_picSeries = new QWidget(this);
    m_picSeries->setObjectName(QStringLiteral("pic_series"));
    m_lvSeries = emptyGrid(QStringLiteral("lvSeries"), m_picSeries);
    m_btnDelete[1] = button(QStringLiteral("btnDelete_1"), QStringLiteral("Delete Series"), m_picSeries);
    m_btnLock = button(QStringLiteral("btnLock"), QStringLiteral("Lock Series"), m_picSeries);
    m_btnUnlock = button(QStringLiteral("btnUnlock"), QStringLiteral("Unlock Series"), m_picSeries);
    m_lblSeriesCount = label(QStringLiteral("lbl_series_count"), QString(), m_picSeries);
    m_lblSeriesCount->setGeometry(0, 0, TwipsToPixels(3000), TwipsToPixels(375));

    m_picImages = new QWidget(this);
    m_picImages->setObjectName(QStringLiteral("pic_images"));
    m_lvImages = emptyGrid(QStringLiteral("lvImages"), m_picImages);
    m_btnDelete[2] = button(QStringLiteral("btnDelete_2"), QStringLiteral("Delete Images"), m_picImages);
    m_lblImageCount = label(QStringLiteral("lbl_image_count"), QString(), m_picImages);
    m_lblImageCount->setGeometry(0, 0, TwipsToPixels(3000), TwipsToPixels(375));

    m_picToolbar = new QWidget(this);
    m_picToolbar->setObjectName(QStringLiteral("pic_toolbar"));
    m_btnQuery = button(QStringLiteral("btnQuery"), QStringLiteral("PACS Query"), m_picToolbar);
    m_btnQuery->setGeometry(0, 0, TwipsToPixels(1800), TwipsToPixels(450));
    m_btnConfig = button(QStringLiteral("btnConfig"), QStringLiteral("Config"), m_picToolbar);
    m_btnConfig->setGeometry(TwipsToPixels(1900), 0, TwipsToPixels(1800), TwipsToPixels(450));

    m_previewTab = new QTabWidget(this);
    m_previewTab->setObjectName(QStringLiteral("PreviewTabCtrl"));
    m_rzSeries = new QScrollArea;
    m_rzSeries->setObjectName(QStringLiteral("rz_series"));
    m_rzImg = new QScrollArea;
    m_rzImg->setObjectName(QStringLiteral("rz_img"));
    m_previewTab->addTab(m_rzSeries, QStringLiteral("Series"));
    m_previewTab->addTab(m_rzImg, QStringLiteral("Image"));

    m_pmViewer = new viewer::DicomViewer(this);
    m_pmViewer->setObjectName(QStringLiteral("PMViewer"));
    m_pmViewer->hide();

    m_lblAppName = label(QStringLiteral("lblAppName"), QStringLiteral("Pellinor Software"), this);
    m_lblAppName->setGeometry(TwipsToPixels(100), 0, TwipsToPixels(2700), TwipsToPixels(300));
    m_lblVersion = label(QStringLiteral("lblVersion"), QString(), this);
    m_lblDateTime = label(QStringLiteral("lblDateTime"), QString(), this);
    m_lblDateTime->hide();

    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    m_updateTimer->setInterval(2000);
    m_updateTimer->setSingleShot(false);

    m_mnuSys = new QMenu(QStringLiteral("System"), this);
    m_mnuSys->setObjectName(QStringLiteral("mnuSys"));
    m_mnuSysPattern = m_mnuSys->addAction(QStringLiteral("SMPTE Pattern check"));
    m_mnuSysPattern->setObjectName(QStringLiteral("mnuSysPattern"));
    m_mnuSysShutdown = m_mnuSys->addAction(QStringLiteral("Shutdown"));
    m_mnuSysShutdown->setObjectName(QStringLiteral("mnuSysShutdown"));

    connect(m_updateTimer, &QTimer::timeout, this, &PatientManagerForm::UpdateTimer_Timer);
    connect(m_btnRefresh, &QPushButton::clicked, this, &PatientManagerForm::btnRefresh_Click);
    connect(m_lbFilters, &QListWidget::itemPressed, this, [this](QListWidgetItem *item) {
        lbFilters_Click(m_lbFilters->row(item));
    });
    connect(m_lvStudies, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        lvStudies_DblClick(index.row() + 1, index.column() + 1);
    });
    connect(m_mainTab, &QTabWidget::currentChanged, this, &PatientManagerForm::MainTabCtrl_SelectedChanged);
    connect(m_btnSystem, &QPushButton::clicked, this, [this] {
        m_mnuSys->popup(m_btnSystem->mapToGlobal(QPoint(0, m_btnSystem->height())));
    });
    connect(m_btnLogout, &QPushButton::clicked, this, &PatientManagerForm::btnLogout_Click);
    connect(m_mnuSysShutdown, &QAction::triggered, this, &PatientManagerForm::mnuSysShutdown_Click);
    connect(m_mnuSysPattern, &QAction::triggered, this, &PatientManagerForm::mnuSysPattern_Click);

    auto *watcher = new QFutureWatcher<DiscFigures>(this);
    connect(watcher, &QFutureWatcher<DiscFigures>::finished, this, [this, watcher] {
        showDiscFigures(watcher->result());
        if (m_discAgain) {
            m_discAgain = false;
            refreshDiscSpace();
        }
    });
    m_discWatcher = watcher;
}

// ------------------------------------------------------------------ layout

void PatientManagerForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void PatientManagerForm::Form_Resize()
{
    try {
        const QRect frame = frameGeometry();
        const PatientManagerLayout l = ComputePatientManagerLayout(frame.width() * 15, frame.height() * 15);
        place(m_mainTab, l.MainTabCtrl);
        place(m_lbFilters, l.lbFilters);
        place(m_lblFilters, l.lblFilters);
        place(m_btnFiltersMore, l.btnFiltersMore);
        place(m_btnLogout, l.btnLogout);
        place(m_btnAdmin, l.btnAdmin);
        place(m_btnSystem, l.btnSystem);
        place(m_picExam, l.pic_exam);
        place(m_picSeries, l.pic_series);
        place(m_picImages, l.pic_images);
        place(m_picToolbar, l.pic_toolbar);
        place(m_lblActiveFilter, l.lbl_active_filter);
        place(m_previewTab, l.PreviewTabCtrl);
        m_rzSeries->setMinimumSize(TwipsToPixelRect(l.rz_series).size());
        m_rzImg->setMinimumSize(TwipsToPixelRect(l.rz_img).size());
        place(m_lblDateTime, l.lblDateTime);
        place(m_picDisk, l.picDisk);
        place(m_pbDiscSpace, l.pbDiscSpace);
        place(m_lvStudies, l.lvStudies);
        place(m_lvSeries, l.lvSeries);
        place(m_lvImages, l.lvImages);
        place(m_btnDelete[0], l.btnDelete0);
        place(m_btnLock, l.btnLock);
        place(m_btnUnlock, l.btnUnlock);
        place(m_btnRefresh, l.btnRefresh);
        if (m_pmViewer->isVisible())
            place(m_pmViewer, l.PMViewer);
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm Form_Resize"));
    }
}

void PatientManagerForm::MainTabCtrl_SelectedChanged(int index)
{
    if (index == 0) {
        m_pmViewer->hide();
    } else if (index == 1) {
        const QRect frame = frameGeometry();
        place(m_pmViewer, ComputePatientManagerLayout(frame.width() * 15, frame.height() * 15).PMViewer);
        m_pmViewer->show();
        m_pmViewer->raise();
    }
}

// ------------------------------------------------------------------ study list

int PatientManagerForm::ActiveFilter() const
{
    return m_studies->ActiveFilter();
}

void PatientManagerForm::UpdateStudyList(bool force)
{
    if (m_studies->UpdateStudyList(force) != StudyList::Outcome::Reloaded)
        return;
    m_lblExamCount->setText(QStringLiteral("%1 examinations").arg(m_model->Rows()));
    refreshDiscSpace();
}

void PatientManagerForm::UpdateStatus(qint64 studyId, qint32 status, const QString &statusText)
{
    try {
        m_model->SetStatus(studyId, status, statusText);
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm UpdateStatus"));
    }
}

void PatientManagerForm::UpdateTimer_Timer()
{
    m_updateTimer->stop();
    try {
        m_lblDateTime->setText(
            QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd yyyy hh:mm")));
        m_lblDateTime->show();
    } catch (...) {
    }
    UpdateStudyList(false);
    // The next tick comes 2000 ms after the end of this one.
    m_updateTimer->start();
}

void PatientManagerForm::lbFilters_Click(int index)
{
    // A release over no item changes nothing (the rows and the filter stay
    // as they are, so the label never names a filter other than the rows').
    if (index < 0 || index >= m_lbFilters->count())
        return;
    try {
        if (index == m_studies->ActiveFilter()) {
            if (QListWidgetItem *item = m_lbFilters->item(index))
                item->setSelected(false);
            m_lbFilters->setCurrentRow(-1);
            m_studies->SetActiveFilter(-1);
            m_lblActiveFilter->hide();
        } else {
            m_studies->SetActiveFilter(index);
            const QListWidgetItem *item = m_lbFilters->item(index);
            m_lblActiveFilter->setText(QStringLiteral("Filter: ") + item->text());
            m_lblActiveFilter->show();
        }
        m_updateTimer->stop();
        m_model->Clear();
        m_lvSeries->setRowCount(0);
        m_lvImages->setRowCount(0);
        UpdateStudyList(true);
        m_updateTimer->start();
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm lbFilter_MouseUp"));
    }
}

void PatientManagerForm::lvStudies_DblClick(int row, int col)
{
    Q_UNUSED(col);
    if (!gMergeMode)
        ImageRequest(row);
}

QString PatientManagerForm::ImageRequest(int row)
{
    const QString name = m_model->CellText(row, 2);
    const QString patientId = m_model->CellText(row, 3);
    if (!gDbConnection) {
        LogError(ErrorNumber::Database, QStringLiteral("No study database is prepared"),
                 QStringLiteral("PatientManagerForm ImageRequest"));
        return QString();
    }
    OpenPatientInViewer(patientId, name, *gDbConnection);
    return QString();
}

// ------------------------------------------------------------------ disc space

bool PatientManagerForm::DiscSpaceBusy() const
{
    return m_discWatcher->isRunning();
}

void PatientManagerForm::refreshDiscSpace()
{
    auto *watcher = static_cast<QFutureWatcher<DiscFigures> *>(m_discWatcher);
    if (watcher->isRunning()) {
        m_discAgain = true;   // one more walk when this one ends
        return;
    }
    const QString folder = ProgramFolder();
    watcher->setFuture(QtConcurrent::run([folder] { return ComputeDiscFigures(folder); }));
}

void PatientManagerForm::showDiscFigures(const DiscFigures &figures)
{
    m_pbDiscSpace->setValue(figures.percent);
    m_lblDiscSpace->setText(QStringLiteral("Used Disc Space: %1 %").arg(figures.percent));
}

// ------------------------------------------------------------------ session

void PatientManagerForm::Unload()
{
    m_updateTimer->stop();
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
    // A disc walk still running finishes into nothing.
    m_discWatcher->disconnect(this);
    hide();
    deleteLater();
}

void PatientManagerForm::ShutDown(bool showLogin)
{
    try {
        gPatients.reset();
        DefaultViewportForm().ClearViewports();
        DefaultViewportForm().Unload();
        viewer::DecodedImageCache::Instance().Clear();
        // This window is unloaded now: nothing below touches its controls.
        if (gCurrentUser)
            gCurrentUser->Logout();
        gCurrentUser.reset();
        StopDatabaseService();
        StopReceiverService();
        if (showLogin) {
            SplashForm &login = DefaultSplashForm();
            login.btnShutDown()->setEnabled(true);
            login.show();
        }
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm ShutDown"));
    }
}

void PatientManagerForm::btnLogout_Click()
{
    try {
        const QString user = gCurrentUser ? gCurrentUser->UserName() : QString();
        if (ShowMessage(QStringLiteral("Do you really want to log off user: ") + user + QStringLiteral(" ?"),
                        MessageIcon::Question, MessageButtons::YesNo, QStringLiteral("Log out")) == MessageResult::Yes)
            ShutDown(true);
    } catch (...) {
        LogCurrentException(QStringLiteral("btnLogout_Click"));
    }
}

void PatientManagerForm::mnuSysShutdown_Click()
{
    try {
        if (ShowMessage(QStringLiteral("Do you really want to shutdown?"), MessageIcon::Question,
                        MessageButtons::YesNo, QStringLiteral("Shutdown System")) != MessageResult::Yes)
            return;
        ShutDown(false);
        if (Services().EndProgram)
            Services().EndProgram();
        else
            QCoreApplication::exit(0);
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm mnuSysShutdown_Click"));
    }
}

void PatientManagerForm::mnuSysPattern_Click()
{
    try {
        DefaultViewportForm().ClearViewports();
        // The pattern on both screens, then the dialog centred over this window.
        ShowPatternCheck(this);
        // Unloading the viewer takes the dialog with the other windows.
        RecordLoadedWindow(&DefaultPatternInfoForm());
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm mnuSysPattern"));
    }
}

// ------------------------------------------------------------------ instance

PatientManagerForm &DefaultPatientManagerForm()
{
    if (!defaultInstance()) {
        defaultInstance() = new PatientManagerForm;
        RecordLoadedWindow(defaultInstance());
    }
    return *defaultInstance();
}

bool PatientManagerFormLoaded()
{
    return !defaultInstance().isNull();
}

void InstallPatientManager()
{
    // The viewer finds the open patients' facts of an image (exam date, side,
    // view) through this; an image that is not open is nullopt.
    viewer::SetOpenImageLookup([](const QString &pid, const QString &study,
                                  const QString &uid) -> std::optional<viewer::OpenImageFacts> {
        if (!gPatients || !gPatients->Exists(pid))
            return std::nullopt;
        const auto patient = gPatients->Item(gPatients->PositionOf(pid));
        const auto studies = patient->StudyItems();
        if (!studies->Exists(study))
            return std::nullopt;
        const auto s = studies->Item(study);
        if (!s->ImageItems()->Exists(uid))
            return std::nullopt;
        const auto i = s->ImageItems()->Item(uid);
        return viewer::OpenImageFacts{s->StudyDate().date(), i->ImageLaterality(), i->ImagePosition()};
    });
    ViewportForm::SetPatientPaneMaker([](QWidget *parent) -> QWidget * { return new PatNavForm(parent); });
    InstallViewerPatternDisplay();
    SetAfterLoginHandler(OpenMainWindows);
}
