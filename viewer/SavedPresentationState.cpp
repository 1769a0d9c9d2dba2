/*
 * Saves, deletes and reapplies a per-user presentation state file for one image, whose path comes
 * from the user directory and the image's study and instance UIDs. Saving and deleting catch every
 * AppError and std::exception, log it under a source text and, for saving only, also show a
 * message. ApplySavedDisplay takes a reader that has already read a state and pushes its mirror
 * and rotation, window, displayed area and shutter onto the image, in that order. Mirror and
 * rotation go first because the area is mapped through the image's new flip and rotate state.
 */
#include "SavedPresentationState.h"

#include "AppError.h"
#include "ErrorLog.h"
#include "ImageShutter.h"
#include "ImageStorePath.h"
#include "MessageService.h"
#include "PresentationStateReader.h"
#include "PresentationStateWriter.h"
#include "ViewerImage.h"

#include <QFile>
#include <QFileInfo>
#include <QRectF>

#include <algorithm>
#include <cmath>


namespace viewer {

namespace {

// A missing study or instance UID is passed on as an empty string rather than stopping the save or
// delete.
QString statePathOf(const ViewerImage &image, const QString &userDir)
{
    const auto &data = image.Data();
    return UserPresentationStatePath(userDir, data.StudyUID().value_or(QString()),
                                     data.InstanceUID().value_or(QString()));
}

} // namespace

bool SavePresentationState(ViewerImage &image, const QString &userDir)
{
    const QString source = QStringLiteral("ViewPortForm SavePresentationState");
    try {
        PresentationStateWriter writer(image);
        // The shutter is handed to the writer before WriteFile so that the written file holds it.
        writer.SetShutter(ShutterOf(image));
        writer.WriteFile(statePathOf(image, userDir));
        // True only when WriteFile returns without throwing.
        return true;
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), source);
        ShowMessage(QStringLiteral("The presentation state could not be saved: %1").arg(e.description()),
                    MessageIcon::Exclamation);
    } catch (const std::exception &e) {
        // Errors other than AppError have no number of their own, so they are logged as number 0,
        // with their text decoded from the local 8-bit encoding.
        LogError(0, QString::fromLocal8Bit(e.what()), source);
        ShowMessage(QStringLiteral("The presentation state could not be saved: %1").arg(QString::fromLocal8Bit(e.what())),
                    MessageIcon::Exclamation);
    }
    return false;
}

void ResetPresentationState(const ViewerImage &image, const QString &userDir)
{
    const QString source = QStringLiteral("ViewportForm ResetPresentationState");
    try {
        const QString path = statePathOf(image, userDir);
        // A missing file returns quietly; nothing is logged.
        if (!QFileInfo::exists(path))
            return;
        QFile file(path);
        // Owner write permission is added first so that a read-only state file can still be
        // removed; a failed remove throws, is caught below and is only logged, never shown.
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        if (!file.remove())
            throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot delete \"%1\": %2").arg(path, file.errorString()));
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), source);
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), source);
    }
}

void ApplySavedDisplay(ViewerImage &image, const PresentationStateReader &reader, QSize cell)
{
    // With no saved transform, the image keeps its current flip and rotation.
    if (const auto transform = reader.Transform()) {
        int flip = 0, rotation = 0;
        MirrorAndRotationOf(*transform, flip, rotation);
        image.SetFlipState(flip);
        image.SetRotateState(rotation);
    }

    // The image's own inversion (MONOCHROME1) is in its attributes; a
    // negative width turns it round.
    const bool flipSign = reader.Inverse() != image.Attributes().monochrome1;
    // flipSign is true when the state's inversion differs from the image's MONOCHROME1 flag. For
    // example, a saved window of level 40 and width 400 with flipSign true is set as (40, -400).
    // With no saved window, the current width changes sign only when its sign disagrees: a width
    // of -400 with flipSign false becomes 400.
    if (const auto window = reader.Window())
        image.SetWindow(window->level, flipSign ? -window->width : window->width);
    else if ((image.WindowWidth() < 0.0) != flipSign)
        image.SetWindowWidth(-image.WindowWidth());

    // Fit-to-cell is the default and is turned off only when an explicit displayed area is applied
    // below.
    image.SetFitToCell(true);
    if (const auto area = reader.DisplayedArea()) {
        // The area counts as whole when its corners, in either order and in 1-based inclusive
        // pixels, reach from 1 to the image's columns and rows. For example, (1,1)-(512,512) on a
        // 512x512 image is whole.
        const bool whole = std::min(area->tlhcColumn, area->brhcColumn) <= 1
                           && std::min(area->tlhcRow, area->brhcRow) <= 1
                           && std::max(area->tlhcColumn, area->brhcColumn) >= image.Columns()
                           && std::max(area->tlhcRow, area->brhcRow) >= image.Rows();
        // A whole-image scale-to-fit area keeps the fitted view, and an empty cell also keeps it,
        // because there is no cell size to scale into.
        if (!(whole && area->mode == PresentationArea::SizeMode::ScaleToFit) && !cell.isEmpty()) {
            // The pixels of the area, as shown after mirror and rotation.
            const DisplayGeometry unzoomed(image.Columns(), image.Rows(), image.FlipState(), image.RotateState(),
                                           1.0, 0.0, 0.0);
            // Inclusive 1-based columns and rows become pixel-edge coordinates. For example,
            // columns 1 to 512 become x from 0 to 512, so only the low corner drops by 1.
            const double x1 = std::min(area->tlhcColumn, area->brhcColumn) - 1.0;
            const double x2 = std::max(area->tlhcColumn, area->brhcColumn);
            const double y1 = std::min(area->tlhcRow, area->brhcRow) - 1.0;
            const double y2 = std::max(area->tlhcRow, area->brhcRow);
            // Mirroring or rotation can swap the mapped corners, so the rectangle is normalized.
            const QRectF shown = QRectF(unzoomed.imageToDisplay(QPointF(x1, y1)), unzoomed.imageToDisplay(QPointF(x2, y2)))
                                     .normalized();
            // In Magnify mode the stored magnification is the zoom, and the scroll puts the area's
            // top-left at the cell's top-left.
            double zoom = area->magnification;
            QPointF scroll = shown.topLeft() * zoom;
            // In any mode other than Magnify, the zoom is the smaller of the two cell-to-area
            // ratios and the area's centre is scrolled to the cell's centre. For example, an area
            // shown as 256x128 at the origin in a 512x512 cell gives zoom min(2,4)=2 and a scroll
            // of (256,128)-(256,256)=(0,-128).
            if (area->mode != PresentationArea::SizeMode::Magnify && shown.width() > 0 && shown.height() > 0) {
                zoom = std::min(cell.width() / shown.width(), cell.height() / shown.height());
                scroll = shown.center() * zoom - QPointF(cell.width() / 2.0, cell.height() / 2.0);
            }
            image.SetFitToCell(false);
            image.SetZoom(zoom);
            image.SetScrollX(scroll.x());
            image.SetScrollY(scroll.y());
        }
    }

    // The saved shutter is written last, after the geometry is in place.
    if (const auto shutter = reader.Shutter())
        WriteShutter(image, *shutter);
}

} // namespace viewer
