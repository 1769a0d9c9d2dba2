#include "CodeBufferPool.h"

#include <sys/mman.h>

namespace viewer {

namespace {

constexpr size_t kRounding = size_t(2) << 20;

void unmapAll(const std::vector<std::pair<void *, size_t>> &buffers)
{
    for (const auto &[memory, bytes] : buffers)
        ::munmap(memory, bytes);
}

} // namespace

CodeBufferPool &CodeBufferPool::Instance()
{
    // Never destroyed: images freed while the program ends (by other
    // objects' destructors) still give their buffers back to it.
    static CodeBufferPool *pool = new CodeBufferPool;
    return *pool;
}

size_t CodeBufferPool::RoundedBytes(size_t bytes)
{
    return (bytes + kRounding - 1) & ~(kRounding - 1);
}

void *CodeBufferPool::Take(size_t bytes)
{
    const size_t rounded = RoundedBytes(bytes);
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
            if (it->second == rounded) {
                void *memory = it->first;
                m_kept.erase(std::next(it).base());
                m_keptBytes -= rounded;
                return memory;
            }
    }
    // Small pages: asking for huge ones makes the first touch wait while the
    // system compacts memory, far longer than the page faults it saves.
    void *memory = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void CodeBufferPool::Give(void *memory, size_t bytes)
{
    std::vector<std::pair<void *, size_t>> released;
    {
        QMutexLocker lock(&m_mutex);
        m_kept.emplace_back(memory, bytes);
        m_keptBytes += bytes;
        released = overLimit();
    }
    unmapAll(released);
}

void CodeBufferPool::SetLimit(size_t bytes)
{
    std::vector<std::pair<void *, size_t>> released;
    {
        QMutexLocker lock(&m_mutex);
        m_limit = bytes;
        released = overLimit();
    }
    unmapAll(released);
}

std::vector<std::pair<void *, size_t>> CodeBufferPool::overLimit()
{
    // The buffers kept longest go first.
    std::vector<std::pair<void *, size_t>> released;
    size_t first = 0;
    while (m_keptBytes > m_limit && first < m_kept.size()) {
        released.push_back(m_kept[first]);
        m_keptBytes -= m_kept[first].second;
        ++first;
    }
    m_kept.erase(m_kept.begin(), m_kept.begin() + std::ptrdiff_t(first));
    return released;
}

size_t CodeBufferPool::Limit() const
{
    QMutexLocker lock(&m_mutex);
    return m_limit;
}

size_t CodeBufferPool::KeptBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_keptBytes;
}

int CodeBufferPool::KeptCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_kept.size());
}

} // namespace viewer
