#include "PreviewImage.h"

#include "AppError.h"
#include "DicomData.h"
#include "DicomUid.h"
#include "ErrorLog.h"

#include <QImage>

#include <cmath>

namespace {
const QString kSource = QStringLiteral("sondrix MainForm CreatePreviewImage");
constexpr double kLongSide = 100.0;
constexpr int kJpegQuality = 90;

// Nearest whole number, halves to the even one (the default rounding mode).
int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}
}

PreviewGeometry PreviewGeometryFor(int width, int height)
{
    PreviewGeometry g;
    if (width <= 0 || height <= 0)
        return g;
    const double w = width;
    const double h = height;
    if (w > h) {
        g.size = QSize(static_cast<int>(kLongSide), roundHalfEven(kLongSide / w * h));
        g.zoom = static_cast<float>(kLongSide / w);
    } else {
        g.size = QSize(roundHalfEven(kLongSide / h * w), static_cast<int>(kLongSide));
        g.zoom = static_cast<float>(kLongSide / h);
    }
    return g;
}

bool CreatePreviewImage(const dicom::DicomImage &image, const QString &folder)
{
    try {
        const PreviewGeometry g = PreviewGeometryFor(image.PixelWidth(), image.PixelHeight());
        if (g.size.isEmpty())
            throw AppError(ErrorNumber::BadValue, QStringLiteral("The image has no pixels to preview"));
        const QString uid = image.InstanceUID().value_or(QString());
        RequireValidDicomUid(uid, QStringLiteral("SOP Instance UID"));
        const QImage picture = image.RenderRegion(0, 0, g.size.width(), g.size.height(), g.zoom, 1);
        dicom::ExportJpeg(picture, JoinPathComponent(folder, uid + QStringLiteral(".jpg")), kJpegQuality);
        return true;
    } catch (const AppError &error) {
        LogError(error.number(), error.description(), kSource);
    } catch (const std::exception &error) {
        LogError(ErrorNumber::Dicom, QString::fromLocal8Bit(error.what()), kSource);
    }
    return false;
}
