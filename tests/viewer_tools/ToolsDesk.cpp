/*
 * Sets up a desk for viewer tool tests by giving each test a temporary program folder with the
 * build's toolbar icons, a fresh user with all annotation categories on, and a scripted message
 * service. It writes four fixture DICOM images into that user's image store and opens a
 * ViewportForm over the primary screen. Helpers show images by key, map between image and viewer
 * points, and send real mouse, wheel and toolbar clicks. TearDown undoes SetUp's global changes in
 * reverse order.
 */
#include "ToolsDesk.h"

#include <AppState.h>
#include <DicomViewer.h>
#include <ImageAnnotations.h>
#include <ImageKey.h>
#include <ImageStorePath.h>
#include <ProgramFolder.h>
#include <TestProgramFolder.h>
#include <ToolbarForm.h>
#include <ViewerGlobals.h>
#include <ViewerImage.h>
#include <ViewportForm.h>
#include <cScreenAnnotations.h>
#include <cUser.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QToolBar>
#include <QWheelEvent>
#include <QtTest/QTest>

using fixtures::DicomFixtureBuilder;

void ToolsDesk::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    // The program folder must point at the temporary folder before the toolbars are built, so they
    // find the copied icons.
    SetProgramFolderForTesting(m_folder.path());
    // The toolbars read the icons the build drew.
    const QDir builtIcons(TestBuildDir() + QStringLiteral("/program-files/images/icons/toolbar"));
    const QDir icons(m_folder.path() + QStringLiteral("/images/icons/toolbar"));
    ASSERT_TRUE(icons.mkpath(QStringLiteral(".")));
    for (const QString &name : builtIcons.entryList({QStringLiteral("*.png")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(builtIcons.filePath(name), icons.filePath(name)));
    // Globals are reset before the new user is made, so nothing from an earlier test carries over.
    ResetViewerGlobalsForTesting();
    gCurrentUser = std::make_shared<cUser>();
    user().SetUserDir(m_folder.path() + QLatin1Char('/'));
    for (const auto &set : {user().ScreenAnnotations(), user().DarkAnnotations(), user().PrintAnnotations()})
        set->SetFlagsFromMask(cScreenAnnotations::AllCategoriesMask);
    // The fixture keeps a raw pointer while the service owns the object, and it stays valid until
    // TearDown installs nullptr.
    auto service = std::make_unique<ScriptedMessages>();
    messages = service.get();
    SetMessageService(std::move(service));

    mammograms.push_back(DicomFixtureBuilder().patient("TD-1", "DOE^JANE").view("L", "CC").size(800, 1000)
                             .pixelSpacing(0.1, 0.1).window(2000, 4000));
    mammograms.push_back(DicomFixtureBuilder().patient("TD-1", "DOE^JANE").view("R", "CC").size(800, 1000)
                             .pixelSpacing(0.1, 0.1).window(2000, 4000));
    mammograms.push_back(DicomFixtureBuilder().patient("TD-1", "DOE^JANE").view("L", "MLO").size(400, 500)
                             .pixelSpacing(0.2, 0.2).window(2000, 4000));
    // Stored value is 10 x column + row, so pixel (3, 2) holds 32 and the largest, (199, 149),
    // holds 2139. The DICOM rescale intercept is -100 and the slope is 2.
    known = DicomFixtureBuilder()
                .patient("TD-1", "DOE^JANE")
                .view("L", "CC")
                .size(200, 150)
                .pixels([](int x, int y) { return quint16(10 * x + y); })
                .pixelSpacing(0.5, 0.25)
                .set(0x0028, 0x1052, "-100")
                .set(0x0028, 0x1053, "2")
                .window(1000, 4000);
    // The lambda below captures this copy by value, so the builders outlive SetUp.
    std::vector<DicomFixtureBuilder> all = mammograms;
    all.push_back(known);
    for (const auto &b : all) {
        const QString path = UserImagePath(user().UserDir(), b.studyUidValue(), b.instanceUidValue());
        QDir().mkpath(QFileInfo(path).path());
        b.write(path);
    }
    // Images are matched by instance UID alone, and the first two arguments are ignored. The date
    // is fixed and the two values come from the builder's tags. An unknown UID gives an empty
    // optional.
    viewer::SetOpenImageLookup([all](const QString &, const QString &, const QString &imageUid) {
        for (const auto &b : all)
            if (b.instanceUidValue() == imageUid)
                return std::optional<viewer::OpenImageFacts>(
                    viewer::OpenImageFacts{QDate(2024, 5, 7), b.value(0x0020, 0x0062), b.value(0x0018, 0x5101)});
        return std::optional<viewer::OpenImageFacts>();
    });

    m_form = new ViewportForm;
    m_form->setGeometry(QApplication::primaryScreen()->geometry());
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form));
}

void ToolsDesk::TearDown()
{
    // m_form is null when an ASSERT in SetUp returned before the form was made.
    if (m_form)
        m_form->Unload();
    // Widgets queued with deleteLater are destroyed here, while the user and globals they may
    // touch still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    viewer::SetOpenImageLookup({});
    SetMessageService(nullptr);
    gCurrentUser.reset();
    ResetViewerGlobalsForTesting();
    SetProgramFolderForTesting(QString());
}

cUser &ToolsDesk::user()
{
    return *gCurrentUser;
}

viewer::DicomViewer &ToolsDesk::screen(int k)
{
    return *m_form->dv1(k);
}

std::shared_ptr<viewer::ViewerImage> ToolsDesk::image(int k, int position)
{
    return screen(k).Image(position);
}

std::shared_ptr<viewer::ViewerImage> ToolsDesk::show(int k, const DicomFixtureBuilder &b, bool clear)
{
    const QString key = ImageKey::Of(b.value(0x0010, 0x0020), b.studyUidValue(), b.instanceUidValue()).Text();
    form().ShowImage(k, key, clear ? 1 : 0, nullptr);
    // Positions count from 1, so the image just added sits at position ImageCount().
    const auto shown = screen(k).Image(screen(k).ImageCount());
    // EXPECT rather than ASSERT, so the image is still returned after a timeout.
    EXPECT_TRUE(shown->WaitForPixels());
    QCoreApplication::processEvents();
    return shown;
}

std::shared_ptr<viewer::ViewerImage> ToolsDesk::showKnown(int k)
{
    const auto shown = show(k, known);
    // Fit-to-cell is turned off first, or the zoom of 1 would not hold.
    shown->SetFitToCell(false);
    shown->SetZoom(1.0);
    shown->SetScrollX(0);
    shown->SetScrollY(0);
    QCoreApplication::processEvents();
    return shown;
}

QPoint ToolsDesk::at(int k, QPointF imagePoint, int position)
{
    return screen(k).ImageToViewer(imagePoint, position).toPoint();
}

QPointF ToolsDesk::imageAt(int k, QPoint viewerPoint, int position)
{
    return screen(k).ViewerToImage(QPointF(viewerPoint), position);
}

void ToolsDesk::press(int k, QPoint point, Qt::MouseButton button)
{
    // The button is recorded before the press, so moves sent afterwards report it as held.
    m_held |= button;
    QTest::mousePress(&screen(k), button, Qt::NoModifier, point);
}

void ToolsDesk::moveTo(int k, QPoint point)
{
    // A move with the buttons held, as the window system sends it.
    QMouseEvent move(QEvent::MouseMove, QPointF(point), screen(k).mapToGlobal(QPointF(point)), Qt::NoButton, m_held,
                     Qt::NoModifier);
    QApplication::sendEvent(&screen(k), &move);
}

void ToolsDesk::release(int k, QPoint point, Qt::MouseButton button)
{
    // The button is cleared before the release is sent, so later moves no longer report it.
    m_held &= ~Qt::MouseButtons(button);
    QTest::mouseRelease(&screen(k), button, Qt::NoModifier, point);
}

void ToolsDesk::drag(int k, QPoint from, QPoint to, Qt::MouseButton button, int steps)
{
    press(k, from, button);
    // QPoint division rounds. From (0,0) to (10,0) in 4 steps the moves reach x = 3, 5, 8, 10, and
    // the last lands on `to`. With steps 0 there is no move and no division.
    for (int i = 1; i <= steps; ++i)
        moveTo(k, from + (to - from) * i / steps);
    release(k, to, button);
}

void ToolsDesk::wheel(int k, QPoint point, int delta, Qt::KeyboardModifiers modifiers)
{
    // Only the vertical angle delta is set, and the pixel delta is empty.
    QWheelEvent event(QPointF(point), screen(k).mapToGlobal(QPointF(point)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&screen(k), &event);
}

void ToolsDesk::toolbarButton(int side, int id)
{
    ToolbarForm *toolbar = form().Toolbar(side);
    QAction *action = toolbar->Command(id);
    // ASSERT in a void helper returns early, which stops the click when the command or its button
    // is missing or hidden.
    ASSERT_TRUE(action) << id;
    QWidget *button = toolbar->NavigationBar()->widgetForAction(action);
    ASSERT_TRUE(button && button->isVisible()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}
