/*
 * Gives OpenJPEG streams that read from a caller's memory block or write into a caller's vector.
 * Each stream carries a heap MemoryBuffer as user data, freed through freeBuffer when the stream
 * is destroyed. The read side moves one position within fixed bounds. The write side grows the
 * vector whenever a write, skip or seek lands past its end, keeping size equal to the vector's
 * length. Messages hooks a codec's error callback to its own string and silences warnings and
 * information.
 */
#include "OpenJpegSupport.h"

#include <algorithm>
#include <cstring>

namespace dicom::openjpeg {

namespace {

// The library's streams call back with a position of our own. A read stream
// never goes past its end; a write stream grows when the encoder skips ahead
// to fill a marker in later.
struct MemoryBuffer
{
    const std::uint8_t *input = nullptr;
    std::vector<std::uint8_t> *output = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

MemoryBuffer &bufferOf(void *user)
{
    return *static_cast<MemoryBuffer *>(user);
}

OPJ_SIZE_T readBytes(void *target, OPJ_SIZE_T count, void *user)
{
    MemoryBuffer &buffer = bufferOf(user);
    // At or past the end this answers (OPJ_SIZE_T)-1; otherwise a short final read returns only
    // what remains.
    if (buffer.position >= buffer.size)
        return static_cast<OPJ_SIZE_T>(-1);   // the library's end of stream
    const std::size_t n = std::min<std::size_t>(count, buffer.size - buffer.position);
    std::memcpy(target, buffer.input + buffer.position, n);
    buffer.position += n;
    return n;
}

OPJ_SIZE_T writeBytes(void *source, OPJ_SIZE_T count, void *user)
{
    MemoryBuffer &buffer = bufferOf(user);
    if (buffer.position + count > buffer.output->size())
        buffer.output->resize(buffer.position + count);
    std::memcpy(buffer.output->data() + buffer.position, source, count);
    buffer.position += count;
    buffer.size = buffer.output->size();
    return count;
}

OPJ_OFF_T skipInput(OPJ_OFF_T count, void *user)
{
    MemoryBuffer &buffer = bufferOf(user);
    if (count < 0) {
        // A backward skip may not go before the start. A forward one is clipped at the end:
        // skipping 100 with 30 bytes left moves 30 and returns 30.
        if (static_cast<std::size_t>(-count) > buffer.position)
            return -1;
        buffer.position -= static_cast<std::size_t>(-count);
        return count;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), buffer.size - buffer.position);
    buffer.position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_OFF_T skipOutput(OPJ_OFF_T count, void *user)
{
    MemoryBuffer &buffer = bufferOf(user);
    if (count < 0 && static_cast<std::size_t>(-count) > buffer.position)
        return -1;
    // resize zero-fills any gap between the old end and the new position.
    buffer.position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(buffer.position) + count);
    if (buffer.position > buffer.output->size())
        buffer.output->resize(buffer.position);
    buffer.size = buffer.output->size();
    return count;
}

OPJ_BOOL seekInput(OPJ_OFF_T position, void *user)
{
    MemoryBuffer &buffer = bufferOf(user);
    // Seeking to exactly size is allowed and leaves the stream at its end, so the next read
    // reports end of stream.
    if (position < 0 || static_cast<std::size_t>(position) > buffer.size)
        return OPJ_FALSE;
    buffer.position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

OPJ_BOOL seekOutput(OPJ_OFF_T position, void *user)
{
    MemoryBuffer &buffer = bufferOf(user);
    if (position < 0)
        return OPJ_FALSE;
    buffer.position = static_cast<std::size_t>(position);
    if (buffer.position > buffer.output->size())
        buffer.output->resize(buffer.position);
    buffer.size = buffer.output->size();
    return OPJ_TRUE;
}

void freeBuffer(void *user)
{
    delete static_cast<MemoryBuffer *>(user);
}

void keepError(const char *message, void *user)
{
    // A null message is kept as empty, so LastError then gives the fallback; trailing newlines and
    // spaces are cut.
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    *static_cast<std::string *>(user) = text;
}

void dropMessage(const char *, void *)
{
}

} // namespace

Stream ReadStream(const std::uint8_t *data, std::size_t size)
{
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return stream;
    auto *buffer = new MemoryBuffer;
    buffer->input = data;
    buffer->size = size;
    opj_stream_set_user_data(stream.get(), buffer, freeBuffer);
    opj_stream_set_user_data_length(stream.get(), size);
    opj_stream_set_read_function(stream.get(), readBytes);
    opj_stream_set_skip_function(stream.get(), skipInput);
    opj_stream_set_seek_function(stream.get(), seekInput);
    return stream;
}

Stream WriteStream(std::vector<std::uint8_t> &target)
{
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return stream;
    // Clearing first means the vector holds only this stream's output, written from position 0.
    target.clear();
    auto *buffer = new MemoryBuffer;
    buffer->output = &target;
    opj_stream_set_user_data(stream.get(), buffer, freeBuffer);
    opj_stream_set_write_function(stream.get(), writeBytes);
    opj_stream_set_skip_function(stream.get(), skipOutput);
    opj_stream_set_seek_function(stream.get(), seekOutput);
    return stream;
}

void Messages::Attach(opj_codec_t *codec)
{
    // The handler writes into m_lastError by address, so this Messages must outlive the codec's
    // use of it.
    opj_set_error_handler(codec, keepError, &m_lastError);
    opj_set_warning_handler(codec, dropMessage, nullptr);
    opj_set_info_handler(codec, dropMessage, nullptr);
}

std::string Messages::LastError(const char *fallback) const
{
    return m_lastError.empty() ? std::string(fallback) : m_lastError;
}

} // namespace dicom::openjpeg
