#pragma once

#include <QString>

#include <limits>
#include <map>

// When each address last held a slot, for ten minutes: among waiting
// requests of one class the address that has gone longest without a slot
// goes first, so peers that keep their slots busy from as many addresses as
// there are slots take turns with a newcomer instead of among themselves.
// At most `capacity` addresses are kept; beyond that the one gone longest
// is forgotten, which leaves it first, as an address never seen is.
class LastHeldSlots
{
public:
    static constexpr qint64 kKeepMs = 10 * 60 * 1000;
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max() / 4;

    explicit LastHeldSlots(int capacity = 4096) : m_capacity(capacity) {}

    // An association of `address` held a slot at `nowMs`.
    void held(const QString &address, qint64 nowMs);
    // How long `address` has gone without a slot; kNever when it held none
    // within ten minutes.
    qint64 withoutSlotMs(const QString &address, qint64 nowMs) const;

private:
    const int m_capacity;
    std::map<QString, qint64> m_lastMs;
};
