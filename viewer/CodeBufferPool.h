#pragma once

// The large pixel buffers of decoded images, made once and used again. A
// full-size mammogram's codes take 27 MB; new memory of that size costs
// thousands of page faults, which the system serves one by one, and eight
// decoding threads of one program wait for each other there. (Huge pages
// would take fewer faults, but on a machine whose memory is full of cached
// files the system first compacts memory for them, which takes up to a
// second.) So a buffer an image lets go is kept for the next image of the
// same size, up to a limit; what goes past it goes back to the system. The
// program's decoded-image cache sets the limit to what its budget leaves
// free, so the buffers kept and the images held stay within the budget
// together.

#include <QMutex>

#include <cstddef>
#include <vector>

namespace viewer {

class CodeBufferPool
{
public:
    static CodeBufferPool &Instance();

    // Buffers of at least this many bytes are kept; smaller ones come from
    // the allocator.
    static constexpr size_t kSmallestKept = size_t(4) << 20;
    // `bytes` rounded up to whole 2 MB: the size Take makes, so that images
    // of about one size share buffers.
    static size_t RoundedBytes(size_t bytes);

    // A kept buffer of RoundedBytes(bytes), else a new one; nullptr when the
    // system has no memory.
    void *Take(size_t bytes);
    // Takes back a buffer that Take gave (of `bytes` as Take rounded them):
    // kept while the limit allows, else given back to the system.
    void Give(void *memory, size_t bytes);

    // Bytes kept at most (default 0: nothing is kept); buffers over it go
    // back to the system now.
    void SetLimit(size_t bytes);
    size_t Limit() const;
    size_t KeptBytes() const;
    int KeptCount() const;

private:
    CodeBufferPool() = default;
    // Buffers over `limit` out of the pool (mutex held), to be unmapped
    // after it is released.
    std::vector<std::pair<void *, size_t>> overLimit();

    mutable QMutex m_mutex;
    std::vector<std::pair<void *, size_t>> m_kept;   // most recently kept last
    size_t m_keptBytes = 0;
    size_t m_limit = 0;
};

} // namespace viewer
