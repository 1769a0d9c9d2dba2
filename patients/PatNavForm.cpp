/*
 * The viewer's patient bar shows the open patient's name and the status of a study. It steps
 * through the open patients, cycles the status of the selected image's study and toggles the merge
 * mode. TaggedEdit is the read-only line edit it uses: it can draw its text cut off with an
 * ellipsis while it has no focus. The name field's tag holds the patient ID that stepping looks
 * up. The merge button follows gMergeMode through the notifier, so any code that calls
 * SetMergeMode also updates it.
 */
#include "PatNavForm.h"

#include "MergeMode.h"
#include "PatientManagerForm.h"
#include "cPatientItems.h"

#include <Twips.h>
#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <DicomData.h>
#include <ErrorLog.h>
#include <ImagePool.h>
#include <MessageService.h>
#include <ShownPatientNotice.h>
#include <ViewerImage.h>
#include <ViewportForm.h>
#include <ViewsForm.h>

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QStyle>

#include <exception>

// Change it through SetMergeMode so the notifier's listeners follow.
bool gMergeMode = false;

// Only stores the flag and repaints; the elided text is worked out at paint time from the current
// width.
void TaggedEdit::SetElidedAtEnd(bool on)
{
    m_elide = on;
    update();
}

// The area QLineEdit draws its text in, so the elided painting lines up with the normal one.
QRect TaggedEdit::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    // QLineEdit's own inner margin of two pixels on each side.
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins())
        .adjusted(2, 0, -2, 0);
}

QString TaggedEdit::DisplayedText() const
{
    if (!m_elide)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

void TaggedEdit::paintEvent(QPaintEvent *event)
{
    // With focus, the line edit paints normally and shows the whole text with its cursor.
    if (!m_elide || hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The style's panel first, then the text in the active text colour, so the colour stays the
    // same when the window is inactive.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(QPalette::Active, QPalette::Text));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, DisplayedText());
}

PatNavForm::PatNavForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PatNavForm"));
    auto *pic = new QWidget(this);
    pic->setObjectName(QStringLiteral("pic_pat"));
    // The design size in twips; the form never gets smaller than this panel.
    pic->setGeometry(PixelRectFromTwips(0, 0, WidthTwips, HeightTwips));
    setMinimumSize(pic->size());

    QFont calibri(QStringLiteral("Calibri"));
    m_txtPatientName = new TaggedEdit(pic);
    m_txtPatientName->setObjectName(QStringLiteral("txtPatientName"));
    m_txtPatientName->setFrame(false);
    m_txtPatientName->setReadOnly(true);
    // One font object, resized before each use: 15.75 pt for the name and later 14.25 pt for the
    // status.
    calibri.setPointSizeF(15.75);
    m_txtPatientName->setFont(calibri);
    m_txtPatientName->setGeometry(PixelRectFromTwips(450, 90, 3480, 645));
    // Only the name elides; the status field paints normally.
    m_txtPatientName->SetElidedAtEnd(true);

    m_btnMerge = new QPushButton(QStringLiteral("PM+"), pic);
    m_btnMerge->setObjectName(QStringLiteral("btn_merge"));
    m_btnMerge->setGeometry(PixelRectFromTwips(4005, 90, 825, 645));

    m_btnPrev = new QPushButton(pic);
    m_btnPrev->setObjectName(QStringLiteral("btnPrev"));
    m_btnPrev->setGeometry(PixelRectFromTwips(450, 900, 2100, 645));
    m_btnNext = new QPushButton(pic);
    m_btnNext->setObjectName(QStringLiteral("btnNext"));
    m_btnNext->setGeometry(PixelRectFromTwips(2700, 900, 2100, 645));

    m_btnExamNote = new QPushButton(QStringLiteral("Exam Note"), pic);
    m_btnExamNote->setObjectName(QStringLiteral("btnExamNote"));
    m_btnExamNote->setGeometry(PixelRectFromTwips(450, 1755, 1350, 645));
    m_btnCheck = new QPushButton(pic);
    m_btnCheck->setObjectName(QStringLiteral("btnCheck"));
    m_btnCheck->setGeometry(PixelRectFromTwips(1860, 1755, 1350, 645));

    m_txtStatus = new TaggedEdit(pic);
    m_txtStatus->setObjectName(QStringLiteral("txtStatus"));
    m_txtStatus->setFrame(false);
    m_txtStatus->setReadOnly(true);
    calibri.setPointSizeF(14.25);
    m_txtStatus->setFont(calibri);
    m_txtStatus->setGeometry(PixelRectFromTwips(3285, 1755, 1545, 645));

    // Icons 100, 101 and 102 of the bar's icon store.
    try {
        const QSize size(24, 24);
        m_btnPrev->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
        m_btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
        m_btnCheck->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        for (QPushButton *b : {m_btnPrev, m_btnNext, m_btnCheck})
            b->setIconSize(size);
    } catch (...) {
        // A failure here is logged, and the bar still loads without its icons.
        LogCurrentException(QStringLiteral("PatNavForm Form_Load"));
    }

    // A click first toggles the checkable button itself; btn_merge_Click then sets the mode, and
    // its signal sets the same checked state again.
    connect(m_btnMerge, &QPushButton::clicked, this, &PatNavForm::btn_merge_Click);
    // Pressed while the merge mode is on, whoever turns it on or off.
    m_btnMerge->setCheckable(true);
    m_btnMerge->setChecked(gMergeMode);
    connect(&MergeModeSignal(), &MergeModeNotifier::changed, m_btnMerge, &QPushButton::setChecked);
    connect(m_btnPrev, &QPushButton::clicked, this, &PatNavForm::btnPrev_Click);
    connect(m_btnNext, &QPushButton::clicked, this, &PatNavForm::btnNext_Click);
    connect(m_btnCheck, &QPushButton::clicked, this, &PatNavForm::btnCheck_Click);
}

void PatNavForm::btnCheck_Click()
{
    const QString source = QStringLiteral("PatNavForm btnCheck_Click");
    try {
        // With no selected image returned, nothing happens.
        const auto image = DefaultViewportForm().GetSelectedImage(0);
        if (!image)
            return;
        const QString patientId = image->Data().PatientID().value_or(QString());
        const QString studyUid = image->Data().StudyUID().value_or(QString());
        if (!gPatients)
            throw AppError(CollectionError::InvalidArgument, QStringLiteral("No patient is open"));
        const auto patient = gPatients->Item(patientId);
        const auto study = patient->StudyItems()->Item(studyUid);
        // Status 2 wraps to 0 and any other status goes up by one: 0 gives 1, 1 gives 2, 2 gives
        // 0.
        const qint32 status = study->Status() == 2 ? 0 : study->Status() + 1;

        // The database first: the new status is shown only once it is saved.
        if (!gDbConnection)
            throw AppError(ErrorNumber::Database, QStringLiteral("No study database is prepared"));
        gDbConnection->EnsureOpen();
        const int changed = gDbConnection->ExecuteNonQuery(
            QStringLiteral("UPDATE tblStudies SET FKeyStatusID = ? WHERE StudyUID = ?"), {status, studyUid});
        // Zero changed rows means the UID has no row; the throw leaves the in-memory status and
        // the display as they were.
        if (changed == 0)
            throw AppError(ErrorNumber::Database,
                           QStringLiteral("The study %1 is not in the study database").arg(studyUid));

        study->SetStatus(status);
        // The manager's grid is updated only when that form is already loaded, so this call never
        // loads it.
        if (PatientManagerFormLoaded())
            DefaultPatientManagerForm().UpdateStatus(study->InternalID(), study->Status());
        m_txtStatus->setText(study->StatusText());
    } catch (...) {
        // The bar's status text is set only as the last step, so after a failure it still shows
        // the old status.
        LogCurrentException(source);
        ShowMessage(QStringLiteral("The study status could not be saved. The error log has the reason."),
                    MessageIcon::Exclamation);
    }
}

void PatNavForm::step(int direction, const QString &source)
{
    try {
        // With fewer than two patients there is nowhere to step to.
        if (!gPatients || gPatients->Count() < 2)
            return;
        // Positions count from 1; 0 means the tagged patient is not among the open ones.
        const int position = gPatients->PositionOf(m_txtPatientName->Tag());
        ViewportForm &viewer = DefaultViewportForm();
        // The viewports are cleared before the check below, so a failed step also leaves them
        // empty.
        viewer.ClearViewports();
        if (position == 0)
            throw AppError(CollectionError::InvalidArgument,
                           QStringLiteral("The patient %1 is not open").arg(m_txtPatientName->Tag()));
        const int count = gPatients->Count();
        // Wraps both ways over 1..count: with 3 patients, stepping back from 1 gives (0 - 1 + 3) %
        // 3 + 1 = 3, and stepping forward from 3 gives (2 + 1 + 3) % 3 + 1 = 1.
        const int next = (position - 1 + direction + count) % count + 1;
        const auto patient = gPatients->Item(next);

        // Updates the bar held by the viewer's patient pane, which need not be this object.
        PatNavForm *bar = ViewerPatientBar();
        bar->txtPatientName()->setText(patient->PatientName());
        bar->txtPatientName()->SetTag(patient->PatientID());
        // Shows the status of the patient's first study.
        bar->txtStatus()->setText(patient->StudyItems()->Item(1)->StatusText());
        // The patient's own view pane goes into the views pane before listeners are told that the
        // shown patient changed.
        viewer.PaneManager().AttachWindow(gViewsPaneId, patient->ViewPane());
        ShownPatientNotice::Announce();
        viewer.BringToFront();
    } catch (...) {
        LogCurrentException(source);
    }
}

void PatNavForm::btn_merge_Click()
{
    // A second press leaves the merge mode.
    if (gMergeMode) {
        SetMergeMode(false);
        return;
    }
    // Entering the mode brings the patient manager to the front, shown and focused.
    SetMergeMode(true);
    PatientManagerForm &manager = DefaultPatientManagerForm();
    manager.show();
    manager.raise();
    manager.activateWindow();
}

PatNavForm *ViewerPatientBar()
{
    // Throws when the viewer's patient pane is not a PatNavForm, so callers never get null.
    auto *bar = qobject_cast<PatNavForm *>(DefaultViewportForm().PatientPane());
    if (!bar)
        throw AppError(CollectionError::InvalidArgument, QStringLiteral("The viewer has no patient bar"));
    return bar;
}
