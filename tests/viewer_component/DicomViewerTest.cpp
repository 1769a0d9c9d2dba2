// The viewer control: collection in cell order, grid and paging, selection
// that follows the image, hit test and point conversion, what a cell shows.

#include "DecodedImageCache.h"
#include "DicomFixtureBuilder.h"
#include "DicomViewer.h"
#include "LabelMeasures.h"
#include "ProgramFolder.h"
#include "TestImages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;

namespace {

std::shared_ptr<ViewerImage> smallImage(quint16 base = 0)
{
    return ViewerImage::FromPixels(testimages::Codes(4, 4, std::vector<quint16>(16, base)));
}

// The pixel at viewer point (x, y), also on a screen with more device pixels
// than pixels (grabs are then larger by that ratio).
QRgb pixelAt(const QImage &picture, int x, int y)
{
    const qreal ratio = picture.devicePixelRatio();
    return picture.pixel(int(x * ratio), int(y * ratio));
}

QRgb greyAt(const QImage &picture, int x, int y)
{
    return pixelAt(picture, x, y) & 0xFFFFFF;
}

QRgb grey(int level)
{
    return QRgb((level << 16) | (level << 8) | level);
}

// A mammogram-like picture, 512 x 640, uncompressed and as lossless JPEG 2000
// (five resolution levels), with a window in the file.
struct Twins
{
    QString plain;
    QString jpeg2000;
};

Twins writeTwins(const QTemporaryDir &dir, const QString &name)
{
    fixtures::DicomFixtureBuilder builder;
    builder.size(512, 640).view(QStringLiteral("R"), QStringLiteral("CC")).window(2000, 3000).seed(11);
    Twins twins{dir.filePath(name + QStringLiteral("-plain.dcm")), dir.filePath(name + QStringLiteral("-j2k.dcm"))};
    builder.write(twins.plain);
    fixtures::DicomFixtureBuilder(builder).compression(fixtures::Compression::Jpeg2000Lossless).write(twins.jpeg2000);
    return twins;
}

// The largest difference of the grey levels of two pictures of one size.
int largestGreyDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
    return largest;
}

// The mean difference of the grey levels of two pictures of one size.
double meanGreyDifference(const QImage &a, const QImage &b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (double(a.width()) * a.height());
}

QImage black(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    return picture;
}

// The viewer of `size` showing `path` alone, once its pixels are decoded.
QImage shownWhenDecoded(const QString &path, QSize size)
{
    DicomViewer viewer;
    viewer.resize(size);
    auto image = viewer.AddFile(path);
    if (!image->WaitForPixels())
        return QImage();
    return viewer.grab().toImage();
}

} // namespace

class DicomViewerTest : public QObject
{
    Q_OBJECT

private slots:
    void gridAndPagingKeepEveryImage();
    void selectionFollowsTheImageItself();
    void hitTestAndPointConversion();
    void anImageShownElsewhereIsAddedAsACopy();
    void cellsShowWindowedOrientedPixelsAndLabels();
    void labelsTiedToTheImageFollowIt();
    void decodedFilesAppearWhenReady();
    void aCellSaysWhyItsImageCannotBeShown();
    void overlaysLieInEveryOtherGroupFrom6000();
    void redrawSwitchesGatherChanges();
    void aLabelDrawnDirectlyTwiceIsGone();
    void aJpeg2000ImageShownSmallHasACoarsePictureFirst_data();
    void aJpeg2000ImageShownSmallHasACoarsePictureFirst();
    void cellsAskedForAtOnceAllHaveTheirCoarsePicturesBeforeAnyFullPixels();
    void noCoarsePictureForImagesShownLargeUncompressedOrAlreadyDecoding_data();
    void noCoarsePictureForImagesShownLargeUncompressedOrAlreadyDecoding();
    void aNewStepShowsItsOwnImagesAndLetsTheLastOnesGo();
};

void DicomViewerTest::gridAndPagingKeepEveryImage()
{
    DicomViewer viewer;
    viewer.resize(200, 200);
    viewer.SetGrid(0, 2);
    QCOMPARE(viewer.Rows(), 1);
    QCOMPARE(viewer.Columns(), 2);
    viewer.SetGrid(2, 2);
    QCOMPARE(viewer.CurrentIndex(), 0);
    QVERIFY(!viewer.CurrentImage());

    std::vector<std::shared_ptr<ViewerImage>> images;
    for (int i = 0; i < 5; ++i)
        images.push_back(viewer.AddImage(smallImage()));
    QCOMPARE(viewer.ImageCount(), 5);
    QCOMPARE(viewer.VisiblePositions(), QList<int>({1, 2, 3, 4}));
    QCOMPARE(viewer.ImageRect(5), QRect());

    viewer.NextPage();
    QCOMPARE(viewer.CurrentIndex(), 5);
    QCOMPARE(viewer.VisiblePositions(), QList<int>({5}));
    QCOMPARE(viewer.ImageRect(5), QRect(0, 0, 100, 100));
    QCOMPARE(viewer.HitTest(QPoint(10, 10)), 5);

    // A removal before the page keeps the page on the same image.
    viewer.RemoveImage(1);
    QCOMPARE(viewer.CurrentIndex(), 4);
    QCOMPARE(viewer.CurrentImage(), images[4]);
    viewer.PreviousPage();
    QCOMPARE(viewer.CurrentIndex(), 1);
    QCOMPARE(viewer.VisiblePositions(), QList<int>({1, 2, 3, 4}));

    viewer.ClearImages();
    QCOMPARE(viewer.ImageCount(), 0);
    QCOMPARE(viewer.CurrentIndex(), 0);
    QCOMPARE(images[0]->Viewer(), nullptr);
}

void DicomViewerTest::selectionFollowsTheImageItself()
{
    DicomViewer viewer;
    viewer.resize(200, 200);
    viewer.SetGrid(2, 2);
    std::vector<std::shared_ptr<ViewerImage>> images;
    for (int i = 0; i < 4; ++i)
        images.push_back(viewer.AddImage(smallImage()));
    QSignalSpy changes(&viewer, &DicomViewer::selectionChanged);

    viewer.SetSelectedImage(images[2]);
    QCOMPARE(viewer.SelectedPosition(), 3);
    QVERIFY(images[2]->OutlineShown());

    // Removing an image before it: the selection stays on the same image.
    viewer.RemoveImage(1);
    QCOMPARE(viewer.SelectedImage(), images[2]);
    QCOMPARE(viewer.SelectedPosition(), 2);

    // Removing the selected image clears the selection; nothing else is selected.
    viewer.RemoveImage(2);
    QVERIFY(!viewer.SelectedImage());
    QCOMPARE(viewer.SelectedPosition(), 0);
    QVERIFY(!images[2]->OutlineShown());
    QCOMPARE(changes.count(), 2);

    viewer.SetSelectedImage(images[3]);
    viewer.ClearImages();
    QVERIFY(!viewer.SelectedImage());
    QVERIFY(!images[3]->OutlineShown());

    // An image of another viewer cannot be selected here.
    DicomViewer other;
    auto foreign = other.AddImage(smallImage());
    QVERIFY_THROWS_EXCEPTION(AppError, viewer.SetSelectedImage(foreign));
}

void DicomViewerTest::hitTestAndPointConversion()
{
    DicomViewer viewer;
    viewer.resize(200, 200);
    viewer.SetGrid(2, 2);
    for (int i = 0; i < 3; ++i)
        viewer.AddImage(smallImage());
    QCOMPARE(viewer.HitTest(QPoint(150, 50)), 2);
    QCOMPARE(viewer.HitTest(QPoint(50, 150)), 3);
    QCOMPARE(viewer.HitTest(QPoint(150, 150)), 0);   // empty cell
    QCOMPARE(viewer.HitTest(QPoint(250, 10)), 0);    // outside

    // Fitted: a 4 x 4 image in a 100 x 100 cell is shown at zoom 25.
    auto second = viewer.Image(2);
    QCOMPARE(second->ActualZoom(), 25.0);
    QCOMPARE(second->Cell(), (viewer::CellRect{500, 0, 1000, 500}));
    QCOMPARE(viewer.ViewerToImage(QPointF(150, 50), 2), QPointF(2, 2));
    QCOMPARE(viewer.ImageToViewer(QPointF(4, 4), 2), QPointF(200, 100));

    // Zoomed and scrolled by hand, mirrored left-right.
    second->SetFitToCell(false);
    second->SetZoom(10);
    second->SetScrollX(-5);
    second->SetScrollY(-5);
    QCOMPARE(viewer.ViewerToImage(QPointF(115, 25), 2), QPointF(1, 2));
    second->SetFlipState(1);
    QCOMPARE(viewer.ViewerToImage(QPointF(115, 25), 2), QPointF(3, 2));
    QCOMPARE(viewer.ImageToViewer(QPointF(3, 2), 2), QPointF(115, 25));

    // An image with a rectangle of its own lies above the grid and takes no cell.
    auto floating = viewer.AddImage(smallImage());
    floating->SetCell(viewer::CellRect{0, 0, 250, 250});
    QCOMPARE(viewer.VisiblePositions(), QList<int>({1, 2, 3}));
    QCOMPARE(viewer.HitTest(QPoint(10, 10)), 4);
    QCOMPARE(viewer.HitTest(QPoint(60, 60)), 1);
    QCOMPARE(floating->CellSize(), QSize(50, 50));

    QVERIFY_THROWS_EXCEPTION(AppError, viewer.ViewerToImage(QPointF(0, 0), 9));
}

void DicomViewerTest::anImageShownElsewhereIsAddedAsACopy()
{
    DicomViewer left;
    DicomViewer right;
    left.resize(100, 100);
    right.resize(300, 100);
    auto shown = left.AddImage(smallImage(7));
    shown->AddLabel(std::make_shared<ViewerLabel>());
    auto copy = right.AddImage(shown);
    QVERIFY(copy != shown);
    QCOMPARE(copy->Pixels(), shown->Pixels());
    QCOMPARE(copy->Labels().Count(), 1);
    QVERIFY(copy->Labels().Item(1) != shown->Labels().Item(1));
    copy->SetRotateState(1);
    QCOMPARE(shown->RotateState(), 0);
    QCOMPARE(copy->ActualZoom(), 25.0);
    QCOMPARE(shown->ActualZoom(), 25.0);
    QCOMPARE(left.PositionOf(copy.get()), 0);
    QCOMPARE(right.PositionOf(copy.get()), 1);
}

void DicomViewerTest::cellsShowWindowedOrientedPixelsAndLabels()
{
    DicomViewer viewer;
    viewer.resize(40, 40);
    // 2 x 2 pixels of value 0, 100 / 200, 300, each 20 x 20 screen pixels.
    auto image = viewer.AddImage(ViewerImage::FromPixels(testimages::Codes(2, 2, {0, 100, 200, 300})));
    image->SetWindow(150, 301);
    const viewer::WindowParameters window = image->WindowSettings();
    const int g100 = viewer::WindowGrey(100, window);
    const int g200 = viewer::WindowGrey(200, window);
    QVERIFY(g100 != g200);

    QImage picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 30, 10), grey(g100));
    QCOMPARE(greyAt(picture, 10, 30), grey(g200));

    image->SetWindowWidth(-301);   // inverted
    picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 30, 10), grey(255 - g100));

    image->SetWindowWidth(301);
    image->SetFlipState(1);   // left-right
    picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 10, 10), grey(g100));
    image->SetFlipState(0);
    image->SetRotateState(1);   // right edge to the top: 100 top-left, 300 top-right
    picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 10, 10), grey(g100));
    QCOMPARE(greyAt(picture, 30, 10), grey(viewer::WindowGrey(300, window)));
    image->SetRotateState(0);

    // A rectangle in cell pixels, drawn over the picture.
    auto box = std::make_shared<ViewerLabel>();
    box->SetLabelType(viewer::LabelKind::Rectangle);
    box->SetLeft(5);
    box->SetTop(5);
    box->SetWidth(10);
    box->SetHeight(10);
    box->SetForeColour(0x0000FF);   // red
    image->AddLabel(box);
    picture = viewer.grab().toImage();
    QCOMPARE(qRed(pixelAt(picture, 5, 10)), 255);
    QCOMPARE(qGreen(pixelAt(picture, 5, 10)), 0);
    image->SetLabelsVisible(false);
    picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 5, 10), grey(viewer::WindowGrey(0, window)));

    // The scaled copy is the cell as shown.
    const QImage half = viewer.ScaledCopy(1, 0.5);   // in pixels, whatever the screen
    QCOMPARE(half.size(), QSize(20, 20));
}

void DicomViewerTest::labelsTiedToTheImageFollowIt()
{
    DicomViewer viewer;
    viewer.resize(200, 100);
    viewer.SetGrid(1, 2);
    viewer.AddImage(smallImage());
    auto image = viewer.AddImage(smallImage());   // cell 100..199, zoom 25
    ViewerLabel line;
    line.SetLabelType(viewer::LabelKind::Line);
    line.SetLeft(25);
    line.SetTop(50);
    line.SetWidth(50);
    line.SetHeight(0);
    viewer.TieLabel(2, line);
    QVERIFY(line.ImageTied());
    QCOMPARE(line.Left(), 1.0);
    QCOMPARE(line.Top(), 2.0);
    QCOMPARE(line.Width(), 2.0);
    auto tied = image->AddLabel(std::make_shared<ViewerLabel>(line));
    QCOMPARE(viewer.LabelsAt(2, QPointF(150, 50)), QList<int>({1}));
    QCOMPARE(viewer.LabelsAt(2, QPointF(150, 80)), QList<int>());

    // A slanted line is found along its stroke only.
    auto slanted = std::make_shared<ViewerLabel>();
    slanted->SetLabelType(viewer::LabelKind::Line);
    slanted->SetLeft(0);
    slanted->SetTop(0);
    slanted->SetWidth(80);
    slanted->SetHeight(80);
    image->AddLabel(slanted);
    QCOMPARE(viewer.LabelsAt(2, QPointF(140, 42)), QList<int>({2}));
    QCOMPARE(viewer.LabelsAt(2, QPointF(170, 20)), QList<int>());

    // Mirrored, the line's start moves to the other side with the image.
    image->SetFlipState(1);
    QCOMPARE(viewer.ImageToViewer(QPointF(tied->Left(), tied->Top()), 2), QPointF(175, 50));
}

void DicomViewerTest::decodedFilesAppearWhenReady()
{
    QTemporaryDir dir;
    testimages::Spec spec;
    spec.columns = 64;
    spec.rows = 64;
    spec.values.assign(64 * 64, 4000);
    spec.window = true;
    spec.windowCentre = 2000;
    spec.windowWidth = 100;
    const QString path = dir.filePath(QStringLiteral("bright.dcm"));
    testimages::Write(spec, path, testimages::Encoding::JpegLs);

    // A cache too small to keep anything still hands every image its pixels.
    auto &cache = viewer::DecodedImageCache::Instance();
    const qint64 budget = cache.BudgetBytes();
    cache.SetBudgetBytes(0);
    DicomViewer viewer;
    viewer.resize(64, 64);
    auto image = viewer.AddFile(path);
    QCOMPARE(image->Columns(), 64);
    QTRY_COMPARE(image->State(), ViewerImage::PixelState::Ready);
    QCOMPARE(greyAt(viewer.grab().toImage(), 32, 32), grey(255));
    QCOMPARE(cache.EntryCount(), 0);
    cache.SetBudgetBytes(budget);
}

void DicomViewerTest::aCellSaysWhyItsImageCannotBeShown()
{
    QTemporaryDir dir;
    SetProgramFolderForTesting(dir.path());
    const QString path = dir.filePath(QStringLiteral("j2k.dcm"));
    testimages::Spec spec;
    testimages::Write(spec, path, testimages::Encoding::DamagedJpeg2000);

    DicomViewer viewer;
    viewer.resize(400, 300);
    auto image = viewer.AddFile(path);
    QTRY_COMPARE(image->State(), ViewerImage::PixelState::Failed);
    QVERIFY2(image->FailureMessage().startsWith(
                 QStringLiteral("Cannot display: JPEG 2000 (Lossless only) pixel data cannot be decoded")),
             qPrintable(image->FailureMessage()));
    const QImage picture = viewer.grab().toImage();
    int light = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            light += qGray(picture.pixel(x, y)) > 128;
    QVERIFY(light > 50);   // the message is written into the cell
    SetProgramFolderForTesting(QString());
}

void DicomViewerTest::overlaysLieInEveryOtherGroupFrom6000()
{
    QCOMPARE(ViewerImage::OverlayGroup(0), quint16(0x6000));
    QCOMPARE(ViewerImage::OverlayGroup(1), quint16(0x6002));
    QCOMPARE(ViewerImage::OverlayGroup(5), quint16(0x600A));
    QCOMPARE(ViewerImage::OverlayGroup(15), quint16(0x601E));

    // A dark 4 x 4 image with overlay 1 (group 6002) marking image pixel
    // (column 2, row 1); its plane starts at row 1, column 2 (1-based).
    testimages::Spec spec;
    spec.columns = 4;
    spec.rows = 4;
    spec.values.assign(16, 0);
    spec.window = true;
    spec.windowCentre = 1000;
    spec.windowWidth = 100;
    auto file = testimages::Make(spec);
    DcmDataset *ds = file->getDataset();
    ds->putAndInsertUint16(DcmTagKey(0x6002, 0x0010), 2);   // rows
    ds->putAndInsertUint16(DcmTagKey(0x6002, 0x0011), 3);   // columns
    ds->putAndInsertString(DcmTagKey(0x6002, 0x0050), "1\\2");
    ds->putAndInsertUint16(DcmTagKey(0x6002, 0x0100), 1);
    ds->putAndInsertUint16(DcmTagKey(0x6002, 0x0102), 0);
    const Uint8 bits[2] = {0x10, 0x00};   // plane pixel 4: row 1, column 1 -> image (2, 1)
    ds->putAndInsertUint8Array(DcmTagKey(0x6002, 0x3000), bits, 2);
    // An overlay in group 6005 is not one of the sixteen.
    ds->putAndInsertUint16(DcmTagKey(0x6005, 0x0010), 4);
    ds->putAndInsertUint8Array(DcmTagKey(0x6005, 0x3000), bits, 2);

    DicomViewer viewer;
    viewer.resize(40, 40);
    auto image = viewer.AddImage(ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(file.release())));
    QVERIFY(image->HasOverlayData(1));
    QVERIFY(!image->HasOverlayData(0));
    QVERIFY(!image->HasOverlayData(2));
    QVERIFY(!image->HasOverlayData(5));
    QVERIFY(image->Overlay(1));

    QImage picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 25, 15), grey(0));
    image->SetOverlayVisible(1, true);
    picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 25, 15), grey(255));   // image pixel (2, 1) at zoom 10
    QCOMPARE(greyAt(picture, 15, 15), grey(0));
    QCOMPARE(greyAt(picture, 25, 25), grey(0));
    image->SetFlipState(1);   // the overlay mirrors with the image
    picture = viewer.grab().toImage();
    QCOMPARE(greyAt(picture, 15, 15), grey(255));
}

void DicomViewerTest::redrawSwitchesGatherChanges()
{
    auto image = smallImage();
    QSignalSpy changes(image.get(), &ViewerImage::changed);
    image->SetRedraw(false);
    image->SetRotateState(1);
    image->SetFlipState(0);   // no change
    image->SetWindow(1, 3);
    QCOMPARE(changes.count(), 0);
    image->SetRedraw(true);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toInt(), ViewerImage::GeometryChanged | ViewerImage::WindowChanged);

    // Reset gives the default window back (the pixel range here).
    image->ResetDisplayValues();
    QCOMPARE(image->WindowWidth(), 1.0);
    QCOMPARE(image->WindowLevel(), 0.5);
    QCOMPARE(image->RotateState(), 1);
    image->SetRotateState(-1);
    QCOMPARE(image->RotateState(), 3);
    image->SetFlipState(7);
    QCOMPARE(image->FlipState(), 3);
}

void DicomViewerTest::aLabelDrawnDirectlyTwiceIsGone()
{
    DicomViewer viewer;
    viewer.resize(40, 40);
    viewer.AddImage(smallImage());
    auto band = std::make_shared<ViewerLabel>();
    band->SetLabelType(viewer::LabelKind::Rectangle);
    band->SetLeft(10);
    band->SetTop(10);
    band->SetWidth(10);
    band->SetHeight(10);
    viewer.DrawLabelDirect(band);
    QCOMPARE(greyAt(viewer.grab().toImage(), 10, 15), grey(255));
    viewer.DrawLabelDirect(band);
    QCOMPARE(viewer.DirectLabelCount(), 0);
    QCOMPARE(greyAt(viewer.grab().toImage(), 10, 15), grey(0));
}

QTEST_MAIN(DicomViewerTest)
void DicomViewerTest::aJpeg2000ImageShownSmallHasACoarsePictureFirst_data()
{
    QTest::addColumn<bool>("handedAhead");
    QTest::newRow("asked for when shown") << false;
    QTest::newRow("waiting in the queue of images decoded ahead") << true;
}

void DicomViewerTest::aJpeg2000ImageShownSmallHasACoarsePictureFirst()
{
    QFETCH(bool, handedAhead);
    QTemporaryDir dir;
    const Twins twins = writeTwins(dir, QStringLiteral("small"));
    const QSize size(100, 100);   // the image at about a sixth of its size
    const QImage expected = shownWhenDecoded(twins.plain, size);
    QVERIFY(!expected.isNull());

    auto &cache = viewer::DecodedImageCache::Instance();
    if (handedAhead) {
        cache.SetPrefetchLimit(0);   // it waits there until it is shown
        cache.Prefetch({twins.jpeg2000});
        QCOMPARE(cache.QueuedPrefetchCount(), 1);
    }
    DicomViewer viewer;
    viewer.resize(size);
    auto image = viewer.AddFile(twins.jpeg2000);
    ViewerLabel ellipse;
    ellipse.SetLabelType(viewer::LabelKind::Ellipse);
    ellipse.SetLeft(100);
    ellipse.SetTop(100);
    ellipse.SetWidth(200);
    ellipse.SetHeight(200);
    ellipse.SetImageTied(true);

    // What the image is while only its coarse picture is there.
    struct AtCoarse
    {
        bool seen = false;
        bool pending = false;
        bool noPixels = false;
        bool measured = true;
        QImage shown;
        QImage printed;
    } atCoarse;
    connect(image.get(), &ViewerImage::changed, this, [&](int what) {
        if (!(what & ViewerImage::CoarseChanged) || atCoarse.seen)
            return;
        atCoarse.seen = true;
        atCoarse.pending = image->State() == ViewerImage::PixelState::Pending;
        atCoarse.noPixels = !image->Pixels();
        atCoarse.measured = viewer::MeasureRegion(*image, ellipse).has_value();
        atCoarse.shown = viewer.grab().toImage();
        atCoarse.printed = image->RenderAsShown(size, false);
    });
    QTRY_COMPARE(image->State(), ViewerImage::PixelState::Ready);
    cache.SetPrefetchLimit(std::max(1, QThread::idealThreadCount() / 4));

    QVERIFY2(atCoarse.seen, "a coarse picture came before the pixels");
    QVERIFY(atCoarse.pending);
    QVERIFY(atCoarse.noPixels);
    QVERIFY2(!atCoarse.measured, "nothing is measured on the coarse picture");
    // Printing and copying never use it: the image area stays black.
    QCOMPARE(largestGreyDifference(atCoarse.printed, black(size)), 0);
    // Drawn where the image lies, close to the exact rendering.
    QCOMPARE(atCoarse.shown.size(), expected.size());
    const double mean = meanGreyDifference(atCoarse.shown, expected);
    QVERIFY2(mean < 4.0, qPrintable(QStringLiteral("mean grey difference %1").arg(mean)));
    QVERIFY(largestGreyDifference(atCoarse.shown, black(expected.size())) > 100);

    // Then the exact rendering, and nothing of the coarse picture is kept.
    QVERIFY(!image->HasCoarsePicture());
    QCOMPARE(viewer.grab().toImage(), expected);
}

void DicomViewerTest::cellsAskedForAtOnceAllHaveTheirCoarsePicturesBeforeAnyFullPixels()
{
    QTemporaryDir dir;
    DicomViewer viewer;
    viewer.resize(200, 200);
    viewer.SetGrid(2, 2);   // four cells of about a sixth of the images' size
    QStringList events;
    std::vector<std::shared_ptr<ViewerImage>> images;
    for (int i = 0; i < 4; ++i) {
        const Twins twins = writeTwins(dir, QStringLiteral("cell%1").arg(i));
        images.push_back(viewer.AddFile(twins.jpeg2000));
        connect(images.back().get(), &ViewerImage::changed, this, [&events, i](int what) {
            if (what & ViewerImage::CoarseChanged)
                events << QStringLiteral("coarse %1").arg(i);
            if (what & ViewerImage::PixelsChanged)
                events << QStringLiteral("pixels %1").arg(i);
        });
    }
    QTRY_VERIFY(std::all_of(images.begin(), images.end(),
                            [](const auto &image) { return image->State() == ViewerImage::PixelState::Ready; }));
    QCOMPARE(events.size(), 8);
    for (int k = 0; k < 4; ++k)
        QVERIFY2(events[k].startsWith(QStringLiteral("coarse")), qPrintable(events.join(QStringLiteral(", "))));
}

void DicomViewerTest::noCoarsePictureForImagesShownLargeUncompressedOrAlreadyDecoding_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<QSize>("viewerSize");
    QTest::addColumn<bool>("decodingAhead");
    QTest::newRow("JPEG 2000 shown at more than half its size") << true << QSize(420, 420) << false;
    QTest::newRow("uncompressed shown small") << false << QSize(100, 100) << false;
    // Its lower level would be a second decode beside the one running.
    QTest::newRow("JPEG 2000 shown small while its decode ahead runs") << true << QSize(100, 100) << true;
}

void DicomViewerTest::noCoarsePictureForImagesShownLargeUncompressedOrAlreadyDecoding()
{
    QFETCH(bool, compressed);
    QFETCH(QSize, viewerSize);
    QFETCH(bool, decodingAhead);
    QTemporaryDir dir;
    const Twins twins = writeTwins(dir, QStringLiteral("large"));
    const QImage expected = shownWhenDecoded(twins.plain, viewerSize);

    auto &cache = viewer::DecodedImageCache::Instance();
    if (decodingAhead) {
        cache.Prefetch({twins.jpeg2000});
        QCOMPARE(cache.QueuedPrefetchCount(), 0);   // started at once
    }
    DicomViewer viewer;
    viewer.resize(viewerSize);
    auto image = viewer.AddFile(compressed ? twins.jpeg2000 : twins.plain);
    int coarse = 0;
    connect(image.get(), &ViewerImage::changed, this, [&](int what) {
        if (what & ViewerImage::CoarseChanged)
            ++coarse;
    });
    // A coarse picture would come before the pixels.
    QTRY_COMPARE(image->State(), ViewerImage::PixelState::Ready);
    QCOMPARE(coarse, 0);
    QCOMPARE(viewer.grab().toImage(), expected);
}

void DicomViewerTest::aNewStepShowsItsOwnImagesAndLetsTheLastOnesGo()
{
    // The cells of the next step are drawn with the renderers of the last
    // one: the old images' pixels go with the old images, and the new
    // images show exactly as in a viewer that never showed anything.
    QTemporaryDir dir;
    QStringList first, second;
    for (int i = 0; i < 4; ++i) {
        fixtures::DicomFixtureBuilder builder;
        // The second step's pictures are wide: black where the first's were.
        builder.size(i < 2 ? 512 : 640, i < 2 ? 640 : 300)
            .view(QStringLiteral("R"), QStringLiteral("CC"))
            .window(1800 + 100 * i, 2600)
            .seed(quint32(20 + i));
        const QString path = dir.filePath(QStringLiteral("step-%1.dcm").arg(i));
        builder.write(path);
        (i < 2 ? first : second) << path;
    }
    const QSize size(360, 240);
    auto showStep = [&](DicomViewer &viewer, const QStringList &paths) {
        viewer.ClearImages();
        viewer.SetGrid(1, 2);
        std::vector<std::shared_ptr<ViewerImage>> images;
        for (const QString &path : paths) {
            images.push_back(viewer.AddFile(path));
            if (!images.back()->WaitForPixels())
                return std::make_pair(QImage(), images);
        }
        return std::make_pair(viewer.grab().toImage(), images);
    };
    auto &cache = viewer::DecodedImageCache::Instance();

    DicomViewer fresh;
    fresh.resize(size);
    const QImage expected = showStep(fresh, second).first;
    QVERIFY(!expected.isNull());
    fresh.ClearImages();
    cache.Clear();

    DicomViewer viewer;
    viewer.resize(size);
    auto [before, shownBefore] = showStep(viewer, first);
    QVERIFY(!before.isNull());
    QVERIFY(before != expected);
    std::vector<std::weak_ptr<const viewer::DecodedImage>> oldPixels;
    for (const auto &image : shownBefore)
        oldPixels.push_back(image->Pixels());
    shownBefore.clear();
    viewer.ClearImages();
    cache.Clear();
    // Once the decodes' last messages are delivered, nothing holds them:
    // not the renderers kept for the next step either.
    for (const auto &pixels : oldPixels)
        QTRY_VERIFY2(pixels.expired(), "the last step's pixels are not held for its renderers");

    const auto [after, shownAfter] = showStep(viewer, second);
    QCOMPARE(after, expected);
}

#include "DicomViewerTest.moc"
