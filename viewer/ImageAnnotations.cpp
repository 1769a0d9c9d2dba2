#include "ImageAnnotations.h"

#include "DicomUid.h"
#include "DicomUtils.h"
#include "ErrorLog.h"
#include "ImageStorePath.h"
#include "ImageAnnotationsBinding.h"
#include "KeyedCollection.h"
#include "MeasurementLabels.h"
#include "PresentationStateReader.h"
#include "SavedPresentationState.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"

#include "AppState.h"
#include "cScreenAnnotations.h"
#include "cUser.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <exception>

namespace viewer {

namespace {

const QString kSource = QStringLiteral("mDICOM CreateImageAnnotations");

// Layout of the label list: a running top that starts at 10 and steps by 30,
// with a font of 18 for the text lines.
constexpr int kStartTop = 10;
constexpr int kStep = 30;
constexpr double kFont = 18.0;
// The least cell height that holds the whole layout at its design sizes: the
// bottom group (from four fifths of the cell down to the last measurement
// line, 195 pixels and a line of text) fills the cell's last fifth. Smaller
// cells get the layout scaled down to their height.
constexpr double kLayoutHeight = 1100.0;

OpenImageLookup &lookup()
{
    static OpenImageLookup function;
    return function;
}

int nearestWhole(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// A value from received data as one line of plain text: line breaks and
// other control characters become a blank, so an address of several lines
// cannot spill over the lines below it.
QString plainText(const QString &value)
{
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x1F\\x7F\\x{2028}\\x{2029}]+"));
    QString text = value;
    return text.replace(controls, QStringLiteral(" "));
}

// The text of one line; a value that is missing or does not read gives an
// empty line, and the build goes on.
template <class Read>
QString lineText(Read read)
{
    try {
        return plainText(read());
    } catch (const std::exception &) {
        return QString();
    }
}

// The first value of an attribute; a missing or empty one does not read.
QString firstValue(const dicom::DicomAttribute &attribute)
{
    const std::optional<QString> value = attribute.IsMultiValued() ? attribute.ValueByIndex(1) : attribute.Value();
    if (!value)
        throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("Invalid use of Null"));
    return *value;
}

QString required(const std::optional<QString> &value)
{
    if (!value)
        throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("Invalid use of Null"));
    return *value;
}

QString dateText(const QDate &date)
{
    if (!date.isValid())
        throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("Invalid use of Null"));
    return QLocale::c().toString(date, QStringLiteral("MMM dd yyyy"));
}

struct LineSpec
{
    bool visible = true;
    double font = kFont;
    QString text;
};

std::optional<OpenImageFacts> findOpenImage(const ViewerImage &image)
{
    const auto &data = image.Data();
    const QString patientId = data.PatientID().value_or(QString());
    const QString studyUid = data.StudyUID().value_or(QString());
    const QString imageUid = data.InstanceUID().value_or(QString());
    if (!lookup()) {
        LogError(CollectionError::InvalidArgument, QStringLiteral("No open patients to find the image in"), kSource);
        return std::nullopt;
    }
    std::optional<OpenImageFacts> facts;
    if (!RunLogged(kSource, [&] { facts = lookup()(patientId, studyUid, imageUid); }))
        return std::nullopt;
    if (!facts)
        LogError(CollectionError::InvalidArgument,
                 QStringLiteral("Image %1 of study %2 is not among the open patients' images").arg(imageUid, studyUid),
                 kSource);
    return facts;
}

// Turns a label read from a saved presentation state into the shape the
// reader drew: a polyline tagged "ARROW" is the arrow of a text note, running
// from its second point (the head) to its first; any other polyline is a
// line; a polygon is the rectangle of its first and third corners. False
// when the label has too few points for that.
bool convertSavedLabel(ViewerLabel &label)
{
    const auto x = [&label](int n) { return label.PointCoordinate(2 * n - 1); };
    const auto y = [&label](int n) { return label.PointCoordinate(2 * n); };
    switch (label.LabelType()) {
    case LabelKind::Polyline:
        if (label.PointCount() < 2)
            return false;
        if (label.Tag() == QLatin1String("ARROW")) {
            label.SetLabelType(LabelKind::Arrow);
            label.SetTop(y(2));
            label.SetLeft(x(2));
            label.SetHeight(y(1) - y(2));
            label.SetWidth(x(1) - x(2));
        } else {
            label.SetLabelType(LabelKind::Line);
            label.SetLeft(x(1));
            label.SetTop(y(1));
            label.SetWidth(x(2) - x(1));
            label.SetHeight(y(2) - y(1));
        }
        label.SetPoints({});
        return true;
    case LabelKind::Polygon:
        if (label.PointCount() < 3)
            return false;
        label.SetLabelType(LabelKind::Rectangle);
        label.SetLeft(x(1));
        label.SetTop(y(1));
        label.SetWidth(x(2) - x(1));
        label.SetHeight(y(3) - y(2));
        label.SetPoints({});
        return true;
    default:
        return true;
    }
}

// Appends the graphics of the image's saved presentation state, when it has
// one, after the annotation labels, and shows the image as the state was
// saved: its mirror, rotation, window, displayed area and shutter. A damaged object or label is
// logged and left out, the rest is still shown; a file that does not read is
// logged and the image is dressed without it.
void mergeSavedPresentationState(ViewerImage &image, QSize cell)
{
    RunLogged(kSource, [&] {
        if (!gCurrentUser)
            return;
        const auto &data = image.Data();
        const QString studyUid = data.StudyUID().value_or(QString());
        const QString imageUid = data.InstanceUID().value_or(QString());
        // The UIDs come from received data: only valid ones become a path.
        const QString path = UserPresentationStatePath(gCurrentUser->UserDir(), studyUid, imageUid);
        if (!QFileInfo(path).isFile())
            return;

        PresentationStateReader reader(imageUid, image.Columns(), image.Rows());
        reader.ReadFile(path);
        for (const QString &problem : reader.Problems())
            LogError(ErrorNumber::Dicom, QStringLiteral("%1: %2").arg(path, problem), kSource);

        // One redraw for all of it, also when a step fails.
        struct RedrawAfter
        {
            ViewerImage &image;
            bool redraw;
            ~RedrawAfter() { image.SetRedraw(redraw); }
        } after{image, image.Redraw()};
        image.SetRedraw(false);
        for (const auto &label : reader.Labels()) {
            if (!convertSavedLabel(*label)) {
                LogError(ErrorNumber::Dicom,
                         QStringLiteral("%1: a label of kind %2 with %3 points is left out")
                             .arg(path)
                             .arg(label->LabelType())
                             .arg(label->PointCount()),
                         kSource);
                continue;
            }
            image.AddLabel(label);
        }
        ApplySavedDisplay(image, reader, image.Viewer() ? image.CellSize() : cell);
        // The measurement lines show the saved measurements' values at once,
        // as they did when the state was saved: the last three, in order.
        for (const auto &label : reader.Labels())
            if (IsMeasurement(*label) && !label->Text().isEmpty() && image.Labels().PositionOf(label.get()) != 0)
                ShowMeasureInfotext(image, label->Text());
    });
}

} // namespace

QString AnnotationTag()
{
    return QStringLiteral("ANNOTATION");
}

void SetOpenImageLookup(OpenImageLookup function)
{
    lookup() = std::move(function);
}

const OpenImageLookup &InstalledOpenImageLookup()
{
    return lookup();
}

std::shared_ptr<cScreenAnnotations> AnnotationSetInForce(const cUser &user, bool forPrint, bool panesHidden)
{
    if (forPrint)
        return user.PrintAnnotations();
    return panesHidden ? user.DarkAnnotations() : user.ScreenAnnotations();
}

QString WindowLabelText(double width, double level)
{
    const auto whole = [](double value) { return QString::number(qint64(std::nearbyint(value))); };
    return QStringLiteral("WW: ") + whole(width) + QStringLiteral(" WL: ") + whole(level);
}

QString ZoomLabelText(double zoom)
{
    const double tenths = std::nearbyint(zoom * 10.0);
    QString text = QString::number(tenths / 10.0, 'f', 1);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return QStringLiteral("M") + text;
}

AnnotationPlacement PlacementForCell(QSize cell)
{
    const int height = std::max(0, cell.height());
    return AnnotationPlacement{nearestWhole(height - 0.2 * height), std::max(0, cell.width())};
}

double AnnotationScale(QSize cell)
{
    if (cell.height() <= 0)
        return 1.0;
    return std::min(1.0, cell.height() / kLayoutHeight);
}

double AnnotationFontSize(int which)
{
    switch (which) {
    case AnnotationLabel::Laterality: return 3 * kFont;
    case AnnotationLabel::ViewPosition: return 1.5 * kFont;
    case AnnotationLabel::Ruler: return 0.0;
    default: return which >= AnnotationLabel::FirstMeasure ? kFont - 2.0 : kFont;
    }
}

int AnnotationTop(int which, int bottom, double scale)
{
    // The running top of the build: down by one step before each of the
    // lines 1 to 8, three steps before the view position under the large
    // laterality letter, one and a half before the zoom; the bottom group
    // starts again from B, and the measurement lines leave one and a half
    // steps below the system lines.
    static const auto tops = [] {
        std::array<int, AnnotationLabel::Count + 1> t{};
        int top = kStartTop;
        for (int which = 1; which <= AnnotationLabel::Zoom; ++which) {
            top += which <= 8 ? kStep : which == 9 ? 3 * kStep : nearestWhole(1.5 * kStep);
            t[size_t(which)] = top;
        }
        top = 0;   // relative to B from here on
        for (int which = AnnotationLabel::Window; which <= AnnotationLabel::Model; ++which)
            t[size_t(which)] = top += kStep;
        t[AnnotationLabel::Ruler] = 5;
        top += nearestWhole(1.5 * kStep);
        t[AnnotationLabel::FirstMeasure] = top;
        for (int which = AnnotationLabel::FirstMeasure + 1; which <= AnnotationLabel::LastMeasure; ++which)
            t[size_t(which)] = top += kStep;
        return t;
    }();
    if (which < 1 || which > AnnotationLabel::Count)
        return 0;
    if (which == AnnotationLabel::Ruler)
        return tops[size_t(which)];
    const int top = scale != 1.0 ? nearestWhole(tops[size_t(which)] * scale) : tops[size_t(which)];
    const bool bottomGroup = which >= AnnotationLabel::Window;
    return top + (bottomGroup ? bottom : 0);
}

void PlaceAnnotationLabel(ViewerLabel &label, int which, QSize cell)
{
    const AnnotationPlacement placement = PlacementForCell(cell);
    const double scale = AnnotationScale(cell);
    label.SetTop(AnnotationTop(which, placement.bottom, scale));
    if (which == AnnotationLabel::Ruler)
        label.SetWidth(placement.rulerWidth);
    else
        label.SetFontSize(AnnotationFontSize(which) * scale);
}

double ShownZoom(const ViewerImage &image, QSize cell)
{
    if (image.Viewer())
        return image.ActualZoom();
    if (image.FitToCell())
        return DisplayGeometry::fitZoom(image.Columns(), image.Rows(), image.RotateState(), cell);
    return image.Zoom();
}

void AddAnnotationLabels(ViewerImage &image, const AnnotationInputs &inputs)
{
    const cScreenAnnotations none;
    const cScreenAnnotations &set = inputs.set ? *inputs.set : none;
    const OpenImageFacts &facts = inputs.facts;
    const auto &data = image.Data();
    const QSize cell = image.Viewer() ? image.CellSize() : inputs.cell;

    std::array<LineSpec, AnnotationLabel::Count + 1> lines;
    auto line = [&lines](int which) -> LineSpec & { return lines[size_t(which)]; };

    line(AnnotationLabel::Institution) = {set.Hospital(), kFont, lineText([&] {
        return firstValue(data.Attribute(0x0008, 0x0080));
    })};
    line(AnnotationLabel::InstitutionAddress) = {set.Hospital(), kFont, lineText([&] {
        return firstValue(data.Attribute(0x0008, 0x0081));
    })};
    line(AnnotationLabel::Operator) = {set.Hospital(), kFont, lineText([&] {
        return QStringLiteral("Op: ") + firstValue(data.Attribute(0x0008, 0x1070));
    })};
    line(AnnotationLabel::PatientName) = {set.Patient(), kFont, lineText([&] {
        return FormatPersonName(data.PatientName().value_or(QString()));
    })};
    line(AnnotationLabel::BirthDate) = {set.Patient(), kFont, lineText([&] {
        const auto birth = data.DateOfBirth();
        return QStringLiteral("DOB: ") + dateText(birth.value_or(QDate())) + QStringLiteral(" Age: ")
               + GetAttribute(data, 0x0010, 0x1010, QStringLiteral("?")) + QStringLiteral(" ")
               + data.Sex().value_or(QString());
    })};
    line(AnnotationLabel::PatientId) = {set.PatientID(), kFont, lineText([&] {
        return QStringLiteral("ID: ") + required(data.PatientID());
    })};
    line(AnnotationLabel::ExamDate) = {set.ExamDate(), kFont, lineText([&] {
        return QStringLiteral("Exam: ") + dateText(facts.examDate);
    })};
    line(AnnotationLabel::Laterality) = {set.Geometry(), 3 * kFont, plainText(facts.laterality)};
    line(AnnotationLabel::ViewPosition) = {set.Geometry(), 1.5 * kFont, plainText(facts.viewPosition)};
    line(AnnotationLabel::Zoom) = {set.Geometry(), kFont, ZoomLabelText(ShownZoom(image, cell))};
    line(AnnotationLabel::Window) = {set.Windowing(), kFont, WindowLabelText(image.WindowWidth(), image.WindowLevel())};
    {
        // kVp, then the filter, then the grid: GetAttribute gives its default
        // for a value that is missing, so each part is always there.
        QString text = lineText([&] { return GetAttribute(data, 0x0018, 0x0060, QStringLiteral("?")) + QStringLiteral(" kVp"); });
        text = text + QStringLiteral(" ") + lineText([&] { return GetAttribute(data, 0x0018, 0x7050, QString()); });
        text = text + QStringLiteral(" Grid ") + lineText([&] { return GetAttribute(data, 0x0018, 0x1166, QStringLiteral("?")); });
        line(AnnotationLabel::Acquisition) = {set.System(), kFont, text};
    }
    line(AnnotationLabel::Model) = {set.System(), kFont, lineText([&] {
        return GetAttribute(data, 0x0008, 0x1090, QString());
    })};
    line(AnnotationLabel::Ruler) = {inputs.rulers, 0.0, QString()};
    for (int which = AnnotationLabel::FirstMeasure; which <= AnnotationLabel::LastMeasure; ++which)
        line(which) = {true, kFont - 2.0, QString()};

    const int alignment = facts.laterality == QStringLiteral("L") ? ViewerLabel::AlignRight : ViewerLabel::AlignLeft;
    const QString tag = AnnotationTag();
    const int first = image.Labels().Count() + 1;

    // One redraw for the whole list rather than one per label.
    const bool redraw = image.Redraw();
    image.SetRedraw(false);
    for (int which = 1; which <= AnnotationLabel::Count; ++which) {
        auto label = std::make_shared<ViewerLabel>();
        label->SetTag(tag);
        label->SetVisible(line(which).visible);
        if (which == AnnotationLabel::Ruler) {
            label->SetLabelType(LabelKind::Ruler);
            label->SetLeft(50);
            label->SetHeight(10);
        } else {
            label->SetLabelType(LabelKind::Text);
            label->SetAlignment(alignment);
            label->SetFontSize(line(which).font);
            label->SetText(line(which).text);
        }
        PlaceAnnotationLabel(*label, which, cell);
        image.AddLabel(std::move(label));
    }

    // The zoom label exists on every image whether it is shown or not, and is
    // kept current, so its position is published either way.
    gZoomLabelIndex = first + AnnotationLabel::Zoom - 1;
    gWindowLabelIndex = first + AnnotationLabel::Window - 1;
    gMeasureLabelIndex = first + AnnotationLabel::FirstMeasure - 1;

    ImageAnnotationsBinding::Bind(image, first, cell);
    image.SetRedraw(redraw);
}

void CreateImageAnnotations(ViewerImage &image, bool forPrint, QSize cell)
{
    RunLogged(kSource, [&] {
        AnnotationInputs inputs;
        inputs.cell = cell;
        std::shared_ptr<cScreenAnnotations> set;
        if (gCurrentUser) {
            set = AnnotationSetInForce(*gCurrentUser, forPrint, gPanesHidden);
            inputs.rulers = gCurrentUser->Rulers();
        } else {
            LogError(CollectionError::InvalidArgument, QStringLiteral("No user is logged in"), kSource);
        }
        inputs.set = set.get();
        if (const auto facts = findOpenImage(image))
            inputs.facts = *facts;

        AddAnnotationLabels(image, inputs);
        if (!forPrint)
            mergeSavedPresentationState(image, cell);

        if (inputs.facts.laterality == QStringLiteral("L"))
            image.SetSideCode(4);
        else if (inputs.facts.laterality == QStringLiteral("R"))
            image.SetSideCode(6);
        if (!forPrint)
            image.SetLabelsVisible(gShowAnnotations);
    });
}

void ApplyAnnotationSet(ViewerImage &image, const cScreenAnnotations &set)
{
    const std::array<bool, AnnotationLabel::Model + 1> visible = {
        false,
        set.Hospital(), set.Hospital(), set.Hospital(),
        set.Patient(), set.Patient(),
        set.PatientID(),
        set.ExamDate(),
        set.Geometry(), set.Geometry(), set.Geometry(),
        set.Windowing(),
        set.System(), set.System()};
    const QString tag = AnnotationTag();
    const ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(image);
    const bool redraw = image.Redraw();
    image.SetRedraw(false);
    for (int which = 1; which <= AnnotationLabel::Model; ++which) {
        std::shared_ptr<ViewerLabel> label = binding ? binding->Label(which) : nullptr;
        if (!label && which <= image.Labels().Count())
            label = image.Labels().Item(which);
        if (label && label->Tag() == tag)
            label->SetVisible(visible[size_t(which)]);
    }
    image.Refresh();
    image.SetRedraw(redraw);
}

} // namespace viewer
