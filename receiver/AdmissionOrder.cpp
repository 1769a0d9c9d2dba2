#include "AdmissionOrder.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace {

// Clean before unknown before stained.
int rank(NoProgressRecord::Class record)
{
    switch (record) {
    case NoProgressRecord::Class::Clean:
        return 0;
    case NoProgressRecord::Class::Unknown:
        return 1;
    case NoProgressRecord::Class::Stained:
        break;
    }
    return 2;
}

} // namespace

SlotShares::SlotShares(int maxAssociations, const std::vector<SlotUser> &holders,
                       const std::vector<WaitingRequest> &waiting)
{
    std::set<QString> unstained;
    for (const SlotUser &h : holders) {
        ++m_held[h.address];
        if (h.addressStained)
            m_stained.insert(h.address);
        else
            unstained.insert(h.address);
    }
    for (const WaitingRequest &w : waiting) {
        ++m_waiting[w.address];
        if (w.addressStained)
            m_stained.insert(w.address);
        else
            unstained.insert(w.address);
    }
    for (const QString &address : m_stained)
        unstained.erase(address);
    m_unstained = int(unstained.size());
    m_share = std::max(1, m_unstained > 0 ? maxAssociations / m_unstained : maxAssociations);
}

std::vector<size_t> AdmissionOrder(const std::vector<WaitingRequest> &waiting, const SlotShares &shares)
{
    std::vector<size_t> order(waiting.size());
    std::iota(order.begin(), order.end(), size_t(0));
    auto key = [&](size_t i) {
        const WaitingRequest &w = waiting[i];
        const bool stained = w.record == NoProgressRecord::Class::Stained;
        return std::make_tuple(stained, !shares.belowShare(w.address), rank(w.record), -w.withoutSlotMs, i);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    return order;
}

size_t RequestToGiveUp(const std::vector<WaitingRequest> &waiting, const SlotShares &shares)
{
    // A stained request goes before any other, as it waits behind all of
    // them: otherwise a modality sending at the rate on several slots is
    // the most over its share beside many holders of one slot each, and its
    // next association would be refused for their reconnections.
    auto key = [&](size_t i) {
        const WaitingRequest &w = waiting[i];
        const bool stained = w.record == NoProgressRecord::Class::Stained;
        return std::make_tuple(stained, shares.overShare(w.address), rank(w.record), i);
    };
    size_t chosen = 0;
    for (size_t i = 1; i < waiting.size(); ++i) {
        if (key(i) > key(chosen))
            chosen = i;
    }
    return chosen;
}
