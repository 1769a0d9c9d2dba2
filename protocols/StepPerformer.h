#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class cProtocolStep;
class cProtocolSteps;
class cViewPort;

// One image button of a study date's strip: its tag (the image key with a
// fourth field, laterality directly followed by view position) and its
// caption (laterality and view position, a line break, the image time).
struct StripImage {
    QString tag;
    QString caption;
};

// The open patient's view pane as performing a step reads it.
class StepPatientView
{
public:
    virtual ~StepPatientView() = default;
    // The study date that exam `exam` (0 new, 1 previous, 2 old, 3 oldest)
    // stands for; none when the patient has no such exam.
    virtual std::optional<QDate> ComparisonDate(int exam) const = 0;
    // The image buttons of that date's strip in strip order; none when the
    // date has no strip.
    virtual QList<StripImage> StripImages(const QDate &date) const = 0;
};

// The open patients as performing a step sees them.
class StepPatients
{
public:
    virtual ~StepPatients() = default;
    virtual bool AnyPatientOpen() const = 0;
    // The patient whose ID the viewer's patient bar holds. Throws AppError
    // when no open patient has that ID.
    virtual std::shared_ptr<const StepPatientView> ShownPatient() const = 0;
};

// The two screens of the viewer as performing a step drives them; screen 0
// is the left monitor, 1 the right one.
class StepViewer
{
public:
    virtual ~StepViewer() = default;
    // Both screens empty, nothing selected.
    virtual void ClearViewports() = 0;
    virtual void SetGrid(int screen, int columns, int rows) = 0;
    // Appends the image named by `key` to the screen's next free cell and,
    // when `viewPort` is given, applies its inversion, flip and zoom. An image
    // that cannot be shown is the viewer's to log; it does not throw.
    virtual void ShowImage(int screen, const QString &key, const cViewPort *viewPort) = 0;
    virtual int ImageCount(int screen) const = 0;
    virtual void SetCurrentIndex(int screen, int position) = 0;
};

// The strip of step thumbnails of the protocol bar: element k shows a step,
// the last one the other-views step.
class StepStrip
{
public:
    virtual ~StepStrip() = default;
    virtual int ElementCount() const = 0;
    virtual std::shared_ptr<cProtocolStep> StepAt(int index) const = 0;
    // The marked element, -1 for none.
    virtual int CurrentStepIndex() const = 0;
    virtual void SetStepMarker(int index) = 0;
    // The steps of the protocol chosen in the bar's list; throws AppError
    // when no entry is chosen.
    virtual std::shared_ptr<const cProtocolSteps> ChosenProtocolSteps() const = 0;
};

// Which way the reader went to a step; a step that shows nothing hands on in
// the same direction.
enum class StepDirection { Forward, Backward };

// Performs protocol steps on the viewer's two screens: the grids, the images
// of the open patient cell by cell (exam to study date, the image of that
// date's strip that shows the cell's view), and the move
// over steps that show nothing. Errors are logged ("ProtForm PerformStep",
// "ProfForm StepContainer1_Click") and end the step; the screens keep what was
// shown so far.
class StepPerformer
{
public:
    StepPerformer(StepStrip &strip, StepViewer &viewer, StepPatients &patients);

    // Runs before each cell of a custom step so the window repaints; input that
    // arrives meanwhile cannot start another step (see Pick).
    void SetYield(std::function<void()> yield) { m_yield = std::move(yield); }
    // Told true when a step begins and false when the walk ends, presses
    // that waited for it included (the busy cursor).
    void SetBusyHandler(std::function<void(bool)> busy) { m_busy = std::move(busy); }

    // A click on thumbnail `index`: acts when the element exists, a patient
    // is open and no step is running; then marks the element and performs
    // its step. True when it acted. A click while a step is shown is ignored.
    bool Pick(int index, StepDirection direction = StepDirection::Forward);
    // Next and previous act as a click on the element after or before the
    // current one. Pressed while a step is shown, they wait and are applied
    // in order once it is over, each from the step the one before reached;
    // true when the press acted or waits.
    bool Next() { return Press(StepDirection::Forward); }
    bool Previous() { return Press(StepDirection::Backward); }
    // Forgets the presses that wait (another patient is shown).
    void DropWaitingPresses() { m_waiting.clear(); }

    // Performs `step` as the step of the marked element; when a step of cells
    // leaves both screens empty, the walk goes on to the next element (the
    // previous one when the reader went back) until a step shows an image or
    // the other-views step is reached. Going back past the first step with
    // nothing shown turns forward again from where the walk began. Every
    // element is visited at most once. Presses that waited follow.
    void PerformStep(const std::shared_ptr<cProtocolStep> &step,
                     StepDirection direction = StepDirection::Forward);

    bool Performing() const { return m_performing; }

    // The images that performing the steps would show, from the step after
    // the current one to the last and then from the first up to the current
    // one, each step's screens and cells in the order a step shows them;
    // each image once. A step whose images cannot be found gives none.
    // Shows and marks nothing: the order the images are decoded ahead in.
    QStringList ImagesAhead() const;

    // Rows of the two-column grid of the all-new-views and other-views steps:
    // every image gets a cell.
    static int TwoColumnRows(int images);
    // The tag of the image that shows the view `viewName` (FindImageOfView:
    // an exact view first, else the first view that begins with it); an
    // empty name matches nothing. Empty when none does.
    static QString FirstTagOfView(const QList<StripImage> &strip, const QString &viewName);

private:
    enum class Outcome { Shown, Empty, Failed };

    bool Press(StepDirection direction);
    // Marks element `index` and gives its step when the element exists and a
    // patient is open; logs what fails.
    std::optional<std::shared_ptr<cProtocolStep>> Mark(int index);
    void Walk(std::shared_ptr<cProtocolStep> step, StepDirection direction);

    // One step without moving on: whether it showed an image, left the
    // screens empty (custom and screen-capture steps only) or failed.
    Outcome ShowStep(const cProtocolStep *step);
    void ShowCells(int screen, const cProtocolStep &step);
    void ShowTwoColumns(const QStringList &tags, bool firstPage);
    QList<StripImage> NewestStrip() const;
    // The newest exam's images whose view no step of the chosen protocol
    // names, in strip order.
    QStringList OtherViews() const;
    // The images a step shows, in the order it shows them.
    QStringList ImagesOf(const cProtocolStep &step) const;
    // The image a cell of a custom step shows; empty for none.
    static QString ImageOfCell(const StepPatientView &patient, const cViewPort &cell);

    StepStrip &m_strip;
    StepViewer &m_viewer;
    StepPatients &m_patients;
    std::function<void()> m_yield;
    std::function<void(bool)> m_busy;
    bool m_performing = false;
    std::deque<StepDirection> m_waiting;
};
