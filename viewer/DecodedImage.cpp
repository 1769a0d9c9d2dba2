#include "DecodedImage.h"

#include "CodeBufferPool.h"
#include "DicomData.h"
#include "Jpeg2000Codestream.h"
#include "Jpeg2000Decoder.h"
#include "JpegFrameSource.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/diutils.h>
#include <dcmtk/dcmimgle/dipixel.h>

#include <QFile>
#include <QFileInfo>


#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace viewer {

DecodeError::DecodeError(const QString &reason, const QString &path)
    : AppError(ErrorNumber::Dicom, QStringLiteral("Cannot display \"%1\": %2").arg(path, reason)),
      m_reason(reason)
{
}

namespace {

// The smallest and largest of `count` words.
std::pair<quint16, quint16> rangeOf(const Uint16 *words, size_t count)
{
    // Sixteen running minima and maxima over blocks of sixteen words, which
    // the compiler turns into vector instructions; then the rest one by one.
    constexpr size_t kBlock = 16;
    quint16 los[kBlock], his[kBlock];
    std::fill(std::begin(los), std::end(los), quint16(0xFFFF));
    std::fill(std::begin(his), std::end(his), quint16(0));
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j) {
            los[j] = std::min(los[j], quint16(words[i + j]));
            his[j] = std::max(his[j], quint16(words[i + j]));
        }
    quint16 lo = *std::min_element(std::begin(los), std::end(los));
    quint16 hi = *std::max_element(std::begin(his), std::end(his));
    for (; i < count; ++i) {
        lo = std::min(lo, quint16(words[i]));
        hi = std::max(hi, quint16(words[i]));
    }
    return {lo, hi};
}

// What codesFromWords made: codes are stored values minus `offset`.
struct CodeRange
{
    int offset = 0;
    int lowest = 0;    // the smallest stored value
    int highest = 0;   // the largest stored value
};

// Stored values of the first frame of 16-bit allocated pixel data, masked to
// their stored bits and sign-extended, turned into codes. Unsigned values
// that fill no bit above the stored ones (mammograms as they come) are their
// own codes; anything else counts from the smallest value. `codes` may be
// `words` itself (each code is written after its word is read); `range`, when
// known, is the range of the words as they are.
CodeRange codesFromWords(const Uint16 *words, quint16 *codes, size_t count, const DisplayAttributes &a,
                         std::optional<std::pair<quint16, quint16>> range = std::nullopt)
{
    const int bits = std::clamp(a.bitsStored, 1, 16);
    const int shift = std::clamp(a.highBit + 1 - bits, 0, 16 - bits);
    const quint32 mask = bits == 16 ? 0xFFFFu : ((1u << bits) - 1u);
    const quint32 signBit = 1u << (bits - 1);

    if (!a.signedPixels && shift == 0) {
        // Bits above the stored ones set: masked below.
        const auto [lo, hi] = range ? *range : rangeOf(words, count);
        if (hi <= mask) {
            if (codes != words)
                std::copy(words, words + count, codes);
            return CodeRange{0, lo, hi};
        }
    }

    auto stored = [&](Uint16 w) -> int {
        const quint32 v = (quint32(w) >> shift) & mask;
        if (a.signedPixels && (v & signBit))
            return int(v) - int(mask) - 1;
        return int(v);
    };
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
    for (size_t i = 0; i < count; ++i) {
        const int v = stored(words[i]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    for (size_t i = 0; i < count; ++i)
        codes[i] = quint16(stored(words[i]) - lo);
    return CodeRange{lo, lo, hi};
}

bool simpleWords(const DisplayAttributes &a)
{
    return a.isMonochrome() && a.bitsAllocated == 16 && !a.hasModalityLut;
}

// Uncompressed little-endian pixel data that ends the file is read straight
// into the image's own buffer: one copy instead of two, with the range of
// its words (`range`). The element's header
// is checked in the file first; anything unexpected returns null and the
// toolkit reads the pixel data instead.
DecodedImage::CodeBuffer readTrailingWords(const QString &path, DcmDataset *dataset, size_t count,
                                             std::optional<std::pair<quint16, quint16>> &range)
{
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    if (syntax != EXS_LittleEndianExplicit && syntax != EXS_LittleEndianImplicit)
        return nullptr;
    DcmElement *element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return nullptr;
    const qint64 length = qint64(element->getLengthField());
    if (length != qint64(count) * 2 && length != qint64(count) * 2 + 1)
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const qint64 offset = file.size() - length;
    const bool explicitVr = syntax == EXS_LittleEndianExplicit;
    const int headerSize = explicitVr ? 12 : 8;
    if (offset < headerSize || !file.seek(offset - headerSize))
        return nullptr;
    const QByteArray header = file.read(headerSize);
    const QByteArray tag("\xE0\x7F\x10\x00", 4);
    if (header.size() != headerSize || !header.startsWith(tag))
        return nullptr;
    if (explicitVr && header.mid(4, 4) != QByteArray("OW\0\0", 4) && header.mid(4, 4) != QByteArray("OB\0\0", 4))
        return nullptr;
    const uchar *l = reinterpret_cast<const uchar *>(header.constData()) + headerSize - 4;
    if (qint64(quint32(l[0]) | quint32(l[1]) << 8 | quint32(l[2]) << 16 | quint32(l[3]) << 24) != length)
        return nullptr;
    // Read in pieces that stay in the processor's cache while their range is
    // taken, so the pixels cross memory once.
    DecodedImage::CodeBuffer words = DecodedImage::AllocateCodes(count);
    constexpr size_t kPiece = size_t(1) << 18;   // words
    quint16 lo = 0xFFFF, hi = 0;
    for (size_t at = 0; at < count; at += kPiece) {
        const size_t n = std::min(kPiece, count - at);
        if (file.read(reinterpret_cast<char *>(words.get() + at), qint64(n) * 2) != qint64(n) * 2)
            return nullptr;
        const auto [pieceLo, pieceHi] = rangeOf(words.get() + at, n);
        lo = std::min(lo, pieceLo);
        hi = std::max(hi, pieceHi);
    }
    range = std::pair{lo, hi};
    return words;
}

template <class T>
DecodedImage::CodeBuffer codesFromInter(const T *data, size_t count, double &minimum, double &maximum,
                                          const QString &source)
{
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
    for (size_t i = 0; i < count; ++i) {
        lo = std::min(lo, data[i]);
        hi = std::max(hi, data[i]);
    }
    if (double(hi) - double(lo) > 65535.0)
        throw DecodeError(QStringLiteral("the pixel values span more than 16 bits"), source);
    DecodedImage::CodeBuffer codes = DecodedImage::AllocateCodes(count);
    for (size_t i = 0; i < count; ++i)
        codes[i] = quint16(double(data[i]) - double(lo));
    minimum = double(lo);
    maximum = double(hi);
    return codes;
}

} // namespace

namespace {

// Reads a file's attributes; large values stay in the file until asked for.
void loadAttributes(const QString &path, DcmFileFormat &file)
{
    dicom::InitialiseDicomToolkit();
    if (!QFileInfo::exists(path))
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("DICOM file \"%1\" not found").arg(path));
    const OFCondition status = file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown,
                                             EGL_noChange, 4096, ERM_autoDetect);
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" is not a readable DICOM file: %2")
                                               .arg(path, QString::fromLatin1(status.text())));
}


int frameCountOf(DcmItem *dataset)
{
    Sint32 frames = 0;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        return 1;
    return frames;
}

} // namespace

std::shared_ptr<const DecodedImage> DecodedImage::Decode(const QString &path, const CoarseRequest *coarse)
{
    DcmFileFormat file;
    loadAttributes(path, file);
    DcmDataset *dataset = file.getDataset();
    const DisplayAttributes a = ReadDisplayAttributes(dataset);
    if (a.columns > 0 && a.rows > 0 && simpleWords(a)) {
        const size_t count = size_t(a.columns) * size_t(a.rows);
        std::optional<std::pair<quint16, quint16>> range;
        if (auto words = readTrailingWords(path, dataset, count, range)) {
            std::shared_ptr<DecodedImage> image(new DecodedImage);
            image->m_attributes = a;
            image->takeWords(std::move(words), count, range);
            return image;
        }
    }
    if (coarse && coarse->take)
        if (std::optional<CoarsePicture> picture = decodeCoarse(dataset, a, *coarse))
            coarse->take(std::move(*picture));
    return DecodeDataSet(dataset, path);
}

std::optional<CoarsePicture> DecodedImage::decodeCoarse(DcmItem *dataset, const DisplayAttributes &a,
                                                        const CoarseRequest &request)
{
    if (!simpleWords(a) || a.samplesPerPixel != 1 || a.columns <= 0 || a.rows <= 0)
        return std::nullopt;
    std::optional<dicom::ReducedGreyFrame> reduced;
    try {
        // The reader waits for this picture: as many threads as a full decode.
        reduced = dicom::DecodeJpeg2000Reduced(dataset, 0, request.needColumns, request.needRows,
                                               dicom::ReaderDecodeThreads());
    } catch (const AppError &) {
        return std::nullopt;   // the full decode names the fault
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    if (!reduced || reduced->reduction == 0)
        return std::nullopt;   // no smaller level: the full pixels come as soon
    const size_t count = size_t(reduced->columns) * size_t(reduced->rows);
    CodeBuffer words = AllocateCodes(count);
    // The stored words as the full decode writes them (signed values as
    // their low bits), so they become codes the same way. A low-pass sample
    // next to a sharp edge may overshoot the stored bits' range: held to it,
    // so that it cannot wrap round to the other end of the grey scale.
    const int bits = std::clamp(a.bitsStored, 1, 16);
    const bool plainBits = a.highBit + 1 == bits;
    const std::int32_t lowest = a.signedPixels ? -(1 << (bits - 1)) : 0;
    const std::int32_t highest = a.signedPixels ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
    for (size_t i = 0; i < count; ++i) {
        const std::int32_t value = reduced->values[i];
        words[i] = quint16(plainBits ? std::clamp(value, lowest, highest) : value);
    }
    std::shared_ptr<DecodedImage> image(new DecodedImage);
    image->m_attributes = a;
    image->m_attributes.columns = reduced->columns;
    image->m_attributes.rows = reduced->rows;
    image->takeWords(std::move(words), count);
    return CoarsePicture{std::move(image), reduced->reduction};
}

void DecodedImage::FreeCodes::operator()(quint16 *codes) const
{
    if (keptBytes > 0)
        CodeBufferPool::Instance().Give(codes, keptBytes);
    else
        std::free(codes);
}

DecodedImage::CodeBuffer DecodedImage::AllocateCodes(size_t count)
{
    const size_t bytes = std::max<size_t>(count, 1) * sizeof(quint16);
    if (bytes >= CodeBufferPool::kSmallestKept) {
        if (void *memory = CodeBufferPool::Instance().Take(bytes))
            return CodeBuffer(static_cast<quint16 *>(memory), FreeCodes(CodeBufferPool::RoundedBytes(bytes)));
    }
    void *memory = std::malloc(bytes);
    if (!memory)
        throw std::bad_alloc();
    return CodeBuffer(static_cast<quint16 *>(memory));
}

void DecodedImage::takeWords(CodeBuffer words, size_t count,
                             std::optional<std::pair<quint16, quint16>> range)
{
    m_columns = m_attributes.columns;
    m_rows = m_attributes.rows;
    const CodeRange codes = codesFromWords(words.get(), words.get(), count, m_attributes, range);
    setCodeRange(codes.offset, codes.lowest, codes.highest);
    m_codes = std::move(words);
    m_count = count;
}

void DecodedImage::setCodeRange(int offset, int lowest, int highest)
{
    const DisplayAttributes &a = m_attributes;
    m_codeCount = highest - offset + 1;
    m_lowestCode = lowest - offset;
    m_slope = a.rescaleSlope;
    m_base = offset * a.rescaleSlope + a.rescaleIntercept;
}

std::shared_ptr<const DecodedImage> DecodedImage::DecodeDataSet(DcmItem *item, const QString &source)
{
    auto *dataset = dynamic_cast<DcmDataset *>(item);
    if (!dataset)
        throw DecodeError(QStringLiteral("no data set"), source);
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    std::shared_ptr<DecodedImage> image(new DecodedImage);
    DisplayAttributes &a = image->m_attributes;
    a = ReadDisplayAttributes(dataset);
    if (a.columns <= 0 || a.rows <= 0 || !dataset->tagExists(DCM_PixelData))
        throw DecodeError(QStringLiteral("the file holds no image"), source);

    const DcmXfer xfer(syntax);
    // The first frame of JPEG pixel data whose fragments the decoder cannot
    // take as they lie comes joined in a data set of its own.
    const dicom::JpegFrameSource frame = dicom::JpegFrameToDecode(dataset, syntax, 0, frameCountOf(dataset));
    if (frame.scratch)
        dataset = frame.scratch.get();
    if (simpleWords(a) && a.samplesPerPixel == 1 && dicom::IsJpeg2000Syntax(syntax)) {
        // JPEG 2000 grey pixels are decoded straight into the image's own
        // buffer and turned into codes there: two bytes a pixel, no decoded
        // copy in the data set beside them.
        const size_t count = size_t(a.columns) * size_t(a.rows);
        CodeBuffer words = AllocateCodes(count);
        bool decoded = false;
        try {
            decoded = dicom::DecodeJpeg2000FrameOf(dataset, 0, words.get(), count * sizeof(quint16));
        } catch (const AppError &error) {
            throw DecodeError(QStringLiteral("%1 pixel data cannot be decoded (%2)")
                                  .arg(QString::fromLatin1(xfer.getXferName()), error.description()),
                              source);
        }
        if (decoded) {
            image->takeWords(std::move(words), count);
            return image;
        }
    }
    if (xfer.isEncapsulated()) {
        // The decoders of the DICOM layer (JPEG, JPEG-LS, RLE, JPEG 2000)
        // give the pixels; data of another kind, or damaged data, is refused
        // with the decoder's reason.
        const OFCondition status = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (status.bad() || !dataset->canWriteXfer(EXS_LittleEndianExplicit)) {
            QString reason = QStringLiteral("%1 pixel data cannot be decoded").arg(QString::fromLatin1(xfer.getXferName()));
            if (status.bad())
                reason += QStringLiteral(" (%1)").arg(QString::fromLatin1(status.text()));
            if (!frame.fault.isEmpty())
                reason += QStringLiteral(" (%1)").arg(frame.fault);
            throw DecodeError(reason, source);
        }
    }

    image->m_columns = a.columns;
    image->m_rows = a.rows;
    const size_t count = size_t(a.columns) * size_t(a.rows);

    if (simpleWords(a)) {
        const Uint16 *words = nullptr;
        DcmElement *element = nullptr;
        if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element
            || element->getUint16Array(const_cast<Uint16 *&>(words)).bad() || !words
            || element->getLength() < count * 2)
            throw DecodeError(QStringLiteral("the pixel data is incomplete"), source);
        image->m_codes = AllocateCodes(count);
        const CodeRange codes = codesFromWords(words, image->m_codes.get(), count, a);
        image->setCodeRange(codes.offset, codes.lowest, codes.highest);
        image->m_count = count;
        return image;
    }

    // Anything else (8-bit, colour, a modality lookup table) goes through the
    // toolkit's own image layer, which applies the modality transform.
    const E_TransferSyntax current = xfer.isEncapsulated() ? EXS_LittleEndianExplicit : syntax;
    ::DicomImage dcmImage(dataset, current, CIF_NeverAccessEmbeddedOverlays, 0, 1);
    if (dcmImage.getStatus() != EIS_Normal)
        throw DecodeError(QString::fromLatin1(::DicomImage::getString(dcmImage.getStatus())), source);
    std::unique_ptr<::DicomImage> grey;
    ::DicomImage *mono = &dcmImage;
    if (!dcmImage.isMonochrome()) {
        grey.reset(dcmImage.createMonochromeImage());
        if (!grey || grey->getStatus() != EIS_Normal)
            throw DecodeError(QStringLiteral("the colour image cannot be shown in grey"), source);
        mono = grey.get();
        a.photometric = QStringLiteral("MONOCHROME2");
        a.monochrome1 = false;
        a.fileWindow.reset();
        a.voiLut.reset();
    }
    const DiPixel *inter = mono->getInterData();
    if (!inter || !inter->getData() || inter->getCount() < count)
        throw DecodeError(QStringLiteral("the pixel data is incomplete"), source);
    double lo = 0, hi = 0;
    switch (inter->getRepresentation()) {
    case EPR_Uint8: image->m_codes = codesFromInter(static_cast<const Uint8 *>(inter->getData()), count, lo, hi, source); break;
    case EPR_Sint8: image->m_codes = codesFromInter(static_cast<const Sint8 *>(inter->getData()), count, lo, hi, source); break;
    case EPR_Uint16: image->m_codes = codesFromInter(static_cast<const Uint16 *>(inter->getData()), count, lo, hi, source); break;
    case EPR_Sint16: image->m_codes = codesFromInter(static_cast<const Sint16 *>(inter->getData()), count, lo, hi, source); break;
    case EPR_Uint32: image->m_codes = codesFromInter(static_cast<const Uint32 *>(inter->getData()), count, lo, hi, source); break;
    case EPR_Sint32: image->m_codes = codesFromInter(static_cast<const Sint32 *>(inter->getData()), count, lo, hi, source); break;
    }
    image->m_count = count;
    image->m_codeCount = int(hi - lo) + 1;
    image->m_slope = 1.0;
    image->m_base = lo;
    return image;
}

std::shared_ptr<const DecodedImage> DecodedImage::FromCodes(int columns, int rows, std::vector<quint16> codes,
                                                            double valueOfCodeZero, double slope,
                                                            const DisplayAttributes &attributes)
{
    if (columns <= 0 || rows <= 0 || codes.size() != size_t(columns) * size_t(rows))
        throw AppError(ErrorNumber::BadValue, QStringLiteral("Pixel codes do not match %1 x %2").arg(columns).arg(rows));
    std::shared_ptr<DecodedImage> image(new DecodedImage);
    image->m_columns = columns;
    image->m_rows = rows;
    image->m_count = codes.size();
    image->m_codes = AllocateCodes(codes.size());
    std::copy(codes.begin(), codes.end(), image->m_codes.get());
    image->m_base = valueOfCodeZero;
    image->m_slope = slope == 0.0 ? 1.0 : slope;
    image->m_attributes = attributes;
    image->m_attributes.columns = columns;
    image->m_attributes.rows = rows;
    int hi = 0;
    for (quint16 c : codes)
        hi = std::max<int>(hi, c);
    image->m_codeCount = hi + 1;
    return image;
}

double DecodedImage::MinValue() const
{
    return std::min(ValueOfCode(m_lowestCode), ValueOfCode(m_codeCount - 1));
}

double DecodedImage::MaxValue() const
{
    return std::max(ValueOfCode(m_lowestCode), ValueOfCode(m_codeCount - 1));
}

Window DecodedImage::DefaultWindow() const
{
    return DefaultWindowOf(m_attributes, std::make_pair(MinValue(), MaxValue()));
}

} // namespace viewer
