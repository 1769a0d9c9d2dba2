#pragma once

// How modality values become grey levels before a reader windows an image:
// the window functions, the VOI lookup table of a file, and the one rule for
// an image's default display, which the registrar's previews and the viewer
// both follow: the file's first window, else its first VOI lookup table,
// else the range of its pixel values.

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

class DcmItem;

namespace dicom {

// VOI LUT Function of a window.
enum class VoiFunction { Linear, LinearExact, Sigmoid };

struct VoiWindow
{
    double centre = 0.0;
    double width = 1.0;
};

// The window of a pixel range: every value from `low` to `high` gets its own
// grey, the lowest black and the highest white.
VoiWindow PixelRangeWindow(double low, double high);

// The share of the display range (0..1, unclamped for the linear functions)
// that `value` gets from a window of width >= 1. A linear width of exactly 1 is
// a threshold at centre - 0.5.
double WindowFraction(double value, const VoiWindow &window, VoiFunction function);

// The grey level 0..255 of a share of the display range: rounded first, then
// inverted when asked, so an inverted grey is always 255 minus the plain one.
inline quint8 GreyOfFraction(double fraction, bool inverted)
{
    const double clamped = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    const auto grey = quint8(clamped * 255.0 + 0.5);
    return inverted ? quint8(255 - grey) : grey;
}

// A VOI lookup table (an item of the VOI LUT Sequence).
class VoiLut
{
public:
    // nullopt when the item holds no usable table (descriptor or data missing
    // or too short).
    static std::optional<VoiLut> Read(DcmItem *item, bool signedInput);

    double FirstMapped() const { return m_first; }
    int EntryCount() const { return int(m_fractions.size()); }
    // The share of the display range of a modality value: values before the
    // first entry take the first, values past the last the last, and values
    // between two entries lie on the straight line between them.
    double Fraction(double value) const;

private:
    double m_first = 0.0;
    std::vector<double> m_fractions;   // entry / largest value of its bits
};

// What an image shows before the reader windows it.
struct DefaultVoi
{
    std::optional<VoiWindow> window;      // the file's first window, if usable
    std::shared_ptr<const VoiLut> lut;    // else its first VOI lookup table
    VoiFunction function = VoiFunction::Linear;
    // Neither: the range of the pixel values.
    bool usesPixelRange() const { return !window && !lut; }
};

DefaultVoi ReadDefaultVoi(DcmItem *item);

} // namespace dicom
