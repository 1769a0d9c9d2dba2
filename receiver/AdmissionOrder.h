#pragma once

#include <QString>

#include <vector>

// Which waiting request takes a slot that comes free, and which one is given
// up when the waiting room is full.
//
// Requests take slots in this order: the request of the peer (calling AE
// title at an address) holding the fewest slots first; then a peer with a
// clean record before a stained one (see NoProgressRecord), then a clean
// address before a stained one; then the request whose address has fewer
// requests waiting; then the one that came first. So peers that were ended
// for holding slots without progress, under whatever AE titles and from
// whatever addresses, queue behind a sender that never held one up.
//
// When the room is full, the request given up is the last in that order
// from the address with the most requests waiting (among addresses alike,
// the one whose request comes last), taken only among the requests of
// stained peers while any of them waits: a peer with a clean record is never
// given up while a stained one waits.
struct WaitingRequest
{
    QString address;
    int slotsHeld = 0;   // by its peer
    bool peerStained = false;
    bool addressStained = false;
};

// `waiting` is oldest first; the result holds its indexes in admission order.
std::vector<size_t> AdmissionOrder(const std::vector<WaitingRequest> &waiting);

// The index of the request to give up; `waiting` must not be empty.
size_t RequestToGiveUp(const std::vector<WaitingRequest> &waiting);
