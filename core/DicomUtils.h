#pragma once

#include <QString>
#include <QStringList>

namespace dicom {
class DicomDataSet;
}

// The vocabulary of the hanging protocols: view codes 0 to 20 name the
// mammography views, 998 and 999 mark the cells of generated steps.
namespace ViewCode {
constexpr int First = 0;
constexpr int Last = 20;
constexpr int NewViews = 998;   // "NEW": the cell of an all-new-views step
constexpr int Capture = 999;    // "CAPTURE": the cell of the other-views step

// A cell of a custom step with no view name brings no image (a new cell, or
// one a larger grid added): it is drawn empty, whatever its view code. The
// cells of generated steps carry their code alone.
inline bool HoldsNoView(int code, const QString &viewName)
{
    return viewName.isEmpty() && code != NewViews && code != Capture;
}
}

// Display text of a DICOM person name: the first three '^'-separated
// components joined by single blanks (empty components keep their blank);
// an empty name gives an empty text.
QString FormatPersonName(const QString &name);

// The attribute's value as text (its first value when it holds several), or
// `defaultValue` when the attribute is absent or empty. Never throws: a
// failure is logged and gives the default. `index` is accepted and unused.
QString GetAttribute(const dicom::DicomDataSet &image, int group, int element,
                     const QString &defaultValue, int index = 0);

// A new DICOM UID, unique across calls and program runs.
QString NewInstanceUID();

// The name of a view code ("RCC" for 0 ... "CV" for 20, "NEW", "CAPTURE"),
// empty for every other value.
QString GetViewCode(int code);

// Names of the view codes 0 to 20, index = code; empty until InitViewCodes.
extern QStringList gViewCodes;
void InitViewCodes();
