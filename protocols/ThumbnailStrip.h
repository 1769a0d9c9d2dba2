#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class QFrame;
class QScrollArea;
class QWidget;
class StepContainer;
class cProtocolStep;
class cProtocolSteps;

// The design of a thumbnail strip; the defaults are the protocol bar's.
struct ThumbnailStripDesign {
    int width = 10680;   // the strip, twips
    int height = 1815;
    QRect first{90, 45, 1905, 1590};   // element 0
    int perRow = 5;
    bool otherViewsStep = true;
    QString loadSource = QStringLiteral("ProtForm LoadProtocolInVisualBox");
    QString addSource = QStringLiteral("ProtForm AddNewStep");
};

// A strip of step thumbnails inside a scrolling area: one thumbnail per step
// in rows, filled left to right and top to bottom, 100 twips apart, the
// marker around the current one and the strip's scroll position. The protocol
// bar's strip ends with an other-views step; the protocol manager's preview
// has none. Places and the scroll position are twips (15 per pixel) inside
// the strip; the scroll bar and the mouse wheel move one and the same position.
class ThumbnailStrip : public QObject
{
    Q_OBJECT

public:
    using Design = ThumbnailStripDesign;

    // Puts the strip into `area`. Element 0 exists from the start; it carries
    // no step and stays hidden until a protocol is loaded.
    explicit ThumbnailStrip(QScrollArea *area, Design design = Design());

    // Rebuilds the strip for `steps`: the thumbnails there are are reused and
    // the surplus unloaded, the other-views step comes last (when the design
    // has one), no step is current. Without steps and other-views step,
    // element 0 is emptied and hidden. A thumbnail that cannot be drawn is logged, shown as far as it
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
    // apart, or at the start of a new row under it when `index` is a
    // multiple of `perRow`.
    static QRect PlaceAfter(int index, const QRect &previous, const QRect &first, int perRow = 5);

    const Design &Layout() const { return m_design; }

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

    Design m_design;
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
