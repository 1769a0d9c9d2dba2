#pragma once

// Small pieces around the OpenJPEG library: owners that free its objects,
// streams over memory (codestreams live in DICOM fragments, never in files of
// their own) and the capture of its error messages for our error texts.

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dicom::openjpeg {

struct CodecDeleter
{
    void operator()(opj_codec_t *codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter
{
    void operator()(opj_stream_t *stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter
{
    void operator()(opj_image_t *image) const { opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// A stream that reads `size` bytes at `data`, which must outlive it.
Stream ReadStream(const std::uint8_t *data, std::size_t size);
// A stream that writes into `target` (grown as needed), which must outlive it.
Stream WriteStream(std::vector<std::uint8_t> &target);

// Keeps the last error message the library reports for one codec; warnings
// and information are dropped.
class Messages
{
public:
    void Attach(opj_codec_t *codec);
    // The last error, or `fallback` when the library gave none.
    std::string LastError(const char *fallback) const;

private:
    std::string m_lastError;
};

} // namespace dicom::openjpeg
