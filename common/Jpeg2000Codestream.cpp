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

void DecodeJpeg2000Frame(const std::uint8_t *data, std::size_t size, const FrameLayout &layout, void *target)
{
    if (!data || size < 2)
        fail(QStringLiteral("the frame holds no codestream"));
    if (layout.bytesPerSample != 1 && layout.bytesPerSample != 2)
        fail(QStringLiteral("%1 bits allocated per sample cannot be decoded").arg(layout.bytesPerSample * 8));
    const bool jp2 = size >= sizeof kJp2Signature && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0;

    openjpeg::Codec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        fail(QStringLiteral("no decoder"));
    openjpeg::Messages messages;
    messages.Attach(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        failWith("the decoder cannot be set up", messages);
    // A full-size mammogram takes most of a second on one core; the reader
    // waits for it, so a few cores share the code blocks. More gain little.
    if (opj_has_thread_support())
        opj_codec_set_threads(codec.get(), std::clamp(opj_get_num_cpus(), 1, 4));
    openjpeg::Stream stream = openjpeg::ReadStream(data, size);
    if (!stream)
        fail(QStringLiteral("out of memory"));

    opj_image_t *header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        failWith("the codestream header is damaged", messages);
    }
    openjpeg::Image image(header);
    // The header is checked against the image before anything is decoded, so
    // a damaged one cannot make the decoder allocate for a picture of its own.
    checkPicture(*image, layout, false);
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        failWith("the codestream is damaged", messages);
    checkPicture(*image, layout, true);

    // Values are written as their low bits: a signed value becomes its two's
    // complement, which is how uncompressed DICOM stores it.
    for (int c = 0; c < layout.samples; ++c) {
        if (layout.bytesPerSample == 1)
            copyComponent(image->comps[c], c, layout, static_cast<std::uint8_t *>(target));
        else
            copyComponent(image->comps[c], c, layout, static_cast<std::uint16_t *>(target));
    }
}

} // namespace dicom
