/*
 * Checks each popup icon the build writes into the program folder. It must load, be kPopupIconSize
 * square, hold more than 100 light pixels yet fewer than half, and differ from every icon before
 * it. The viewer's popup must then carry a non-null icon on each of its three tools.
 */
#include <PopupIconPainter.h>
#include <PopupControl.h>
#include <ViewportForm.h>

#include <ProgramFolder.h>
#include <TestProgramFolder.h>

#include <QDir>
#include <QImage>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Pixels of an icon lighter than the popup's black.
int inkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
    return inked;
}

} // namespace

TEST(PopupIcons, TheBuildDrawsThreeDistinctIconsIntoTheProgramFolder)
{
    const QDir built(TestBuildDir() + QStringLiteral("/program-files/images/icons/popup"));
    QList<QImage> icons;
    for (const QString &name : PopupIconFileNames()) {
        QImage icon(built.filePath(name));
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_EQ(icon.size(), QSize(kPopupIconSize, kPopupIconSize));
        const int inked = inkedPixels(icon);
        EXPECT_GT(inked, 100) << name.toStdString() << " shows a drawing";
        // Fewer than half the pixels may be light, so the drawing sits on a mostly black ground.
        EXPECT_LT(inked, kPopupIconSize * kPopupIconSize / 2) << name.toStdString() << " on the popup's black";
        for (const QImage &other : icons)
            EXPECT_NE(icon.convertToFormat(QImage::Format_RGB32), other.convertToFormat(QImage::Format_RGB32));
        icons << icon;
    }
}

TEST(PopupIcons, TheViewersPopupShowsThemOnItsThreeTools)
{
    SetProgramFolderForTesting(TestBuildDir() + QStringLiteral("/program-files/"));
    {
        ViewportForm viewer;
        // The three tools are looked up by these ids through PopCon()->Item. A missing tool fails
        // the test before its icon is read.
        for (const int id : {108, 107, 104}) {
            const QToolButton *item = viewer.PopCon()->Item(id);
            ASSERT_TRUE(item) << id;
            EXPECT_FALSE(item->icon().isNull()) << id;
        }
    }
    // Clears the program folder setting after the viewer is gone, so later tests do not read this
    // folder.
    SetProgramFolderForTesting(QString());
}
