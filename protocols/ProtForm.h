#pragma once

#include "StepPerformer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class ProtocolList;
class StepContainer;
class StepInputGuard;
class ThumbnailStrip;
class cProtocolItem;
class cProtocolStep;

// The protocol bar of the viewer's "Protocol" pane: the user's hanging
// protocols in a list with the default one chosen, the chosen protocol's steps
// as a strip of thumbnails followed by an "Other Views" step, and the buttons
// that step through them. Picking a thumbnail (click, next, previous) performs
// its step on both screens of the viewer for the patient the patient bar
// shows; it acts only while a patient is open. While a step is being shown
// other input waits (see StepInputGuard), but next and previous presses are
// applied in order after it. Positions are twips (15 per pixel).
class ProtForm : public QWidget, private StepStrip
{
    Q_OBJECT

public:
    // Without adapters the bar drives the viewer it is hosted in (else the
    // default viewer) and the open patients. Loading the form fills the list
    // and loads the default protocol.
    explicit ProtForm(QWidget *parent = nullptr, std::unique_ptr<StepViewer> viewer = nullptr,
                      std::unique_ptr<StepPatients> patients = nullptr);
    ~ProtForm() override;

    // Rebuilds the strip for the protocol: one thumbnail per step, reusing the
    // thumbnails there are, then the other-views step; no step is current.
    void LoadProtocolInVisualBox(const std::shared_ptr<cProtocolItem> &protocol);
    // Refills the list from the user's protocols and loads the default one.
    void LoadProtocolList();
    // Shows the step on both screens as the step of the current thumbnail.
    void PerformStep(const std::shared_ptr<cProtocolStep> &step);
    // Reloads the protocol the list's tag names.
    void RefreshCurrentProtocol();
    // Frames thumbnail `index` and makes it current; a negative index hides
    // the frame and leaves no step current.
    void SetStepMarker(qint16 index);
    // After the protocol manager closed: refills the list from the user's
    // protocols, keeps the protocol shown before chosen (else the default,
    // else none) and reloads it; no step is current.
    void UpdateProtocolView();
    // Another patient is shown: no step is current (the marker is hidden),
    // so the next press of next performs the first step; presses still
    // waiting for the step being shown are dropped.
    void ClearCurrentStep();

    // --- events
    void StepContainer1_Click(int index);
    void btnNext_Click();
    void btnPrevious_Click();
    void btn_ProtManager_Click();
    // One wheel event over the strip: 100 twips down for a negative value,
    // 100 up otherwise.
    void rz_Prot_MouseWheel(qint16 value);

    // --- controls and state
    QComboBox *cboCurProt() const { return m_cboCurProt; }
    // The tag of cboCurProt: the 1-based position of the protocol the strip
    // shows, "-1" before any was loaded.
    QString ProtocolTag() const;
    QPushButton *btnPrevious() const { return m_btnPrevious; }
    QPushButton *btnNext() const { return m_btnNext; }
    QPushButton *btn_ProtManager() const { return m_btnManager; }
    QScrollArea *rz_Prot() const { return m_rzProt; }
    QFrame *shpMarker() const;
    // Elements of StepContainer1 now loaded (element 0 always is).
    int StepContainerCount() const;
    StepContainer *StepContainer1(int index) const;
    // The element's place in twips inside the strip.
    QRect StepContainerTwips(int index) const;
    // The current step index, -1 for none.
    int CurrentStep() const;
    // The strip's scroll position and scrollable height, in twips.
    int ScrollTopTwips() const;
    int ScrollHeightTwips() const;
    bool Performing() const { return m_performer.Performing(); }

    // Who opens the protocol manager: called with the chosen entry's 0-based
    // position (-1 for none). Without one the button does nothing.
    using ManagerOpener = std::function<void(int selectedPosition)>;
    static void SetProtocolManagerOpener(ManagerOpener opener);

    // Design sizes, in twips.
    static constexpr int kWidthTwips = 11265;
    static constexpr int kHeightTwips = 2535;

private:
    // StepStrip
    int ElementCount() const override;
    std::shared_ptr<cProtocolStep> StepAt(int index) const override;
    int CurrentStepIndex() const override { return CurrentStep(); }
    void SetStepMarker(int index) override { SetStepMarker(static_cast<qint16>(index)); }
    std::shared_ptr<const cProtocolSteps> ChosenProtocolSteps() const override;

    void BuildControls();
    void cboCurProt_Click(int entry);

    QComboBox *m_cboCurProt = nullptr;
    QPushButton *m_btnPrevious = nullptr;
    QPushButton *m_btnNext = nullptr;
    QPushButton *m_btnManager = nullptr;
    QScrollArea *m_rzProt = nullptr;
    QLabel *m_picPat = nullptr;
    ThumbnailStrip *m_strip = nullptr;
    StepInputGuard *m_guard = nullptr;
    std::unique_ptr<ProtocolList> m_list;

    std::unique_ptr<StepViewer> m_viewer;
    std::unique_ptr<StepPatients> m_patients;
    StepPerformer m_performer;
};
