/*
 * Decides which associations give up their slot while requests wait. A ProgressSampler per holder
 * turns the watchdog's cumulative counters into a SlotHolder: time held without our handling time,
 * and C-STORE bytes over a sliding window of that time. ChooseSlotEnds applies the stall, the rate
 * rule, stained holders, the fair share and the turn in that order to a copy of the holders,
 * marking each choice as ending so later rules count earlier ends against the requests they serve.
 * Nothing here keeps state between looks; the caller carries flags such as freedAtOnceInLastGrace.
 */
#include "SlotReclaim.h"

#include <algorithm>
#include <map>

ProgressSampler::ProgressSampler(qint64 admittedMs) : m_lastLookMs(admittedMs)
{
    // Seeds held time 0 with 0 bytes, so until the window fills the rate is measured from the
    // admission.
    m_samples.emplace_back(0, 0);
}

SlotHolder ProgressSampler::sample(qint64 nowMs, qint64 windowMs, const ProgressCounters &counters)
{
    // Time in which we handled one of its messages, at either look, is not
    // the peer's.
    if (!counters.answering && !m_wasAnswering)
        m_heldMs += std::max<qint64>(0, nowMs - m_lastLookMs);
    m_lastLookMs = nowMs;
    m_wasAnswering = counters.answering;

    // Looks with no held time between them share one sample, its byte count updated.
    if (m_samples.back().first == m_heldMs)
        m_samples.back().second = counters.storeBytes;
    else
        m_samples.emplace_back(m_heldMs, counters.storeBytes);
    // Keeps as front the last sample at or before the window's start, the baseline. Example:
    // window 10000, held 12000, samples at 0, 1000, 3000 keep 1000.
    while (m_samples.size() > 1 && m_samples[1].first <= m_heldMs - windowMs)
        m_samples.pop_front();

    SlotHolder h;
    h.heldMs = m_heldMs;
    h.answering = counters.answering;
    h.messageInProgress = counters.bytesReceived > counters.bytesAtComplete;
    h.lastCompleteMs = counters.lastCompleteMs;
    h.lastStoreMs = counters.lastStoreMs;
    h.messageStoreBytes = h.messageInProgress ? qint64(counters.messageStoreBytes) : 0;
    const quint64 before = m_samples.front().second;
    h.storeBytesInWindow = counters.storeBytes > before ? qint64(counters.storeBytes - before) : 0;
    return h;
}

bool SlotReclaimRules::atRate(const SlotHolder &h) const
{
    // Cross-multiplied, no division: a 10000 ms window at 65536 bytes per second needs 655360
    // bytes. A 0 ms window always counts as at the rate.
    return h.storeBytesInWindow * 1000 >= qint64(minBytesPerSecond) * windowMs(h.heldMs);
}

bool SlotReclaimRules::belowRateInGrace(const SlotHolder &h) const
{
    // Left to the rate rule at the grace's end; later rules count these as a slot on its way.
    return !h.ending && !h.answering && h.heldMs < graceMs() && !atRate(h);
}

namespace {

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 3);
}

} // namespace

std::vector<SlotEnd> ChooseSlotsToFree(const std::vector<SlotHolder> &holders, int waiting, int freeSlots,
                                       int endingAlready, const SlotReclaimRules &rules, qint64 nowMs)
{
    // Example: 3 waiting, 1 free slot, 1 holder ending at once: 1 more needed.
    const int needed = waiting - freeSlots - endingAlready;
    if (needed <= 0)
        return {};

    struct Candidate
    {
        size_t index;
        bool betweenMessages;
        qint64 rank;   // smaller goes first
        SlotEnd::Rule rule;
        QString reason;
    };
    std::vector<Candidate> candidates;
    const qint64 idleMs = qint64(rules.idleSeconds) * 1000;
    for (size_t i = 0; i < holders.size(); ++i) {
        const SlotHolder &h = holders[i];
        if (h.ending || h.answering || h.heldMs < rules.graceMs() || rules.atRate(h))
            continue;
        const qint64 windowMs = rules.windowMs(h.heldMs);
        const QString belowRate = QStringLiteral("%1 bytes of C-STORE data in the last %2 s")
                                      .arg(h.storeBytesInWindow)
                                      .arg(seconds(windowMs));
        const QString minimum = QStringLiteral(" (MinBytesPerSecond %1)").arg(rules.minBytesPerSecond);
        const qint64 sinceStore = nowMs - h.lastStoreMs;
        const qint64 sinceComplete = nowMs - h.lastCompleteMs;
        // Between messages: some C-STORE data in the window is BelowRate, no complete message for
        // the window is Idle, else only other messages (NothingStored). Rank -sinceStore puts the
        // longest without a C-STORE first.
        if (!h.messageInProgress) {
            if (h.storeBytesInWindow > 0)
                candidates.push_back({i, true, -sinceStore, SlotEnd::BelowRate, belowRate + minimum});
            else if (sinceComplete >= windowMs)
                candidates.push_back({i, true, -sinceStore, SlotEnd::Idle,
                                      QStringLiteral("no complete message for %1 s").arg(seconds(sinceComplete))});
            else
                candidates.push_back({i, true, -sinceStore, SlotEnd::NothingStored,
                                      QStringLiteral("nothing stored for %1 s (other messages do not count while "
                                                     "requests wait)")
                                          .arg(seconds(sinceStore))});
            continue;
        }
        // A message in progress arriving at the rate since the one before
        // it ended is let finish; below the rate it ends there.
        if (sinceComplete < idleMs && h.messageStoreBytes * 1000 >= qint64(rules.minBytesPerSecond) * sinceComplete)
            continue;
        candidates.push_back({i, false, h.storeBytesInWindow, SlotEnd::Slow,
                              belowRate + QStringLiteral(", a message arriving slower") + minimum});
    }
    // Between messages first, then rank (the slowest first among messages in progress); stable, so
    // ties keep holder order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.betweenMessages != b.betweenMessages)
            return a.betweenMessages;
        return a.rank < b.rank;
    });

    std::vector<SlotEnd> chosen;
    for (const Candidate &c : candidates) {
        if (int(chosen.size()) >= needed)
            break;
        chosen.push_back({c.index, c.rule, c.reason});
    }
    return chosen;
}

std::vector<size_t> ChooseFairShareEnds(const std::vector<SlotHolder> &holders, int wanting, int freeSlots,
                                        bool rateFreedInLastGrace, const SlotShares &shares,
                                        const SlotReclaimRules &rules, qint64 nowMs)
{
    if (wanting <= 0 || rateFreedInLastGrace)
        return {};
    int ending = 0;
    for (const SlotHolder &h : holders) {
        if (h.ending || rules.belowRateInGrace(h))
            ++ending;
    }
    // Marked ends and holders below the rate in their grace both count as slots on their way.
    int needed = wanting - freeSlots - ending;
    if (needed <= 0)
        return {};

    // Slots each address holds beyond its share, those being ended left out.
    std::map<QString, int> over;
    // Held minus share, once per address; holders already ending then lower it, so they are not
    // counted against it again.
    for (const SlotHolder &h : holders) {
        if (!over.count(h.address))
            over[h.address] = shares.held(h.address) - shares.share(h.address);
    }
    for (const SlotHolder &h : holders) {
        if (h.ending)
            --over[h.address];
    }
    std::vector<size_t> chosen;
    std::vector<bool> taken(holders.size(), false);
    // Each pick lowers its address's excess, so picks can move between addresses. Example: A 2
    // over, B 1 over: A first, then at 1 each the earlier admission goes.
    while (needed-- > 0) {
        // The address most over its share, its longest-held association.
        size_t best = holders.size();
        for (size_t i = 0; i < holders.size(); ++i) {
            const SlotHolder &h = holders[i];
            // A newcomer is let show its rate first.
            if (h.ending || taken[i] || over[h.address] <= 0 || nowMs - h.admittedMs < rules.graceMs())
                continue;
            if (best == holders.size())
                best = i;
            const SlotHolder &b = holders[best];
            if (std::make_pair(-over[h.address], h.admittedMs) < std::make_pair(-over[b.address], b.admittedMs))
                best = i;
        }
        // Nothing eligible is left, so fewer than needed are returned.
        if (best == holders.size())
            break;
        taken[best] = true;
        --over[holders[best].address];
        chosen.push_back(best);
    }
    return chosen;
}

namespace {

// Holders ended already or about to be: marked, or below the rate within
// their grace (the rate rule judges them at its end).
int endingOrDue(const std::vector<SlotHolder> &holders, const SlotReclaimRules &rules)
{
    int ending = 0;
    for (const SlotHolder &h : holders) {
        if (h.ending || rules.belowRateInGrace(h))
            ++ending;
    }
    return ending;
}

// Up to `wanting` requests beyond the free slots and the holders ending:
// the longest-held holders past their grace for which `eligible` holds.
template <typename Eligible>
std::vector<size_t> longestHeld(const std::vector<SlotHolder> &holders, int wanting, int freeSlots,
                                const SlotReclaimRules &rules, qint64 nowMs, Eligible eligible)
{
    const int needed = wanting - freeSlots - endingOrDue(holders, rules);
    std::vector<size_t> candidates;
    for (size_t i = 0; i < holders.size(); ++i) {
        const SlotHolder &h = holders[i];
        if (!h.ending && nowMs - h.admittedMs >= rules.graceMs() && eligible(h))
            candidates.push_back(i);
    }
    // Earliest admitted first, then cut to the number needed; a negative need gives none.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return holders[a].admittedMs < holders[b].admittedMs; });
    if (int(candidates.size()) > std::max(0, needed))
        candidates.resize(size_t(std::max(0, needed)));
    return candidates;
}

bool notStained(const WaitingRequest &w)
{
    return w.record != NoProgressRecord::Class::Stained && !w.addressStained;
}

} // namespace

std::vector<SlotEnd> ChooseSlotEnds(const SlotLook &look, const SlotReclaimRules &rules, qint64 nowMs)
{
    // With nobody waiting no rule ends a holder, even a stalled one.
    if (look.waiting.empty())
        return {};
    std::vector<SlotHolder> holders = look.holders;   // those chosen are marked as ending
    std::vector<SlotEnd> ends;
    auto choose = [&](size_t i, SlotEnd::Rule rule, const QString &reason) {
        ends.push_back({i, rule, reason});
        holders[i].ending = true;
        holders[i].endsAfterResponse = ends.back().afterResponse();
    };

    const qint64 stallMs = qint64(rules.stallSeconds) * 1000;
    for (size_t i = 0; i < holders.size(); ++i) {
        const SlotHolder &h = holders[i];
        if (!h.ending && !h.answering && nowMs - h.lastCompleteMs > stallMs)
            choose(i, SlotEnd::Stall, QStringLiteral("nothing complete received within %1 s").arg(rules.stallSeconds));
    }
    // Only ends at once free a slot now, so only those go to the rate rule as ending already.
    int endingAtOnce = 0;
    for (const SlotHolder &h : holders)
        endingAtOnce += h.ending && !h.endsAfterResponse ? 1 : 0;
    for (const SlotEnd &r : ChooseSlotsToFree(holders, int(look.waiting.size()), look.freeSlots, endingAtOnce, rules,
                                              nowMs))
        choose(r.holder, r.rule, r.reason);
    // A slot freed at once goes to the first request in order; the rules
    // below wait until it is taken and its new holder judged.
    if (look.freedAtOnceInLastGrace || !ends.empty())
        return ends;

    int unstained = 0;
    for (const WaitingRequest &w : look.waiting)
        unstained += notStained(w) ? 1 : 0;
    for (const size_t i : longestHeld(holders, unstained, look.freeSlots, rules, nowMs,
                                      [](const SlotHolder &h) { return h.stained; }))
        choose(i, SlotEnd::Stained,
            QStringLiteral("it is stained (ended for lack of progress within ten minutes) while a request that is not "
                           "waits"));

    std::vector<SlotUser> users;
    for (const SlotHolder &h : look.holders)
        users.push_back({h.address, h.addressStained});
    // Shares come from the holders as seen at this look, before this look's marks.
    const SlotShares shares(rules.maxAssociations, users, look.waiting);
    int belowShare = 0, withoutSlot = 0;
    for (const WaitingRequest &w : look.waiting) {
        belowShare += notStained(w) && shares.belowShare(w.address) ? 1 : 0;
        withoutSlot += notStained(w) && shares.held(w.address) == 0 ? 1 : 0;
    }
    // Reaching here means no slot was freed at once in the last grace, so false is passed.
    for (const size_t i : ChooseFairShareEnds(holders, belowShare, look.freeSlots, false, shares, rules, nowMs)) {
        const QString &address = holders[i].address;
        choose(i, SlotEnd::FairShare,
            QStringLiteral("%1 holds %2 slots, its share is %3 while a request from an address below its share waits")
                .arg(address)
                .arg(shares.held(address))
                .arg(shares.share(address)));
    }

    // Turns come one after the other: a holder gives way for its turn only
    // while no other is finishing its object to give way. Holders admitted
    // together would otherwise all give way together, and a request waiting
    // in between would meet no slot for a whole turn.
    if (std::any_of(holders.begin(), holders.end(), [](const SlotHolder &h) { return h.ending && h.endsAfterResponse; }))
        return ends;
    // At most one holder per look gives way for its turn, and only while unstained requests from
    // addresses without a slot outnumber the free slots and ends so far.
    const qint64 turnMs = qint64(rules.turnSeconds) * 1000;
    std::vector<size_t> turn = longestHeld(holders, withoutSlot, look.freeSlots, rules, nowMs,
                                           [&](const SlotHolder &h) { return nowMs - h.admittedMs >= turnMs; });
    turn.resize(std::min<size_t>(turn.size(), 1));
    for (const size_t i : turn)
        choose(i, SlotEnd::Turn,
            QStringLiteral("its turn is over: it has held its slot for %1 s (TurnSeconds %2) while a request from an "
                           "address holding no slot waits")
                .arg((nowMs - holders[i].admittedMs) / 1000)
                .arg(rules.turnSeconds));
    return ends;
}
