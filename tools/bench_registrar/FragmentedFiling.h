#pragma once

#include <QString>

// The registrar's case 3: previews of frames cut into many fragments.
//   - `files` four-frame 2560 x 3328 JPEG lossless files as DCMTK's dcmcjpeg
//     writes them: one fragment per frame, and with the offset table left
//     empty (-ot) in fragments of 2 KB (+fs 2, about 13 000 a file) and of
//     1 KB (+fs 1, about 26 000);
//   - `files` single-frame 2560 x 3328 lossless JPEG 2000 files in one
//     fragment and cut into fragments of 512 and 256 bytes (about 11 000 and
//     23 000 a file, as many as 1 KB fragments give a real mammogram).
// In `rounds` interleaved rounds: sondrix filing each set from the drop,
// and for JPEG eight dcmj2pnm at a time making the same previews from the
// same moment. Goals: at 1 KB fragments sondrix at most 1.5 x dcmj2pnm;
// twice the fragments cost at most twice the time above the one-fragment
// figure. The made files go to `folder`. The program's exit status.
int RunFragmentedCases(int files, int rounds, const QString &folder, const QString &dcmj2pnm);
