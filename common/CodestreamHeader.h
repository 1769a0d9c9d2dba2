#pragma once

// What the header of a compressed frame says about its picture, read without
// decoding, from bytes that are fetched where the header walk asks for them.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace dicom {

// The bytes of one codestream (a frame's fragments joined), read where asked,
// so that a walk over its header never reads what it skips.
class CodestreamBytes
{
public:
    virtual ~CodestreamBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // `n` bytes from `at` into `into`; false when they run past the end or
    // cannot be read.
    virtual bool Read(std::uint64_t at, void *into, std::size_t n) = 0;
};

// The picture a frame header describes. `fault` says what is wrong with a
// header that cannot be read; the sizes are then meaningless.
struct CodestreamHeader
{
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;         // 0: given after the first scan (JPEG's DNL)
    std::uint32_t components = 0;
    std::uint32_t precision = 0;    // bits of the widest component
    std::uint8_t frameMarker = 0;   // JPEG only: the start of frame (SOFn, FFF7 for JPEG-LS)
    QString fault;
};

} // namespace dicom
