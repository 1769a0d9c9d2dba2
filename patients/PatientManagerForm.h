#pragma once

#include "PatientManagerWiring.h"   // the program's start wires the window up
#include "SeriesLists.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QFutureWatcherBase;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class StudyList;
class StudyListModel;
struct DiscFigures;
struct PatientManagerLayout;

namespace viewer {
class DicomViewer;
}

// The patient manager: the study list with its quick filters and change
// poll, the series and image grids, the preview strip, the clock and the
// used-disc-space bar; log-off and shutdown start here. One default
// instance, loaded by the login's timer and unloaded with the viewer.
class PatientManagerForm : public QWidget
{
    Q_OBJECT

public:
    explicit PatientManagerForm(QWidget *parent = nullptr);
    ~PatientManagerForm() override;

    // --- study list
    void UpdateStudyList(bool force);
    // The Report cell of the study's row shows the word of `status`.
    void UpdateStatus(qint64 studyId, qint32 status);
    void UpdateTimer_Timer();
    void btnRefresh_Click() { UpdateTimer_Timer(); }
    // The click on a quick filter (`index` -1 for a click on no item).
    void lbFilters_Click(int index);
    void lvStudies_DblClick(int row, int col);
    // Opens the patient of a study-list row (1-based) in the viewer; "" always.
    QString ImageRequest(int row);
    int ActiveFilter() const;

    // --- series and image grids, previews, locks (PatientManagerSeries.cpp)
    void lvStudies_SelectionChange(int row, int column);
    void lvSeries_SelectionChange(int row, int column);
    void LockUnlockSeries(qint16 value);
    void btnLock_Click() { LockUnlockSeries(1); }
    void btnUnlock_Click() { LockUnlockSeries(0); }
    void Load_PreviewInstance(int index, const QString &seriesID, const QString &studyUID, const QString &instanceUID);
    void ClearPreviewInstances(const QString &mode);
    // The lock cell's number of a series row (1-based): 1 locked.
    int SeriesLockNumber(int row) const;
    const SeriesGridStudy &SeriesStudy() const { return m_seriesStudy; }
    int PreviewCount() const { return int(m_picPreview.size()); }
    QLabel *pic_preview(int index) const { return m_picPreview.at(size_t(index)); }
    // The preview panel's scrollable height in pixels (0: nothing to scroll).
    int PreviewScrollHeight() const { return m_previewScrollHeight; }
    QTableWidget *lvSeries() const { return m_lvSeries; }
    QTableWidget *lvImages() const { return m_lvImages; }
    QLabel *lbl_series_count() const { return m_lblSeriesCount; }
    QLabel *lbl_image_count() const { return m_lblImageCount; }
    QPushButton *btnDelete(int index) const { return m_btnDelete[index]; }

    // --- deletion (PatientManagerDeletion.cpp)
    void btnDelete_Click(int index);
    // Deletes the study, series or image (mode 0, 1, 2) of a 1-based row of
    // that grid; true when its rows went (the row may stay: a study that
    // keeps locked series), false when nothing was deleted.
    bool DeleteFromDatabase(int mode, int row);

    // --- patient merge (PatientManagerMerge.cpp)
    // The double click on a study row in merge mode: after the reader's
    // confirmation the row's patient's studies join the patient the viewer
    // shows. The file work runs on; MergeRunning() tells when it ended.
    void MergePatientOfRow(int row);
    bool MergeRunning() const;
    // The session ends: waits for a running merge's files and completes it
    // (or puts every original back), telling the log only. False when no
    // merge was running.
    bool FinishRunningMerge();
    QProgressBar *pbMerge() const { return m_pbMerge; }

    // --- session (SessionShutdown.h)
    void ShutDown(bool showLogin);
    void btnLogout_Click();
    void mnuSysShutdown_Click();
    void mnuSysPattern_Click();
    void MainTabCtrl_SelectedChanged(int index);

    // Stops the poll and goes (the default instance is loaded anew next time).
    Q_INVOKABLE void Unload();

    // Lays the controls out for the window's size (twip rules).
    void Form_Resize();

    StudyListModel &StudyModel() const { return *m_model; }
    StudyList &Studies() const { return *m_studies; }
    QTimer *UpdateTimer() const { return m_updateTimer; }
    QTableView *lvStudies() const { return m_lvStudies; }
    QLabel *lblDateTime() const { return m_lblDateTime; }
    QLabel *lbl_exam_count() const { return m_lblExamCount; }
    QLabel *lbl_active_filter() const { return m_lblActiveFilter; }
    QLabel *lblDiscSpace() const { return m_lblDiscSpace; }
    QProgressBar *pbDiscSpace() const { return m_pbDiscSpace; }
    QListWidget *lbFilters() const { return m_lbFilters; }
    viewer::DicomViewer *PMViewer() const { return m_pmViewer; }
    QMenu *mnuSys() const { return m_mnuSys; }
    // True while a disc figure is being computed.
    bool DiscSpaceBusy() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The window goes only with the session: closing it by its frame asks
    // whether to log off, as "Log out" does.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void setUpSeriesGrids();
    void clearSeriesGrids();
    void refreshSeriesPreview(const QString &newPreviewUid);
    void setUpMerge();
    void startMerge(std::shared_ptr<struct PendingMerge> pending);
    void finishMerge(bool tellReader);
    void placeListPage(const PatientManagerLayout &layout);
    void refreshDiscSpace();
    void showDiscFigures(const DiscFigures &figures);

    std::unique_ptr<StudyListModel> m_model;
    std::unique_ptr<StudyList> m_studies;

    QTabWidget *m_mainTab = nullptr;
    QWidget *m_listPage = nullptr;
    QLabel *m_lblFilters = nullptr;
    QListWidget *m_lbFilters = nullptr;
    QPushButton *m_btnFiltersMore = nullptr;
    QPushButton *m_btnSystem = nullptr;
    QPushButton *m_btnAdmin = nullptr;
    QPushButton *m_btnLogout = nullptr;
    QWidget *m_picDisk = nullptr;
    QProgressBar *m_pbDiscSpace = nullptr;
    QLabel *m_lblDiscSpace = nullptr;
    QWidget *m_picExam = nullptr;
    QTableView *m_lvStudies = nullptr;
    QPushButton *m_btnDelete[3] = {};
    QPushButton *m_btnRefresh = nullptr;
    QLabel *m_lblActiveFilter = nullptr;
    QLabel *m_lblExamCount = nullptr;
    QWidget *m_picSeries = nullptr;
    QTableWidget *m_lvSeries = nullptr;
    QPushButton *m_btnLock = nullptr;
    QPushButton *m_btnUnlock = nullptr;
    QLabel *m_lblSeriesCount = nullptr;
    QWidget *m_picImages = nullptr;
    QTableWidget *m_lvImages = nullptr;
    QLabel *m_lblImageCount = nullptr;
    QWidget *m_picToolbar = nullptr;
    QPushButton *m_btnQuery = nullptr;
    QPushButton *m_btnConfig = nullptr;
    QTabWidget *m_previewTab = nullptr;
    QScrollArea *m_rzSeries = nullptr;
    QScrollArea *m_rzImg = nullptr;
    viewer::DicomViewer *m_pmViewer = nullptr;
    QLabel *m_lblAppName = nullptr;
    QLabel *m_lblVersion = nullptr;
    QLabel *m_lblDateTime = nullptr;
    QTimer *m_updateTimer = nullptr;
    QMenu *m_mnuSys = nullptr;
    QAction *m_mnuSysPattern = nullptr;
    QAction *m_mnuSysShutdown = nullptr;
    QFutureWatcherBase *m_discWatcher = nullptr;
    bool m_discAgain = false;
    QWidget *m_previewHost = nullptr;
    std::vector<QLabel *> m_picPreview;
    int m_previewScrollHeight = 0;
    SeriesGridStudy m_seriesStudy;
    QProgressBar *m_pbMerge = nullptr;
    std::shared_ptr<struct PendingMerge> m_merge;
};

// The default instance: loaded (made and recorded) on first call.
PatientManagerForm &DefaultPatientManagerForm();
bool PatientManagerFormLoaded();
