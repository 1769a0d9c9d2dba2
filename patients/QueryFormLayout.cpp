/*
 * Lays out the query window from top to bottom: the basic and advanced criteria side by side, a
 * hidden node list, the result grid, and a row with the busy label and the four buttons. Each
 * control is parented to the window and kept in a member that ReadCriteria, SelectedNode and the
 * result code read later, so buildControls must run before any of them. Mouse presses on the
 * grid's viewport reach this window's eventFilter, which is how a patient's study rows fold out.
 */
#include "QueryForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

void QueryForm::buildControls()
{
    // Each line edit gets its member's name without the m_ prefix as its object name, the same
    // naming the other controls here get one by one.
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
    // Both ends of the exam date range open a calendar; whether the range counts at all depends on
    // chkExam, which ReadCriteria passes along with both dates.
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
    // The date row spans all four grid columns, so the check box, both dates and the "to" label
    // stay on one line under the four fields above.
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
    // Stretch factors 3 and 2 give the basic criteria three fifths of the spare width and the
    // advanced tabs two fifths.
    criteria->addWidget(basic, 3);
    criteria->addWidget(advanced, 2);
    root->addLayout(criteria);

    // --- nodes (not shown)
    m_lvRemote = new QTreeWidget(this);
    m_lvRemote->setObjectName(QStringLiteral("lvRemote"));
    // Never shown: it only stores host, port and AE title of each node in columns 0 to 2, in the
    // same order as cboImgSrc, so SelectedNode can find a node's row by the combo's index.
    m_lvRemote->hide();

    // --- Search Results
    auto *results = new QGroupBox(QStringLiteral("Search Results"), this);
    results->setObjectName(QStringLiteral("fraResults"));
    auto *resultsLayout = new QVBoxLayout(results);
    m_lvResults = new QTableWidget(results);
    m_lvResults->setObjectName(QStringLiteral("lvResults"));
    // Only one whole row can be selected at a time, and no cell can be edited; btnRetrieve_Click
    // reads the top row of the first selected range.
    m_lvResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvResults->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvResults->verticalHeader()->hide();
    // 24 by 24 is the size of the marker pictures that patient rows carry in their first cell.
    m_lvResults->setIconSize(QSize(24, 24));
    // Mouse presses land on the viewport, not on the table itself, so the filter is installed
    // there; eventFilter passes each press on to lvResults_MouseDown.
    m_lvResults->viewport()->installEventFilter(this);
    resultsLayout->addWidget(m_lvResults);
    // Stretch 1 gives the result group all the height that the criteria row and the buttons do not
    // need.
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
    // The busy label takes the spare width, which pushes the buttons to the right end of the row.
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

