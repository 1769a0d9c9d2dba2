/*
 * Classifies a SOP Class UID as a presentation state by its prefix, then as an image by DCMTK's
 * list of image storage classes, and otherwise as Other.
 */
#include "SopClassKind.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

SopClassKind KindOfSopClass(const QString &sopClassUid)
{
    // Presentation state storage classes share this root.
    if (sopClassUid.startsWith(QLatin1String("1.2.840.10008.5.1.4.1.1.11.")))
        return SopClassKind::PresentationState;
    const QByteArray uid = sopClassUid.toLatin1();
    if (!uid.isEmpty() && dcmIsaStorageSOPClassUID(uid.constData(), ESSC_Image))
        return SopClassKind::Image;
    return SopClassKind::Other;
}
