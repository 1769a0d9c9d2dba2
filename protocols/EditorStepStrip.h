#pragma once

#include <QObject>
#include <QRect>

#include <memory>
#include <vector>

class QFrame;
class QScrollArea;
class QWidget;
class StepContainer;
class cProtocolStep;

// The protocol editor's strip of step thumbnails (StepContainer1 inside
// rz_Prot): element 0 exists from the start and is only ever hidden; further
// elements are loaded one above the highest index in use and unloaded
// without renumbering, so indexes can have gaps. Places are twips inside the
// strip.
class EditorStepStrip : public QObject
{
    Q_OBJECT

public:
    // The strip's design, twips.
    static constexpr int kWidth = 10365;
    static constexpr int kHeight = 1860;
    static constexpr QRect kFirst{90, 45, 1905, 1365};

    explicit EditorStepStrip(QScrollArea *area);

    // Where the element after one at `previous` goes: to its right, 100
    // twips apart, when a further element of its width would still fit after
    // it, else at the start of a new row under it.
    static QRect PlaceAfter(const QRect &previous, int stripWidth = kWidth);

    // The highest index in use.
    int HighestIndex() const { return static_cast<int>(m_elements.size()) - 1; }
    bool IsLoaded(int index) const;
    // Element `index`, null when it is not loaded.
    StepContainer *Element(int index) const;
    QRect Place(int index) const;
    // Loaded elements, less one when element 0 is hidden.
    int ShownCount() const;

    // Binds element `index` (loaded) to the step and shows it in place.
    void Bind(int index, const std::shared_ptr<cProtocolStep> &step);
    // Loads an element above the highest index, places it after the last
    // shown one, binds the step and sets the scrolling extent. Returns its
    // index.
    int AddNewStep(const std::shared_ptr<cProtocolStep> &step);
    // Unloads element `index`; element 0 is emptied and hidden instead.
    void Unload(int index);
    // Unloads every element but 0 and empties element 0's thumbnails.
    void UnloadAll();
    // Packs the shown elements again from the first place, by the same rule
    // as AddNewStep, and sets the scrolling extent.
    void LayOutAgain();

    // Frames element `index`; a negative index hides the marker.
    void SetMarker(int index);
    QFrame *Marker() const { return m_marker; }
    // The scrollable content height in twips, 0 when the strip does not scroll.
    int ScrollHeight() const { return m_scrollHeight; }

signals:
    void Clicked(int index);

private:
    void Place(int index, const QRect &twips);
    void SetScrollExtent(int index);

    QScrollArea *m_area = nullptr;
    QWidget *m_content = nullptr;
    QFrame *m_marker = nullptr;
    std::vector<StepContainer *> m_elements;   // null where unloaded
    std::vector<QRect> m_places;
    int m_scrollHeight = 0;
};
