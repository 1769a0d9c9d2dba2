// JPEG and JPEG-LS images whose frames are spread over several fragments
// (behind an empty offset table, or cut inside their header) are shown on
// every frame, as their uncompressed originals.
#include "AppError.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "DicomRender.h"
#include "FragmentedJpeg.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;
using fixtures::HeaderCut;

namespace {

struct RenderObject
{
    QString name;
    QString path;
    QString original;   // the uncompressed image it was made from
    int frames;
};

class FragmentedJpegRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The directory lives on the heap so that it outlasts each test and is shared by both.
        // Deleting it in TearDownTestSuite removes every file written here.
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString dcmcjpeg = QStandardPaths::findExecutable(QStringLiteral("dcmcjpeg"));
        const QString dcmcjpls = QStandardPaths::findExecutable(QStringLiteral("dcmcjpls"));
        // Both DCMTK compressors must be on the PATH. A failed ASSERT here only returns from
        // SetUpTestSuite, which leaves s_objects empty, and the first assertion of the render test
        // then stops that test.
        ASSERT_FALSE(dcmcjpeg.isEmpty() || dcmcjpls.isEmpty()) << "DCMTK's dcmcjpeg and dcmcjpls are needed";
        const auto file = [](const QString &name) { return s_dir->filePath(name); };
        // The width is 120 and the height is 150, as the second test's 120 * zoom and 150 * zoom
        // show. Every fixture below is made from these two source files.
        const DicomFixtureBuilder base = DicomFixtureBuilder().size(120, 150).noWindow();
        const QString multi = file(QStringLiteral("multi.dcm"));
        const QString single = file(QStringLiteral("single.dcm"));
        fixtures::writeMultiFrame(base, 3, multi);
        base.write(single);
        // These options are shared by the two "-ot" runs. The run without "-ot" is the one
        // labelled as keeping its Basic Offset Table.
        const QStringList small{QStringLiteral("+fs"), QStringLiteral("1"), QStringLiteral("-ot")};
        // The frames argument is the count that FrameCount must report, and it also bounds the
        // frame loop of the render test.
        auto add = [&](const QString &name, const QString &path, const QString &original, int frames) {
            s_objects.push_back({name, path, original, frames});
        };
        fixtures::runDcmtkCompressor(dcmcjpeg, small, multi, file(QStringLiteral("jpeg-ot.dcm")));
        add(QStringLiteral("JPEG lossless, 3 frames, dcmcjpeg +fs 1 -ot"), file(QStringLiteral("jpeg-ot.dcm")), multi, 3);
        fixtures::runDcmtkCompressor(dcmcjpls, small, multi, file(QStringLiteral("jpls-ot.dcm")));
        add(QStringLiteral("JPEG-LS lossless, 3 frames, dcmcjpls +fs 1 -ot"), file(QStringLiteral("jpls-ot.dcm")), multi, 3);
        fixtures::runDcmtkCompressor(dcmcjpeg, {QStringLiteral("+fs"), QStringLiteral("1")}, multi,
                                     file(QStringLiteral("jpeg-bot.dcm")));
        add(QStringLiteral("JPEG lossless, 3 frames, dcmcjpeg +fs 1 (Basic Offset Table)"),
            file(QStringLiteral("jpeg-bot.dcm")), multi, 3);
        // This gives a third way to find the frames: the same compressed data, with its offsets
        // held in the Extended Offset Table.
        fixtures::moveOffsetsToExtendedTable(file(QStringLiteral("jpeg-bot.dcm")), file(QStringLiteral("jpeg-eot.dcm")));
        add(QStringLiteral("JPEG lossless, 3 frames, dcmcjpeg +fs 1, offsets in the Extended Offset Table"),
            file(QStringLiteral("jpeg-eot.dcm")), multi, 3);

        // These single-frame compressions use default options and are not tested themselves. They
        // are the sources that the header cuts below are written from.
        fixtures::runDcmtkCompressor(dcmcjpeg, {}, single, file(QStringLiteral("jpeg-one.dcm")));
        fixtures::runDcmtkCompressor(dcmcjpls, {}, single, file(QStringLiteral("jpls-one.dcm")));
        for (HeaderCut cut : {HeaderCut::AfterStartOfImage, HeaderCut::InsideApp0, HeaderCut::InsideFrameHeader,
                              HeaderCut::InsideHuffmanTable, HeaderCut::EmptyFirstFragment}) {
            // The file name carries the integer value of the cut, so each of the five cut files
            // gets its own path in s_dir.
            const QString path = file(QStringLiteral("jpeg-cut-%1.dcm").arg(int(cut)));
            fixtures::writeWithHeaderCut(file(QStringLiteral("jpeg-one.dcm")), cut, path);
            add(QStringLiteral("JPEG lossless, 1 frame, ") + fixtures::headerCutName(cut), path, single, 1);
        }
        const QString lsCut = file(QStringLiteral("jpls-cut.dcm"));
        // JPEG-LS gets only the cut inside the frame header.
        fixtures::writeWithHeaderCut(file(QStringLiteral("jpls-one.dcm")), HeaderCut::InsideFrameHeader, lsCut);
        add(QStringLiteral("JPEG-LS lossless, 1 frame, cut inside SOF"), lsCut, single, 1);
    }

    static void TearDownTestSuite()
    {
        // The list is cleared before the directory goes, so no entry keeps a path into a deleted
        // folder.
        s_objects.clear();
        delete s_dir;
        s_dir = nullptr;
    }

    static QTemporaryDir *s_dir;
    static std::vector<RenderObject> s_objects;
};

QTemporaryDir *FragmentedJpegRender::s_dir = nullptr;
std::vector<RenderObject> FragmentedJpegRender::s_objects;

// The share of pixels in which two pictures differ.
double differing(const QImage &a, const QImage &b)
{
    // Pictures of different sizes count as differing in every pixel, which gives 1.0.
    if (a.size() != b.size())
        return 1.0;
    qint64 differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixelColor(x, y) != b.pixelColor(x, y);
    // Example: an enlarged frame of 240×300 has 72000 pixels, so the 0.2 bar in the render test
    // needs more than 14400 differing pixels.
    return double(differ) / (double(a.width()) * a.height());
}

} // namespace

TEST_F(FragmentedJpegRender, EveryFrameShowsAsTheUncompressedOriginal)
{
    ASSERT_FALSE(s_objects.empty());
    for (const RenderObject &object : s_objects) {
        SCOPED_TRACE(object.name.toStdString());
        const dicom::DicomImage image = dicom::ReadDicomImage(object.path);
        const dicom::DicomImage original = dicom::ReadDicomImage(object.original);
        // The count must match before frames 1..frames are rendered; an ASSERT here ends the whole
        // test.
        ASSERT_EQ(image.FrameCount(), object.frames);
        const int w = image.PixelWidth(), h = image.PixelHeight();
        QImage previous;
        for (int frame = 1; frame <= object.frames; ++frame) {
            SCOPED_TRACE(frame);
            // Shrunk (the averaging path), enlarged (the toolkit's renderer)
            // and as the registrar's preview asks for it.
            try {
                // The requested size is the pixel size times the zoom, so 120×150 at 0.5 asks for
                // 60×75. EXPECT_EQ on QImage compares exact pixels, which only lossless data can
                // pass.
                const QImage shrunk = dicom::RenderRegion(image, 0, 0, w / 2, h / 2, 0.5f, frame);
                EXPECT_EQ(shrunk, dicom::RenderRegion(original, 0, 0, w / 2, h / 2, 0.5f, frame));
                const QImage enlarged = dicom::RenderRegion(image, 0, 0, w * 2, h * 2, 2.0f, frame);
                EXPECT_EQ(enlarged, dicom::RenderRegion(original, 0, 0, w * 2, h * 2, 2.0f, frame));
                EXPECT_EQ(dicom::RenderRegionReduced(image, 0, 0, w / 3, h / 3, 1.0f / 3, frame),
                          dicom::RenderRegionReduced(original, 0, 0, w / 3, h / 3, 1.0f / 3, frame));
                // previous is still null on frame 1, so comparison starts at frame 2. This catches
                // a decoder that shows the first frame again for every frame.
                if (!previous.isNull()) {
                    EXPECT_GT(differing(previous, enlarged), 0.2) << "frames must differ";
                }
                previous = enlarged;
            } catch (const AppError &error) {
                ADD_FAILURE() << qPrintable(error.description());
            }
        }
    }
}

TEST_F(FragmentedJpegRender, AFrameThatCannotBeDecodedNamesItsFile)
{
    // A frame header of 0 lines, the lines given after the first scan: the
    // JPEG decoder does not take it, and the failure names the file.
    const QString path = s_dir->filePath(QStringLiteral("jpeg-lines-after-scan.dcm"));
    // The source is jpeg-one.dcm from SetUpTestSuite, so this test depends on the suite setup
    // having run.
    fixtures::writeWithLinesAfterScan(s_dir->filePath(QStringLiteral("jpeg-one.dcm")), path);
    const dicom::DicomImage image = dicom::ReadDicomImage(path);
    // Both zooms are tried because the comment in the render test ties shrinking and enlarging to
    // different render paths.
    for (float zoom : {0.5f, 2.0f}) {
        try {
            dicom::RenderRegion(image, 0, 0, int(120 * zoom), int(150 * zoom), zoom);
            // This line is reached only if rendering returned instead of throwing AppError.
            ADD_FAILURE() << "rendered at zoom " << zoom;
        } catch (const AppError &error) {
            EXPECT_TRUE(error.description().contains(path)) << qPrintable(error.description());
        }
    }
}
