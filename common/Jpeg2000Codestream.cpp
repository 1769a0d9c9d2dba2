/*
 * Reads a JPEG 2000 picture's size without decoding it, and decodes codestreams through OpenJPEG
 * into the sample layout of uncompressed DICOM. Header reading walks the JP2 boxes when the data
 * opens with a signature box, and otherwise reads the SIZ segment directly; every problem is
 * reported in the header's fault text instead of being thrown. Decoding goes through the Decoding
 * class, which creates the codec and reads and checks the header against the FrameLayout before
 * anything is decoded. DecodeJpeg2000Frame then copies every component into the target, while
 * DecodeJpeg2000Reduced first chooses how many resolution levels to leave out. Decoding failures
 * throw AppError.
 */
#include "Jpeg2000Codestream.h"

#include "AppError.h"
#include "OpenJpegSupport.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dicom {

namespace {

// The signature box that opens a JP2 file.
constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

bool isJp2File(const std::uint8_t *data, std::size_t size)
{
    // Null data, or fewer bytes than the signature, gives false without any read.
    return data && size >= sizeof kJp2Signature && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0;
}

[[noreturn]] void fail(const QString &why)
{
    throw AppError(ErrorNumber::Dicom, QStringLiteral("JPEG 2000: %1").arg(why));
}

[[noreturn]] void failWith(const char *what, const openjpeg::Messages &messages)
{
    // The reason is followed, in parentheses, by the decoder's own message, so a thrown error
    // names both what was attempted and what the library reported.
    fail(QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromStdString(messages.LastError("no detail"))));
}

template <typename Sample>
void copyComponent(const opj_image_comp_t &component, int index, const FrameLayout &layout, Sample *target)
{
    // Planar or single-sample layouts give each component its own plane at index * pixels.
    // Interleaved layouts write every samples-th value, starting at index. For example, with three
    // samples on a 2 x 2 picture, component 1 fills bytes 4 to 7 of the plane form, or positions
    // 1, 4, 7 and 10 of the interleaved form.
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
        // The precision must be between 1 and the allocated bits. A 12-bit component fits 2 bytes
        // per sample (16 bits) but is refused for 1 byte (8 bits).
        if (component.prec < 1 || static_cast<int>(component.prec) > 8 * layout.bytesPerSample)
            fail(QStringLiteral("%1-bit values do not fit %2 bits allocated")
                     .arg(component.prec)
                     .arg(8 * layout.bytesPerSample));
        // Component values exist only after decoding, so the check made from the header alone
        // passes decoded false.
        if (decoded && !component.data)
            fail(QStringLiteral("the codestream holds no values"));
    }
}

} // namespace

bool OpensJpeg2000Codestream(const std::uint8_t *data, std::size_t size)
{
    // A bare codestream is recognised by its first four bytes: the start marker FF4F followed by
    // the size segment marker FF51.
    return isJp2File(data, size)
           || (data && size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51);
}

namespace {

std::uint32_t be32(const std::uint8_t *b)
{
    // Big-endian, as every JPEG 2000 marker segment and JP2 box field is stored.
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

std::uint16_t be16(const std::uint8_t *b)
{
    return std::uint16_t(b[0] << 8 | b[1]);
}

// A header that cannot be what it claims.
CodestreamHeader faulty(const QString &why)
{
    CodestreamHeader header;
    header.fault = why;
    return header;
}

QString boxName(std::uint32_t type)
{
    QString name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift & 0xFF);
        // Bytes outside printable ASCII become '?', so a damaged box type still prints as four
        // characters in the fault text.
        name += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QLatin1Char('?');
    }
    return name;
}

// The SIZ segment of the codestream that begins at `at` and may take `room` bytes.
CodestreamHeader readSiz(CodestreamBytes &bytes, std::uint64_t at, std::uint64_t room)
{
    // The head holds 4 bytes of markers, 2 bytes of Lsiz and the 36 fixed bytes, 42 in all. Bytes
    // 0 and 1 of the fixed part are never read.
    std::uint8_t head[4 + 2 + 36];   // SOC, SIZ marker, Lsiz, then the fixed part
    if (room < 4 || !bytes.Read(at, head, 4) || be16(head) != 0xFF4F || be16(head + 2) != 0xFF51)
        return faulty(QStringLiteral("the codestream does not open with its start (FF4F) and size segment (FF51)"));
    if (room < sizeof head || !bytes.Read(at + 4, head + 4, sizeof head - 4))
        return faulty(QStringLiteral("the codestream ends inside its size segment"));
    const std::uint16_t length = be16(head + 4);
    const std::uint8_t *fixed = head + 6;
    const std::uint32_t xsiz = be32(fixed + 2), ysiz = be32(fixed + 6), xosiz = be32(fixed + 10), yosiz = be32(fixed + 14);
    const std::uint32_t xtsiz = be32(fixed + 18), ytsiz = be32(fixed + 22), xtosiz = be32(fixed + 26), ytosiz = be32(fixed + 30);
    const std::uint16_t csiz = be16(fixed + 34);
    // Lsiz counts itself, the 36 fixed bytes and 3 bytes per component, so one component needs 41
    // and three need 47; any other length is refused.
    if (csiz < 1 || csiz > 16384 || length != 38 + 3 * std::uint32_t(csiz))
        return faulty(QStringLiteral("its size segment of %1 bytes cannot hold %2 components").arg(length).arg(csiz));
    // The image offset must lie inside the image, and the first tile, which begins at or before
    // the offset, must reach past it. The sums are taken in 64 bits so that a huge tile size
    // cannot wrap around. For example, Xsiz 100 with XOsiz 100 is refused because it leaves no
    // columns.
    if (xosiz >= xsiz || yosiz >= ysiz || xtsiz == 0 || ytsiz == 0 || xtosiz > xosiz || ytosiz > yosiz
        || std::uint64_t(xtosiz) + xtsiz <= xosiz || std::uint64_t(ytosiz) + ytsiz <= yosiz)
        return faulty(QStringLiteral("its size segment gives an impossible picture (%1 x %2 from %3, %4)")
                          .arg(xsiz)
                          .arg(ysiz)
                          .arg(xosiz)
                          .arg(yosiz));
    std::vector<std::uint8_t> components(3 * std::size_t(csiz));
    // The whole segment spans the 4 marker bytes plus Lsiz bytes from `at`. The per-component
    // bytes follow directly after the 42-byte head.
    if (room < 4 + std::uint64_t(length) || !bytes.Read(at + sizeof head, components.data(), components.size()))
        return faulty(QStringLiteral("the codestream ends inside its size segment"));
    CodestreamHeader header;
    header.columns = xsiz - xosiz;
    header.rows = ysiz - yosiz;
    header.components = csiz;
    for (std::size_t c = 0; c < csiz; ++c) {
        // A component's precision comes from the low seven bits of its first byte, plus one. Its
        // next two bytes must be non-zero, and a precision above 38 is refused.
        const std::uint32_t precision = (components[3 * c] & 0x7Fu) + 1;
        if (precision > 38 || components[3 * c + 1] == 0 || components[3 * c + 2] == 0)
            return faulty(QStringLiteral("its size segment describes component %1 impossibly").arg(c + 1));
        // The header keeps the largest precision of any component.
        header.precision = std::max(header.precision, precision);
    }
    return header;
}

constexpr std::uint32_t kFileTypeBox = 0x66747970;    // 'ftyp'
constexpr std::uint32_t kHeaderBox = 0x6A703268;      // 'jp2h'
constexpr std::uint32_t kCodestreamBox = 0x6A703263;  // 'jp2c'
// Boxes a JP2 file may hold before its codestream (XML, UUIDs and the like);
// a real file has a handful.
constexpr int kMaxBoxesBeforeCodestream = 256;

// The codestream box of a JP2 file, walked from after its signature box.
CodestreamHeader readJp2(CodestreamBytes &bytes)
{
    const std::uint64_t size = bytes.Size();
    std::uint64_t at = sizeof kJp2Signature;
    bool header = false;
    for (int box = 1; box <= kMaxBoxesBeforeCodestream; ++box) {
        std::uint8_t head[16];
        // Each box opens with a 32-bit length followed by its 32-bit type.
        if (at + 8 > size || !bytes.Read(at, head, 8))
            return faulty(QStringLiteral("the JP2 file ends at byte %1 before its codestream box (jp2c)").arg(at));
        const std::uint32_t type = be32(head + 4);
        std::uint64_t length = be32(head);
        std::uint64_t headLength = 8;
        // A length of 1 means that a 64-bit length follows the type, which makes the box head 16
        // bytes. A length of 0 means that the box runs to the end of the data.
        if (length == 1) {
            if (at + 16 > size || !bytes.Read(at + 8, head + 8, 8))
                return faulty(QStringLiteral("the JP2 file ends inside the box at byte %1").arg(at));
            length = std::uint64_t(be32(head + 8)) << 32 | be32(head + 12);
            headLength = 16;
        } else if (length == 0) {
            length = size - at;   // the last box runs to the end
        }
        // `at` is at most size - 8 at this point, so size - at cannot wrap. A box whose length is
        // shorter than its own head, or longer than the bytes left, is refused.
        if (length < headLength || length > size - at)
            return faulty(QStringLiteral("the JP2 box \"%1\" at byte %2 is %3 bytes long, in %4 bytes")
                              .arg(boxName(type))
                              .arg(at)
                              .arg(length)
                              .arg(size));
        if (box == 1 && type != kFileTypeBox)
            return faulty(QStringLiteral("the JP2 signature box is followed by \"%1\", not a file type box (ftyp)")
                              .arg(boxName(type)));
        if (type == kHeaderBox)
            header = true;
        if (type == kCodestreamBox) {
            if (!header)
                return faulty(QStringLiteral("the JP2 file has no header box (jp2h) before its codestream box"));
            // The codestream begins after the box head and may use the rest of the box, not the
            // rest of the file.
            return readSiz(bytes, at + headLength, length - headLength);
        }
        // Because length is never larger than size - at, `at` never passes the end of the data.
        at += length;
    }
    return faulty(QStringLiteral("the JP2 file has no codestream box (jp2c) among its first %1 boxes")
                      .arg(kMaxBoxesBeforeCodestream));
}

} // namespace

CodestreamHeader ReadJpeg2000Header(CodestreamBytes &bytes)
{
    std::uint8_t start[sizeof kJp2Signature] = {};
    // Data shorter than the signature, or a failed read, falls through to the bare-codestream
    // reader, whose own checks then report the fault.
    const bool jp2 = bytes.Size() >= sizeof start && bytes.Read(0, start, sizeof start) && isJp2File(start, sizeof start);
    return jp2 ? readJp2(bytes) : readSiz(bytes, 0, bytes.Size());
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
        // The codec type follows the data: a JP2 signature box selects the JP2 reader, and
        // anything else the raw codestream reader.
        m_codec.reset(opj_create_decompress(isJp2File(data, size) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!m_codec)
            fail(QStringLiteral("no decoder"));
        m_messages.Attach(m_codec.get());
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(m_codec.get(), &parameters))
            failWith("the decoder cannot be set up", m_messages);
        // More threads are requested only when more than one is asked for and the library was
        // built with thread support. Otherwise decoding runs on one thread.
        if (threads > 1 && opj_has_thread_support())
            opj_codec_set_threads(m_codec.get(), threads);
        m_stream = openjpeg::ReadStream(data, size);
        if (!m_stream)
            fail(QStringLiteral("out of memory"));
        opj_image_t *header = nullptr;
        if (!opj_read_header(m_stream.get(), m_codec.get(), &header)) {
            // The header image may already have been allocated when reading fails, so it is freed
            // before the throw.
            opj_image_destroy(header);
            failWith("the codestream header is damaged", m_messages);
        }
        m_image.reset(header);
        // Components, sizes and precisions are checked here, before any decode call can allocate
        // for what the codestream claims.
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
        // Without codestream info the result is 1, which lets ReductionFor leave no levels out.
        // Otherwise the smallest count over all components is taken, and never less than 1.
        int levels = 33;
        for (OPJ_UINT32 c = 0; c < info->nbcomps && info->m_default_tile_info.tccp_info; ++c)
            levels = std::min(levels, static_cast<int>(info->m_default_tile_info.tccp_info[c].numresolutions));
        opj_destroy_cstr_info(&info);
        return std::max(levels, 1);
    }

    void LeaveOut(int reduction)
    {
        // A reduction of 0 makes no call, which keeps the full resolution.
        if (reduction > 0 && !opj_set_decoded_resolution_factor(m_codec.get(), static_cast<OPJ_UINT32>(reduction)))
            failWith("the resolution cannot be lowered", m_messages);
    }

    opj_image_t &Decode()
    {
        // Both the decode and the end of decompression must succeed. A failure in either one
        // throws with the library's message.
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
    // Divides by 2^shift and rounds up, in 64 bits so that adding the rounding term cannot
    // overflow. For example, 2049 columns at shift 2 give (2049 + 3) >> 2 = 513.
    return static_cast<int>((static_cast<long long>(value) + (1LL << shift) - 1) >> shift);
}

} // namespace

int ReaderDecodeThreads()
{
    // One to four threads, whatever count the library reports for the machine.
    return std::clamp(opj_get_num_cpus(), 1, 4);
}

void DecodeJpeg2000Frame(const std::uint8_t *data, std::size_t size, const FrameLayout &layout, void *target)
{
    Decoding decoding(data, size, layout, ReaderDecodeThreads());
    const opj_image_t &image = decoding.Decode();
    // The header was checked before decoding. This second check also requires that every component
    // now holds values.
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
    // Grey images only, so component 0 is the whole picture.
    if (layout.samples != 1)
        fail(QStringLiteral("only grey pictures are decoded at a lower resolution"));
    Decoding decoding(data, size, layout, std::max(1, threads));
    ReducedGreyFrame frame;
    frame.reduction = ReductionFor(layout.columns, layout.rows, decoding.Levels(), needColumns, needRows);
    decoding.LeaveOut(frame.reduction);
    const opj_image_t &image = decoding.Decode();
    const opj_image_comp_t &component = image.comps[0];
    // The reduced size rounds up, so cut-off cells at the edge count as samples. This is the size
    // the decoder must deliver, and the check below refuses any other.
    frame.columns = ceilingShift(layout.columns, frame.reduction);
    frame.rows = ceilingShift(layout.rows, frame.reduction);
    if (image.numcomps != 1 || !component.data || static_cast<int>(component.w) != frame.columns
        || static_cast<int>(component.h) != frame.rows)
        fail(QStringLiteral("the codestream at 1/%1 of its size is not %2 x %3")
                 .arg(frame.CellSize())
                 .arg(frame.columns)
                 .arg(frame.rows));
    // Exactly columns x rows values are copied, row by row, as the component holds them.
    frame.values.assign(component.data, component.data + static_cast<std::size_t>(frame.columns) * frame.rows);
    return frame;
}

} // namespace dicom
