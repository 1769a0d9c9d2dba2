#pragma once

#include <QGroupBox>
#include <QPointer>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StepContainer;
class StepControl;
class cProtocolStep;
class cReportScreen;

// The lower area of the protocol editor, "Step Details" (frmDetails): the
// step-name box and, for the left and the right monitor of the selected
// step, the cell view (a drop target for library icons), the layout buttons
// (1 x 1, 2 x 1, 2 x 2) and per cell the exam, zoom, inverse video and flip.
// Every change is written at once into the step; showing a step writes
// nothing. Side 0 is the left monitor ("left"/"L"), side 1 the right one.
// Positions are twips (15 per pixel).
class StepCellSettings : public QGroupBox
{
    Q_OBJECT

public:
    explicit StepCellSettings(QWidget *parent = nullptr);

    // Shows `step`, drawn in the strip by `thumbnail`, and makes it the step
    // that the controls change. Errors pass to the caller.
    void ShowStepDetails(const std::shared_ptr<cProtocolStep> &step, StepContainer *thumbnail);
    // No step is selected: the controls change nothing.
    void ForgetStep();
    // Both cell views emptied (pictures only) and every invert and flip
    // button off.
    void ResetControls();
    // Both cell views emptied and laid out as one cell.
    void ClearCellViews();

    // --- handlers (side 0 left, 1 right)
    void btn_mm_Click(int side, int index);
    void btnInverseVideo_Click(int side, int index);
    void btnVerticalFlip_Click(int side, int index);
    void cboExam_Click(int side, int index);
    void cboZoom_Click(int side, int index);
    // A library icon with tag "<code>;<view name>" dropped at (x, y) twips of
    // the side's cell view.
    void sc_DragDrop(int side, int x, int y, const QString &tag);

    // --- controls
    QLineEdit *txtStepName() const { return m_stepName; }
    QPushButton *btnViewsLibary() const { return m_viewsLibrary; }
    StepControl *sc(int side) const;
    QPushButton *btn_mm(int side, int index) const;
    QPushButton *btnInverseVideo(int side, int index) const;
    QPushButton *btnVerticalFlip(int side, int index) const;
    QComboBox *cboExam(int side, int index) const;
    QComboBox *cboZoom(int side, int index) const;
    QComboBox *cboWindowWidth(int side, int index) const;
    QCheckBox *chkSameSettings() const { return m_same; }
    std::shared_ptr<cProtocolStep> CurrentStep() const { return m_step; }

    // The designed size, twips.
    static constexpr int kWidth = 11775;
    static constexpr int kHeight = 8790;

signals:
    void ViewsLibraryRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Side {
        StepControl *view = nullptr;
        std::array<QPushButton *, 3> layout{};
        std::array<QPushButton *, 4> inverse{};
        std::array<QPushButton *, 4> flip{};
        std::array<QComboBox *, 4> exam{};
        std::array<QComboBox *, 4> zoom{};
        std::array<QComboBox *, 4> width{};
    };

    void BuildSide(int side, int viewLeft);
    void BuildCell(int side, int cell, int left, bool aboveView, int viewTop, int viewBottom);
    std::shared_ptr<cReportScreen> Monitor(int side) const;
    StepControl *Thumbnail(int side) const;
    void ShowMonitor(int side);
    void EnableCells(int side, int cells);
    void ToggleCell(int side, int index, bool inverse);
    void ChooseInList(int side, int index, bool exam);

    std::array<Side, 2> m_sides;
    QLineEdit *m_stepName = nullptr;
    QPushButton *m_viewsLibrary = nullptr;
    QCheckBox *m_same = nullptr;
    std::shared_ptr<cProtocolStep> m_step;
    QPointer<StepContainer> m_thumbnail;
};
