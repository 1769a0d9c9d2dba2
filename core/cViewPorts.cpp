/*
 * Builds cells from separate values or appends cells that are given.
 */
#include "cViewPorts.h"

cViewPorts::Ptr cViewPorts::Add(qint16 id, qint16 flipState, qint16 windowWidth, qint16 exam, qint16 zoom,
                                bool inverseVideo, qint16 pictureIndex, const QString &key)
{
    auto port = std::make_shared<cViewPort>();
    port->SetID(id);
    // Any nonzero flip code counts as flipped.
    port->SetFlipState(flipState != 0);
    port->SetWindowWidth(windowWidth);
    port->SetExam(exam);
    port->SetZoom(zoom);
    port->SetInverseVideo(inverseVideo);
    port->SetPictureIndex(pictureIndex);
    return Base::AddNew(port, key);
}

cViewPorts::Ptr cViewPorts::AddNew(Ptr member, const QString &key)
{
    if (!member) {
        member = std::make_shared<cViewPort>();
        // Count is taken before the append: with three cells, the new one gets ID 3, its 0-based
        // position.
        member->SetID(static_cast<qint16>(Count()));
    }
    return Base::AddNew(member, key);
}
