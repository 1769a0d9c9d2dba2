/*
 * Builds and drives the protocol editor's step-details group: a name field, a Views Library button
 * and, for each of the two monitors, a StepControl view with three layout buttons and four cells
 * of Invert and Flip buttons plus zoom and exam lists. ShowStepDetails takes a step and its
 * thumbnail container and fills the controls from each monitor's view ports without writing. The
 * click handlers then write changes into the step's view ports and mirror layout and pictures in
 * the thumbnail. The event filter catches drops on either view and passes library icons to
 * sc_DragDrop. With the "same settings" box ticked, one cell's change spreads to the other cells.
 */
#include "StepCellSettings.h"

#include "LibraryViewForm.h"
#include "StepCellEditing.h"
#include "StepContainer.h"
#include "StepControl.h"
#include "Twips.h"
#include "ViewIconBox.h"

#include <AppError.h>
#include <cProtocolStep.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>

using namespace StepCellEditing;

namespace {

// A push button with a checked state that only the code sets: a click
// reports itself and leaves the state to the handler.
class StateButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // Left empty so a click does not flip the checked state before clicked fires. Each handler
    // sets the state itself; for example, btn_mm_Click ignores a click on the button that is
    // already checked.
    void nextCheckState() override {}
};

// Places in twips inside the group.
constexpr int kViewTop = 2160, kViewWidth = 5100, kViewHeight = 4440;
constexpr int kLeftViewLeft = 240, kRightViewLeft = 6435;
constexpr int kCellWidth = 2500, kButtonHeight = 420, kListHeight = 345, kRowGap = 65;
constexpr int kLayoutButtonSize = 615;

// A list's index is the code stored in a view port: ShowMonitor makes the port's value current,
// and ChooseInList writes the chosen index back.
const char *const kExams[] = {"New", "Previous", "Old", "Oldest"};
const char *const kZooms[] = {"Stretch to fit", "Zoom X2", "Full Resolution"};

} // namespace

StepCellSettings::StepCellSettings(QWidget *parent)
    : QGroupBox(parent)
{
    setObjectName(QStringLiteral("frmDetails"));
    resize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));

    auto *nameLabel = new QLabel(QStringLiteral("Step Name"), this);
    nameLabel->setGeometry(PixelRectFromTwips(240, 300, 1200, 375));
    m_stepName = new QLineEdit(this);
    m_stepName->setObjectName(QStringLiteral("txtStepName"));
    m_stepName->setGeometry(PixelRectFromTwips(1440, 300, 3900, 375));
    m_viewsLibrary = new QPushButton(QStringLiteral("Views Library"), this);
    m_viewsLibrary->setObjectName(QStringLiteral("btnViewsLibary"));
    m_viewsLibrary->setGeometry(PixelRectFromTwips(9435, 240, 2100, 480));
    // Forwarded as the group's ViewsLibraryRequested signal; the group does not open the library
    // itself.
    connect(m_viewsLibrary, &QPushButton::clicked, this, &StepCellSettings::ViewsLibraryRequested);

    BuildSide(0, kLeftViewLeft);
    BuildSide(1, kRightViewLeft);

    auto *widthLabel = new QLabel(QStringLiteral("Window Width"), this);
    widthLabel->setObjectName(QStringLiteral("lblWindowWidth"));
    // Kept hidden, as are the per-cell window width lists.
    widthLabel->hide();

    m_same = new QCheckBox(QStringLiteral("Same display settings for all images"), this);
    m_same->setObjectName(QStringLiteral("chkSameSettings"));
    m_same->setGeometry(PixelRectFromTwips(240, 8280, 5100, 375));

    // The form's load fills the lists, entry 0 chosen.
    for (Side &side : m_sides)
        for (int cell = 0; cell < 4; ++cell) {
            QComboBox *exam = side.exam[static_cast<std::size_t>(cell)];
            QComboBox *zoom = side.zoom[static_cast<std::size_t>(cell)];
            // Muted so the first addItem, which makes entry 0 current, runs no cell handler.
            const QSignalBlocker mutedExam(exam), mutedZoom(zoom);
            for (const char *text : kExams)
                exam->addItem(QString::fromLatin1(text));
            for (const char *text : kZooms)
                zoom->addItem(QString::fromLatin1(text));
            exam->setCurrentIndex(0);
            zoom->setCurrentIndex(0);
        }
    // Until a step's layout says otherwise, only cell 0 of each side is enabled, matching the
    // checked 1x1 button.
    EnableCells(0, 1);
    EnableCells(1, 1);
}

void StepCellSettings::BuildSide(int side, int viewLeft)
{
    Side &s = m_sides[static_cast<std::size_t>(side)];
    const QString name = side == 0 ? QStringLiteral("left") : QStringLiteral("right");
    s.view = new StepControl(this);
    s.view->setObjectName(QStringLiteral("sc_") + name);
    s.view->setGeometry(PixelRectFromTwips(viewLeft, kViewTop, kViewWidth, kViewHeight));
    s.view->setAcceptDrops(true);
    // The group filters the view's events so that it handles drag and drop itself; see
    // eventFilter.
    s.view->installEventFilter(this);
    s.view->SetCellLayout(1, 1);

    // The layout buttons stand one above the other between the two views.
    const int buttonsLeft = kLeftViewLeft + kViewWidth + (kRightViewLeft - kLeftViewLeft - kViewWidth - kLayoutButtonSize) / 2;
    const char *captions[] = {"1x1", "2x1", "2x2"};
    for (int k = 0; k < kLayoutButtons; ++k) {
        auto *button = new StateButton(QString::fromLatin1(captions[k]), this);
        button->setObjectName(QStringLiteral("btn_mm_%1_%2").arg(name).arg(k));
        button->setCheckable(true);
        // Each side's column starts half a view lower than the last: the left buttons start at
        // 2160 and the right ones at 2160 + 2220 = 4380, each 675 twips below the one before.
        const int top = kViewTop + side * (kViewHeight / 2) + k * (kLayoutButtonSize + 60);
        button->setGeometry(PixelRectFromTwips(buttonsLeft, top, kLayoutButtonSize, kLayoutButtonSize));
        connect(button, &QPushButton::clicked, this, [this, side, k] { btn_mm_Click(side, k); });
        s.layout[static_cast<std::size_t>(k)] = button;
    }
    s.layout[0]->setChecked(true);

    for (int cell = 0; cell < 4; ++cell) {
        // Even cells sit at the view's left edge and odd ones flush right; on the left side an odd
        // cell starts at 240 + (5100 - 2500) = 2840.
        const int left = viewLeft + (cell % 2) * (kViewWidth - kCellWidth);
        // Cells 0 and 1 go above the view, cells 2 and 3 below it.
        BuildCell(side, cell, left, cell < 2, kViewTop, kViewTop + kViewHeight);
    }
}

void StepCellSettings::BuildCell(int side, int cell, int left, bool aboveView, int viewTop, int viewBottom)
{
    Side &s = m_sides[static_cast<std::size_t>(side)];
    const QString letter = side == 0 ? QStringLiteral("L") : QStringLiteral("R");
    const auto at = static_cast<std::size_t>(cell);
    // Above the view: buttons, zoom, exam; below it: exam, zoom, buttons; the
    // exam list nearest to the view.
    const int block = kButtonHeight + 2 * kListHeight + 3 * kRowGap;
    // block = 420 + 2 * 345 + 3 * 65 = 1305 twips, so cells above the view start at 2160 - 1305 =
    // 855 and cells below at 6600 + 65 = 6665.
    const int top = aboveView ? viewTop - block : viewBottom + kRowGap;
    // Below the view the buttons come last, at 6665 + 2 * (345 + 65) = 7485.
    const int buttonsTop = aboveView ? top : top + 2 * (kListHeight + kRowGap);
    const int zoomTop = aboveView ? top + kButtonHeight + kRowGap : top + kListHeight + kRowGap;
    const int examTop = aboveView ? zoomTop + kListHeight + kRowGap : top;

    auto *inverse = new StateButton(QStringLiteral("Invert"), this);
    inverse->setObjectName(QStringLiteral("btn%1_InverseVideo_%2").arg(letter).arg(cell));
    inverse->setCheckable(true);
    // Invert and Flip share the cell width, with 60 twips between them.
    inverse->setGeometry(PixelRectFromTwips(left, buttonsTop, kCellWidth / 2 - 30, kButtonHeight));
    connect(inverse, &QPushButton::clicked, this, [this, side, cell] { btnInverseVideo_Click(side, cell); });
    s.inverse[at] = inverse;

    auto *flip = new StateButton(QStringLiteral("Flip"), this);
    flip->setObjectName(QStringLiteral("btn%1_VerticalFlip_%2").arg(letter).arg(cell));
    flip->setCheckable(true);
    flip->setGeometry(PixelRectFromTwips(left + kCellWidth / 2 + 30, buttonsTop, kCellWidth / 2 - 30, kButtonHeight));
    connect(flip, &QPushButton::clicked, this, [this, side, cell] { btnVerticalFlip_Click(side, cell); });
    s.flip[at] = flip;

    auto *zoom = new QComboBox(this);
    zoom->setObjectName(QStringLiteral("cbo%1_Zoom_%2").arg(letter).arg(cell));
    zoom->setGeometry(PixelRectFromTwips(left, zoomTop, kCellWidth, kListHeight));
    // Bound to index changes rather than user activation, so changes made in code reach the
    // handler too; code that only shows values blocks the signals.
    connect(zoom, &QComboBox::currentIndexChanged, this, [this, side, cell] { cboZoom_Click(side, cell); });
    s.zoom[at] = zoom;

    auto *exam = new QComboBox(this);
    exam->setObjectName(QStringLiteral("cbo%1_Exam_%2").arg(letter).arg(cell));
    exam->setGeometry(PixelRectFromTwips(left, examTop, kCellWidth, kListHeight));
    connect(exam, &QComboBox::currentIndexChanged, this, [this, side, cell] { cboExam_Click(side, cell); });
    s.exam[at] = exam;

    auto *width = new QComboBox(this);
    width->setObjectName(QStringLiteral("cbo%1_WindowWidth_%2").arg(letter).arg(cell));
    // Made and stored for every cell so EnableCells can switch it with the others, but kept
    // hidden.
    width->hide();
    s.width[at] = width;
}

StepControl *StepCellSettings::sc(int side) const
{
    // at() throws std::out_of_range for a side other than 0 or 1 or an index beyond the arrays;
    // the same holds for the accessors below.
    return m_sides.at(static_cast<std::size_t>(side)).view;
}

QPushButton *StepCellSettings::btn_mm(int side, int index) const
{
    return m_sides.at(static_cast<std::size_t>(side)).layout.at(static_cast<std::size_t>(index));
}

QPushButton *StepCellSettings::btnInverseVideo(int side, int index) const
{
    return m_sides.at(static_cast<std::size_t>(side)).inverse.at(static_cast<std::size_t>(index));
}

QPushButton *StepCellSettings::btnVerticalFlip(int side, int index) const
{
    return m_sides.at(static_cast<std::size_t>(side)).flip.at(static_cast<std::size_t>(index));
}

QComboBox *StepCellSettings::cboExam(int side, int index) const
{
    return m_sides.at(static_cast<std::size_t>(side)).exam.at(static_cast<std::size_t>(index));
}

QComboBox *StepCellSettings::cboZoom(int side, int index) const
{
    return m_sides.at(static_cast<std::size_t>(side)).zoom.at(static_cast<std::size_t>(index));
}

QComboBox *StepCellSettings::cboWindowWidth(int side, int index) const
{
    return m_sides.at(static_cast<std::size_t>(side)).width.at(static_cast<std::size_t>(index));
}

std::shared_ptr<cReportScreen> StepCellSettings::Monitor(int side) const
{
    if (!m_step)
        return nullptr;
    // Side 0 is the left monitor and side 1 the right. Without a step the result is null, which
    // each change handler checks first.
    return side == 0 ? m_step->LeftMonitor() : m_step->RightMonitor();
}

StepControl *StepCellSettings::Thumbnail(int side) const
{
    // Null when no thumbnail container was given, so changes then reach only the step and these
    // views.
    return m_thumbnail ? m_thumbnail->StepControls(side) : nullptr;
}

// ------------------------------------------------------------------ showing

void StepCellSettings::ShowStepDetails(const std::shared_ptr<cProtocolStep> &step, StepContainer *thumbnail)
{
    // Checked before anything is stored, so a null step leaves the previous step and thumbnail in
    // place.
    if (!step)
        throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
    m_step = step;
    m_thumbnail = thumbnail;
    // Greyed or not, the details are those of this step.
    if (thumbnail) {
        m_stepName->setText(thumbnail->ContainerName());
        m_stepName->setCursorPosition(0);   // a long name shows from its start
    }
    ShowMonitor(0);
    ShowMonitor(1);
    // An all-new-views step greys the whole group and empties both views; any other type shows its
    // ports' pictures.
    if (step->StepType() != StepTypeCode::AllNewViews) {
        for (int side = 0; side < 2; ++side) {
            StepControl *view = sc(side);
            // Cleared before the ports' images are applied, so no picture of the previous step
            // stays in an empty cell.
            view->Clear();
            view->ApplyImages(*Monitor(side)->ViewPorts());
        }
        setEnabled(true);
    } else {
        setEnabled(false);
        sc(0)->Clear();
        sc(1)->Clear();
    }
}

void StepCellSettings::ShowMonitor(int side)
{
    Side &s = m_sides[static_cast<std::size_t>(side)];
    const auto monitor = Monitor(side);
    // The cell controls show the values of the view ports; nothing is written.
    // A cell without a view port shows a new one's values, not those of the
    // step shown before.
    for (int cell = 0; cell < 4; ++cell) {
        const auto at = static_cast<std::size_t>(cell);
        s.flip[at]->setChecked(false);
        s.inverse[at]->setChecked(false);
        const QSignalBlocker mutedZoom(s.zoom[at]), mutedExam(s.exam[at]);
        s.zoom[at]->setCurrentIndex(ZoomCode::StretchToFit);
        s.exam[at]->setCurrentIndex(ExamCode::New);
    }
    for (const auto &port : *monitor->ViewPorts()) {
        // A port's ID, not its place in the collection, picks its cell; IDs outside 0 to 3 are
        // skipped.
        const int cell = port->ID();
        if (cell < 0 || cell > 3)
            continue;
        const auto at = static_cast<std::size_t>(cell);
        s.flip[at]->setChecked(port->FlipState());
        s.inverse[at]->setChecked(port->InverseVideo());
        const QSignalBlocker mutedZoom(s.zoom[at]), mutedExam(s.exam[at]);
        s.zoom[at]->setCurrentIndex(port->Zoom());
        s.exam[at]->setCurrentIndex(port->Exam());
    }
    // The layout button of the stored grid; a grid that has none is shown
    // as it is, with no button checked.
    const int button = ButtonOfLayout(*monitor);
    for (int k = 0; k < kLayoutButtons; ++k)
        s.layout[static_cast<std::size_t>(k)]->setChecked(k == button);
    // Without a matching button, up to four cells are enabled according to the port count; a 3 x 1
    // monitor with three ports, for example, enables cells 0 to 2.
    EnableCells(side, button >= 0 ? CellsOfButton(button) : std::min(4, int(monitor->ViewPorts()->Count())));
    s.view->SetCellLayout(monitor->MultiColumns(), monitor->MultiRows());
}

void StepCellSettings::EnableCells(int side, int cells)
{
    Side &s = m_sides[static_cast<std::size_t>(side)];
    // Cell 0 is left as it is; cell i is enabled when i < cells, so cells = 2 enables cells 0 and
    // 1 and disables 2 and 3.
    for (int cell = 1; cell < 4; ++cell) {
        const auto at = static_cast<std::size_t>(cell);
        const bool on = cell < cells;
        for (QWidget *control : std::initializer_list<QWidget *>{s.flip[at], s.inverse[at], s.exam[at], s.width[at],
                                                                  s.zoom[at]})
            control->setEnabled(on);
    }
}

void StepCellSettings::ForgetStep()
{
    // With no step, every change handler returns at its monitor check.
    m_step.reset();
    m_thumbnail = nullptr;
}

void StepCellSettings::ResetControls()
{
    // Only the views and the Invert and Flip buttons are reset; lists and layout buttons keep
    // their state.
    for (Side &s : m_sides) {
        s.view->Clear();
        for (int cell = 0; cell < 4; ++cell) {
            s.inverse[static_cast<std::size_t>(cell)]->setChecked(false);
            s.flip[static_cast<std::size_t>(cell)]->setChecked(false);
        }
    }
}

void StepCellSettings::ClearCellViews()
{
    for (Side &s : m_sides) {
        s.view->Clear();
        // Back to a single cell, as the views are built.
        s.view->SetCellLayout(1, 1);
    }
}

// ------------------------------------------------------------------ changes

void StepCellSettings::btn_mm_Click(int side, int index)
{
    Side &s = m_sides[static_cast<std::size_t>(side)];
    const auto monitor = Monitor(side);
    // Without a selected step there is nothing to change.
    if (!monitor || s.layout[static_cast<std::size_t>(index)]->isChecked())
        return;
    // Exactly one button is checked afterwards, since StateButton leaves the state to this
    // handler.
    for (int k = 0; k < kLayoutButtons; ++k)
        s.layout[static_cast<std::size_t>(k)]->setChecked(k == index);
    EnableCells(side, CellsOfButton(index));
    // The ports are resized to the new cell count before the views take the new grid.
    ApplyLayout(*monitor, index);
    const Grid grid = LayoutOfButton(index);
    s.view->SetCellLayout(grid.columns, grid.rows);
    // The thumbnail follows the same grid when there is one.
    if (StepControl *thumbnail = Thumbnail(side))
        thumbnail->SetCellLayout(grid.columns, grid.rows);
}

void StepCellSettings::btnInverseVideo_Click(int side, int index)
{
    ToggleCell(side, index, true);
}

void StepCellSettings::btnVerticalFlip_Click(int side, int index)
{
    ToggleCell(side, index, false);
}

void StepCellSettings::ToggleCell(int side, int index, bool inverse)
{
    const auto monitor = Monitor(side);
    if (!monitor)
        return;
    Side &s = m_sides[static_cast<std::size_t>(side)];
    auto &buttons = inverse ? s.inverse : s.flip;
    // The new state is the opposite of the clicked button's, since the click itself did not toggle
    // it.
    const bool state = !buttons[static_cast<std::size_t>(index)]->isChecked();
    auto write = [&](int cell) {
        // A cell without a view port changes only its button.
        if (cViewPort *port = CellPort(*monitor, cell))
            inverse ? port->SetInverseVideo(state) : port->SetFlipState(state);
    };
    if (!m_same->isChecked()) {
        buttons[static_cast<std::size_t>(index)]->setChecked(state);
        write(index);
        return;
    }
    // With same settings all four buttons take the state, but only enabled cells are written;
    // under 2x1, cells 2 and 3 show the state while their ports are left alone.
    for (int cell = 0; cell < 4; ++cell) {
        QPushButton *button = buttons[static_cast<std::size_t>(cell)];
        button->setChecked(state);
        if (button->isEnabled())
            write(cell);
    }
}

void StepCellSettings::cboExam_Click(int side, int index)
{
    ChooseInList(side, index, true);
}

void StepCellSettings::cboZoom_Click(int side, int index)
{
    ChooseInList(side, index, false);
}

void StepCellSettings::ChooseInList(int side, int index, bool exam)
{
    const auto monitor = Monitor(side);
    if (!monitor)
        return;
    Side &s = m_sides[static_cast<std::size_t>(side)];
    auto &lists = exam ? s.exam : s.zoom;
    const int chosen = lists[static_cast<std::size_t>(index)]->currentIndex();
    // A list with no current entry gives -1, and nothing is written.
    if (chosen < 0)
        return;
    const auto value = static_cast<qint16>(chosen);
    auto write = [&](cViewPort &port) { exam ? port.SetExam(value) : port.SetZoom(value); };
    if (!m_same->isChecked()) {
        if (cViewPort *port = CellPort(*monitor, index))
            write(*port);
        return;
    }
    // With same settings every view port of the monitor gets the value, including those of
    // disabled cells.
    for (const auto &port : *monitor->ViewPorts())
        write(*port);
    for (int cell = 0; cell < 4; ++cell) {
        if (cell == index)
            continue;
        QComboBox *list = lists[static_cast<std::size_t>(cell)];
        // Muted so that updating the other lists does not rerun this handler once for each of
        // them.
        const QSignalBlocker muted(list);
        list->setCurrentIndex(chosen);
    }
}

void StepCellSettings::sc_DragDrop(int side, int x, int y, const QString &tag)
{
    const auto monitor = Monitor(side);
    const auto view = ParseViewTag(tag);
    if (!monitor || !view)
        return;
    // The library's picture for the tag's code; the same picture goes to the view, the thumbnail
    // and, as its code, the port.
    const PixelBuffer &picture = LibraryViews().Picture(view->pictureIndex);
    const qint16 cell = sc(side)->DropInBox(x, y, tag, picture);
    // A negative cell from DropInBox ends the drop, and neither thumbnail nor port changes.
    if (cell < 0)
        return;
    if (StepControl *thumbnail = Thumbnail(side))
        thumbnail->SetPicture(cell, picture);
    // A cell without a view port still shows the picture but stores nothing in the step.
    if (cViewPort *port = CellPort(*monitor, cell)) {
        port->SetPictureIndex(view->pictureIndex);
        port->SetViewName(view->viewName);
    }
}

bool StepCellSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Only the two step views are handled here; every other object goes to the base class.
    const int side = watched == m_sides[0].view ? 0 : watched == m_sides[1].view ? 1 : -1;
    if (side < 0)
        return QGroupBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Only an icon of the library of views is taken.
        const bool fromLibrary = drop->mimeData()->hasFormat(QString::fromLatin1(ViewIconBox::kMimeType))
                                 && (!drop->source() || qobject_cast<ViewIconBox *>(drop->source()));
        if (!fromLibrary) {
            drop->ignore();
            // Returning true after ignore keeps the view itself from handling the refused drag.
            return true;
        }
        // Enter and move events are accepted as well as the drop itself.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (event->type() == QEvent::Drop) {
            const QString tag = QString::fromUtf8(drop->mimeData()->data(QString::fromLatin1(ViewIconBox::kMimeType)));
            const QPointF at = drop->position();
            // The pixel position is converted to twips and rounded before it is passed to
            // sc_DragDrop.
            sc_DragDrop(side, NearestWhole(PixelsToTwips(at.x())), NearestWhole(PixelsToTwips(at.y())), tag);
        }
        return true;
    }
    default:
        return QGroupBox::eventFilter(watched, event);
    }
}
