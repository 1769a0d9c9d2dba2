// The patient manager's window as a reader sees it: at the window sizes its
// layout rules are made for, every control lies whole inside its parent,
// no two controls of one parent overlap, and every caption fits its control.
#include <PatientManagerForm.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// The name becomes the test name's suffix through the instantiation's lambda; the size is the
// window's outer size.
struct WindowSize
{
    const char *name;
    QSize size;
};

// Holds no state of its own; each test reads its WindowSize through GetParam.
class PatientManagerWindow : public ::testing::TestWithParam<WindowSize>
{
};

// The controls a reader reads or presses, by name.
const char *const kControls[] = {
    "MainTabCtrl", "lblFilters", "lbFilters", "btnFiltersMore", "btnSystem", "btnAdmin", "btnLogout", "picDisk",
    "pbDiscSpace", "lblDiscSpace", "pic_exam", "lvStudies", "btnDelete_0", "btnRefresh", "lbl_active_filter",
    "lbl_exam_count", "pic_series", "lvSeries", "btnDelete_1", "btnLock", "btnUnlock", "lbl_series_count",
    "pic_images", "lvImages", "btnDelete_2", "lbl_image_count", "pic_toolbar", "btnQuery", "btnConfig",
    "PreviewTabCtrl", "lblAppName", "lblVersion", "lblDateTime",
};

// Only buttons and labels have captions here; any other control gives an empty string and skips
// the text checks.
QString captionOf(const QWidget *w)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    return QString();
}

} // namespace

TEST_P(PatientManagerWindow, EveryControlIsWholeSeparateAndReadable)
{
    PatientManagerForm form;
    form.resize(GetParam().size);
    form.show();
    QApplication::processEvents();
    // The checks below assume the window frame adds nothing; the test stops if the platform gives
    // the window another outer size.
    ASSERT_EQ(form.frameGeometry().size(), GetParam().size);
    // The longest texts the window shows.
    form.findChild<QLabel *>("lbl_exam_count")->setText("20000 examinations");
    form.findChild<QLabel *>("lbl_series_count")->setText("12 series");
    form.findChild<QLabel *>("lbl_image_count")->setText("48 images");
    auto *filter = form.findChild<QLabel *>("lbl_active_filter");
    filter->setText("Filter: Unread");
    // The filter label and the clock are shown explicitly, so the visibility check below can pass
    // for them.
    filter->show();
    form.findChild<QLabel *>("lblDiscSpace")->setText("Used Disc Space: 100 %");
    auto *clock = form.findChild<QLabel *>("lblDateTime");
    clock->setText("Sep 30 2026 23:59");
    clock->show();
    // Lets the layout respond to the longer texts before any geometry is read.
    QApplication::processEvents();

    std::vector<QWidget *> controls;
    for (const char *name : kControls) {
        QWidget *w = form.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(w) << name;
        // Stops at the first missing or hidden control, since the later checks need every one of
        // them.
        ASSERT_TRUE(w->isVisible()) << name;
        controls.push_back(w);
    }
    for (QWidget *w : controls) {
        const QString name = w->objectName();
        const QWidget *parent = w->parentWidget();
        // The parent's rect and the child's geometry are both in the parent's coordinates.
        EXPECT_TRUE(parent->rect().contains(w->geometry()))
            << qPrintable(name) << " lies outside " << qPrintable(parent->objectName());
        // mapTo gives the control's origin in the window's coordinates; this catches a control
        // whole in its parent while that parent is cut off by the window.
        EXPECT_TRUE(form.rect().contains(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())))
            << qPrintable(name) << " lies outside the window";
        const QString caption = captionOf(w);
        if (!caption.isEmpty()) {
            const QFontMetrics metrics(w->font());
            // Buttons need 8 pixels beyond the text for their frame; labels need none.
            const int margin = qobject_cast<QAbstractButton *>(w) ? 8 : 0;
            EXPECT_LE(metrics.horizontalAdvance(caption) + margin, w->width())
                << qPrintable(name) << " cuts \"" << qPrintable(caption) << "\"";
            EXPECT_LE(metrics.height(), w->height()) << qPrintable(name) << " is too low for its text";
        }
        for (QWidget *other : controls) {
            // Only siblings are compared, since their geometries share coordinates, and the name
            // order tests each pair once.
            if (other != w && other->parentWidget() == parent && w->objectName() < other->objectName()) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << qPrintable(name) << " overlaps " << qPrintable(other->objectName());
            }
        }
    }
}

// Rows as high as their text needs: a full-height window shows a dozen
// studies or more. Every column header keeps its whole caption in bold, as
// the header draws it for the columns of a selected row.
TEST_P(PatientManagerWindow, TheGridsShowManyRowsAndWholeBoldHeaders)
{
    PatientManagerForm form;
    form.resize(GetParam().size);
    form.show();
    QApplication::processEvents();
    for (const char *name : {"lvStudies", "lvSeries", "lvImages"}) {
        auto *grid = form.findChild<QTableView *>(QString::fromLatin1(name));
        ASSERT_TRUE(grid) << name;
        const QFontMetrics text(grid->font());
        // A row must be at least as high as a line of text and at most 8 pixels higher.
        EXPECT_LE(grid->verticalHeader()->defaultSectionSize(), text.height() + 8) << name;
        EXPECT_GE(grid->verticalHeader()->defaultSectionSize(), text.height()) << name;
        QHeaderView *header = grid->horizontalHeader();
        QFont bold = header->font();
        bold.setBold(true);
        const QFontMetrics boldText(bold);
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
            // Measured in bold with 8 pixels to spare, since a selected row's column headers are
            // drawn bold.
            EXPECT_GE(header->sectionSize(c), boldText.horizontalAdvance(caption) + 8)
                << name << " cuts the bold \"" << qPrintable(caption) << "\"";
        }
    }
    // Only heights of 1080 or more are tested here: 1920×1080, 1600×1200 and 1920×1200.
    if (GetParam().size.height() >= 1080) {
        auto *studies = form.findChild<QTableView *>(QStringLiteral("lvStudies"));
        // Integer division counts whole rows only; for example, a 600-pixel viewport with 24-pixel
        // rows shows 25.
        const int shown = studies->viewport()->height() / studies->verticalHeader()->defaultSectionSize();
        EXPECT_GE(shown, 12) << "study rows shown in a full-height window";
    }
}

// The first size is 20000×12000 twips at 15 twips per pixel, which gives 1333×800 with the
// fraction dropped.
INSTANTIATE_TEST_SUITE_P(
    LayoutRuleSizes, PatientManagerWindow,
    ::testing::Values(WindowSize{"Rules20000x12000Twips", QSize(1333, 800)}, WindowSize{"Sxga1280x1024", QSize(1280, 1024)},
                      WindowSize{"Uxga1600x1200", QSize(1600, 1200)}, WindowSize{"FullHd1920x1080", QSize(1920, 1080)},
                      WindowSize{"Wuxga1920x1200", QSize(1920, 1200)}, WindowSize{"Wide1440x900", QSize(1440, 900)}),
    [](const ::testing::TestParamInfo<WindowSize> &info) { return std::string(info.param.name); });
