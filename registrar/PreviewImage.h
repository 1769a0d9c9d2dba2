#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace dicom {
class DicomImage;
}

// The series preview beside each stored image: "<SOP Instance UID>.jpg", the
// image as rendered with its default window, scaled so that its longer side is
// 100 pixels (the shorter side rounded half to even, but never below one
// pixel), JPEG quality 90.

struct PreviewGeometry
{
    QSize size;        // target width and height
    float zoom = 0.f;  // scale factor handed to the renderer
};

// The target size and zoom for an image of width x height pixels; an empty
// size for an image without pixels.
PreviewGeometry PreviewGeometryFor(int width, int height);

// The preview picture of an image, rendered but not written. Throws AppError,
// whose text names the image's file.
// Safe to run on a worker thread (one image per call).
QImage RenderPreview(const dicom::DicomImage &image);

// Writes folder/<sopUid>.jpg (through a temporary name, its data flushed to
// the disk; the folder is the caller's to flush). Throws AppError.
void WritePreview(const QImage &picture, const QString &folder, const QString &sopUid);

// Source text of the log lines of preview failures.
QString PreviewLogSource();

// Writes folder/<SOP Instance UID>.jpg (through a temporary name). Errors are
// written to the error log ("sondrix MainForm CreatePreviewImage") and the
// function returns false; the registration goes on without a preview.
// Safe to run on a worker thread (one image per call).
bool CreatePreviewImage(const dicom::DicomImage &image, const QString &folder);
