#pragma once

// The pixels of one image, decoded once and kept for display: the first
// frame, after the modality transform, as 16-bit codes. Unsigned stored
// values that set no bit above the stored ones (mammograms as they come) are
// their own codes, read once and kept as they are; any other code is the
// stored value minus the smallest stored value of the image. Either way every
// image of up to 16 stored bits keeps two bytes per pixel; ValueOfCode()
// gives the modality value (for example after Rescale Slope and Intercept) of
// a code.
//
// Decoding takes uncompressed, JPEG, JPEG-LS, RLE and JPEG 2000 pixel data.
// Pixel data that cannot be decoded is refused with a DecodeError whose
// reason the viewer shows in the cell.

#include "AppError.h"
#include "DisplayAttributes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DcmItem;

namespace viewer {

// Thrown when the pixels of a file cannot be shown; `reason` is a short text
// for the reader ("the file holds no image").
class DecodeError : public AppError
{
public:
    DecodeError(const QString &reason, const QString &path);
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

class DecodedImage;

// A first picture of a JPEG 2000 image, decoded at a lower resolution while
// its full pixels are still on their way: code (x, y) stands for the cell of
// 2^reduction x 2^reduction pixels from (x, y) * 2^reduction (cut off at the
// picture's edge). Only ever drawn; nothing measures or prints it.
struct CoarsePicture
{
    std::shared_ptr<const DecodedImage> codes;
    int reduction = 0;
};

// What Decode makes first for an image shown small: the smallest resolution
// level still at least needColumns x needRows, handed to `take` before the
// full pixels are decoded.
struct CoarseRequest
{
    int needColumns = 0;
    int needRows = 0;
    std::function<void(CoarsePicture)> take;
};

class DecodedImage
{
public:
    // Pixel buffers: large ones from the pool of buffers used again (see
    // CodeBufferPool), so that a full-size mammogram's 27 MB are seldom new
    // memory; small ones from the allocator.
    struct FreeCodes
    {
        FreeCodes() noexcept : keptBytes(0) {}
        explicit FreeCodes(size_t bytes) noexcept : keptBytes(bytes) {}
        void operator()(quint16 *codes) const;
        size_t keptBytes;   // the pool's size of the buffer; 0 from the allocator
    };
    using CodeBuffer = std::unique_ptr<quint16[], FreeCodes>;
    // Room for `count` codes, not initialised. Throws std::bad_alloc.
    static CodeBuffer AllocateCodes(size_t count);

    // Reads and decodes a file. Throws AppError (file missing, not DICOM) or
    // DecodeError (pixels that cannot be shown). With `coarse`, grey JPEG 2000
    // pixel data that has a resolution level of that size (and smaller than
    // the full one) gives that level to coarse->take first; other pixel data
    // gives nothing there.
    static std::shared_ptr<const DecodedImage> Decode(const QString &path, const CoarseRequest *coarse = nullptr);
    // Decodes the pixel data of a data set already in memory; the data set
    // may be changed (compressed pixel data is decompressed in place).
    static std::shared_ptr<const DecodedImage> DecodeDataSet(DcmItem *dataset, const QString &source);
    // An image from codes already made (tests, generated pictures).
    static std::shared_ptr<const DecodedImage> FromCodes(int columns, int rows, std::vector<quint16> codes,
                                                         double valueOfCodeZero, double slope,
                                                         const DisplayAttributes &attributes);

    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    const quint16 *Codes() const { return m_codes.get(); }
    quint16 Code(int column, int row) const { return m_codes[size_t(row) * size_t(m_columns) + size_t(column)]; }
    // Number of codes a lookup table needs (largest code + 1; codes below the
    // smallest value's may be unused).
    int CodeCount() const { return m_codeCount; }
    double ValueOfCode(double code) const { return m_base + code * m_slope; }
    double MinValue() const;
    double MaxValue() const;

    const DisplayAttributes &Attributes() const { return m_attributes; }
    // The window values of the default display (DefaultWindowOf).
    Window DefaultWindow() const;
    size_t MemoryBytes() const { return m_count * sizeof(quint16) + sizeof(*this); }

private:
    DecodedImage() = default;
    // The coarse picture of `dataset` for `request`, or none.
    static std::optional<CoarsePicture> decodeCoarse(DcmItem *dataset, const DisplayAttributes &attributes,
                                                     const CoarseRequest &request);
    // Takes the stored words of the first frame (16 bits allocated, grey,
    // the attributes already set) and turns them into codes in place.
    // `range`, when known, is the range of the words as they are.
    void takeWords(CodeBuffer words, size_t count,
                   std::optional<std::pair<quint16, quint16>> range = std::nullopt);
    // Codes are stored values minus `offset`; lowest and highest stored
    // values as found.
    void setCodeRange(int offset, int lowest, int highest);
    int m_columns = 0;
    int m_rows = 0;
    // Not value-initialised: a full-size mammogram's 27 MB would be written twice.
    CodeBuffer m_codes;
    size_t m_count = 0;
    int m_codeCount = 1;
    int m_lowestCode = 0;   // the code of the smallest value
    double m_base = 0.0;    // modality value of code 0
    double m_slope = 1.0;   // modality value per code step
    DisplayAttributes m_attributes;
};

} // namespace viewer
