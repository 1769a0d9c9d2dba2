// Rendering images of the DICOM layer (dcmimgle, dcmimage for colour) and
// writing the rendered pictures as JPEG files.

#include "DicomData.h"
#include "DicomFileWrite.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimage/diregist.h>   // lets dcmimgle render colour images too
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace dicom {

namespace {

// The window a reader first sees: the file's first window, else its first
// VOI lookup table, else the range of the pixel values.
void applyDefaultWindow(::DicomImage &image)
{
    if (!image.isMonochrome())
        return;
    if (image.getWindowCount() > 0 && image.setWindow(0))
        return;
    if (image.getVoiLutCount() > 0 && image.setVoiLut(0))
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

} // namespace

QImage DicomImage::RenderRegion(int left, int top, int width, int height, float zoom, int frame) const
{
    if (width <= 0 || height <= 0)
        throw AppError(ErrorNumber::BadValue,
                       renderFailure(m_path, QStringLiteral("empty region %1 x %2").arg(width).arg(height)));
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        throw AppError(ErrorNumber::BadValue, renderFailure(m_path, QStringLiteral("zoom %1").arg(zoom)));
    const int columns = PixelWidth();
    const int rows = PixelHeight();
    if (columns <= 0 || rows <= 0 || !m_item || !m_item->tagExists(DCM_PixelData))
        throw AppError(ErrorNumber::Dicom, renderFailure(m_path, QStringLiteral("the file holds no image")));
    if (frame < 1 || frame > FrameCount())
        throw AppError(ErrorNumber::BadValue,
                       renderFailure(m_path, QStringLiteral("no frame %1 (the image has %2)").arg(frame).arg(FrameCount())));
    InitialiseDicomToolkit();

    QImage result(width, height, QImage::Format_Grayscale8);
    if (result.isNull())
        throw AppError(ErrorNumber::Dicom, renderFailure(m_path, QStringLiteral("out of memory")));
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
    const int targetLeft = std::clamp(static_cast<int>(std::lround(sourceLeft * z)) - left, 0, width);
    const int targetTop = std::clamp(static_cast<int>(std::lround(sourceTop * z)) - top, 0, height);
    const int targetRight = std::clamp(static_cast<int>(std::lround(sourceRight * z)) - left, 0, width);
    const int targetBottom = std::clamp(static_cast<int>(std::lround(sourceBottom * z)) - top, 0, height);
    if (targetRight <= targetLeft || targetBottom <= targetTop)
        return result;

    // Compressed and multi-frame pixel data are decoded frame by frame into
    // the renderer's own memory, which leaves the data set as it was read.
    unsigned long flags = CIF_NeverAccessEmbeddedOverlays;
    if (isCompressed(m_item) || FrameCount() > 1)
        flags |= CIF_UsePartialAccessToPixelData;
    auto *dataset = dynamic_cast<DcmDataset *>(m_item);
    const E_TransferSyntax xfer = dataset ? dataset->getOriginalXfer() : EXS_Unknown;
    ::DicomImage image(m_item, xfer, flags, static_cast<unsigned long>(frame - 1), 1);
    if (image.getStatus() != EIS_Normal)
        throw AppError(ErrorNumber::Dicom,
                       renderFailure(m_path, QString::fromLatin1(::DicomImage::getString(image.getStatus()))));
    applyDefaultWindow(image);

    const unsigned long clipWidth = static_cast<unsigned long>(sourceRight - sourceLeft);
    const unsigned long clipHeight = static_cast<unsigned long>(sourceBottom - sourceTop);
    const unsigned long scaledWidth = static_cast<unsigned long>(targetRight - targetLeft);
    const unsigned long scaledHeight = static_cast<unsigned long>(targetBottom - targetTop);
    // Averaging when shrinking (previews), bilinear when enlarging.
    const int interpolation = (scaledWidth < clipWidth || scaledHeight < clipHeight) ? 1 : 3;

    std::unique_ptr<::DicomImage> clipped;
    ::DicomImage *source = &image;
    if (clipWidth != static_cast<unsigned long>(columns) || clipHeight != static_cast<unsigned long>(rows)) {
        // dcmimgle interpolates only when it scales a whole image.
        clipped.reset(image.createClippedImage(sourceLeft, sourceTop, clipWidth, clipHeight));
        if (!clipped)
            throw AppError(ErrorNumber::Dicom, renderFailure(m_path, QStringLiteral("cannot clip the image")));
        source = clipped.get();
    }
    std::unique_ptr<::DicomImage> scaled;
    if (scaledWidth != clipWidth || scaledHeight != clipHeight) {
        scaled.reset(source->createScaledImage(scaledWidth, scaledHeight, interpolation, 0));
        if (!scaled)
            throw AppError(ErrorNumber::Dicom, renderFailure(m_path, QStringLiteral("cannot scale the image")));
        source = scaled.get();
    }
    copyOutput(*source, result, targetLeft, targetTop, m_path);
    return result;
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
