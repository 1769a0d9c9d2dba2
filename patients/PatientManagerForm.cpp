/*
 * Runs the patient manager window: construction, placement of every control, the study list
 * refresh, filters, the double-click action, the disc-space figure, session commands and the
 * single default instance. Placement works in twips: the frame size in pixels times 15 goes to
 * ComputePatientManagerLayout, and each rectangle is turned back into pixels. The update timer
 * drives UpdateStudyList. Handlers that reload the list stop the timer and start it again
 * afterwards. Disc figures come from a background walk, through m_discWatcher and m_discAgain.
 */
#include "PatientManagerForm.h"

#include "DiscSpace.h"
#include "PatNavForm.h"
#include "PatientManagerLayout.h"
#include "PatientOpener.h"
#include "SessionShutdown.h"
#include "StudyList.h"
#include "StudyListModel.h"

#include <Twips.h>
#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <DicomViewer.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>
#include <PatternInfoForm.h>
#include <ViewportForm.h>

#include <QCloseEvent>
#include <QDateTime>
#include <QFutureWatcher>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A function-local QPointer, which turns null by itself when the form is destroyed. The destructor
// and Unload also clear it, but only when it points at this form.
QPointer<PatientManagerForm> &defaultInstance()
{
    static QPointer<PatientManagerForm> form;
    return form;
}

// Layout rectangles are in twips; TwipsToPixelRect converts them before setGeometry.
void place(QWidget *widget, const QRect &twips)
{
    widget->setGeometry(TwipsToPixelRect(twips));
}

} // namespace

// ------------------------------------------------------------------ load

PatientManagerForm::PatientManagerForm(QWidget *parent)
    : QWidget(parent), m_model(std::make_unique<StudyListModel>()),
      m_studies(std::make_unique<StudyList>(*m_model))
{
    setObjectName(QStringLiteral("PatientManagerForm"));
    setWindowTitle(QStringLiteral("Pellinor"));
    setFont(QFont(QStringLiteral("Calibri")));
    // A failure while building is logged under the name Form_Load, and the window still gets its
    // starting size.
    try {
        buildControls();
        m_lblVersion->setText(QStringLiteral("Version 1.0.0.0"));
        m_lblExamCount->clear();
        m_lblSeriesCount->clear();
        m_lblImageCount->clear();
        // -1 means no filter. The three items added next become filters 0, 1 and 2, in the order
        // listed.
        m_studies->SetActiveFilter(-1);
        m_lbFilters->addItems({QStringLiteral("MG"), QStringLiteral("Today"), QStringLiteral("Unread")});
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm Form_Load"));
    }
    // This size's resize event runs Form_Resize, which places every control for the first time.
    resize(1280, 800);
}

PatientManagerForm::~PatientManagerForm()
{
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
}

// ------------------------------------------------------------------ layout

void PatientManagerForm::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first; Form_Resize then reads the new frame geometry.
    QWidget::resizeEvent(event);
    Form_Resize();
}

void PatientManagerForm::Form_Resize()
{
    try {
        const QRect frame = frameGeometry();
        // Converts pixels to twips at 15 per pixel: a frame 1280 px wide gives 19200 twips.
        const PatientManagerLayout l = ComputePatientManagerLayout(frame.width() * 15, frame.height() * 15);
        place(m_mainTab, l.MainTabCtrl);
        placeListPage(l);
        place(m_picExam, l.pic_exam);
        place(m_picSeries, l.pic_series);
        place(m_picImages, l.pic_images);
        place(m_picToolbar, l.pic_toolbar);
        place(m_lblActiveFilter, l.lbl_active_filter);
        place(m_previewTab, l.PreviewTabCtrl);
        // The scroll areas are pages of the preview tab control, which positions them itself, so
        // only their minimum sizes follow the layout.
        m_rzSeries->setMinimumSize(TwipsToPixelRect(l.rz_series).size());
        m_rzImg->setMinimumSize(TwipsToPixelRect(l.rz_img).size());
        place(m_lblDateTime, l.lblDateTime);
        place(m_lblAppName, l.lblAppName);
        place(m_lblVersion, l.lblVersion);
        place(m_picDisk, l.picDisk);
        place(m_pbDiscSpace, l.pbDiscSpace);
        place(m_lblDiscSpace, l.lblDiscSpace);
        place(m_btnQuery, l.btnQuery);
        place(m_btnConfig, l.btnConfig);
        place(m_lblExamCount, l.lbl_exam_count);
        place(m_lblSeriesCount, l.lbl_series_count);
        place(m_lblImageCount, l.lbl_image_count);
        place(m_lvStudies, l.lvStudies);
        place(m_lvSeries, l.lvSeries);
        place(m_lvImages, l.lvImages);
        place(m_btnDelete[0], l.btnDelete0);
        place(m_btnDelete[1], l.btnDelete1);
        place(m_btnDelete[2], l.btnDelete2);
        place(m_btnLock, l.btnLock);
        place(m_btnUnlock, l.btnUnlock);
        place(m_btnRefresh, l.btnRefresh);
        // A hidden viewer is not placed here; MainTabCtrl_SelectedChanged places it when the
        // Viewer tab is selected.
        if (m_pmViewer->isVisible())
            place(m_pmViewer, l.PMViewer);
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm Form_Resize"));
    }
}

void PatientManagerForm::placeListPage(const PatientManagerLayout &l)
{
    // The rules measure from the tab control's top, tabs included; the
    // page's controls are children of the page below the tabs.
    const QPoint page = m_listPage->mapTo(m_mainTab, QPoint(0, 0));
    // The page controls' layout rectangles are in the tab control's coordinates; PageRect applies
    // the page's offset inside the tab control.
    m_lbFilters->setGeometry(PageRect(l.lbFilters, page));
    m_lblFilters->setGeometry(PageRect(l.lblFilters, page));
    m_btnFiltersMore->setGeometry(PageRect(l.btnFiltersMore, page));
    m_btnLogout->setGeometry(PageRect(l.btnLogout, page));
    m_btnAdmin->setGeometry(PageRect(l.btnAdmin, page));
    m_btnSystem->setGeometry(PageRect(l.btnSystem, page));
}

// Recomputes the whole layout from the frame size, but applies only the list page's part.
bool PatientManagerForm::eventFilter(QObject *watched, QEvent *event)
{
    // The tab control lays its page out on its own: place the page's
    // controls again when the page moves or changes size.
    if (watched == m_listPage && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        try {
            const QRect frame = frameGeometry();
            placeListPage(ComputePatientManagerLayout(frame.width() * 15, frame.height() * 15));
        } catch (...) {
            LogCurrentException(QStringLiteral("PatientManagerForm Form_Resize"));
        }
    }
    // The event is always passed on, so the page still handles its own resize and move.
    return QWidget::eventFilter(watched, event);
}

void PatientManagerForm::closeEvent(QCloseEvent *event)
{
    // On Yes the log-off unloads this window (hidden, deleted later); on No
    // the reader keeps working in it.
    event->ignore();
    // The close is always ignored here; whether the window goes is left to the log-off question.
    if (!MergeRunning())   // a merge ends before the session does
        btnLogout_Click();
}

void PatientManagerForm::MainTabCtrl_SelectedChanged(int index)
{
    // Index 0 is the list, which the viewer would cover, so the viewer is hidden. Index 1 places
    // the viewer from the current layout before showing it and raises it above the tab control.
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
    // Only a real reload updates the count and starts a disc walk; any other outcome leaves the
    // label as it was.
    if (m_studies->UpdateStudyList(force) != StudyList::Outcome::Reloaded)
        return;
    m_lblExamCount->setText(QStringLiteral("%1 examinations").arg(m_model->Rows()));
    refreshDiscSpace();
}

void PatientManagerForm::UpdateStatus(qint64 studyId, qint32 status)
{
    try {
        // A failure is only logged, so the caller carries on.
        m_model->SetStatus(studyId, status);
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm UpdateStatus"));
    }
}

void PatientManagerForm::UpdateTimer_Timer()
{
    // The tick stops the timer first, so the interval counts from the end of this tick's work.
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
        // Pressing the active filter again removes it: the item is deselected, no row is current,
        // the filter goes back to -1, and the label is hidden.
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
        // The old rows and the series grids are cleared before the forced reload, so no rows of
        // the previous filter stay shown. Restarting the timer afterwards gives a full interval
        // after the reload.
        m_updateTimer->stop();
        m_model->Clear();
        clearSeriesGrids();
        UpdateStudyList(true);
        m_updateTimer->start();
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm lbFilter_MouseUp"));
    }
}

void PatientManagerForm::lvStudies_DblClick(int row, int col)
{
    Q_UNUSED(col);
    // gMergeMode, which the merge button sets, turns a double click into a merge of that row's
    // patient.
    if (!gMergeMode)
        ImageRequest(row);
    else
        MergePatientOfRow(row);
}

QString PatientManagerForm::ImageRequest(int row)
{
    // Columns 2 and 3 of the 1-based row hold the patient's name and ID. The function returns an
    // empty string on every path.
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
    // True while a disc walk runs; a call to refreshDiscSpace in that time only marks m_discAgain.
    return m_discWatcher->isRunning();
}

void PatientManagerForm::refreshDiscSpace()
{
    auto *watcher = static_cast<QFutureWatcher<DiscFigures> *>(m_discWatcher);
    if (watcher->isRunning()) {
        m_discAgain = true;   // one more walk when this one ends
        return;
    }
    // The folder is read on the GUI thread and captured by value, so the worker runs only
    // ComputeDiscFigures on that copy.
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
    // The timer stops first so no tick reloads the list while the form is going away. Clearing the
    // default instance lets DefaultPatientManagerForm create a new window later. Disconnecting the
    // watcher means a running walk's finished signal reaches no handler of this form. deleteLater
    // deletes the form after the current event is handled.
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
    // Delegates the whole shutdown to ShutDownSession, passing on whether the login should appear
    // afterwards.
    ShutDownSession(showLogin);
}

void PatientManagerForm::btnLogout_Click()
{
    AskLogOff();
}

void PatientManagerForm::mnuSysShutdown_Click()
{
    AskShutdown();
}

void PatientManagerForm::mnuSysPattern_Click()
{
    try {
        // The viewports are cleared before the pattern is shown on both screens.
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
    // Created on first use, with no parent, and recorded as a loaded window.
    if (!defaultInstance()) {
        defaultInstance() = new PatientManagerForm;
        RecordLoadedWindow(defaultInstance());
    }
    return *defaultInstance();
}

bool PatientManagerFormLoaded()
{
    // Only reports whether the form exists; unlike DefaultPatientManagerForm, it never creates
    // one.
    return !defaultInstance().isNull();
}
