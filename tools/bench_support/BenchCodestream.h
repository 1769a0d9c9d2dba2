#pragma once

#include <QString>

// The codestream of a single-frame JPEG 2000 file written as a file of its
// own, so that OpenJPEG's own tools can decode what our programs decode.
bool ExtractJpeg2000Codestream(const QString &dicomPath, const QString &target);
