// The icons of the navigation toolbars: drawn by the build for every command
// the toolbar names, installed, and read by the toolbar from the program
// folder; a missing one is logged and its button still shows.
#include <ToolbarForm.h>
#include <ToolbarIconPainter.h>
#include <ToolbarIcons.h>
#include <ViewportForm.h>

#include <ErrorLog.h>
#include <ProgramFolder.h>
#include <TestProgramFolder.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

QString builtIcons()
{
    return TestBuildDir() + QStringLiteral("/program-files/images/icons/toolbar");
}

// Pixels of an icon that are more opaque than not.
int inkedPixels(const QImage &icon)
{
    // Counts pixels whose alpha exceeds 128, so faint antialiased fringes are not counted.
    int inked = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            inked += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
    return inked;
}

// Brings images to one format, so comparing them compares pixels rather than the formats they were
// stored in.
QImage comparable(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage shownIcon(const ToolbarForm &toolbar, int id)
{
    const QAction *action = toolbar.Command(id);
    // A command the toolbar lacks gives a null image, which fails any comparison with a loaded
    // icon.
    return action ? comparable(action->icon().pixmap(kToolbarIconSize, kToolbarIconSize).toImage()) : QImage();
}

// Collects every line of the error log that contains the text. The list is empty when the log
// cannot be opened.
QStringList logLinesWith(const QString &text)
{
    QFile log(ErrorLogPath());
    QStringList lines;
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray &line : log.readAll().split('\n'))
            if (QString::fromUtf8(line).contains(text))
                lines << QString::fromUtf8(line);
    return lines;
}

// Points the program folder at `folder` for the life of the object.
struct ProgramFolderAt
{
    // Sets the program folder on construction and clears it on destruction, so the setting is
    // undone even when an ASSERT leaves the test early.
    explicit ProgramFolderAt(const QString &folder) { SetProgramFolderForTesting(folder); }
    ~ProgramFolderAt() { SetProgramFolderForTesting(QString()); }
};

} // namespace

TEST(ToolbarIcons, TheBuildDrawsADistinctIconForEveryCommandOfTheToolbar)
{
    const QDir built(builtIcons());
    QList<QImage> icons;
    for (const int id : ToolbarForm::CommandIds()) {
        const QImage icon(built.filePath(QStringLiteral("%1.png").arg(id)));
        ASSERT_FALSE(icon.isNull()) << id;
        EXPECT_EQ(icon.size(), QSize(kToolbarIconSize, kToolbarIconSize)) << id;
        EXPECT_TRUE(icon.hasAlphaChannel()) << id;
        // The corner pixel must be fully transparent.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << id << " on a transparent ground";
        EXPECT_GT(inkedPixels(icon), 60) << id << " shows a drawing";
        for (const QImage &other : icons)
            EXPECT_NE(comparable(icon), comparable(other)) << id;
        icons << icon;
    }
    // There must be as many icon ids as commands, so no icon is drawn for a command the toolbar
    // does not have.
    EXPECT_EQ(ToolbarIconIds().size(), ToolbarForm::CommandIds().size()) << "no icon for a command the toolbar lacks";
}

TEST(ToolbarIcons, TheInstalledFolderHasThemAndTheToolbarsShowThem)
{
    // A program folder laid out as installed. The test stops with its error if the folder could
    // not be set up.
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << folder.error().toStdString();
    const ProgramFolderAt at(folder.path());
    ViewportForm viewer;
    // Both toolbars of the viewer, at sides 0 and 1, are checked against the installed files.
    for (int side = 0; side < 2; ++side) {
        for (const int id : ToolbarForm::CommandIds()) {
            const QImage installed(folder.file(QStringLiteral("images/icons/toolbar/%1.png").arg(id)));
            ASSERT_FALSE(installed.isNull()) << id;
            EXPECT_EQ(shownIcon(*viewer.Toolbar(side), id), comparable(installed)) << side << " " << id;
        }
    }
    // With every icon present, nothing about toolbar icons may have been logged.
    EXPECT_TRUE(logLinesWith(QStringLiteral("toolbar icon")).isEmpty());
}

TEST(ToolbarIcons, AMissingIconIsLoggedAndItsButtonStillShows)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir icons(root.filePath(QStringLiteral("images/icons/toolbar")));
    ASSERT_TRUE(icons.mkpath(QStringLiteral(".")));
    // Every icon but the one of Invert, and a plain red one for Pan.
    for (const int id : ToolbarForm::CommandIds()) {
        // Leaves out 207, Invert's icon, so its file is missing.
        if (id == 207)
            continue;
        ASSERT_TRUE(QFile::copy(QDir(builtIcons()).filePath(QStringLiteral("%1.png").arg(id)),
                                icons.filePath(QStringLiteral("%1.png").arg(id))));
    }
    QImage red(kToolbarIconSize, kToolbarIconSize, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    // The copied 104 file must exist before the plain red image is saved in its place.
    ASSERT_TRUE(QFile::remove(icons.filePath(QStringLiteral("104.png"))));
    ASSERT_TRUE(red.save(icons.filePath(QStringLiteral("104.png"))));

    const ProgramFolderAt at(root.path());
    ViewportForm viewer;
    for (int side = 0; side < 2; ++side) {
        const ToolbarForm &toolbar = *viewer.Toolbar(side);
        // The red image shows only if the toolbar reads the file from the program folder.
        EXPECT_EQ(shownIcon(toolbar, 104), comparable(red)) << "read from the program folder";
        const QImage standIn = shownIcon(toolbar, 207);
        ASSERT_FALSE(standIn.isNull());
        // The icon shown for the missing file must differ from 208's icon and still show enough
        // ink to be seen.
        EXPECT_NE(standIn, shownIcon(toolbar, 208));
        EXPECT_GT(inkedPixels(standIn), 60) << "the button can be seen";
    }
    // One line for each toolbar's icon store, naming the file.
    const QStringList lines = logLinesWith(QStringLiteral("toolbar icon"));
    // Exactly two lines are expected, one from each toolbar. Each must name Invert's icon path and
    // where it was loaded.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString &line : lines) {
        EXPECT_TRUE(line.contains(ToolbarIconPath(207))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("ToolbarForm Form_Load"))) << line.toStdString();
    }
}
