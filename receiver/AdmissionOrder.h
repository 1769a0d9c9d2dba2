#pragma once

#include "NoProgressRecord.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

// How slots are shared between addresses, which waiting request takes a
// slot that comes free, and which one is given up when the waiting room is
// full.
//
// Slots are counted per address. An address's share is max(1,
// MaxAssociations / the unstained addresses holding or wanting slots),
// rounded down; a stained address has no share (0). Requests take slots in
// this order: stained requests always last; before them, requests from an
// address below its share before those from an address at or over it;
// within each, a clean record before an unknown one; then the one whose
// address has gone longest without a slot (so that peers holding slots in
// turn let a newcomer have the next turn); then the one that came first.
// When the room is full, the request given up is one from the
// address most over its share (slots held plus requests waiting), then of
// the lowest class, then the newest. So peers changing their titles at one
// address are judged by that address, and a sender with a clean record or
// none is not given up for peers that were ended for holding slots.
struct WaitingRequest
{
    QString address;
    NoProgressRecord::Class record = NoProgressRecord::Class::Unknown;   // the request's class (its peer's, else its address's)
    bool addressStained = false;
    qint64 withoutSlotMs = 0;   // since its address last held a slot (0: holds one now)
};

// An association holding a slot, as the shares count it.
struct SlotUser
{
    QString address;
    bool addressStained = false;
};

class SlotShares
{
public:
    SlotShares(int maxAssociations, const std::vector<SlotUser> &holders, const std::vector<WaitingRequest> &waiting);

    int held(const QString &address) const { return count(m_held, address); }
    int waiting(const QString &address) const { return count(m_waiting, address); }
    int share(const QString &address) const { return m_stained.count(address) ? 0 : m_share; }
    bool belowShare(const QString &address) const { return held(address) < share(address); }
    // Slots held plus requests waiting beyond the share.
    int overShare(const QString &address) const { return held(address) + waiting(address) - share(address); }
    int unstainedAddresses() const { return m_unstained; }

private:
    static int count(const std::map<QString, int> &m, const QString &address)
    {
        const auto found = m.find(address);
        return found == m.end() ? 0 : found->second;
    }
    std::map<QString, int> m_held, m_waiting;
    std::set<QString> m_stained;
    int m_unstained = 0;
    int m_share = 1;
};

// `waiting` is oldest first; the result holds its indexes in admission order.
std::vector<size_t> AdmissionOrder(const std::vector<WaitingRequest> &waiting, const SlotShares &shares);

// The index of the request to give up; `waiting` must not be empty.
size_t RequestToGiveUp(const std::vector<WaitingRequest> &waiting, const SlotShares &shares);
