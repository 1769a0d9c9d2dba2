#pragma once

#include "cViewPort.h"

#include <KeyedCollection.h>

// The cells of one monitor of a step, in cell order; normally without keys.
class cViewPorts : private KeyedCollection<cViewPort>
{
    using Base = KeyedCollection<cViewPort>;

public:
    using Ptr = Base::Ptr;

    // A new cell with these values and an empty view name, appended (under
    // `key` when not empty).
    Ptr Add(qint16 id, qint16 flipState, qint16 windowWidth, qint16 exam, qint16 zoom,
            bool inverseVideo, qint16 pictureIndex, const QString &key = QString());
    // Appends `member`; when it is null, a new cell whose ID is its 0-based
    // position is made first. Returns the appended cell.
    Ptr AddNew(Ptr member = nullptr, const QString &key = QString());

    using Base::Item;
    using Base::Count;
    using Base::Remove;
    using Base::begin;
    using Base::end;
};
