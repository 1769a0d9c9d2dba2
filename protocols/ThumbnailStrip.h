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
class cProtocolSteps;

// The strip of step thumbnails inside the protocol bar's scrolling area: one
// thumbnail per step in rows of five, the other-views step after them, the
// marker around the current one and the strip's scroll position. Places and
// the scroll position are twips (15 per pixel) inside the strip; the scroll
// bar and the mouse wheel move one and the same position.
class ThumbnailStrip : public QObject
{
    Q_OBJECT

public:
    // Puts the strip into `area`. Element 0 exists from the start; it carries
    // no step and stays hidden until a protocol is loaded.
    explicit ThumbnailStrip(QScrollArea *area);

    // Rebuilds the strip for `steps`: the thumbnails there are are reused and
    // the surplus unloaded, the other-views step comes last, no step is
    // current. A thumbnail that cannot be drawn is logged, shown as far as it
    // was drawn and keeps its step.
    void Load(const cProtocolSteps &steps);
    // Empties the strip to a hidden element 0, ignoring every error.
    void Clear();
    // Frames element `index` and makes it current; a negative index hides
    // the marker and leaves no step current.
    void SetMarker(int index);

    int Count() const { return static_cast<int>(m_elements.size()); }
    StepContainer *Element(int index) const;
    QRect Place(int index) const;
    // Whether the strip holds a protocol's steps (element 0 carries none before).
    bool Loaded() const { return m_loaded; }
    // The step of element `index`; throws AppError 340 outside the strip.
    std::shared_ptr<cProtocolStep> StepAt(int index) const;
    // The marked element, -1 for none; 0 before anything was marked.
    int Current() const { return m_current; }
    QFrame *Marker() const { return m_marker; }

    // One wheel event: 100 twips down for a negative value, 100 up otherwise.
    void Wheel(qint16 value);
    int ScrollTop() const { return m_scrollTop; }
    int ScrollHeight() const { return m_scrollHeight; }

    // Where thumbnail `index` goes after `previous`: to its right, 100 twips
    // apart, or at the start of a new row under it for every fifth one.
    static QRect PlaceAfter(int index, const QRect &previous, const QRect &first);

    // The design of the strip, in twips.
    static constexpr int kWidth = 10680;
    static constexpr int kHeight = 1815;

signals:
    void Clicked(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    StepContainer *NewElement(int index);
    void Bind(StepContainer *element, const std::shared_ptr<cProtocolStep> &step, const QString &source);
    void AddNewStep(const std::shared_ptr<cProtocolStep> &step);
    void UnloadElement();
    void PlaceElement(int index, QRect twips);
    void SetScrollHeight(int twips);
    void ApplyScroll();
    void TakeScrollBarValue(int pixels);

    QScrollArea *m_area = nullptr;
    QWidget *m_content = nullptr;
    QFrame *m_marker = nullptr;
    std::vector<StepContainer *> m_elements;
    std::vector<QRect> m_places;   // twips, per element
    bool m_loaded = false;
    int m_current = 0;
    int m_scrollTop = 0;
    int m_scrollHeight = 0;
    bool m_applyingScroll = false;
};
