#include "QueryForm.h"

#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <UsersDatabase.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Columns of lvResults (0-based): six shown, then TYPEID, STUDYID, STUDYUID.
constexpr int ColumnTypeId = 6;
constexpr int ColumnStudyId = 7;
constexpr int ColumnStudyUid = 8;
constexpr int MarkerZone = 20;   // pixels at the left end of a patient's first cell
constexpr int MarkerHidden = 0;
constexpr int MarkerShown = 1;

struct ResultColumn
{
    const char *key;
    const char *caption;
    int width;
};
constexpr ResultColumn ResultColumns[] = {
    {"COLUMN1", "Patient ID", 200}, {"COLUMN2", "Patient Name", 300}, {"COLUMN3", "Date of Birth", 150},
    {"COLUMN4", "Sex", 75},         {"COLUMN5", "Bodypart", 100},    {"COLUMN6", "Accession", 200},
    {"TYPEID", "", 0},              {"STUDYID", "", 0},               {"STUDYUID", "", 0},
};

// The two marker pictures (24 by 24): a triangle pointing right while the
// study rows are hidden, pointing down while they are shown.
QIcon markerPicture(int number)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    if (number == MarkerHidden)
        painter.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(18, 12), QPointF(8, 19)}));
    else
        painter.drawPolygon(QPolygonF({QPointF(5, 8), QPointF(19, 8), QPointF(12, 18)}));
    return QIcon(pixmap);
}

const QStringList &modalities()
{
    static const QStringList list{QStringLiteral("<not set>"), QStringLiteral("MG"), QStringLiteral("US"),
                                  QStringLiteral("MR"),        QStringLiteral("DX"), QStringLiteral("CR"),
                                  QStringLiteral("CT"),        QStringLiteral("PT"), QStringLiteral("OT")};
    return list;
}

QString errorMessage(int number, const QString &description)
{
    return QStringLiteral("Error %1: %2").arg(number).arg(description);
}

} // namespace

QueryForm::QueryForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("QueryForm"));
    setWindowTitle(QStringLiteral("Search on PACS"));
    // Before any association, on the thread that owns the environment.
    dicom::EnableTcpNoDelay();
    buildControls();
    connect(&m_searchWatcher, &QFutureWatcherBase::finished, this, &QueryForm::searchDone);
    connect(&m_retrieveWatcher, &QFutureWatcherBase::finished, this, &QueryForm::retrieveDone);
    Form_Load();
}

QueryForm::~QueryForm()
{
    // A running search or retrieve finishes on its own thread with copies of
    // everything it needs; nothing of this window is touched any more.
    m_searchWatcher.disconnect(this);
    m_retrieveWatcher.disconnect(this);
}

void QueryForm::buildControls()
{
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto *root = new QVBoxLayout(this);

    // --- Basic Criteria
    auto *basic = new QGroupBox(QStringLiteral("Basic Criteria"), this);
    basic->setObjectName(QStringLiteral("fraBasic"));
    auto *grid = new QGridLayout(basic);
    m_txtPatientName = edit("txtPatientName");
    m_txtPatientID = edit("txtPatientID");
    m_txtAccession = edit("txtAccession");
    m_cboModality = new QComboBox(this);
    m_cboModality->setObjectName(QStringLiteral("cboModality"));
    m_chkExam = new QCheckBox(QStringLiteral("Examination Date"), this);
    m_chkExam->setObjectName(QStringLiteral("chkExam"));
    m_dtpExamDate = new QDateEdit(this);
    m_dtpExamDate->setObjectName(QStringLiteral("dtpExamDate"));
    m_dtpExamDate1 = new QDateEdit(this);
    m_dtpExamDate1->setObjectName(QStringLiteral("dtpExamDate1"));
    for (QDateEdit *d : {m_dtpExamDate, m_dtpExamDate1})
        d->setCalendarPopup(true);
    m_cboImgSrc = new QComboBox(this);
    m_cboImgSrc->setObjectName(QStringLiteral("cboImgSrc"));
    grid->addWidget(new QLabel(QStringLiteral("Patient Name:"), basic), 0, 0);
    grid->addWidget(m_txtPatientName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Patient ID:"), basic), 0, 2);
    grid->addWidget(m_txtPatientID, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Accession Number"), basic), 1, 0);
    grid->addWidget(m_txtAccession, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Modality"), basic), 1, 2);
    grid->addWidget(m_cboModality, 1, 3);
    auto *dates = new QHBoxLayout;
    dates->addWidget(m_chkExam);
    dates->addWidget(m_dtpExamDate);
    dates->addWidget(new QLabel(QStringLiteral("to"), basic));
    dates->addWidget(m_dtpExamDate1);
    dates->addStretch();
    grid->addLayout(dates, 2, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Image Source"), basic), 3, 0);
    grid->addWidget(m_cboImgSrc, 3, 1);

    // --- Advanced Criteria
    auto *advanced = new QGroupBox(QStringLiteral("Advanced Criteria"), this);
    advanced->setObjectName(QStringLiteral("fraAdvanced"));
    auto *advancedLayout = new QVBoxLayout(advanced);
    auto *pages = new QTabWidget(advanced);
    pages->setObjectName(QStringLiteral("tabAdvanced"));
    auto *studyPage = new QWidget(pages);
    auto *studyGrid = new QGridLayout(studyPage);
    m_txtStudyID = edit("txtStudyID");
    m_txtStudyUID = edit("txtStudyUID");
    m_txtRefPhy = edit("txtRefPhy");
    studyGrid->addWidget(new QLabel(QStringLiteral("Study ID"), studyPage), 0, 0);
    studyGrid->addWidget(m_txtStudyID, 0, 1);
    studyGrid->addWidget(new QLabel(QStringLiteral("Study Instance UID"), studyPage), 1, 0);
    studyGrid->addWidget(m_txtStudyUID, 1, 1);
    studyGrid->addWidget(new QLabel(QStringLiteral("Referring Physician"), studyPage), 2, 0);
    studyGrid->addWidget(m_txtRefPhy, 2, 1);
    pages->addTab(studyPage, QStringLiteral("Study"));
    advancedLayout->addWidget(pages);

    auto *criteria = new QHBoxLayout;
    criteria->addWidget(basic, 3);
    criteria->addWidget(advanced, 2);
    root->addLayout(criteria);

    // --- nodes (not shown)
    m_lvRemote = new QTreeWidget(this);
    m_lvRemote->setObjectName(QStringLiteral("lvRemote"));
    m_lvRemote->hide();

    // --- Search Results
    auto *results = new QGroupBox(QStringLiteral("Search Results"), this);
    results->setObjectName(QStringLiteral("fraResults"));
    auto *resultsLayout = new QVBoxLayout(results);
    m_lvResults = new QTableWidget(results);
    m_lvResults->setObjectName(QStringLiteral("lvResults"));
    m_lvResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvResults->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvResults->verticalHeader()->hide();
    m_lvResults->setIconSize(QSize(24, 24));
    m_lvResults->viewport()->installEventFilter(this);
    resultsLayout->addWidget(m_lvResults);
    root->addWidget(results, 1);

    // --- buttons
    auto *buttons = new QHBoxLayout;
    auto button = [this, buttons](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    m_lblBusy = new QLabel(this);
    m_lblBusy->setObjectName(QStringLiteral("lblBusy"));
    buttons->addWidget(m_lblBusy, 1);
    m_btnSearch = button("btnSearch", "Search");
    m_btnClearSearch = button("btnClearSearch", "Clear Search");
    m_btnRetrieve = button("btnRetrieve", "Retrieve");
    m_btnClose = button("btnClose", "Close");
    root->addLayout(buttons);

    connect(m_btnSearch, &QPushButton::clicked, this, &QueryForm::btnSearch_Click);
    connect(m_btnRetrieve, &QPushButton::clicked, this, &QueryForm::btnRetrieve_Click);
    connect(m_btnClose, &QPushButton::clicked, this, &QueryForm::btnClose_Click);
    // "Clear Search" has no action.
    resize(1100, 700);
}

void QueryForm::Form_Load()
{
    RunLogged(QStringLiteral("QueryForm Form_Load"), [&] {
        m_cboModality->clear();
        m_cboModality->addItems(modalities());
        m_cboModality->setCurrentIndex(0);
        m_dtpExamDate->setDate(QDate::currentDate());
        m_dtpExamDate1->setDate(QDate::currentDate());
        m_lvRemote->setColumnCount(3);
        m_lvRemote->setHeaderLabels({QStringLiteral("Remote IP/Host"), QStringLiteral("Remote Port"),
                                     QStringLiteral("Remote AET")});
        m_lvResults->setColumnCount(static_cast<int>(std::size(ResultColumns)));
        QStringList captions;
        for (const ResultColumn &c : ResultColumns)
            captions << QString::fromLatin1(c.caption);
        m_lvResults->setHorizontalHeaderLabels(captions);
        for (int c = 0; c < static_cast<int>(std::size(ResultColumns)); ++c) {
            m_lvResults->horizontalHeaderItem(c)->setData(Qt::UserRole, QString::fromLatin1(ResultColumns[c].key));
            m_lvResults->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            if (c < ColumnTypeId)
                m_lvResults->setColumnWidth(c, ResultColumns[c].width);
            else
                m_lvResults->setColumnHidden(c, true);
        }
        const QueryTimeouts timeouts = ReadQueryTimeouts(QarvelIniPath());
        SetTimeouts(timeouts.connectSeconds, timeouts.answerSeconds);
        LoadNodes();
    });
}

void QueryForm::LoadNodes()
{
    RunLogged(QStringLiteral("QueryForm Form_Load"), [&] {
        const QString previous = m_cboImgSrc->currentText();
        m_lvRemote->clear();
        m_cboImgSrc->clear();
        if (!gUsersConnection)
            return;
        gUsersConnection->EnsureOpen();
        for (const RemoteRecord &node : SelectQueryRetrieveNodes(*gUsersConnection)) {
            auto *item = new QTreeWidgetItem(m_lvRemote);
            item->setText(0, node.RemoteHost);
            item->setText(1, QString::number(node.RemotePort));
            item->setText(2, node.RemoteAET);
            m_cboImgSrc->addItem(node.Alias);
        }
        const int again = m_cboImgSrc->findText(previous);
        m_cboImgSrc->setCurrentIndex(again >= 0 ? again : 0);
    });
}

void QueryForm::showEvent(QShowEvent *event)
{
    // Nodes may have changed in the options dialog while the window was hidden.
    if (!event->spontaneous())
        LoadNodes();
    QWidget::showEvent(event);
}

void QueryForm::SetTimeouts(int connectSeconds, int answerSeconds)
{
    m_connectSeconds = connectSeconds;
    m_answerSeconds = answerSeconds;
}

QueryCriteria QueryForm::ReadCriteria() const
{
    QueryCriteria c;
    c.patientId = m_txtPatientID->text();
    c.patientName = m_txtPatientName->text();
    c.accession = m_txtAccession->text();
    c.examDate = ExamDateCriterion(m_chkExam->isChecked(), m_dtpExamDate->date(), m_dtpExamDate1->date());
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
    if (k < 0 || k >= m_lvRemote->topLevelItemCount())
        return std::nullopt;
    const QTreeWidgetItem *item = m_lvRemote->topLevelItem(k);
    QueryNode node;
    node.alias = m_cboImgSrc->currentText();
    node.host = item->text(0);
    bool ok = false;
    node.port = item->text(1).toInt(&ok);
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

void QueryForm::ShowResults(std::vector<QueryResultRow> rows)
{
    m_rows = std::move(rows);
    QFont font(QStringLiteral("Calibri"), 14);
    m_lvResults->setFont(font);
    m_lvResults->setUpdatesEnabled(false);
    m_lvResults->setSortingEnabled(false);
    m_lvResults->clearContents();
    m_lvResults->setRowCount(static_cast<int>(m_rows.size()));
    const QBrush buttonFace = palette().brush(QPalette::Button);
    const QIcon hidden = markerPicture(MarkerHidden);
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const QueryResultRow &row = m_rows[static_cast<size_t>(r)];
        for (int c = 0; c < 6; ++c) {
            auto *item = new QTableWidgetItem(row.cells[static_cast<size_t>(c)]);
            if (row.patientRow)
                item->setBackground(buttonFace);
            m_lvResults->setItem(r, c, item);
        }
        if (row.patientRow) {
            m_lvResults->item(r, 0)->setIcon(hidden);
            m_lvResults->item(r, 0)->setData(Qt::UserRole, MarkerHidden);
        }
        m_lvResults->setItem(r, ColumnTypeId, new QTableWidgetItem(QString::number(row.group)));
        m_lvResults->setItem(r, ColumnStudyId, new QTableWidgetItem(QString::number(row.study)));
        m_lvResults->setItem(r, ColumnStudyUid, new QTableWidgetItem(row.studyUid));
        m_lvResults->setRowHidden(r, !row.patientRow);
    }
    m_lvResults->setUpdatesEnabled(true);
}

void QueryForm::ToggleStudyRows(int group, int row)
{
    QTableWidgetItem *marker = m_lvResults->item(row, 0);
    if (!marker)
        return;
    const bool show = marker->data(Qt::UserRole).toInt() == MarkerHidden;
    const QString groupText = QString::number(group);
    for (int r = 0; r < m_lvResults->rowCount(); ++r) {
        const QTableWidgetItem *type = m_lvResults->item(r, ColumnTypeId);
        const QTableWidgetItem *study = m_lvResults->item(r, ColumnStudyId);
        if (type && study && type->text() == groupText && study->text() != QLatin1String("0"))
            m_lvResults->setRowHidden(r, !show);
    }
    marker->setIcon(markerPicture(show ? MarkerShown : MarkerHidden));
    marker->setData(Qt::UserRole, show ? MarkerShown : MarkerHidden);
}

void QueryForm::lvResults_MouseDown(Qt::MouseButton, const QPoint &pos)
{
    const QModelIndex index = m_lvResults->indexAt(pos);
    if (!index.isValid() || index.column() != 0)
        return;
    const int row = index.row();
    const QTableWidgetItem *study = m_lvResults->item(row, ColumnStudyId);
    const QTableWidgetItem *type = m_lvResults->item(row, ColumnTypeId);
    if (!study || !type || study->text() != QLatin1String("0"))
        return;
    if (pos.x() >= m_lvResults->visualRect(index).left() + MarkerZone)
        return;
    ToggleStudyRows(type->text().toInt(), row);
}

bool QueryForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lvResults->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        lvResults_MouseDown(mouse->button(), mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void QueryForm::btnRetrieve_Click()
{
    const QList<QTableWidgetSelectionRange> ranges = m_lvResults->selectedRanges();
    if (ranges.isEmpty() || m_retrieving)
        return;
    const int r = ranges.first().topRow();
    if (r < 0 || r >= static_cast<int>(m_rows.size()))
        return;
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
    m_retrieving = true;
    m_retrieveWatcher.setFuture(QtConcurrent::run([query]() mutable {
        RetrieveOutcome outcome;
        captureErrors(outcome, [&] { query.StartMove(); });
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
        LogError(outcome.errorNumber, outcome.errorText, QStringLiteral("QueryForm btnRetrieve_Click"));
        ShowMessage(errorMessage(outcome.errorNumber, outcome.errorText), MessageIcon::Exclamation);
    }
    emit RetrieveFinished();
}

QueryForm &ShowQueryForm(QWidget *owner)
{
    static QPointer<QueryForm> form;
    if (!form || form->parentWidget() != owner) {
        form = new QueryForm(owner);
        // First shown over the patient manager, on its monitor; afterwards
        // it stays where the reader put it.
        if (owner) {
            const QRect area = owner->screen() ? owner->screen()->availableGeometry() : owner->frameGeometry();
            QRect frame(QPoint(), form->size());
            frame.moveCenter(owner->frameGeometry().center());
            frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
            form->move(frame.topLeft());
        }
    }
    form->show();
    form->raise();
    form->activateWindow();
    return *form;
}
