// The navigation toolbars and the custom layout dialog on the two-screen
// viewer: every button of either toolbar acts on the selected image of its
// own screen; the button of the tool in force shows selected on both.

#include "ToolsDesk.h"

#include <CustomFormatForm.h>
#include <DicomViewer.h>
#include <ImageAnnotations.h>
#include <ScreenMouseTools.h>
#include <ToolbarForm.h>
#include <ViewerGlobals.h>
#include <ViewerImage.h>
#include <ViewerLabel.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <ImageStorePath.h>

#include <QFile>

#include <QAction>
#include <QDockWidget>
#include <QPushButton>
#include <QToolBar>
#include <QtTest/QTest>

namespace {

class Toolbars : public ToolsDesk
{
protected:
    // Both screens get their own mammogram with mammograms[2] added as a second image, in a
    // one-row, two-column grid. Cell 2 on each side therefore holds the same study image.
    void SetUp() override
    {
        ToolsDesk::SetUp();
        for (int k = 0; k < 2; ++k) {
            show(k, mammograms[k]);
            show(k, mammograms[2], false);
            form().CustomFormats(k, 1, 2);
        }
    }
    // Whether the toolbar on the given side shows the command with this id as checked.
    bool selected(int side, int id) { return form().Toolbar(side)->Command(id)->isChecked(); }
};

} // namespace

TEST_F(Toolbars, HoldTheirButtonsInOrderWithIconsAndNoCaptions)
{
    // The expected ids, in the order the actions appear on each toolbar's NAVIGATION bar.
    const QList<int> ids = {100, 101, 105, 109, 103, 106, 104, 107, 201, 200,
                            202, 203, 205, 206, 207, 208, 210, 204, 209};
    for (int side = 0; side < 2; ++side) {
        ToolbarForm *toolbar = form().Toolbar(side);
        EXPECT_EQ(toolbar->windowTitle(), side == 0 ? "LEFT" : "RIGHT");
        EXPECT_EQ(toolbar->Side(), side);
        QToolBar *bar = toolbar->findChild<QToolBar *>("NAVIGATION");
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->iconSize(), QSize(48, 48));
        QList<int> shown;
        for (QAction *action : bar->actions()) {
            shown << action->data().toInt();
            EXPECT_TRUE(action->text().isEmpty());
            EXPECT_FALSE(action->icon().isNull());
            // Whole on the screen, not folded away.
            QWidget *button = bar->widgetForAction(action);
            ASSERT_TRUE(button && button->isVisible()) << action->data().toInt();
            // The button is mapped into window coordinates and must lie wholly inside the form, so
            // no button is clipped or moved into an overflow menu.
            const QRect inWindow(button->mapTo(&form(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(form().rect().contains(inWindow)) << action->data().toInt();
        }
        EXPECT_EQ(shown, ids);
    }
}

TEST_F(Toolbars, AToolButtonMakesItsToolTheLeftButtonsAndBothToolbarsShowIt)
{
    // Only the button of the tool in force shows selected, on either toolbar.
    const auto showsOnly = [&](int tool) {
        for (int side = 0; side < 2; ++side) {
            QList<int> checked;
            for (QAction *action : form().Toolbar(side)->NavigationBar()->actions())
                if (action->isChecked())
                    checked << action->data().toInt();
            if (checked != QList<int>{tool})
                return testing::AssertionFailure() << "side " << side << " shows " << checked.size() << " selected";
        }
        return testing::AssertionSuccess();
    };
    user().SetMouseFunction(0);
    toolbarButton(0, 105);
    EXPECT_EQ(user().MouseFunction(), 105);
    EXPECT_TRUE(showsOnly(105));
    // Choosing a drawing tool also prepares the tool's current label, with the kind and tag of
    // that tool.
    EXPECT_EQ(form().MouseTools().CurrentLabel()->LabelType(), viewer::LabelKind::Rectangle);
    EXPECT_EQ(form().MouseTools().CurrentLabel()->Tag(), "105");
    // Again: nothing changes, also not the selected state.
    toolbarButton(0, 105);
    EXPECT_EQ(user().MouseFunction(), 105);
    EXPECT_TRUE(showsOnly(105));
    toolbarButton(0, 104);
    EXPECT_TRUE(showsOnly(104));
    // The right toolbar's choice is shown on the left one too.
    toolbarButton(1, 109);
    EXPECT_EQ(user().MouseFunction(), 109);
    EXPECT_TRUE(showsOnly(109));
    EXPECT_EQ(form().MouseTools().CurrentLabel()->LabelType(), viewer::LabelKind::Line);
    // The tool in force pressed on the other toolbar stays selected.
    toolbarButton(0, 109);
    EXPECT_EQ(user().MouseFunction(), 109);
    EXPECT_TRUE(showsOnly(109));
    // A button chosen before the other toolbar chose another tool, pressed again.
    toolbarButton(0, 104);
    toolbarButton(1, 107);
    // After 104 was chosen on the left and 107 on the right, pressing 104 on the left again must
    // take effect. A stale checked state on the left must not turn the press into a no-op.
    toolbarButton(0, 104);
    EXPECT_EQ(user().MouseFunction(), 104);
    EXPECT_TRUE(showsOnly(104));
    toolbarButton(0, 104);
    EXPECT_TRUE(showsOnly(104));
    // Commands select nothing.
    toolbarButton(1, 202);
    EXPECT_TRUE(showsOnly(104));
}

TEST_F(Toolbars, EveryCommandActsOnTheSelectedImageOfItsScreen)
{
    // With this tool, clicks only select (see ToolsWithoutAnActionOnlySelect), so the click below
    // picks cell 2 and changes nothing else.
    user().SetMouseFunction(110);
    for (int side = 0; side < 2; ++side) {
        const auto target = image(side, 2);
        const auto bystander = image(side == 0 ? 1 : 0, 2);
        click(side, screen(side).ImageRect(2).center());
        ASSERT_EQ(form().SelectedCell(side), 2);

        // 201 gives flip state 2, and 200 then adds the other mirror, giving 3.
        toolbarButton(side, 201);
        EXPECT_EQ(target->FlipState(), 2);
        toolbarButton(side, 200);
        EXPECT_EQ(target->FlipState(), 3);
        toolbarButton(side, 202);
        EXPECT_EQ(target->RotateState(), 1);
        toolbarButton(side, 203);
        toolbarButton(side, 203);
        EXPECT_EQ(target->RotateState(), 3);
        const double width = target->WindowWidth();
        toolbarButton(side, 207);
        // 207 turns the window width's sign.
        EXPECT_EQ(target->WindowWidth(), -width);

        auto mine = std::make_shared<viewer::ViewerLabel>();
        mine->SetTag("TEXT");
        target->AddLabel(mine);
        toolbarButton(side, 208);
        // Positions start at 1, so position 0 means the user's TEXT label was removed. Only the
        // annotation labels remain.
        EXPECT_EQ(target->Labels().PositionOf(mine.get()), 0);
        EXPECT_EQ(target->Labels().Count(), viewer::AnnotationLabel::Count);

        // 209 undoes flip, rotation and the window inversion on the target.
        toolbarButton(side, 209);
        EXPECT_EQ(target->FlipState(), 0);
        EXPECT_EQ(target->RotateState(), 0);
        EXPECT_EQ(target->WindowWidth(), width);

        // The same commands on this side must leave the other screen's cell 2 and this screen's
        // cell 1 untouched.
        EXPECT_EQ(bystander->FlipState(), 0);
        EXPECT_EQ(bystander->RotateState(), 0);
        EXPECT_EQ(image(side, 1)->FlipState(), 0);
    }

    // Without a selected cell a toolbar takes its own screen's image.
    screen(1).ClearSelection();
    // With no selected cell, the right toolbar acts on screen 1's current image and not on screen
    // 0's.
    toolbarButton(1, 201);
    EXPECT_EQ(screen(1).CurrentImage()->FlipState(), 2);
    EXPECT_EQ(screen(0).CurrentImage()->FlipState(), 0);
    toolbarButton(0, 201);
    EXPECT_EQ(screen(0).CurrentImage()->FlipState(), 2);

    // Whole-window switches.
    const bool annotations = gShowAnnotations;
    // 204 toggles a global that applies to the whole window, whichever toolbar is used. Image
    // labels follow it, and a second press restores the original value.
    toolbarButton(1, 204);
    EXPECT_NE(gShowAnnotations, annotations);
    EXPECT_EQ(image(0)->LabelsVisible(), gShowAnnotations);
    toolbarButton(0, 204);
    EXPECT_EQ(gShowAnnotations, annotations);
    toolbarButton(0, 205);
    EXPECT_TRUE(gPanesHidden);
    // 205 hides the panes, and the toolbars with them. ShowHidePanes brings them back.
    EXPECT_FALSE(form().ViewsPane()->isVisible());
    // The toolbars go with the other panes in the dark mode.
    EXPECT_FALSE(form().Toolbar(0)->isVisible());
    form().ShowHidePanes();
    EXPECT_TRUE(form().Toolbar(0)->isVisible());
}

TEST_F(Toolbars, TheSaveButtonKeepsTheSelectedImagesLabelsForItsNextShowing)
{
    // Texts of the labels other than the annotation labels, which are the ones the user drew.
    const auto readerTexts = [](const viewer::ViewerImage &image) {
        QStringList texts;
        for (const auto &label : image.Labels())
            if (label->Tag() != viewer::AnnotationTag())
                texts << label->Text();
        return texts;
    };
    const auto statePath = [this](const fixtures::DicomFixtureBuilder &b) {
        // The file where a user's labels for one image are kept, found from the user directory and
        // the study and instance UIDs.
        return UserPresentationStatePath(user().UserDir(), b.studyUidValue(), b.instanceUidValue());
    };
    // A distance drawn on the right screen's second image, which is selected.
    user().SetMouseFunction(110);
    const auto target = image(1, 2);
    const QRect cell = screen(1).ImageRect(2);
    click(1, cell.center());
    ASSERT_EQ(form().SelectedCell(1), 2);
    toolbarButton(1, 109);
    drag(1, cell.center() - QPoint(40, 40), cell.center() + QPoint(40, 60));
    const QStringList drawn = readerTexts(*target);
    ASSERT_FALSE(drawn.isEmpty());

    // 210 saves only the selected image, target. The file is found under mammograms[2]'s UIDs, and
    // the other images get no file. The save must also post no message.
    toolbarButton(1, 210);
    EXPECT_TRUE(QFile::exists(statePath(mammograms[2])));
    EXPECT_FALSE(QFile::exists(statePath(mammograms[1]))) << "only the selected image is saved";
    EXPECT_FALSE(QFile::exists(statePath(mammograms[0])));
    EXPECT_TRUE(messages->texts.empty());

    // Shown again, alone on the other screen: the distance is back.
    const auto again = show(0, mammograms[2]);
    ASSERT_NE(again, target);
    EXPECT_EQ(readerTexts(*again), drawn);
}

TEST_F(Toolbars, TheLayoutDialogChangesTheGridOfItsToolbarsScreen)
{
    std::vector<QPoint> centres;
    // Runs inside the modal dialog. The dialog's centre is recorded, then three format buttons are
    // clicked, with the dialog checked to stay open, and the dialog is then closed by its Close
    // button.
    messages->script = [&](QDialog &dialog) {
        auto &formats = dynamic_cast<CustomFormatForm &>(dialog);
        centres.push_back(dialog.frameGeometry().center());
        EXPECT_EQ(formats.btnFormat(9)->text(), "3 X 2");
        QTest::mouseClick(formats.btnFormat(9), Qt::LeftButton);    // 3 X 2
        QTest::mouseClick(formats.btnFormat(3), Qt::LeftButton);    // 1 X 4: the dialog stays open
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(formats.btnFormat(4), Qt::LeftButton);    // 2 X 1
        QTest::mouseClick(dialog.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        return 0;
    };
    toolbarButton(1, 206);
    EXPECT_EQ(DefaultCustomFormatForm().windowTitle(), "Custom Formats");
    // The last choice, 2 X 1, is the one that counts, and it applies only to the screen of the
    // toolbar that opened the dialog. Screen 0 keeps its one-row, two-column grid.
    EXPECT_EQ(screen(1).Rows(), 2);
    EXPECT_EQ(screen(1).Columns(), 1);
    EXPECT_EQ(screen(0).Rows(), 1);
    EXPECT_EQ(screen(0).Columns(), 2);
    messages->script = [&](QDialog &dialog) {
        centres.push_back(dialog.frameGeometry().center());
        // Button 15 gives screen 0 a 4 × 4 grid, as the checks below show.
        QTest::mouseClick(dynamic_cast<CustomFormatForm &>(dialog).btnFormat(15), Qt::LeftButton);
        return 0;
    };
    toolbarButton(0, 206);
    EXPECT_EQ(screen(0).Rows(), 4);
    EXPECT_EQ(screen(0).Columns(), 4);
    ASSERT_EQ(centres.size(), 2u);
    const QRect outer = form().frameGeometry();
    // Each dialog opens centred over the half of the window that belongs to its screen. The right
    // toolbar's dialog sits at three quarters of the width and the left one's at one quarter.
    EXPECT_NEAR(centres[0].x(), outer.left() + outer.width() * 3 / 4, 2);
    EXPECT_NEAR(centres[1].x(), outer.left() + outer.width() / 4, 2);
    EXPECT_NEAR(centres[0].y(), outer.center().y(), 2);
}

TEST_F(Toolbars, EachFlipButtonsIconShowsTheMirrorItMakes)
{
    // The icon's double arrow (its yellow ink) lies along the direction in
    // which the button moves the picture: across for a left-right mirror.
    const auto arrowExtent = [](const QImage &icon) {
        // Bounding box of the yellow pixels: opaque enough, high red and green, low blue. Each
        // such pixel is added to the rectangle by union.
        QRect ink;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb p = icon.pixel(x, y);
                if (qAlpha(p) > 128 && qRed(p) > 200 && qGreen(p) > 170 && qBlue(p) < 90)
                    ink |= QRect(x, y, 1, 1);
            }
        return ink.size();
    };
    user().SetMouseFunction(110);
    click(0, screen(0).ImageRect(2).center());
    const auto target = image(0, 2);
    for (const int id : {200, 201}) {
        SCOPED_TRACE(id);
        // The flip state is reset before each button, so the state afterwards, 1 or 2, comes from
        // that button alone.
        target->SetFlipState(0);
        toolbarButton(0, id);
        // The icon is read at the toolbar's 48 × 48 size. The arrow must be over twice as long
        // along its direction as across it.
        const QSize arrow = arrowExtent(form().Toolbar(0)->Command(id)->icon().pixmap(48, 48).toImage());
        ASSERT_FALSE(arrow.isEmpty());
        if (target->FlipState() == 1) {
            EXPECT_GT(arrow.width(), 2 * arrow.height()) << "a left-right mirror with an upright arrow";
        } else {
            ASSERT_EQ(target->FlipState(), 2);
            EXPECT_GT(arrow.height(), 2 * arrow.width()) << "a top-bottom mirror with a level arrow";
        }
    }
}
