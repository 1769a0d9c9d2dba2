#pragma once

#include <QString>

// What a stored DICOM object is, by its SOP Class UID: an image (one of the
// image storage classes), a presentation state (the storage classes below
// "1.2.840.10008.5.1.4.1.1.11."), or anything else (a report, a document...).
enum class SopClassKind { Image, PresentationState, Other };

SopClassKind KindOfSopClass(const QString &sopClassUid);
