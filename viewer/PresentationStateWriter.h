#pragma once

// Writes what an image shows as a DICOM Grayscale Softcopy Presentation
// State: its window (Softcopy VOI LUT), shown inverted or not (Presentation
// LUT Shape), its modality LUT when the image has one, mirrors and rotation
// (as the standard's clockwise rotation followed by a horizontal flip), the
// part of it shown (Displayed Area Selection), a display shutter, and the
// reader's labels as graphic annotations in PIXEL units. The labels follow
// the convention PresentationStateReader describes, so that the file reads
// back into the same labels. Labels tagged "ANNOTATION" (those the viewer
// builds itself) are never written.
//
// Every file gets a SOP Instance UID of its own. Files are written under a
// temporary name and renamed over the old one, so a failed write leaves the
// previous state as it was.

#include "DisplayShutter.h"

#include <QString>

#include <memory>
#include <optional>

class DcmFileFormat;

namespace viewer {

class ViewerImage;

// The standard's spatial transformation of one of our mirror-and-rotation
// states: a clockwise rotation in degrees first, then a horizontal flip of
// what the rotation shows.
struct SpatialTransform
{
    bool horizontalFlip = false;
    int clockwiseDegrees = 0;   // 0, 90, 180 or 270
    bool operator==(const SpatialTransform &) const = default;
};
SpatialTransform SpatialTransformOf(int flipBits, int quarterTurnsCounterClockwise);
// Our state (flip bits, counter-clockwise quarter turns) that shows the same
// as `transform`: flip bit 1 and a rotation only.
void MirrorAndRotationOf(const SpatialTransform &transform, int &flipBits, int &quarterTurnsCounterClockwise);

class PresentationStateWriter
{
public:
    explicit PresentationStateWriter(const ViewerImage &image);

    void SetShutter(std::optional<DisplayShutter> shutter) { m_shutter = std::move(shutter); }

    // The presentation state as a file in memory. Throws AppError when the
    // image lacks what a state must reference (its UIDs) or a value does not go in.
    std::unique_ptr<DcmFileFormat> Build() const;
    // Builds the state and writes it to `path` (Explicit VR Little Endian)
    // through a temporary name and a rename. Throws AppError.
    void WriteFile(const QString &path) const;

private:
    const ViewerImage &m_image;
    std::optional<DisplayShutter> m_shutter;
};

} // namespace viewer
