/*
 * Runs searches and retrieves away from the window's thread. btnSearch_Click checks the chosen
 * node, hands copies of the criteria and a configured query to a QtConcurrent task and sets
 * m_searching; searchDone takes the outcome, clears the flag and shows either the rows or an
 * error. btnRetrieve_Click does the same for the selected grid row against the archive node read
 * from the ini file, sharing a RetrieveProgress with the move callback. Errors on the worker
 * become a number and a text through captureErrors, and updateBusy keeps the buttons, cursor and
 * label in step with both flags.
 */
#include "QueryForm.h"

#include <AppState.h>
#include <ErrorLog.h>
#include <MessageService.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString errorMessage(int number, const QString &description)
{
    return QStringLiteral("Error %1: %2").arg(number).arg(description);
}

} // namespace

QueryCriteria QueryForm::ReadCriteria() const
{
    QueryCriteria c;
    c.patientId = m_txtPatientID->text();
    c.patientName = m_txtPatientName->text();
    c.accession = m_txtAccession->text();
    c.examDate = ExamDateCriterion(m_chkExam->isChecked(), m_dtpExamDate->date(), m_dtpExamDate1->date());
    // Index 0 of the modality list leaves the modality unset, so the search is not narrowed by
    // modality.
    if (m_cboModality->currentIndex() > 0)
        c.modality = m_cboModality->currentText();
    c.referringPhysician = m_txtRefPhy->text();
    c.studyUid = m_txtStudyUID->text();
    c.studyId = m_txtStudyID->text();
    return c;
}

std::optional<QueryNode> QueryForm::SelectedNode() const
{
    const int k = m_cboImgSrc->currentIndex();
    // The combo and the hidden node list are filled in the same order, so the combo's index is the
    // node's row. An index outside the list, including -1 for an empty combo, means no node.
    if (k < 0 || k >= m_lvRemote->topLevelItemCount())
        return std::nullopt;
    const QTreeWidgetItem *item = m_lvRemote->topLevelItem(k);
    QueryNode node;
    node.alias = m_cboImgSrc->currentText();
    node.host = item->text(0);
    bool ok = false;
    node.port = item->text(1).toInt(&ok);
    // A port that is not a number becomes 0 instead of failing here.
    if (!ok)
        node.port = 0;
    node.aeTitle = item->text(2);
    return node;
}

dicom::DicomQuery QueryForm::queryFor(const QueryNode &node) const
{
    dicom::DicomQuery query = QueryFor(gLocalAET, node);
    query.ConnectTimeoutSeconds = m_connectSeconds;
    query.AnswerTimeoutSeconds = m_answerSeconds;
    return query;
}

template <typename Work>
void QueryForm::captureErrors(WorkError &outcome, Work &&work)
{
    try {
        work();
    } catch (const AppError &e) {
        outcome.errorNumber = e.number();
        outcome.errorText = e.description();
    } catch (const std::exception &e) {
        outcome.errorNumber = ErrorNumber::Dicom;
        outcome.errorText = QString::fromLocal8Bit(e.what());
    }
}

bool QueryForm::Busy() const
{
    return m_searching || m_retrieving;
}

void QueryForm::updateBusy()
{
    const bool searching = m_searching;
    const bool retrieving = m_retrieving;
    m_btnSearch->setEnabled(!searching);
    m_btnRetrieve->setEnabled(!retrieving);
    // A search disables only Search and a retrieve only Retrieve, so each can start while the
    // other runs; when both run, the label names the search.
    if (searching || retrieving)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    m_lblBusy->setText(searching ? QStringLiteral("Searching...") : retrieving ? QStringLiteral("Retrieving...") : QString());
}

void QueryForm::btnSearch_Click()
{
    if (m_searching)
        return;
    // The old results are cleared before the node is checked, so a refused search leaves an empty
    // grid.
    m_rows.clear();
    m_lvResults->setRowCount(0);
    const std::optional<QueryNode> node = SelectedNode();
    if (!node) {
        ShowMessage(QStringLiteral("There is no archive to search. Add a query/retrieve node in the options dialog "
                                   "first."),
                    MessageIcon::Information);
        return;
    }
    if (const auto problem = NodeProblem(gLocalAET, *node)) {
        ShowMessage(*problem, MessageIcon::Information);
        return;
    }
    dicom::DicomQuery query = queryFor(*node);
    const QueryCriteria criteria = ReadCriteria();
    m_searching = true;
    // The query and the criteria are captured by value, so the worker does not read the window's
    // widgets or members.
    m_searchWatcher.setFuture(QtConcurrent::run([query, criteria]() mutable {
        SearchOutcome outcome;
        captureErrors(outcome, [&] {
            const dicom::DicomDataSet identifier = BuildQueryIdentifier(criteria);
            query.QueryTemplate = identifier;
            outcome.rows = GroupAnswers(query.RunQuery(identifier));
        });
        return outcome;
    }));
    updateBusy();
}

void QueryForm::searchDone()
{
    // result() waits for the finished future; the rows are then moved into ShowResults, not
    // copied.
    SearchOutcome outcome = m_searchWatcher.result();
    m_searching = false;
    updateBusy();
    if (outcome.errorNumber != 0) {
        ShowMessage(errorMessage(outcome.errorNumber, outcome.errorText), MessageIcon::Information);
    } else {
        ShowResults(std::move(outcome.rows));
    }
    emit SearchFinished();
}

void QueryForm::btnRetrieve_Click()
{
    const QList<QTableWidgetSelectionRange> ranges = m_lvResults->selectedRanges();
    // A click with nothing selected is ignored, as is a click while a retrieve is already running.
    if (ranges.isEmpty() || m_retrieving)
        return;
    const int r = ranges.first().topRow();
    // The grid has one row per m_rows entry, in the same order, so the selected grid row indexes
    // m_rows directly.
    if (r < 0 || r >= static_cast<int>(m_rows.size()))
        return;
    // The move is asked of the archive node read from the ini file, not of the node chosen in the
    // image source list.
    const QueryNode archive = ArchiveNode(QarvelIniPath());
    if (const auto problem = NodeProblem(gLocalAET, archive)) {
        ShowMessage(*problem, MessageIcon::Information);
        return;
    }
    const RetrieveRequest request = RetrieveRequestFor(m_rows[static_cast<size_t>(r)]);
    dicom::DicomQuery query = queryFor(archive);
    query.MoveDestination = gLocalAET;
    query.Level = request.level;
    query.PatientID = request.patientId;
    query.StudyUID = request.studyUid;
    auto progress = std::make_shared<RetrieveProgress>();
    query.OnMoveResponse = [progress](const dicom::MoveProgress &latest) { return progress->Update(latest); };
    // The progress object is held by the callback, the worker and m_retrieve at once;
    // RunningRetrieve hands it to the session's end only while m_retrieving is set.
    m_retrieve = progress;
    // The archive and the request are kept for retrieveDone's log line and message, since the
    // worker has its own copies.
    m_retrieveArchive = archive;
    m_retrieveRequest = request;
    m_retrieving = true;
    m_retrieveWatcher.setFuture(QtConcurrent::run([query, progress]() mutable {
        RetrieveOutcome outcome;
        captureErrors(outcome, [&] { query.StartMove(); });
        // captureErrors catches inside, so Finish is reached whether StartMove returned or threw
        // one of the caught errors.
        progress->Finish();
        return outcome;
    }));
    updateBusy();
}

void QueryForm::retrieveDone()
{
    const RetrieveOutcome outcome = m_retrieveWatcher.result();
    m_retrieving = false;
    updateBusy();
    if (outcome.errorNumber != 0) {
        LogError(outcome.errorNumber,
                 QStringLiteral("%1 (archive %2 at %3, port %4)")
                     .arg(outcome.errorText, m_retrieveArchive.aeTitle, m_retrieveArchive.host)
                     .arg(m_retrieveArchive.port),
                 QStringLiteral("QueryForm btnRetrieve_Click"));
        // A retrieve stopped for the session's end is told by the session's end.
        if (!m_retrieve || !m_retrieve->StopRequested())
            ShowMessage(RetrieveFailureText(m_retrieveArchive, m_retrieveRequest, outcome.errorNumber,
                                            outcome.errorText),
                        MessageIcon::Exclamation);
    }
    emit RetrieveFinished();
}

