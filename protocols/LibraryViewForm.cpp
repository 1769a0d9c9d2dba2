/*
 * Builds the Library of Views window from fixed twips tables: a hint, three group headings, six
 * checkable filter buttons, one icon box per kBoxPlaces entry and a Close button. Load fills the
 * view-name list, reads each box's bitmap resampled to the box's existing picture size, and tags
 * the box with its code and name. Through m_pressed, the filter buttons act as one group where at
 * most one is pressed and a pressed one can be released, and each change relabels and retags codes
 * 0 to 13. The window lives in a static QPointer, made and loaded by LibraryViews and deleted by
 * UnloadLibraryViews.
 */
#include "LibraryViewForm.h"

#include "PictureResampling.h"
#include "Twips.h"
#include "ViewIconBox.h"

#include <AppError.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Places of the controls, in twips.
constexpr int kBoxWidth = 1140;
constexpr int kBoxHeight = 1410;
constexpr int kLabelHeight = 285;
constexpr int kFormWidth = 10875;
// Tall enough for the lowest icon box (998 and 999 end at 10545) and a margin.
constexpr int kFormHeight = 10680;

struct BoxPlace {
    int code, left, top, labelGap;
};

// Each entry is a code, a box position and the gap between box and label. Codes above
// ViewCode::Last get no label, so their gap of 0 goes unused.
const BoxPlace kBoxPlaces[] = {
    {0, 135, 1755, 75}, {1, 1485, 1755, 75}, {2, 3375, 1755, 75},
    {3, 4770, 1755, 75}, {4, 6700, 1755, 75}, {5, 8145, 1755, 75},
    {6, 135, 4455, 75}, {7, 1485, 4455, 75}, {8, 2880, 4455, 75},
    {9, 4185, 4455, 75}, {10, 5535, 4455, 75}, {11, 6840, 4455, 75},
    {12, 8250, 4455, 75}, {13, 9540, 4455, 75},
    {14, 135, 7065, 120}, {15, 1440, 7065, 120}, {16, 3015, 7065, 120},
    {17, 4410, 7065, 120}, {18, 5985, 7065, 120}, {19, 7380, 7065, 120},
    {20, 9090, 7065, 120},
    {ViewCode::NewViews, 180, 9090, 0}, {ViewCode::Capture, 1485, 9135, 0},
};

struct SpecialButton {
    const char *caption;
    const char *tag;
    int left;
};

// The tags are the suffixes SpecialViewName adds, and each button also keeps its tag in the Tag
// property.
const SpecialButton kSpecialButtons[6] = {
    {"Mag", "M", 135},         {"Spot", "S", 1800},      {"Rolled-L", "RL", 3465},
    {"Rolled-M", "RM", 5130}, {"Tangential", "TAN", 6795}, {"Implant", "ID", 8460},
};

// The codes whose names the filter buttons change.
constexpr int kLastSpecialCode = 13;

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, QRect geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QPointer<LibraryViewForm> &TheLibrary()
{
    // A QPointer clears itself when its window is destroyed, so LibraryViewFormLoaded turns false
    // even if the window is deleted elsewhere.
    static QPointer<LibraryViewForm> library;
    return library;
}

[[noreturn]] void ThrowNoBox(int code)
{
    throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(code));
}

} // namespace

QString SpecialViewName(int pressed, const QString &name)
{
    switch (pressed) {
    case 0:
        // An empty name yields just "M", since left and mid of an empty string are empty.
        return name.left(1) + QLatin1String(kSpecialButtons[0].tag) + name.mid(1);
    case 1:
    case 4:
    case 5:
        return name + QLatin1String(kSpecialButtons[pressed].tag);
    default:
        return name;
    }
}

LibraryViewForm::LibraryViewForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LibraryViewForm"));
    setWindowTitle(QStringLiteral("Library of Views"));
    // Fixed pixel size converted from the design twips.
    setFixedSize(TwipsToPixels(kFormWidth), TwipsToPixels(kFormHeight));

    MakeLabel(this, QStringLiteral("lblHint"),
              QStringLiteral("Drag and Drop Views on screen to create Layouts. Use Filter "
                             "Buttons to select special views"),
              PixelRectFromTwips(135, 90, 10600, 400));
    MakeLabel(this, QStringLiteral("lblGroup_0"), QStringLiteral("CC - MLO - ML"),
              PixelRectFromTwips(135, 1305, 5000, kLabelHeight));
    MakeLabel(this, QStringLiteral("lblGroup_1"), QStringLiteral("FB - LMO - SIO - LM"),
              PixelRectFromTwips(135, 3960, 5000, kLabelHeight));
    MakeLabel(this, QStringLiteral("lblGroup_2"), QStringLiteral("Other"),
              PixelRectFromTwips(135, 6570, 5000, kLabelHeight));

    for (int i = 0; i < 6; ++i) {
        auto *button = new QPushButton(QLatin1String(kSpecialButtons[i].caption), this);
        button->setObjectName(QStringLiteral("btnSpecial_%1").arg(i));
        button->setProperty("Tag", QLatin1String(kSpecialButtons[i].tag));
        // A click toggles the button before clicked fires, and ClickSpecial then sets every
        // button's checked state itself. No exclusive button group is used.
        button->setCheckable(true);
        button->setGeometry(PixelRectFromTwips(kSpecialButtons[i].left, 540, 1545, 510));
        connect(button, &QPushButton::clicked, this, [this, i] { ClickSpecial(i); });
        m_special[static_cast<std::size_t>(i)] = button;
    }

    const QSize boxSize(TwipsToPixels(kBoxWidth), TwipsToPixels(kBoxHeight));
    for (const BoxPlace &place : kBoxPlaces) {
        // Every box gets the same size and is keyed by its code, so picViews finds 998 and 999 the
        // same way as the numbered views.
        auto *box = new ViewIconBox(place.code, boxSize, this);
        box->move(TwipsToPixels(place.left), TwipsToPixels(place.top));
        m_boxes.insert(place.code, box);
        if (place.code <= ViewCode::Last) {
            // Designed with the plain names of their codes.
            QLabel *label = MakeLabel(
                this, QStringLiteral("lblView_%1").arg(place.code), GetViewCode(place.code),
                PixelRectFromTwips(place.left, place.top + kBoxHeight + place.labelGap, kBoxWidth,
                              kLabelHeight));
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            // m_labels is indexed by the code itself.
            m_labels[static_cast<std::size_t>(place.code)] = label;
        }
    }

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setGeometry(PixelRectFromTwips(8820, 9270, 1545, 510));
    // Close only hides the window, so the loaded pictures and the pressed filter stay until
    // UnloadLibraryViews.
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
}

QList<int> LibraryViewForm::BoxCodes()
{
    QList<int> codes;
    for (const BoxPlace &place : kBoxPlaces)
        codes.append(place.code);
    return codes;
}

void LibraryViewForm::Load()
{
    RunLogged(QStringLiteral("LibraryViewForm Form_Load"), [&] {
        InitViewCodes();
        const QDir mammo(ProgramFolder() + QStringLiteral("images/icons/mammo"));
        for (int code = ViewCode::First; code <= ViewCode::Last; ++code)
            LoadMammoImage(code, mammo.filePath(QStringLiteral("%1.bmp").arg(100 + code)));
        LoadMammoImage(ViewCode::NewViews, mammo.filePath(QStringLiteral("998.bmp")));
        LoadMammoImage(ViewCode::Capture, mammo.filePath(QStringLiteral("999.bmp")));
    });
}

void LibraryViewForm::LoadMammoImage(int code, const QString &imagePath)
{
    try {
        ViewIconBox *box = picViews(code);
        // Tested before loading, so a missing file logs its own error number rather than 481.
        if (!QFileInfo::exists(imagePath))
            throw AppError(ErrorNumber::FileNotFound, QStringLiteral("File not found"));
        QImage original;
        if (!original.load(imagePath))
            throw AppError(481, QStringLiteral("Invalid picture"));
        // The result takes the box's current picture size, so the box keeps its size.
        // StretchPicture enlarges only when both ratios are at least 1 and shrinks otherwise.
        PixelBuffer picture(box->Picture().Width(), box->Picture().Height());
        StretchPicture(PixelBuffer::FromImage(original), picture);
        box->SetPicture(std::move(picture));
        // The tag is the code, a semicolon and the view's name, set only after the picture
        // succeeded.
        box->SetTag(QString::number(code) + QLatin1Char(';') + GetViewCode(code));
    } catch (const AppError &e) {
        // The catch also takes picViews' AppError 340, so any failure of one icon is logged with
        // its code and path and Load goes on to the next.
        LogError(e.number(), e.description(),
                 QStringLiteral("LibraryViewForm LoadMammoImage BoxIndex=%1 ImagePath=%2")
                     .arg(code)
                     .arg(imagePath));
    }
}

ViewIconBox *LibraryViewForm::picViews(int code) const
{
    // A code absent from the map gives null and then AppError 340, the error every accessor here
    // throws.
    ViewIconBox *box = m_boxes.value(code, nullptr);
    if (!box)
        ThrowNoBox(code);
    return box;
}

const PixelBuffer &LibraryViewForm::Picture(int code) const
{
    return picViews(code)->Picture();
}

QString LibraryViewForm::Tag(int code) const
{
    return picViews(code)->Tag();
}

QLabel *LibraryViewForm::lblView(int code) const
{
    // Checks the code range rather than the map, since only the numbered views have labels.
    if (code < ViewCode::First || code > ViewCode::Last)
        ThrowNoBox(code);
    return m_labels[static_cast<std::size_t>(code)];
}

QPushButton *LibraryViewForm::btnSpecial(int index) const
{
    if (index < 0 || index >= 6)
        ThrowNoBox(index);
    return m_special[static_cast<std::size_t>(index)];
}

void LibraryViewForm::ClickSpecial(int index)
{
    // Taken before the try, so the log line shows -1 for a release and the index for a press.
    const bool releasing = m_pressed == index;
    try {
        // Pressing the pressed button releases it: clicking button 2 twice leaves m_pressed at -1
        // and every button unchecked.
        m_pressed = releasing ? -1 : index;
        for (int i = 0; i < 6; ++i)
            m_special[static_cast<std::size_t>(i)]->setChecked(i == m_pressed);
        // Only codes 0 to 13 change; codes 14 to 20 keep their labels.
        for (int code = ViewCode::First; code <= kLastSpecialCode; ++code) {
            // gViewCodes must hold at least 14 names. With fewer, AppError 9 stops the loop at the
            // first missing code, and the lower codes stay relabelled.
            if (code >= gViewCodes.size())
                throw AppError(9, QStringLiteral("Subscript out of range"));
            const QString caption = SpecialViewName(m_pressed, gViewCodes.at(code));
            m_labels[static_cast<std::size_t>(code)]->setText(caption);
            // The box's tag follows the new caption, so the icon hands over the special name.
            picViews(code)->SetTag(QString::number(code) + QLatin1Char(';') + caption);
        }
    } catch (const AppError &e) {
        LogError(e.number(), e.description(),
                 QStringLiteral("LibraryViewForm btnSpecial(%1)_Click").arg(releasing ? -1 : index));
    }
}

LibraryViewForm &LibraryViews()
{
    QPointer<LibraryViewForm> &library = TheLibrary();
    // Made and loaded on the first call at start or after UnloadLibraryViews; later calls return
    // the same window.
    if (!library) {
        library = new LibraryViewForm;
        library->Load();
    }
    return *library;
}

bool LibraryViewFormLoaded()
{
    return !TheLibrary().isNull();
}

void UnloadLibraryViews()
{
    // Deleting null does nothing when no window is loaded; the pointer is then reset explicitly.
    delete TheLibrary().data();
    TheLibrary() = nullptr;
}
