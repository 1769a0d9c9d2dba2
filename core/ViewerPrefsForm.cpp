/*
 * Builds the Preferences dialog with Viewing, Dark, Presets and Printing tabs and keeps its
 * controls in step with the global current user. The constructor builds the pages and then calls
 * Form_Load, which loads the stored preferences into gCurrentUser and sets the radios and boxes
 * from them. Magnifier, windowing and ruler choices write to the user as soon as they change;
 * annotation categories write the category at once, and box choices reach the user only when
 * ApplyAnnotationChoices runs from Close. Close then saves through SaveViewerPreferences and
 * accepts, staying open with a message when saving fails. One default instance is held in a
 * function-local static.
 */
#include "ViewerPrefsForm.h"

#include "AppState.h"
#include "DialogSupport.h"
#include "ViewerPreferences.h"
#include "cUser.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Indices equal the category numbers 0..4 that AnnotationMaskForCategory takes; groups with fewer
// radios use a leading slice.
const QStringList &categoryCaptions()
{
    static const QStringList captions{QStringLiteral("Full"), QStringLiteral("Partial"), QStringLiteral("Minimum"),
                                      QStringLiteral("Custom"), QStringLiteral("Same As Screen")};
    return captions;
}

// Ten captions, one per check box; box i stands for mask bit i + 1.
const QStringList &boxCaptions()
{
    static const QStringList captions{QStringLiteral("Hosptial"),   QStringLiteral("Patient"),
                                      QStringLiteral("Patient ID"), QStringLiteral("ESI"),
                                      QStringLiteral("System"),     QStringLiteral("Exam Date"),
                                      QStringLiteral("Geometry"),   QStringLiteral("Windowing"),
                                      QStringLiteral("Acquisition Parameters"), QStringLiteral("Graphics")};
    return captions;
}

// Indexed by Group (Screen, Dark, Film) to name each group's radios and boxes, so box 3 of the
// dark group is named "cbDrkAnno_3".
const char *const radioPrefix[] = {"rbScrA", "rbDrkA", "rbPrnA"};
const char *const boxPrefix[] = {"cbScrAnno", "cbDrkAnno", "cbPrnAnno"};

// Only Custom enables the boxes for editing, and Same As Screen copies the screen boxes into the
// film group.
constexpr int CustomCategory = 3;
constexpr int SameAsScreenCategory = 4;

} // namespace

ViewerPrefsForm::ViewerPrefsForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ViewerPrefsForm"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowIcon(QApplication::windowIcon());

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    m_tabs->addTab(buildViewingPage(), QStringLiteral("Viewing"));
    m_tabs->addTab(buildDarkPage(), QStringLiteral("Dark"));
    m_tabs->addTab(buildPresetsPage(), QStringLiteral("Presets"));
    m_tabs->addTab(buildPrintingPage(), QStringLiteral("Printing"));
    // On any tab switch the film boxes are refreshed from the screen boxes while film follows the
    // screen, since the screen choices may have changed meanwhile.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (gCurrentUser && gCurrentUser->PrintAnnotationsCat() == SameAsScreenCategory)
            showScreenBoxesOnFilm();
    });

    m_btnClose = NamedButton(QStringLiteral("btnClose"), QStringLiteral("Close"), this);
    connect(m_btnClose, &QPushButton::clicked, this, &ViewerPrefsForm::btnClose_Click);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(RightAlignedRow({m_btnClose}));

    // Runs last because it needs every page's controls to exist.
    Form_Load();
}

// Each button's id is its position in captions, so a clicked id equals the stored value the radio
// stands for: Medium in the magnifier group is id 1.
QWidget *ViewerPrefsForm::radioGroup(QButtonGroup *&buttons, const QString &prefix, const QStringList &captions,
                                     QWidget *parent)
{
    // Each radio group in a container of its own, so the groups are independent.
    auto *container = new QWidget(parent);
    container->setObjectName(QStringLiteral("pic_opt"));
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    buttons = new QButtonGroup(container);
    for (int i = 0; i < captions.size(); ++i) {
        auto *radio = new QRadioButton(captions.at(i), container);
        radio->setObjectName(prefix + '_' + QString::number(i));
        buttons->addButton(radio, i);
        column->addWidget(radio);
    }
    column->addStretch();
    return container;
}

// radios limits the category radios: 4 for screen and dark (Full to Custom), 5 for film to add
// Same As Screen.
QWidget *ViewerPrefsForm::annotationGroup(Group group, const QString &name, const QString &title, int radios)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(name);
    auto *row = new QHBoxLayout(box);
    row->addWidget(radioGroup(m_categories[group], QString::fromLatin1(radioPrefix[group]),
                              categoryCaptions().mid(0, radios), box));
    auto *checks = new QGridLayout;
    for (int i = 0; i < 10; ++i) {
        auto *check = new QCheckBox(boxCaptions().at(i), box);
        check->setObjectName(QString::fromLatin1(boxPrefix[group]) + '_' + QString::number(i));
        // Boxes start disabled; CategoryClick enables them only for Custom.
        check->setEnabled(false);
        m_boxes[group][i] = check;
        // Lays the ten boxes in two columns of five: box i goes to row i % 5, column i / 5, so box
        // 7 sits in row 2 of the second column.
        checks->addWidget(check, i % 5, i / 5);
    }
    row->addLayout(checks, 1);
    // idClicked fires only on user clicks; Form_Load calls CategoryClick itself after checking a
    // radio.
    connect(m_categories[group], &QButtonGroup::idClicked, this, [this, group](int id) { CategoryClick(group, id); });
    return box;
}

QWidget *ViewerPrefsForm::buildViewingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tcpViewing"));
    auto *layout = new QGridLayout(page);
    layout->addWidget(annotationGroup(Screen, QStringLiteral("gpScrAnno"), QStringLiteral("Screen Annotations"), 4),
                      0, 0, 1, 3);

    auto *magnify = new QGroupBox(QStringLiteral("Magnifying Glass"), page);
    magnify->setObjectName(QStringLiteral("gpMagnify"));
    (new QVBoxLayout(magnify))
        ->addWidget(radioGroup(m_magnifier, QStringLiteral("rbMagnifier"),
                               {QStringLiteral("Large"), QStringLiteral("Medium"), QStringLiteral("Small")}, magnify));
    auto *windowing = new QGroupBox(QStringLiteral("Default Windowing"), page);
    windowing->setObjectName(QStringLiteral("gpMagnifier"));
    (new QVBoxLayout(windowing))
        ->addWidget(radioGroup(m_windowing, QStringLiteral("rbWindowing"),
                               {QStringLiteral("User"), QStringLiteral("High"), QStringLiteral("Standard"),
                                QStringLiteral("Low")},
                               windowing));
    auto *aids = new QGroupBox(QStringLiteral("Visual Aids"), page);
    aids->setObjectName(QStringLiteral("gpVisualAids"));
    m_chkRulers = new QCheckBox(QStringLiteral("Rulers"), aids);
    m_chkRulers->setObjectName(QStringLiteral("chkRulers"));
    auto *aidsLayout = new QVBoxLayout(aids);
    aidsLayout->addWidget(m_chkRulers);
    aidsLayout->addStretch();
    layout->addWidget(magnify, 1, 0);
    layout->addWidget(windowing, 1, 1);
    layout->addWidget(aids, 1, 2);

    // These take effect in the current user at once.
    connect(m_magnifier, &QButtonGroup::idClicked, this, [](int id) {
        if (gCurrentUser)
            gCurrentUser->SetMagnifierSize(static_cast<qint16>(id));
    });
    connect(m_windowing, &QButtonGroup::idClicked, this, [](int id) {
        if (gCurrentUser)
            gCurrentUser->SetDefaultWindowing(static_cast<qint16>(id));
    });
    // toggled also fires when Form_Load sets the box, which writes the same value back to the
    // user.
    connect(m_chkRulers, &QCheckBox::toggled, this, [](bool on) {
        if (gCurrentUser)
            gCurrentUser->SetRulers(on);
    });
    return page;
}

QWidget *ViewerPrefsForm::buildDarkPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tcpWorkflow"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(annotationGroup(Dark, QStringLiteral("grpDrkAnno"), QStringLiteral("Dark Mode Annotations"), 4));
    layout->addStretch();
    return page;
}

QWidget *ViewerPrefsForm::buildPrintingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tcpPrinting"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(annotationGroup(Film, QStringLiteral("grpFilm"), QStringLiteral("Film Annotations"), 5));
    layout->addStretch();
    return page;
}

QWidget *ViewerPrefsForm::buildPresetsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tcpPresets"));
    auto *grid = new QGridLayout(page);
    m_cboModality = new QComboBox(page);
    m_cboModality->setObjectName(QStringLiteral("cboModality"));
    grid->addWidget(m_cboModality, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("W Width:"), page), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("W Level:"), page), 1, 2);
    // Digits only (and Backspace), as the preset boxes take them.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (int n = 1; n <= 6; ++n) {
        // Preset n is labelled with key F(n + 4), so preset 1 is F5 and preset 6 is F10.
        grid->addWidget(new QLabel(QStringLiteral("Preset %1 (F%2):").arg(n).arg(n + 4), page), n + 1, 0);
        for (auto [boxes, name, column] : {std::tuple{&m_txtWidth, "txtWidth", 1}, std::tuple{&m_txtLevel, "txtLevel", 2}}) {
            auto *box = new QLineEdit(page);
            box->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(n));
            // The validator accepts digits only, the empty text included.
            box->setValidator(new QRegularExpressionValidator(digits, box));
            (*boxes)[n - 1] = box;
            grid->addWidget(box, n + 1, column);
        }
    }
    m_btnReset = NamedButton(QStringLiteral("btnReset"), QStringLiteral("Reset"), page);
    grid->addWidget(m_btnReset, 8, 2);
    grid->setRowStretch(9, 1);
    // A new modality choice refills the twelve boxes from that modality's presets.
    connect(m_cboModality, &QComboBox::currentIndexChanged, this, &ViewerPrefsForm::cboModality_Click);
    return page;
}

QRadioButton *ViewerPrefsForm::CategoryRadio(Group group, int index) const
{
    return qobject_cast<QRadioButton *>(m_categories[group]->button(index));
}

QRadioButton *ViewerPrefsForm::rbMagnifier(int index) const
{
    return qobject_cast<QRadioButton *>(m_magnifier->button(index));
}

QRadioButton *ViewerPrefsForm::rbWindowing(int index) const
{
    return qobject_cast<QRadioButton *>(m_windowing->button(index));
}

// Needs gCurrentUser to be set; every caller checks it first.
std::shared_ptr<cScreenAnnotations> ViewerPrefsForm::setOf(Group group) const
{
    switch (group) {
    case Screen: return gCurrentUser->ScreenAnnotations();
    case Dark: return gCurrentUser->DarkAnnotations();
    case Film: return gCurrentUser->PrintAnnotations();
    }
    return nullptr;
}

qint16 ViewerPrefsForm::categoryOf(Group group) const
{
    switch (group) {
    case Screen: return gCurrentUser->ScreenAnnotationsCat();
    case Dark: return gCurrentUser->DarkAnnotationsCat();
    case Film: return gCurrentUser->PrintAnnotationsCat();
    }
    return 0;
}

void ViewerPrefsForm::Form_Load()
{
    // Without a current user the controls stay unset.
    if (!gCurrentUser)
        return;
    // Without a users connection nothing is read, and the controls show what the user already
    // holds.
    if (gUsersConnection)
        LoadViewerPreferences(*gCurrentUser, *gUsersConnection);
    cUser &user = *gCurrentUser;
    // The loaded values are valid choices (ValidViewingRecord).
    if (QRadioButton *radio = rbMagnifier(user.MagnifierSize()))
        radio->setChecked(true);
    if (QRadioButton *radio = rbWindowing(user.DefaultWindowing()))
        radio->setChecked(true);
    m_chkRulers->setChecked(user.Rulers());
    for (Group group : {Screen, Dark, Film}) {
        const int category = categoryOf(group);
        // Called directly because checking a radio in code does not emit idClicked; it also sets
        // the group's boxes from the category.
        if (QRadioButton *radio = CategoryRadio(group, category)) {
            radio->setChecked(true);
            CategoryClick(group, category);
        }
    }
    // true keeps each Custom set's stored mask instead of rebuilding it from the boxes.
    ApplyAnnotationChoices(true);
    for (const auto &preset : *user.ModalityPresets())
        m_cboModality->addItem(preset->Modality());
    if (m_cboModality->count() > 0)
        m_cboModality->setCurrentIndex(0);
}

void ViewerPrefsForm::CategoryClick(Group group, int index)
{
    if (!gCurrentUser)
        return;
    const auto category = static_cast<qint16>(index);
    switch (group) {
    case Screen: gCurrentUser->SetScreenAnnotationsCat(category); break;
    case Dark: gCurrentUser->SetDarkAnnotationsCat(category); break;
    case Film: gCurrentUser->SetPrintAnnotationsCat(category); break;
    }
    // For Same As Screen only the screen boxes are copied; the category is stored above, but no
    // mask is computed here.
    if (index == SameAsScreenCategory) {
        showScreenBoxesOnFilm();
        return;
    }
    // screenMask 0 is enough here because category 4 has already returned above.
    const qint32 mask = AnnotationMaskForCategory(index, setOf(group)->CustomValue(), 0);
    for (int i = 0; i < 10; ++i) {
        // Box i shows bit i + 1: a custom value of 6 (bits 1 and 2) checks boxes 0 and 1.
        m_boxes[group][i]->setChecked((mask & (qint32(1) << (i + 1))) != 0);
        m_boxes[group][i]->setEnabled(index == CustomCategory);
    }
}

void ViewerPrefsForm::showScreenBoxesOnFilm()
{
    // The film follows the screen: its boxes show the screen's, for reading only.
    for (int i = 0; i < 10; ++i) {
        m_boxes[Film][i]->setChecked(m_boxes[Screen][i]->isChecked());
        m_boxes[Film][i]->setEnabled(false);
    }
}

// keepStored decides where a Custom set's mask comes from: true uses its stored custom value,
// false builds it from the boxes and stores that as the new custom value. Other categories always
// take the mask from the boxes, which CategoryClick set to the category's mask.
void ViewerPrefsForm::ApplyAnnotationChoices(bool keepStored)
{
    if (!gCurrentUser)
        return;
    for (Group group : {Screen, Dark, Film}) {
        const auto set = setOf(group);
        const bool custom = categoryOf(group) == CustomCategory;
        qint32 mask = 0;
        if (custom && keepStored) {
            mask = set->CustomValue();
        } else {
            for (int i = 0; i < 10; ++i)
                if (m_boxes[group][i]->isChecked())
                    mask |= qint32(1) << (i + 1);
        }
        if (custom && !keepStored)
            set->SetCustomValue(mask);
        set->SetFlagsFromMask(mask);
    }
    // While the film follows the screen, the film set is the screen set.
    if (gCurrentUser->PrintAnnotationsCat() == SameAsScreenCategory)
        gCurrentUser->PrintAnnotations()->SetFlagsFromMask(gCurrentUser->ScreenAnnotations()->FlagsToMask());
}

void ViewerPrefsForm::btnClose_Click()
{
    if (!gCurrentUser)
        return;
    // Writes the box choices into the user before saving, so the stored row holds the custom masks
    // shown in the dialog.
    ApplyAnnotationChoices(false);
    try {
        SaveViewerPreferences(*gCurrentUser, *gUsersConnection);
        // Closed only after a successful save; on failure the message is shown and the dialog
        // stays open because accept is not reached.
        gUsersConnection->Close();
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("ViewerPrefsForm btnClose_Click"));
        ShowMessage(QStringLiteral("The preferences could not be saved:\n%1").arg(e.description()),
                    MessageIcon::Exclamation);
        return;
    }
    accept();
}

void ViewerPrefsForm::cboModality_Click(int index)
{
    if (!gCurrentUser || index < 0)
        return;
    const auto presets = gCurrentUser->ModalityPresets();
    // The list holds the modalities in the collection's order.
    const auto entry = index < presets->Count() ? presets->Item(index + 1) : nullptr;
    for (int n = 1; n <= 6; ++n) {
        // A preset with fewer than n window values leaves row n empty: with three values, rows 4
        // to 6 are cleared.
        const bool shown = entry && entry->WindowValues() && entry->WindowValues()->Count() >= n;
        txtWidth(n)->setText(shown ? QString::number(entry->WindowValues()->Item(n)->WindowWidth()) : QString());
        txtLevel(n)->setText(shown ? QString::number(entry->WindowValues()->Item(n)->WindowLevel()) : QString());
    }
}

// Hides the dialog and leaves its deletion to the event loop instead of deleting it at once.
void ViewerPrefsForm::Unload()
{
    hide();
    deleteLater();
}

namespace {
// One function-local static shared by DefaultViewerPrefsForm, ViewerPrefsFormLoaded and
// ShowViewerPrefsForm.
DefaultWindow<ViewerPrefsForm> &defaultForm()
{
    static DefaultWindow<ViewerPrefsForm> form;
    return form;
}
} // namespace

ViewerPrefsForm &DefaultViewerPrefsForm()
{
    return defaultForm().Get();
}

bool ViewerPrefsFormLoaded()
{
    return defaultForm().Loaded();
}

void ShowViewerPrefsForm(QWidget *owner)
{
    // Runs the default instance through ExecDialogOwnedBy with the given owner.
    ExecDialogOwnedBy(DefaultViewerPrefsForm(), owner);
}
