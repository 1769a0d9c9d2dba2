#pragma once

#include <QString>

#include <memory>

// One cell of a monitor in a protocol step: which view of which examination
// it shows, and how (zoom, flip, inversion). A new cell holds zeros, false
// and an empty view name.
class cViewPort
{
public:
    QString ViewName() const { return m_viewName; }
    void SetViewName(const QString &value) { m_viewName = value; }
    qint16 PictureIndex() const { return m_pictureIndex; }   // a view code
    void SetPictureIndex(qint16 value) { m_pictureIndex = value; }
    qint16 ID() const { return m_id; }                       // cell index on its monitor
    void SetID(qint16 value) { m_id = value; }
    bool InverseVideo() const { return m_inverseVideo; }
    void SetInverseVideo(bool value) { m_inverseVideo = value; }
    qint16 Zoom() const { return m_zoom; }                   // 0 fit, 1 x2, 2 full resolution
    void SetZoom(qint16 value) { m_zoom = value; }
    qint16 Exam() const { return m_exam; }                   // 0 new, 1 previous, 2 old, 3 oldest
    void SetExam(qint16 value) { m_exam = value; }
    qint16 WindowWidth() const { return m_windowWidth; }     // kept and stored, not used
    void SetWindowWidth(qint16 value) { m_windowWidth = value; }
    bool FlipState() const { return m_flipState; }
    void SetFlipState(bool value) { m_flipState = value; }

    // A new cell with all eight values copied.
    std::shared_ptr<cViewPort> Clone() const { return std::make_shared<cViewPort>(*this); }

    bool operator==(const cViewPort &) const = default;

private:
    QString m_viewName;
    qint16 m_pictureIndex = 0;
    qint16 m_id = 0;
    bool m_inverseVideo = false;
    qint16 m_zoom = 0;
    qint16 m_exam = 0;
    qint16 m_windowWidth = 0;
    bool m_flipState = false;
};

namespace ExamCode {
constexpr qint16 New = 0, Previous = 1, Old = 2, Oldest = 3;
}
namespace ZoomCode {
constexpr qint16 StretchToFit = 0, ZoomX2 = 1, FullResolution = 2;
}
