#pragma once

#include <QuerySearch.h>
#include <RetrieveProgress.h>

#include <QFutureWatcher>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;

// The search on a remote archive: criteria, the node to ask, the answers as
// one row per patient with its studies folding out under it, and the
// retrieve of a patient or a study to this workstation. Searches and
// retrieves run on a worker thread; the window shows that work goes on and
// the rest of the workstation stays usable. Close hides the window: criteria,
// nodes and results stay until the window goes with the patient manager.
//
// The members are spread over files by their job: QueryForm.cpp (loading,
// the node list, the window's place), QueryFormLayout.cpp (the controls),
// QueryFormWork.cpp (searches and retrieves on the worker thread) and
// QueryFormResults.cpp (the result grid).
class QueryForm : public QWidget
{
    Q_OBJECT

public:
    explicit QueryForm(QWidget *parent = nullptr);
    ~QueryForm() override;

    void Form_Load();
    void btnSearch_Click();
    void btnRetrieve_Click();
    void btnClose_Click() { hide(); }
    // Shows the group's study rows when hidden, hides them when shown. `row`
    // is the grid row (0-based) of the patient row.
    void ToggleStudyRows(int group, int row);
    // The click at `pos` (viewport pixels) of the result grid.
    void lvResults_MouseDown(Qt::MouseButton button, const QPoint &pos);

    // Reads the query/retrieve nodes from the users database into cboImgSrc
    // and lvRemote (kept selection by alias where it is still there).
    void LoadNodes();

    // The rows the grid shows, in grid order (for tests and the benchmark).
    const std::vector<QueryResultRow> &ResultRows() const { return m_rows; }
    // True while a search or a retrieve runs.
    bool Busy() const;
    bool SearchRunning() const { return m_searching; }
    bool RetrieveRunning() const { return m_retrieving; }
    // How far the running retrieve has come; null when none runs.
    std::shared_ptr<RetrieveProgress> RunningRetrieve() const { return m_retrieving ? m_retrieve : nullptr; }
    // Fills the grid from rows (what a finished search does).
    void ShowResults(std::vector<QueryResultRow> rows);

    // Timeouts of the searches and retrieves started from now on.
    void SetTimeouts(int connectSeconds, int answerSeconds);

signals:
    void SearchFinished();
    void RetrieveFinished();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What went wrong on the worker thread; number 0 when nothing did.
    struct WorkError
    {
        int errorNumber = 0;
        QString errorText;
    };
    struct SearchOutcome : WorkError
    {
        std::vector<QueryResultRow> rows;
    };
    using RetrieveOutcome = WorkError;
    // Runs `work`, turning what it throws into the outcome's error.
    template <typename Work>
    static void captureErrors(WorkError &outcome, Work &&work);

    void buildControls();
    // The nine columns of lvResults, the six shown ones wide enough for
    // their captions in the grid's font.
    void setUpResultColumns();
    void fitResultColumns();
    QueryCriteria ReadCriteria() const;
    std::optional<QueryNode> SelectedNode() const;
    // A query object for the node with this window's timeouts.
    dicom::DicomQuery queryFor(const QueryNode &node) const;
    void searchDone();
    void retrieveDone();
    void updateBusy();

    QLineEdit *m_txtPatientName = nullptr;
    QLineEdit *m_txtPatientID = nullptr;
    QLineEdit *m_txtAccession = nullptr;
    QComboBox *m_cboModality = nullptr;
    QCheckBox *m_chkExam = nullptr;
    QDateEdit *m_dtpExamDate = nullptr;
    QDateEdit *m_dtpExamDate1 = nullptr;
    QComboBox *m_cboImgSrc = nullptr;
    QLineEdit *m_txtStudyID = nullptr;
    QLineEdit *m_txtStudyUID = nullptr;
    QLineEdit *m_txtRefPhy = nullptr;
    QTreeWidget *m_lvRemote = nullptr;
    QTableWidget *m_lvResults = nullptr;
    QPushButton *m_btnSearch = nullptr;
    QPushButton *m_btnClearSearch = nullptr;
    QPushButton *m_btnRetrieve = nullptr;
    QPushButton *m_btnClose = nullptr;
    QLabel *m_lblBusy = nullptr;

    std::vector<QueryResultRow> m_rows;
    QFutureWatcher<SearchOutcome> m_searchWatcher;
    QFutureWatcher<RetrieveOutcome> m_retrieveWatcher;
    bool m_searching = false;    // from the start of a search until its result is shown
    bool m_retrieving = false;
    std::shared_ptr<RetrieveProgress> m_retrieve;   // of the latest retrieve
    QueryNode m_retrieveArchive;                     // whom the latest retrieve asked
    RetrieveRequest m_retrieveRequest;               // ... for what
    int m_connectSeconds = 10;
    int m_answerSeconds = 30;
};

// Shows the patient manager's query window (made on first use, owned by
// `owner` and kept in front of it), without making it modal.
QueryForm &ShowQueryForm(QWidget *owner);
// The query window while it is loaded; null before its first showing and
// after it went with its owner.
QueryForm *LoadedQueryForm();
