#include "Jpeg2000Codestream.h"

#include "AppError.h"
#include "OpenJpegSupport.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace dicom {

namespace {

// The signature box that opens a JP2 file.
constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

bool isJp2File(const std::uint8_t *data, std::size_t size)
{
    return data && size >= sizeof kJp2Signature && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0;
}

[[noreturn]] void fail(const QString &why)
{
    throw AppError(ErrorNumber::Dicom, QStringLiteral("JPEG 2000: %1").arg(why));
}

[[noreturn]] void failWith(const char *what, const openjpeg::Messages &messages)
{
    fail(QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromStdString(messages.LastError("no detail"))));
}

template <typename Sample>
void copyComponent(const opj_image_comp_t &component, int index, const FrameLayout &layout, Sample *target)
{
    const std::size_t pixels = static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(layout.rows);
    const OPJ_INT32 *values = component.data;
    if (layout.planar || layout.samples == 1) {
        Sample *plane = target + pixels * static_cast<std::size_t>(index);
        for (std::size_t i = 0; i < pixels; ++i)
            plane[i] = static_cast<Sample>(values[i]);
        return;
    }
    const auto step = static_cast<std::size_t>(layout.samples);
    Sample *out = target + index;
    for (std::size_t i = 0; i < pixels; ++i, out += step)
        *out = static_cast<Sample>(values[i]);
}

// The codestream describes the picture of `layout`: as many components as
// samples, each of the full size (no subsampling) and with values that fit.
void checkPicture(const opj_image_t &image, const FrameLayout &layout, bool decoded)
{
    if (static_cast<int>(image.numcomps) != layout.samples)
        fail(QStringLiteral("the codestream has %1 components, the image %2 samples per pixel")
                 .arg(image.numcomps)
                 .arg(layout.samples));
    for (int c = 0; c < layout.samples; ++c) {
        const opj_image_comp_t &component = image.comps[c];
        if (static_cast<int>(component.w) != layout.columns || static_cast<int>(component.h) != layout.rows)
            fail(QStringLiteral("the codestream is %1 x %2, the image %3 x %4")
                     .arg(component.w)
                     .arg(component.h)
                     .arg(layout.columns)
                     .arg(layout.rows));
        if (component.prec < 1 || static_cast<int>(component.prec) > 8 * layout.bytesPerSample)
            fail(QStringLiteral("%1-bit values do not fit %2 bits allocated")
                     .arg(component.prec)
                     .arg(8 * layout.bytesPerSample));
        if (decoded && !component.data)
            fail(QStringLiteral("the codestream holds no values"));
    }
}

} // namespace

bool OpensJpeg2000Codestream(const std::uint8_t *data, std::size_t size)
{
    return isJp2File(data, size)
           || (data && size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51);
}

namespace {

// The library's objects for one codestream, its header read and checked
// against the layout before anything is decoded, so a damaged one cannot make
// the decoder allocate for a picture of its own.
class Decoding
{
public:
    Decoding(const std::uint8_t *data, std::size_t size, const FrameLayout &layout, int threads)
    {
        if (!data || size < 2)
            fail(QStringLiteral("the frame holds no codestream"));
        if (layout.bytesPerSample != 1 && layout.bytesPerSample != 2)
            fail(QStringLiteral("%1 bits allocated per sample cannot be decoded").arg(layout.bytesPerSample * 8));
        m_codec.reset(opj_create_decompress(isJp2File(data, size) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!m_codec)
            fail(QStringLiteral("no decoder"));
        m_messages.Attach(m_codec.get());
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(m_codec.get(), &parameters))
            failWith("the decoder cannot be set up", m_messages);
        if (threads > 1 && opj_has_thread_support())
            opj_codec_set_threads(m_codec.get(), threads);
        m_stream = openjpeg::ReadStream(data, size);
        if (!m_stream)
            fail(QStringLiteral("out of memory"));
        opj_image_t *header = nullptr;
        if (!opj_read_header(m_stream.get(), m_codec.get(), &header)) {
            opj_image_destroy(header);
            failWith("the codestream header is damaged", m_messages);
        }
        m_image.reset(header);
        checkPicture(*m_image, layout, false);
    }
    Decoding(const Decoding &) = delete;
    Decoding &operator=(const Decoding &) = delete;

    // The fewest resolution levels any component of the codestream has.
    int Levels() const
    {
        opj_codestream_info_v2_t *info = opj_get_cstr_info(m_codec.get());
        if (!info)
            return 1;
        int levels = 33;
        for (OPJ_UINT32 c = 0; c < info->nbcomps && info->m_default_tile_info.tccp_info; ++c)
            levels = std::min(levels, static_cast<int>(info->m_default_tile_info.tccp_info[c].numresolutions));
        opj_destroy_cstr_info(&info);
        return std::max(levels, 1);
    }

    void LeaveOut(int reduction)
    {
        if (reduction > 0 && !opj_set_decoded_resolution_factor(m_codec.get(), static_cast<OPJ_UINT32>(reduction)))
            failWith("the resolution cannot be lowered", m_messages);
    }

    opj_image_t &Decode()
    {
        if (!opj_decode(m_codec.get(), m_stream.get(), m_image.get())
            || !opj_end_decompress(m_codec.get(), m_stream.get()))
            failWith("the codestream is damaged", m_messages);
        return *m_image;
    }

private:
    openjpeg::Codec m_codec;
    openjpeg::Messages m_messages;
    openjpeg::Stream m_stream;
    openjpeg::Image m_image;
};

int ceilingShift(int value, int shift)
{
    return static_cast<int>((static_cast<long long>(value) + (1LL << shift) - 1) >> shift);
}

} // namespace

int ReaderDecodeThreads()
{
    return std::clamp(opj_get_num_cpus(), 1, 4);
}

void DecodeJpeg2000Frame(const std::uint8_t *data, std::size_t size, const FrameLayout &layout, void *target)
{
    Decoding decoding(data, size, layout, ReaderDecodeThreads());
    const opj_image_t &image = decoding.Decode();
    checkPicture(image, layout, true);

    // Values are written as their low bits: a signed value becomes its two's
    // complement, which is how uncompressed DICOM stores it.
    for (int c = 0; c < layout.samples; ++c) {
        if (layout.bytesPerSample == 1)
            copyComponent(image.comps[c], c, layout, static_cast<std::uint8_t *>(target));
        else
            copyComponent(image.comps[c], c, layout, static_cast<std::uint16_t *>(target));
    }
}

int ReductionFor(int columns, int rows, int levels, int needColumns, int needRows)
{
    int reduction = 0;
    // Whole cells count, so that a cell is never wider than what one of the
    // needed samples covers.
    while (reduction + 1 < levels && reduction + 1 < 31 && (columns >> (reduction + 1)) >= needColumns
           && (rows >> (reduction + 1)) >= needRows)
        ++reduction;
    return reduction;
}

ReducedGreyFrame DecodeJpeg2000Reduced(const std::uint8_t *data, std::size_t size, const FrameLayout &layout,
                                       int needColumns, int needRows, int threads)
{
    if (layout.samples != 1)
        fail(QStringLiteral("only grey pictures are decoded at a lower resolution"));
    Decoding decoding(data, size, layout, std::max(1, threads));
    ReducedGreyFrame frame;
    frame.reduction = ReductionFor(layout.columns, layout.rows, decoding.Levels(), needColumns, needRows);
    decoding.LeaveOut(frame.reduction);
    const opj_image_t &image = decoding.Decode();
    const opj_image_comp_t &component = image.comps[0];
    frame.columns = ceilingShift(layout.columns, frame.reduction);
    frame.rows = ceilingShift(layout.rows, frame.reduction);
    if (image.numcomps != 1 || !component.data || static_cast<int>(component.w) != frame.columns
        || static_cast<int>(component.h) != frame.rows)
        fail(QStringLiteral("the codestream at 1/%1 of its size is not %2 x %3")
                 .arg(frame.CellSize())
                 .arg(frame.columns)
                 .arg(frame.rows));
    frame.values.assign(component.data, component.data + static_cast<std::size_t>(frame.columns) * frame.rows);
    return frame;
}

} // namespace dicom
