#include "PreviewImage.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "DicomData.h"
#include "DicomRender.h"
#include "DicomUid.h"
#include "ErrorLog.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
const QString kSource = QStringLiteral("sondrix MainForm CreatePreviewImage");
constexpr double kLongSide = 100.0;
constexpr int kJpegQuality = 90;

// Nearest whole number, halves to the even one (the default rounding mode),
// but at least one: a side of one pixel in thousands keeps a line of its own.
int roundHalfEvenAtLeastOne(double value)
{
    return std::max(1, static_cast<int>(std::nearbyint(value)));
}

// The error with the file it is about named in its text.
AppError namingFile(const AppError &error, const QString &path)
{
    if (path.isEmpty() || error.description().contains(path))
        return error;
    return AppError(error.number(), QStringLiteral("%1 (%2)").arg(error.description(), path), error.isTransient());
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
        g.size = QSize(static_cast<int>(kLongSide), roundHalfEvenAtLeastOne(kLongSide / w * h));
        g.zoom = static_cast<float>(kLongSide / w);
    } else {
        g.size = QSize(roundHalfEvenAtLeastOne(kLongSide / h * w), static_cast<int>(kLongSide));
        g.zoom = static_cast<float>(kLongSide / h);
    }
    return g;
}

QString PreviewLogSource()
{
    return kSource;
}

QImage RenderPreview(const dicom::DicomImage &image)
{
    const QString path = image.FilePath();
    const PreviewGeometry g = PreviewGeometryFor(image.PixelWidth(), image.PixelHeight());
    if (g.size.isEmpty())
        throw AppError(ErrorNumber::BadValue, QStringLiteral("The image has no pixels to preview (%1)").arg(path));
    // JPEG 2000 images are decoded only down to the few low resolution levels
    // that a hundred pixels need: a small part of a full decode.
    try {
        return dicom::RenderRegionReduced(image, 0, 0, g.size.width(), g.size.height(), g.zoom, 1);
    } catch (const AppError &error) {
        throw namingFile(error, path);
    } catch (const std::exception &error) {
        throw namingFile(AppError(ErrorNumber::Dicom, QString::fromLocal8Bit(error.what())), path);
    }
}

void WritePreview(const QImage &picture, const QString &folder, const QString &sopUid)
{
    RequireValidDicomUid(sopUid, QStringLiteral("SOP Instance UID"));
    const QString path = JoinPathComponent(folder, sopUid + QStringLiteral(".jpg"));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "JPEG", kJpegQuality))
        throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot make the JPEG picture of \"%1\"").arg(path));
    // The data is on the disk before its name is; the folder is flushed by
    // the caller, once for the files it holds.
    WriteFileAtomically(path, jpeg, AtomicFile::Durability::DataFlushed);
}

bool CreatePreviewImage(const dicom::DicomImage &image, const QString &folder)
{
    return RunLogged(kSource, [&] {
        const QImage picture = RenderPreview(image);
        WritePreview(picture, folder, image.InstanceUID().value_or(QString()));
    });
}
