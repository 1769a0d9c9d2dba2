#pragma once

#include <QColor>

namespace viewer {

// The colour of a 32-bit colour value: red in the low byte, then green and
// blue. A value with the top bit set names a system colour by its index in
// the low byte (0x8000000F is the face of a button), taken from the
// application's palette.
QColor colourOf(quint32 value);

} // namespace viewer
