/*
 * Keeps the reader's measurement labels on an image: parses their semicolon-separated tags, finds
 * the paired number label, numbers, measures and formats them, and adds, updates or removes a
 * measurement together with its number label. Number labels are found by PairedId, or failing that
 * by position and tag, so the tag and text must be set in the order AddMeasurement and
 * UpdateMeasurement use. ShowMeasureInfotext writes into three measurement lines found through the
 * annotations binding or, failing that, from gMeasureLabelIndex in the image's label list. The
 * Make functions build new labels in the yellow every tool draws with.
 */
#include "MeasurementLabels.h"

#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"

#include <AppError.h>
#include <MouseTools.h>

#include <QStringList>

#include <cmath>

namespace viewer {

namespace {

// A field past the end gives an empty string: in "105;3;2", field 2 is "2" and field 3 is empty.
QString field(const QString &tag, int index)
{
    const QStringList fields = tag.split(QLatin1Char(';'));
    return index < fields.size() ? fields[index] : QString();
}

// For example, 2.5 gives 2 and 3.5 gives 4.
double halfEven(double value)
{
    return std::nearbyint(value);   // the default rounding mode sends halves to the even neighbour
}

} // namespace

int MeasurementTool(const QString &tag)
{
    bool numeric = false;
    // The field is trimmed first, so " 105" still reads as 105; anything that does not parse as an
    // integer gives 0.
    const int tool = field(tag, 0).trimmed().toInt(&numeric);
    if (!numeric)
        return 0;
    return tool == MouseTool::EllipseRegion || tool == MouseTool::RectangleRegion || tool == MouseTool::Distance ? tool
                                                                                                                 : 0;
}

bool IsMeasurementTag(const QString &tag)
{
    return MeasurementTool(tag) != 0;
}

QString MeasurementNumber(const QString &tag)
{
    return field(tag, 2);
}

std::shared_ptr<ViewerLabel> NumberLabelOf(const ViewerImage &image, const ViewerLabel &measurement)
{
    const ViewerLabels &labels = image.Labels();
    // A pairing set by AddMeasurement or UpdateMeasurement wins over position.
    if (measurement.PairedId() != 0)
        return labels.FindIf([&](const ViewerLabel &l) { return l.Id() == measurement.PairedId(); });
    // Read back from a saved state: the text label right after it, tagged
    // with its text.
    const int position = labels.PositionOf(&measurement);
    // Positions count from 1. A position of 0 means the label is not in the list, and a
    // measurement in last place has no label after it.
    if (position == 0 || position >= labels.Count())
        return nullptr;
    const auto next = labels.Item(position + 1);
    // The label that follows counts only when it is text and its tag equals this measurement's
    // text, the tag AddMeasurement and UpdateMeasurement write.
    return next->LabelType() == LabelKind::Text && next->Tag() == measurement.Text() ? next : nullptr;
}

QString GetNextLabelNumber(const ViewerImage &image)
{
    // n is overwritten on each measurement, so only the last one in list order counts: numbers 3
    // then 1 give "2". A text such as "2.5" rounds half-even to 2 and gives "3", and a text that
    // does not parse reads as 0 and gives "1".
    int n = 1;
    for (const auto &label : image.Labels()) {
        if (!IsMeasurement(*label))
            continue;
        const auto number = NumberLabelOf(image, *label);
        // The number label's shown text is preferred; without one, the tag's third field is used.
        const QString text = number ? number->Text() : MeasurementNumber(label->Tag());
        n = int(halfEven(text.trimmed().toDouble())) + 1;
    }
    return QString::number(n);
}

QString SingleText(double value)
{
    // The value is narrowed to float before it is printed with 7 significant digits, so 0.1 prints
    // as "0.1" and not as the float's longer expansion.
    return QString::number(double(float(value)), 'g', 7);
}

QString RegionText(const QString &n, const RegionStatistics &s)
{
    // The area is printed as its absolute value rounded half-even to a whole number, so -12.5
    // prints as 12.
    return QStringLiteral("(%1) Area: %2 %3\u00B2 SD: %4 Mean: %5 Max: %6 Min: %7")
        .arg(n, QString::number(qint64(halfEven(std::abs(s.area)))), s.unit, SingleText(s.standardDeviation),
             SingleText(s.mean), SingleText(s.maximum), SingleText(s.minimum));
}

QString DistanceText(const QString &n, double length, const QString &unit)
{
    // The length is rounded half-even, so 7.5 prints as 8.
    return QStringLiteral("(%1) %2 %3").arg(n, QString::number(qint64(halfEven(length))), unit);
}

QString MeasurementText(const ViewerImage &image, const ViewerLabel &label, int tool, const QString &n)
{
    // Any tool other than the distance tool is measured as a region.
    if (tool == MouseTool::Distance) {
        const auto length = MeasureLength(image, label);
        if (!length)
            throw AppError(CollectionError::InvalidArgument, QStringLiteral("The label is not a line of the image"));
        return DistanceText(n, *length, SizeUnit(image));
    }
    const auto statistics = MeasureRegion(image, label);
    if (!statistics)
        throw AppError(CollectionError::InvalidArgument, QStringLiteral("The label is not a region of the image"));
    return RegionText(n, *statistics);
}

std::array<std::shared_ptr<ViewerLabel>, 3> MeasureLines(const ViewerImage &image)
{
    // Entries stay null where neither source supplies a label.
    std::array<std::shared_ptr<ViewerLabel>, 3> lines;
    const auto *binding = ImageAnnotationsBinding::Of(image);
    for (int line = 0; line < 3; ++line) {
        if (binding)
            lines[line] = binding->Label(AnnotationLabel::FirstMeasure + line);
        // With gMeasureLabelIndex 4, the three lines are positions 4, 5 and 6, used only while
        // they lie within the list.
        const int position = gMeasureLabelIndex + line;
        if (!lines[line] && gMeasureLabelIndex > 0 && position <= image.Labels().Count())
            lines[line] = image.Labels().Item(position);
    }
    return lines;
}

void ShowMeasureInfotext(ViewerImage &image, const QString &text)
{
    // All three lines are checked before any is written, so a throw leaves every line unchanged.
    const auto lines = MeasureLines(image);
    for (const auto &line : lines)
        if (!line)
            throw AppError(CollectionError::OutOfRange, QStringLiteral("Subscript out of range"));
    // The prefix stands for the measurement number: "(3) 12 mm" gives "(3)", so a new text for
    // measurement 3 replaces its earlier line.
    const QString prefix = text.left(3);
    for (const auto &line : lines) {
        // Lines are scanned from the first, and an empty line is taken as readily as a matching
        // one.
        if (line->Text().isEmpty() || line->Text().left(3) == prefix) {
            line->SetText(text);
            image.Refresh();
            return;
        }
    }
    // The first line's text is dropped as the others move up.
    lines[0]->SetText(lines[1]->Text());
    lines[1]->SetText(lines[2]->Text());
    lines[2]->SetText(text);
    image.Refresh();
}

// An unknown tool leaves the label's default type but still tags it with the tool number.
std::shared_ptr<ViewerLabel> MakeDrawingLabel(int tool)
{
    auto label = std::make_shared<ViewerLabel>();
    switch (tool) {
    case MouseTool::EllipseRegion:
    case MouseTool::CircularShutter:
        label->SetLabelType(LabelKind::Ellipse);
        break;
    case MouseTool::RectangleRegion:
    case MouseTool::RectangularShutter:
        label->SetLabelType(LabelKind::Rectangle);
        break;
    case MouseTool::Distance:
        label->SetLabelType(LabelKind::Line);
        break;
    default:
        break;
    }
    // The label is a rubber band while it is being drawn; AddMeasurement turns that off.
    label->SetRubberBand(true);
    label->SetLineWidth(2.0);
    label->SetForeColour(kLabelYellow);
    label->SetTag(QString::number(tool));
    return label;
}

std::shared_ptr<ViewerLabel> MakeNumberLabel(const ViewerImage &image, const QString &n)
{
    auto label = std::make_shared<ViewerLabel>();
    label->SetLabelType(LabelKind::Text);
    label->SetText(n);
    // The font is 1.25% of the image's rows: 2000 rows give 25.
    label->SetFontSize(image.Rows() / 100.0 * 1.25);
    label->SetImageTied(true);
    label->SetForeColour(kLabelYellow);
    label->SetVisible(true);
    return label;
}

std::shared_ptr<ViewerLabel> MakeTextNote(const ViewerImage &image, const QString &text)
{
    auto label = std::make_shared<ViewerLabel>();
    label->SetLabelType(LabelKind::Text);
    label->SetText(text);
    label->SetForeColour(kLabelYellow);
    // The font is 1.5% of the rows: 2000 rows give 30.
    label->SetFontSize(image.Rows() / 100.0 * 1.5);
    label->SetTag(QStringLiteral("TEXT"));
    return label;
}

std::shared_ptr<ViewerLabel> MakeNoteArrow()
{
    auto label = std::make_shared<ViewerLabel>();
    label->SetLabelType(LabelKind::Arrow);
    label->SetForeColour(kLabelYellow);
    label->SetLineWidth(2.0);
    label->SetTag(QStringLiteral("ARROW"));
    return label;
}

namespace {

void placeNumberLabel(ViewerLabel &number, const ViewerLabel &measurement)
{
    number.SetLeft(halfEven(measurement.Left()) - 50);
    number.SetTop(halfEven(measurement.Top()) - 50);
}

} // namespace

std::shared_ptr<ViewerLabel> AddMeasurement(ViewerImage &image, const std::shared_ptr<ViewerLabel> &measurement)
{
    const QString tool = field(measurement->Tag(), 0);
    // The number is taken before the measurement joins the list, so the measurement does not count
    // itself.
    const QString n = GetNextLabelNumber(image);
    auto number = MakeNumberLabel(image, n);
    placeNumberLabel(*number, *measurement);
    measurement->SetRubberBand(false);
    // This can throw, and it comes before anything is added to the image, so a failure leaves the
    // list unchanged.
    const QString text = MeasurementText(image, *measurement, tool.toInt(), n);
    measurement->SetText(text);
    measurement->SetPairedId(number->Id());
    image.Labels().AddNew(measurement);
    // The tag is built after AddNew, so its position field is the list's count with the
    // measurement in it.
    measurement->SetTag(tool + QLatin1Char(';') + QString::number(image.Labels().Count()) + QLatin1Char(';') + n);
    // Tagging the number label with the text lets NumberLabelOf find it by position once a saved
    // state drops the pairing.
    number->SetTag(text);
    image.AddLabel(number);
    return number;
}

void UpdateMeasurement(ViewerImage &image, ViewerLabel &measurement)
{
    const int tool = MeasurementTool(measurement.Tag());
    const auto number = NumberLabelOf(image, measurement);   // before the text changes
    const QString text = MeasurementText(image, measurement, tool, MeasurementNumber(measurement.Tag()));
    measurement.SetText(text);
    if (number) {
        placeNumberLabel(*number, measurement);
        // The unpaired lookup above matched this tag against the old text; writing the new text
        // here keeps a later lookup matching.
        number->SetTag(text);
        // A measurement read back from a saved state gets paired from now on.
        if (measurement.PairedId() == 0)
            measurement.SetPairedId(number->Id());
    }
    image.Refresh();
}

bool RemoveMeasurement(ViewerImage &image, const ViewerLabel &measurement)
{
    ViewerLabels &labels = image.Labels();
    if (!IsMeasurement(measurement) || labels.PositionOf(&measurement) == 0)
        return false;
    // The measurement's position is looked up again after the number label goes, because that
    // removal can shift it.
    if (const auto number = NumberLabelOf(image, measurement))
        labels.Remove(labels.PositionOf(number.get()));
    labels.Remove(labels.PositionOf(&measurement));
    image.Refresh();
    return true;
}

} // namespace viewer
