// Rendering images of the DICOM layer (dcmimgle, dcmimage for colour) and
// writing the rendered pictures as JPEG files.

#include "DicomRender.h"

#include "DicomFileWrite.h"
#include "Jpeg2000Decoder.h"
#include "JpegFrameSource.h"
#include "NativePixelLength.h"
#include "VoiTransform.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmimage/diregist.h>   // lets dcmimgle render colour images too
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace dicom {

namespace {

// The display a reader first sees (see VoiTransform.h), for the images the
// toolkit renders: the file's first window, else its first VOI lookup table,
// else the range of the pixel values.
void applyDefaultWindow(::DicomImage &image, const DefaultVoi &voi)
{
    if (!image.isMonochrome())
        return;
    // The file's first window with the file's window function.
    if (voi.window && image.getWindowCount() > 0 && image.setWindow(0))
        return;
    if (voi.lut && image.getVoiLutCount() > 0 && image.setVoiLut(0))
        return;
    image.setMinMaxWindow(0);
}

bool isCompressed(DcmItem *item)
{
    auto *dataset = dynamic_cast<DcmDataset *>(item);
    if (!dataset)
        return false;
    return DcmXfer(dataset->getOriginalXfer()).isEncapsulated();
}

QString renderFailure(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot render \"%1\": %2").arg(path, why);
}

// Copies the 8-bit output of a rendered (already scaled) image into `target`
// at (x, y).
void copyOutput(::DicomImage &image, QImage &target, int x, int y, const QString &path)
{
    const int w = static_cast<int>(image.getWidth());
    const int h = static_cast<int>(image.getHeight());
    const auto *data = static_cast<const uchar *>(image.getOutputData(8, 0, 0));
    if (!data)
        throw AppError(ErrorNumber::Dicom, renderFailure(path, QStringLiteral("no output from the renderer")));
    if (image.isMonochrome()) {
        for (int row = 0; row < h; ++row)
            std::memcpy(target.scanLine(y + row) + x, data + static_cast<size_t>(row) * w, static_cast<size_t>(w));
        return;
    }
    // Colour: interleaved RGB, shown in grey with the usual luma weights.
    for (int row = 0; row < h; ++row) {
        const uchar *source = data + static_cast<size_t>(row) * w * 3;
        uchar *line = target.scanLine(y + row) + x;
        for (int col = 0; col < w; ++col, source += 3)
            line[col] = static_cast<uchar>((source[0] * 77 + source[1] * 150 + source[2] * 29 + 128) >> 8);
    }
}

// A decoding failure, with why the frame's fragments were not joined.
QString decodeFailure(const QString &why, const JpegFrameSource &source)
{
    if (source.fault.isEmpty())
        return why;
    return QStringLiteral("%1 (%2)").arg(why, source.fault);
}

// ---------------------------------------------------------------- fast path
//
// Previews shrink a whole mammogram (17 MB of pixels) to a hundred pixels.
// dcmimgle would first copy the frame twice into its own representations;
// for the plain case (one grey sample, a linear window or the pixel range,
// shrinking) the pixels are averaged straight from the data set instead, and
// the default display (the same rule and functions as the viewer's) is
// applied to the few averaged values. Everything else goes to dcmimgle.

struct GreyLayout
{
    int rows = 0;
    int columns = 0;
    int bitsAllocated = 16;
    int bitsStored = 16;
    bool isSigned = false;
    bool monochrome1 = false;
    double slope = 1.0;
    double intercept = 0.0;
    DefaultVoi voi;
};

OFString stringOf(DcmItem *item, const DcmTagKey &tag)
{
    OFString value;
    if (item->findAndGetOFString(tag, value).bad())
        return {};
    // Values are compared without their padding.
    while (!value.empty() && value[value.size() - 1] == ' ')
        value.erase(value.size() - 1);
    return value;
}

std::optional<GreyLayout> plainGreyLayout(DcmItem *item)
{
    GreyLayout layout;
    Uint16 samples = 1, allocated = 0, stored = 0, high = 0, representation = 0, rows = 0, columns = 0;
    item->findAndGetUint16(DCM_SamplesPerPixel, samples);
    if (item->findAndGetUint16(DCM_BitsAllocated, allocated).bad() || item->findAndGetUint16(DCM_BitsStored, stored).bad()
        || item->findAndGetUint16(DCM_HighBit, high).bad() || item->findAndGetUint16(DCM_Rows, rows).bad()
        || item->findAndGetUint16(DCM_Columns, columns).bad())
        return std::nullopt;
    item->findAndGetUint16(DCM_PixelRepresentation, representation);
    if (samples != 1 || (allocated != 8 && allocated != 16) || stored == 0 || stored > allocated || high != stored - 1)
        return std::nullopt;
    const OFString photometric = stringOf(item, DCM_PhotometricInterpretation);
    const OFString shape = stringOf(item, DCM_PresentationLUTShape);
    if (photometric == "MONOCHROME2") {
        if (!shape.empty() && shape != "IDENTITY")
            return std::nullopt;
    } else if (photometric == "MONOCHROME1") {
        if (!shape.empty() && shape != "INVERSE")
            return std::nullopt;
        layout.monochrome1 = true;
    } else {
        return std::nullopt;
    }
    if (item->tagExists(DCM_ModalityLUTSequence))
        return std::nullopt;
    layout.voi = ReadDefaultVoi(item);
    if (layout.voi.function != VoiFunction::Linear)
        return std::nullopt;
    Float64 slope = 1.0, intercept = 0.0;
    if (item->findAndGetFloat64(DCM_RescaleSlope, slope).good() && slope != 0.0)
        layout.slope = slope;
    if (item->findAndGetFloat64(DCM_RescaleIntercept, intercept).good())
        layout.intercept = intercept;
    layout.rows = rows;
    layout.columns = columns;
    layout.bitsAllocated = allocated;
    layout.bitsStored = stored;
    layout.isSigned = representation == 1;
    return layout;
}

// The stored value of a sample: its bits, sign-extended when signed. The
// sign is a template argument so the summing loops vectorise.
template <typename T, bool Signed>
struct SampleReader
{
    int shift;   // bits above the stored ones
    T mask;
    inline qint32 operator()(T raw) const
    {
        if constexpr (Signed) {
            const int up = 32 - 8 * static_cast<int>(sizeof(T)) + shift;
            return static_cast<qint32>(static_cast<quint32>(raw) << up) >> up;
        } else {
            return static_cast<qint32>(raw & mask);
        }
    }
};

// Sums the pixels of `frame` within the source rectangle into a grid of
// targetWidth x targetHeight bins (each source pixel goes to one bin). The
// source rows of one bin row are first added up column by column, a plain
// loop over memory that the compiler vectorises, and only then split into
// bins.
template <typename T, typename Reader>
void sumIntoBins(const T *frame, int columns, int left, int top, int clipWidth, int clipHeight, int targetWidth,
                 int targetHeight, const Reader &read, std::vector<qint64> &sums, std::vector<qint64> &counts)
{
    std::vector<int> runStart(static_cast<size_t>(targetWidth) + 1);
    for (int bin = 0; bin <= targetWidth; ++bin)
        runStart[bin] = static_cast<int>((static_cast<qint64>(bin) * clipWidth + targetWidth - 1) / targetWidth);
    // 32-bit column sums hold 2^15 rows of 16-bit samples; a bin row is
    // flushed before it gets that tall.
    std::vector<qint32> columnSums(static_cast<size_t>(clipWidth), 0);
    int rowsInSums = 0;
    auto flush = [&](int row) {
        qint64 *binSums = sums.data() + static_cast<size_t>(row) * targetWidth;
        qint64 *binCounts = counts.data() + static_cast<size_t>(row) * targetWidth;
        for (int bin = 0; bin < targetWidth; ++bin) {
            qint64 sum = 0;
            for (int x = runStart[bin]; x < runStart[bin + 1]; ++x)
                sum += columnSums[static_cast<size_t>(x)];
            binSums[bin] += sum;
            binCounts[bin] += static_cast<qint64>(runStart[bin + 1] - runStart[bin]) * rowsInSums;
        }
        std::fill(columnSums.begin(), columnSums.end(), 0);
        rowsInSums = 0;
    };
    int currentRow = 0;
    for (int y = 0; y < clipHeight; ++y) {
        const int row = static_cast<int>(static_cast<qint64>(y) * targetHeight / clipHeight);
        if (row != currentRow || rowsInSums == 32767) {
            flush(currentRow);
            currentRow = row;
        }
        const T *line = frame + static_cast<size_t>(top + y) * columns + left;
        qint32 *accumulator = columnSums.data();
        // Blocks of a fixed length, which the compiler turns into vector
        // instructions even at -O2; then the rest one by one.
        int x = 0;
        for (; x + 16 <= clipWidth; x += 16) {
            for (int i = 0; i < 16; ++i)
                accumulator[x + i] += read(line[x + i]);
        }
        for (; x < clipWidth; ++x)
            accumulator[x] += read(line[x]);
        ++rowsInSums;
    }
    flush(currentRow);
}

template <typename T, typename Reader>
std::pair<qint32, qint32> storedRange(const T *frame, size_t count, const Reader &read)
{
    qint32 low = std::numeric_limits<qint32>::max();
    qint32 high = std::numeric_limits<qint32>::min();
    for (size_t i = 0; i < count; ++i) {
        const qint32 value = read(frame[i]);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return {low, high};
}

// Renders a shrunk region with a plain grey layout into `result`; false when
// the pixel data is not at hand in a form this path reads.
bool renderPlainGrey(DcmItem *item, const GreyLayout &layout, int frame, int frameCount, int left, int top,
                     int clipWidth, int clipHeight, int targetLeft, int targetTop, int targetWidth, int targetHeight,
                     QImage &result, const QString &path)
{
    DcmElement *element = nullptr;
    if (item->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return false;
    auto *pixelData = dynamic_cast<DcmPixelData *>(element);
    if (!pixelData)
        return false;

    const size_t frameSamples = static_cast<size_t>(layout.rows) * layout.columns;
    const size_t frameBytes = frameSamples * (layout.bitsAllocated / 8);
    const void *pixels = nullptr;
    std::unique_ptr<Uint8[]> decoded;
    auto *dataset = dynamic_cast<DcmDataset *>(item);
    const bool encapsulated = dataset && DcmXfer(dataset->getOriginalXfer()).isEncapsulated();
    if (encapsulated) {
        Uint32 size = 0;
        if (pixelData->getUncompressedFrameSize(item, size).bad() || size < frameBytes)
            return false;
        // DCMTK wants room for a pad byte after a frame of odd length.
        const Uint32 bufferSize = size + (size & 1);
        decoded.reset(new (std::nothrow) Uint8[bufferSize]);
        if (!decoded)
            throw AppError(ErrorNumber::Dicom, renderFailure(path, QStringLiteral("out of memory")));
        const JpegFrameSource source = JpegFrameToDecode(item, dataset->getOriginalXfer(), frame - 1, frameCount);
        DcmPixelData *sourcePixels = pixelData;
        DcmElement *joined = nullptr;
        if (source.scratch) {
            if (source.item->findAndGetElement(DCM_PixelData, joined).bad()
                || !(sourcePixels = dynamic_cast<DcmPixelData *>(joined)))
                return false;
        }
        Uint32 startFragment = 0;
        OFString colourModel;
        const OFCondition status =
            sourcePixels->getUncompressedFrame(source.item, static_cast<Uint32>(source.frame), startFragment,
                                               decoded.get(), bufferSize, colourModel);
        if (status.bad())
            throw AppError(ErrorNumber::Dicom,
                           renderFailure(path, decodeFailure(QStringLiteral("cannot decode the pixel data: %1")
                                                                 .arg(QString::fromLatin1(status.text())),
                                                             source)));
        pixels = decoded.get();
    } else {
        if (pixelData->getLength() < frameBytes * static_cast<size_t>(frame))
            return false;
        if (layout.bitsAllocated == 16) {
            Uint16 *words = nullptr;
            if (pixelData->getUint16Array(words).bad() || !words)
                return false;
            pixels = words + frameSamples * static_cast<size_t>(frame - 1);
        } else {
            Uint8 *bytes = nullptr;
            if (pixelData->getUint8Array(bytes).bad() || !bytes)
                return false;
            pixels = bytes + frameSamples * static_cast<size_t>(frame - 1);
        }
    }

    const size_t bins = static_cast<size_t>(targetWidth) * targetHeight;
    std::vector<qint64> sums(bins, 0), counts(bins, 0);
    std::pair<qint32, qint32> range{0, 0};
    const int shift = layout.bitsAllocated - layout.bitsStored;
    auto sumAndRange = [&](const auto *samples, const auto &read) {
        sumIntoBins(samples, layout.columns, left, top, clipWidth, clipHeight, targetWidth, targetHeight, read, sums,
                    counts);
        if (layout.voi.usesPixelRange())
            range = storedRange(samples, frameSamples, read);
    };
    if (layout.bitsAllocated == 16) {
        const auto *samples = static_cast<const Uint16 *>(pixels);
        const auto mask = static_cast<Uint16>(0xFFFFu >> shift);
        if (layout.isSigned)
            sumAndRange(samples, SampleReader<Uint16, true>{shift, mask});
        else
            sumAndRange(samples, SampleReader<Uint16, false>{shift, mask});
    } else {
        const auto *samples = static_cast<const Uint8 *>(pixels);
        const auto mask = static_cast<Uint8>(0xFFu >> shift);
        if (layout.isSigned)
            sumAndRange(samples, SampleReader<Uint8, true>{shift, mask});
        else
            sumAndRange(samples, SampleReader<Uint8, false>{shift, mask});
    }

    // The default display over modality values.
    const VoiWindow window = layout.voi.window ? *layout.voi.window
                                               : PixelRangeWindow(range.first * layout.slope + layout.intercept,
                                                                  range.second * layout.slope + layout.intercept);
    for (int y = 0; y < targetHeight; ++y) {
        uchar *line = result.scanLine(targetTop + y) + targetLeft;
        for (int x = 0; x < targetWidth; ++x) {
            const size_t bin = static_cast<size_t>(y) * targetWidth + x;
            const double value =
                (counts[bin] ? static_cast<double>(sums[bin]) / counts[bin] : 0.0) * layout.slope + layout.intercept;
            const double fraction =
                layout.voi.lut ? layout.voi.lut->Fraction(value) : WindowFraction(value, window, VoiFunction::Linear);
            line[x] = GreyOfFraction(fraction, layout.monochrome1);
        }
    }
    return true;
}

// Renders a shrunk region from a picture decoded at a lower resolution. Each
// sample stands for its cell of full-size pixels and is placed where the
// wavelet's low-pass filter centres it (the cell's first pixel); the samples
// are then averaged into the target's pixels as the full-size path averages
// pixels, each weighted by the area of its cell.
template <typename T, typename Reader>
void renderReducedGrey(const ReducedGreyFrame &reduced, const GreyLayout &layout, const Reader &read, int left,
                       int top, int clipWidth, int clipHeight, int targetLeft, int targetTop, int targetWidth,
                       int targetHeight, QImage &result)
{
    const int cell = reduced.CellSize();
    const size_t bins = static_cast<size_t>(targetWidth) * targetHeight;
    std::vector<double> sums(bins, 0.0), weights(bins, 0.0);
    // Where each column's and row's cells land: their bin, or -1 outside.
    auto binsOf = [cell](int samples, int extent, int origin, int clip, int target, std::vector<int> &bin,
                         std::vector<int> &size) {
        bin.assign(static_cast<size_t>(samples), -1);
        size.assign(static_cast<size_t>(samples), 0);
        for (int i = 0; i < samples; ++i) {
            const long first = static_cast<long>(i) * cell;
            const long last = std::min<long>(first + cell, extent);
            if (last <= first)
                continue;
            size[static_cast<size_t>(i)] = static_cast<int>(last - first);
            // The reversible low-pass filter centres sample i of a level on
            // full-size pixel i * cell: the sample sits on that pixel.
            const double centre = first + 0.5 - origin;
            if (centre < 0.0 || centre >= clip)
                continue;
            bin[static_cast<size_t>(i)] = std::min(target - 1, static_cast<int>(centre * target / clip));
        }
    };
    std::vector<int> columnBin, columnSize, rowBin, rowSize;
    binsOf(reduced.columns, layout.columns, left, clipWidth, targetWidth, columnBin, columnSize);
    binsOf(reduced.rows, layout.rows, top, clipHeight, targetHeight, rowBin, rowSize);

    for (int y = 0; y < reduced.rows; ++y) {
        const std::int32_t *line = reduced.values.data() + static_cast<size_t>(y) * reduced.columns;
        for (int x = 0; x < reduced.columns; ++x) {
            if (rowBin[static_cast<size_t>(y)] < 0 || columnBin[static_cast<size_t>(x)] < 0)
                continue;
            const qint32 value = read(static_cast<T>(line[x]));
            const size_t bin = static_cast<size_t>(rowBin[static_cast<size_t>(y)]) * targetWidth
                               + static_cast<size_t>(columnBin[static_cast<size_t>(x)]);
            const double weight = double(columnSize[static_cast<size_t>(x)]) * rowSize[static_cast<size_t>(y)];
            sums[bin] += value * weight;
            weights[bin] += weight;
        }
    }

    // A window or a lookup table: the pixel range takes the full path.
    const VoiWindow window = layout.voi.window.value_or(VoiWindow{});
    for (int y = 0; y < targetHeight; ++y) {
        uchar *line = result.scanLine(targetTop + y) + targetLeft;
        for (int x = 0; x < targetWidth; ++x) {
            const size_t bin = static_cast<size_t>(y) * targetWidth + x;
            double stored = 0.0;
            if (weights[bin] > 0.0) {
                stored = sums[bin] / weights[bin];
            } else {
                // No cell centre in this pixel: the cell under its centre.
                const double sx = left + (x + 0.5) * clipWidth / targetWidth;
                const double sy = top + (y + 0.5) * clipHeight / targetHeight;
                const int column = std::clamp(static_cast<int>(sx / cell), 0, reduced.columns - 1);
                const int row = std::clamp(static_cast<int>(sy / cell), 0, reduced.rows - 1);
                stored = read(static_cast<T>(reduced.values[static_cast<size_t>(row) * reduced.columns + column]));
            }
            const double value = stored * layout.slope + layout.intercept;
            const double fraction =
                layout.voi.lut ? layout.voi.lut->Fraction(value) : WindowFraction(value, window, VoiFunction::Linear);
            line[x] = GreyOfFraction(fraction, layout.monochrome1);
        }
    }
}

// Resolution levels decoded beyond the coarsest one that still has a sample
// for every target pixel. A low-pass sample of the coarsest level blends
// pixels from about four cells around it, so a sharp edge (the skin line, the
// pectoral muscle) bleeds into the preview pixels beside it, and a window
// that clips there makes that bleeding tens of grey levels; one level finer
// halves the reach for almost no more work.
constexpr int kFinerLevels = 1;

// The reduced path for a plain grey JPEG 2000 image; false when the image is
// not one (or its codestream cannot be decoded that way: the full path then
// decodes it, or names the fault).
bool renderReducedJpeg2000(DcmItem *item, const GreyLayout &layout, int frame, int left, int top, int clipWidth,
                           int clipHeight, int targetLeft, int targetTop, int targetWidth, int targetHeight,
                           QImage &result)
{
    // The range of the pixel values needs every pixel: the extremes of a
    // picture are not those of its low resolutions.
    if (layout.voi.usesPixelRange())
        return false;
    // The whole picture at the target's scale, in samples.
    const int needColumns =
        static_cast<int>(std::ceil(static_cast<double>(layout.columns) * targetWidth / clipWidth));
    const int needRows = static_cast<int>(std::ceil(static_cast<double>(layout.rows) * targetHeight / clipHeight));
    std::optional<ReducedGreyFrame> reduced;
    try {
        reduced = DecodeJpeg2000Reduced(item, frame - 1, needColumns << kFinerLevels, needRows << kFinerLevels);
    } catch (const AppError &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!reduced)
        return false;
    const int shift = layout.bitsAllocated - layout.bitsStored;
    if (layout.bitsAllocated == 16) {
        const auto mask = static_cast<Uint16>(0xFFFFu >> shift);
        if (layout.isSigned)
            renderReducedGrey<Uint16>(*reduced, layout, SampleReader<Uint16, true>{shift, mask}, left, top, clipWidth,
                                      clipHeight, targetLeft, targetTop, targetWidth, targetHeight, result);
        else
            renderReducedGrey<Uint16>(*reduced, layout, SampleReader<Uint16, false>{shift, mask}, left, top,
                                      clipWidth, clipHeight, targetLeft, targetTop, targetWidth, targetHeight, result);
    } else {
        const auto mask = static_cast<Uint8>(0xFFu >> shift);
        if (layout.isSigned)
            renderReducedGrey<Uint8>(*reduced, layout, SampleReader<Uint8, true>{shift, mask}, left, top, clipWidth,
                                     clipHeight, targetLeft, targetTop, targetWidth, targetHeight, result);
        else
            renderReducedGrey<Uint8>(*reduced, layout, SampleReader<Uint8, false>{shift, mask}, left, top, clipWidth,
                                     clipHeight, targetLeft, targetTop, targetWidth, targetHeight, result);
    }
    return true;
}

// Where the image pixels [first, last) of one axis land in an output of
// `extent` pixels that starts at scaled pixel `origin`: [begin, end). Pixels
// of the image are never lost to rounding: a line of an image thinner than
// one output pixel (4095 x 1 pixels at 100 / 4095) keeps the output pixel
// under its middle.
std::pair<int, int> targetSpan(long first, long last, double zoom, int origin, int extent)
{
    const int begin = std::clamp(static_cast<int>(std::lround(first * zoom)) - origin, 0, extent);
    const int end = std::clamp(static_cast<int>(std::lround(last * zoom)) - origin, 0, extent);
    if (end > begin || last <= first)
        return {begin, end};
    const double middle = (first + last) / 2.0 * zoom - origin;
    if (middle < 0.0 || middle >= extent)
        return {begin, end};
    const int pixel = static_cast<int>(std::floor(middle));
    return {pixel, pixel + 1};
}

// Why native pixel data cannot be shown: fewer bytes than the image needs
// (whatever lay beyond them would be drawn). Empty when they can.
QString nativeShortfall(DcmItem *item)
{
    auto *dataset = dynamic_cast<DcmDataset *>(item);
    DcmElement *pixels = nullptr;
    if (!dataset || DcmXfer(dataset->getOriginalXfer()).isEncapsulated()
        || dataset->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels)
        return QString();
    return NativePixelDataShortfall(ImagePixelValuesOf(item), pixels->getLength());
}

QImage renderRegion(const DicomImage &picture, int left, int top, int width, int height, float zoom, int frame,
                    bool reducedJpeg2000)
{

    const QString path = picture.FilePath();
    DcmItem *const item = picture.item();
    if (width <= 0 || height <= 0)
        throw AppError(ErrorNumber::BadValue,
                       renderFailure(path, QStringLiteral("empty region %1 x %2").arg(width).arg(height)));
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        throw AppError(ErrorNumber::BadValue, renderFailure(path, QStringLiteral("zoom %1").arg(zoom)));
    const int columns = picture.PixelWidth();
    const int rows = picture.PixelHeight();
    if (columns <= 0 || rows <= 0 || !item || !item->tagExists(DCM_PixelData))
        throw AppError(ErrorNumber::Dicom, renderFailure(path, QStringLiteral("the file holds no image")));
    if (frame < 1 || frame > picture.FrameCount())
        throw AppError(ErrorNumber::BadValue,
                       renderFailure(path, QStringLiteral("no frame %1 (the image has %2)")
                                               .arg(frame)
                                               .arg(picture.FrameCount())));
    InitialiseDicomToolkit();
    if (const QString shortfall = nativeShortfall(item); !shortfall.isEmpty())
        throw AppError(ErrorNumber::Dicom, renderFailure(path, shortfall));

    QImage result(width, height, QImage::Format_Grayscale8);
    if (result.isNull())
        throw AppError(ErrorNumber::Dicom, renderFailure(path, QStringLiteral("out of memory")));
    result.fill(0);

    // The part of the image that the region shows, in image pixels, and
    // where it lands in the result.
    const double z = zoom;
    const long sourceLeft = std::max(0L, static_cast<long>(std::floor(left / z)));
    const long sourceTop = std::max(0L, static_cast<long>(std::floor(top / z)));
    const long sourceRight = std::min<long>(columns, static_cast<long>(std::ceil((left + width) / z)));
    const long sourceBottom = std::min<long>(rows, static_cast<long>(std::ceil((top + height) / z)));
    if (sourceRight <= sourceLeft || sourceBottom <= sourceTop)
        return result;   // the region lies wholly outside the image
    const auto [targetLeft, targetRight] = targetSpan(sourceLeft, sourceRight, z, left, width);
    const auto [targetTop, targetBottom] = targetSpan(sourceTop, sourceBottom, z, top, height);
    if (targetRight <= targetLeft || targetBottom <= targetTop)
        return result;

    const unsigned long clipWidth = static_cast<unsigned long>(sourceRight - sourceLeft);
    const unsigned long clipHeight = static_cast<unsigned long>(sourceBottom - sourceTop);
    const unsigned long scaledWidth = static_cast<unsigned long>(targetRight - targetLeft);
    const unsigned long scaledHeight = static_cast<unsigned long>(targetBottom - targetTop);

    if (scaledWidth <= clipWidth && scaledHeight <= clipHeight) {
        if (const std::optional<GreyLayout> layout = plainGreyLayout(item)) {
            if (reducedJpeg2000
                && renderReducedJpeg2000(item, *layout, frame, static_cast<int>(sourceLeft), static_cast<int>(sourceTop),
                                         static_cast<int>(clipWidth), static_cast<int>(clipHeight), targetLeft,
                                         targetTop, static_cast<int>(scaledWidth), static_cast<int>(scaledHeight),
                                         result))
                return result;
            if (renderPlainGrey(item, *layout, frame, picture.FrameCount(), static_cast<int>(sourceLeft),
                                static_cast<int>(sourceTop), static_cast<int>(clipWidth), static_cast<int>(clipHeight),
                                targetLeft, targetTop, static_cast<int>(scaledWidth), static_cast<int>(scaledHeight),
                                result, path))
                return result;
        }
    }

    // Compressed and multi-frame pixel data are decoded frame by frame into
    // the renderer's own memory, which leaves the data set as it was read.
    unsigned long flags = CIF_NeverAccessEmbeddedOverlays;
    if (isCompressed(item) || picture.FrameCount() > 1)
        flags |= CIF_UsePartialAccessToPixelData;
    auto *dataset = dynamic_cast<DcmDataset *>(item);
    const E_TransferSyntax xfer = dataset ? dataset->getOriginalXfer() : EXS_Unknown;
    const JpegFrameSource frameData = JpegFrameToDecode(item, xfer, frame - 1, picture.FrameCount());
    ::DicomImage image(frameData.item, xfer, flags, static_cast<unsigned long>(frameData.frame), 1);
    if (image.getStatus() != EIS_Normal)
        throw AppError(ErrorNumber::Dicom,
                       renderFailure(path, decodeFailure(QString::fromLatin1(
                                                             ::DicomImage::getString(image.getStatus())),
                                                         frameData)));
    applyDefaultWindow(image, ReadDefaultVoi(item));
    // Averaging when shrinking (previews), bilinear when enlarging.
    const int interpolation = (scaledWidth < clipWidth || scaledHeight < clipHeight) ? 1 : 3;

    std::unique_ptr<::DicomImage> clipped;
    ::DicomImage *source = &image;
    if (clipWidth != static_cast<unsigned long>(columns) || clipHeight != static_cast<unsigned long>(rows)) {
        // dcmimgle interpolates only when it scales a whole image.
        clipped.reset(image.createClippedImage(sourceLeft, sourceTop, clipWidth, clipHeight));
        if (!clipped)
            throw AppError(ErrorNumber::Dicom, renderFailure(path, QStringLiteral("cannot clip the image")));
        source = clipped.get();
    }
    std::unique_ptr<::DicomImage> scaled;
    if (scaledWidth != clipWidth || scaledHeight != clipHeight) {
        scaled.reset(source->createScaledImage(scaledWidth, scaledHeight, interpolation, 0));
        if (!scaled)
            throw AppError(ErrorNumber::Dicom, renderFailure(path, QStringLiteral("cannot scale the image")));
        source = scaled.get();
    }
    copyOutput(*source, result, targetLeft, targetTop, path);
    return result;
}

} // namespace

QImage RenderRegion(const DicomImage &picture, int left, int top, int width, int height, float zoom, int frame)
{
    return renderRegion(picture, left, top, width, height, zoom, frame, false);
}

QImage RenderRegionReduced(const DicomImage &picture, int left, int top, int width, int height, float zoom, int frame)
{
    return renderRegion(picture, left, top, width, height, zoom, frame, true);
}

void ExportJpeg(const QImage &image, const QString &path, int quality)
{
    if (image.isNull())
        throw AppError(ErrorNumber::BadValue, QStringLiteral("Cannot write \"%1\": no picture").arg(path));
    if (!QFileInfo(path).dir().exists())
        throw AppError(ErrorNumber::PathNotFound,
                       QStringLiteral("Cannot write \"%1\": the folder does not exist").arg(path));
    const QString temporary = TemporaryPathBeside(path);
    QImageWriter writer(temporary, "jpeg");
    writer.setQuality(std::clamp(quality, 1, 100));
    if (!writer.write(image)) {
        const QString why = writer.errorString();
        QFile::remove(temporary);
        throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot write JPEG file \"%1\": %2").arg(path, why), true);
    }
    ReplaceFileWith(temporary, path);
}

} // namespace dicom
