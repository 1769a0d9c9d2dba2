#pragma once

// Decoding of one JPEG 2000 codestream (as a DICOM fragment holds it) with
// OpenJPEG into the sample layout of uncompressed DICOM pixel data.

#include <cstddef>
#include <cstdint>

namespace dicom {

// How the decoded frame is laid out: `samples` values per pixel of
// `bytesPerSample` bytes each (1 or 2, in the machine's byte order, signed
// values in two's complement), pixel by pixel or, when `planar`, one plane
// of each sample after the other.
struct FrameLayout
{
    int columns = 0;
    int rows = 0;
    int samples = 1;
    int bytesPerSample = 2;
    bool planar = false;

    std::size_t Bytes() const
    {
        return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(samples)
               * static_cast<std::size_t>(bytesPerSample);
    }
};

// Decodes a raw codestream (or, as some senders wrap it, a JP2 file) of
// `size` bytes into `target`, which holds layout.Bytes(). The codestream must
// describe the same picture as the layout (size and number of components);
// lossy values come back clamped to the codestream's own range. Throws
// AppError naming the fault: damaged data, a picture that does not match.
void DecodeJpeg2000Frame(const std::uint8_t *data, std::size_t size, const FrameLayout &layout, void *target);

} // namespace dicom
