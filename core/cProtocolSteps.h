#pragma once

#include "cProtocolStep.h"

#include <KeyedCollection.h>

// The steps of one protocol in order, each under a key (its InstanceUID as a
// rule); keys compare without regard to letter case, a duplicate is an error.
class cProtocolSteps : private KeyedCollection<cProtocolStep>
{
    using Base = KeyedCollection<cProtocolStep>;

public:
    using Ptr = Base::Ptr;

    // A new step with two 1 x 1 monitors. An empty key becomes a new UID;
    // the key used is the step's InstanceUID and is handed back through
    // `usedKey`. `stepType` is the step type as text (error 13 when it is no
    // number).
    Ptr Add(const QString &stepName, const QString &stepType, const QString &key = QString(),
            QString *usedKey = nullptr);
    // Appends `member` (a new empty step when null) under `key`, else under
    // its InstanceUID, else under a new UID that is not stored in the step.
    Ptr AddNew(Ptr member = nullptr, const QString &key = QString(), QString *usedKey = nullptr);
    // True when a cell of some step, left monitor first, has exactly this view
    // name (case-sensitive).
    bool Find(const QString &viewName) const;

    using Base::Item;
    using Base::Count;
    using Base::Remove;
    using Base::KeyOf;
    using Base::PositionOf;
    using Base::begin;
    using Base::end;
};
