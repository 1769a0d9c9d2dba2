// Frames cut into thousands of fragments, every header lying across several,
// decode to the pixels the toolkit's own decoders give for the same frames
// in one fragment each (JPEG, JPEG-LS), and to the uncompressed original
// (JPEG 2000, which the toolkit as shipped does not decode), through each
// way the programs decode a frame.
#include "AppError.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "FragmentedJpeg.h"
#include "Jpeg2000Decoder.h"
#include "JpegFrameSource.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 3;
constexpr int kColumns = 120;
constexpr int kRows = 150;
constexpr size_t kFrameBytes = size_t(kColumns) * kRows * 2;

std::unique_ptr<DcmFileFormat> load(const QString &path)
{
    auto file = std::make_unique<DcmFileFormat>();
    EXPECT_TRUE(file->loadFile(OFFilename(QFile::encodeName(path).constData())).good()) << qPrintable(path);
    return file;
}

DcmPixelData *pixelDataOf(DcmItem *item)
{
    DcmElement *element = nullptr;
    if (!item || item->findAndGetElement(DCM_PixelData, element).bad())
        return nullptr;
    return dynamic_cast<DcmPixelData *>(element);
}

long fragmentsOf(DcmDataset *data)
{
    DcmPixelSequence *sequence = nullptr;
    DcmPixelData *pixels = pixelDataOf(data);
    if (!pixels || pixels->getEncapsulatedRepresentation(data->getOriginalXfer(), nullptr, sequence).bad()
        || !sequence)
        return 0;
    return long(sequence->card()) - 1;
}

// Frame `frame` (0-based) as the toolkit's decoder gives it from the data
// set `item`, starting its search for the frame's fragments afresh.
std::vector<Uint8> toolkitFrame(DcmItem *item, int frame)
{
    std::vector<Uint8> pixels(kFrameBytes);
    DcmPixelData *data = pixelDataOf(item);
    if (!data) {
        ADD_FAILURE() << "no pixel data";
        return {};
    }
    Uint32 startFragment = 0;
    OFString colourModel;
    const OFCondition status =
        data->getUncompressedFrame(item, Uint32(frame), startFragment, pixels.data(), Uint32(pixels.size()), colourModel);
    EXPECT_TRUE(status.good()) << "frame " << frame + 1 << ": " << status.text();
    return pixels;
}

// Frame `frame` the way the renderer and the viewer take JPEG and JPEG-LS
// frames: its fragments found and joined where the decoder cannot take them
// as they lie, then the toolkit's decoder.
std::vector<Uint8> joinedFrame(const QString &path, int frame)
{
    std::unique_ptr<DcmFileFormat> file = load(path);
    DcmDataset *data = file->getDataset();
    const dicom::JpegFrameSource source = dicom::JpegFrameToDecode(data, data->getOriginalXfer(), frame, kFrames);
    EXPECT_TRUE(source.fault.isEmpty()) << qPrintable(source.fault);
    return toolkitFrame(source.item, source.frame);
}

// A JPEG 2000 frame as the viewer decodes it.
std::vector<Uint8> jpeg2000Frame(const QString &path, int frame)
{
    std::unique_ptr<DcmFileFormat> file = load(path);
    std::vector<Uint8> pixels(kFrameBytes);
    try {
        EXPECT_TRUE(dicom::DecodeJpeg2000FrameOf(file->getDataset(), frame, pixels.data(), pixels.size()));
    } catch (const AppError &error) {
        ADD_FAILURE() << qPrintable(error.description());
    }
    return pixels;
}

std::vector<Uint8> uncompressedFrame(const QString &path, int frame)
{
    std::unique_ptr<DcmFileFormat> file = load(path);
    const Uint8 *bytes = nullptr;
    unsigned long count = 0;
    EXPECT_TRUE(file->getDataset()->findAndGetUint8Array(DCM_PixelData, bytes, &count).good());
    if (!bytes || count < kFrameBytes * (size_t(frame) + 1))
        return {};
    return std::vector<Uint8>(bytes + kFrameBytes * size_t(frame), bytes + kFrameBytes * (size_t(frame) + 1));
}

class ManyFragments : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dicom::InitialiseDicomToolkit();
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString dcmcjpeg = QStandardPaths::findExecutable(QStringLiteral("dcmcjpeg"));
        const QString dcmcjpls = QStandardPaths::findExecutable(QStringLiteral("dcmcjpls"));
        ASSERT_FALSE(dcmcjpeg.isEmpty() || dcmcjpls.isEmpty()) << "DCMTK's dcmcjpeg and dcmcjpls are needed";
        fixtures::writeMultiFrame(fixtures::DicomFixtureBuilder().size(kColumns, kRows), kFrames, path("multi"));
        // One fragment per frame, as the encoders write them by default.
        fixtures::runDcmtkCompressor(dcmcjpeg, {}, path("multi"), path("jpeg"));
        fixtures::runDcmtkCompressor(dcmcjpls, {}, path("multi"), path("jpls"));
        fixtures::writeJpeg2000Frames(path("multi"), path("j2k"));
        // Cut into fragments of 6 bytes: no header lies in one.
        for (const char *kind : {"jpeg", "jpls", "j2k"}) {
            fixtures::writeInFragmentsOf(path(kind), 6, false, path(kind, "-cut"));
            fixtures::writeInFragmentsOf(path(kind), 6, true, path(kind, "-cut-table"));
        }
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QString path(const char *name, const char *variant = "")
    {
        return s_dir->filePath(QStringLiteral("%1%2.dcm").arg(QLatin1String(name), QLatin1String(variant)));
    }

    static QTemporaryDir *s_dir;
};

QTemporaryDir *ManyFragments::s_dir = nullptr;

} // namespace

TEST_F(ManyFragments, AJpegFrameCutIntoThousandsOfFragmentsDecodesAsTheToolkitDecodesItWhole)
{
    for (const char *kind : {"jpeg", "jpls"}) {
        const std::unique_ptr<DcmFileFormat> whole = load(path(kind));
        ASSERT_EQ(fragmentsOf(whole->getDataset()), kFrames);
        for (const char *variant : {"-cut", "-cut-table"}) {
            SCOPED_TRACE(std::string(kind) + variant);
            EXPECT_GT(fragmentsOf(load(path(kind, variant))->getDataset()), 1000 * kFrames);
            for (int frame = 0; frame < kFrames; ++frame) {
                SCOPED_TRACE(frame + 1);
                const std::vector<Uint8> expected = toolkitFrame(whole->getDataset(), frame);
                EXPECT_EQ(expected, uncompressedFrame(path("multi"), frame)) << "lossless";
                EXPECT_EQ(joinedFrame(path(kind, variant), frame), expected);
            }
        }
    }
}

TEST_F(ManyFragments, AJpeg2000FrameCutIntoThousandsOfFragmentsDecodesAsTheOriginal)
{
    for (const char *variant : {"", "-cut", "-cut-table"}) {
        SCOPED_TRACE(std::string("j2k") + variant);
        const std::unique_ptr<DcmFileFormat> file = load(path("j2k", variant));
        if (*variant) {
            EXPECT_GT(fragmentsOf(file->getDataset()), 1000 * kFrames);
        }
        for (int frame = 0; frame < kFrames; ++frame) {
            SCOPED_TRACE(frame + 1);
            const std::vector<Uint8> expected = uncompressedFrame(path("multi"), frame);
            // As the viewer decodes a frame, and through the toolkit's
            // interface (the renderer), from a fresh file each time.
            EXPECT_EQ(jpeg2000Frame(path("j2k", variant), frame), expected);
            EXPECT_EQ(toolkitFrame(load(path("j2k", variant))->getDataset(), frame), expected);
        }
    }
}
