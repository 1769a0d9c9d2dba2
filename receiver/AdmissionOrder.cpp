#include "AdmissionOrder.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace {

std::map<QString, int> waitingPerAddress(const std::vector<WaitingRequest> &waiting)
{
    std::map<QString, int> count;
    for (const WaitingRequest &w : waiting)
        ++count[w.address];
    return count;
}

} // namespace

std::vector<size_t> AdmissionOrder(const std::vector<WaitingRequest> &waiting)
{
    const std::map<QString, int> perAddress = waitingPerAddress(waiting);
    std::vector<size_t> order(waiting.size());
    std::iota(order.begin(), order.end(), size_t(0));
    auto key = [&](size_t i) {
        const WaitingRequest &w = waiting[i];
        return std::make_tuple(w.slotsHeld, w.peerStained, w.addressStained, perAddress.at(w.address), i);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    return order;
}

size_t RequestToGiveUp(const std::vector<WaitingRequest> &waiting)
{
    const std::vector<size_t> order = AdmissionOrder(waiting);
    std::vector<size_t> position(waiting.size());
    for (size_t at = 0; at < order.size(); ++at)
        position[order[at]] = at;
    const bool stainedWait = std::any_of(waiting.begin(), waiting.end(), [](const WaitingRequest &w) { return w.peerStained; });
    const std::map<QString, int> perAddress = waitingPerAddress(waiting);
    size_t chosen = order.back();
    bool found = false;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (stainedWait && !waiting[i].peerStained)
            continue;
        const auto rank = std::make_pair(perAddress.at(waiting[i].address), position[i]);
        if (!found || rank > std::make_pair(perAddress.at(waiting[chosen].address), position[chosen])) {
            chosen = i;
            found = true;
        }
    }
    return chosen;
}
