// Previews of images one pixel high or wide, and the lines about images
// without a preview.
#include "AppError.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "PreviewImage.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

class ThinPreview : public SondrixFolderTest
{
};

} // namespace

TEST_F(ThinPreview, AnImageOnePixelHighOrWideGetsAPreviewOfAtLeastOnePixel)
{
    // A side that would scale below one pixel is kept at one: 1000 × 4 gives 0.4, which becomes 1,
    // not 0. A 1 × 1 image is scaled up to 100 × 100.
    struct Case { int w, h, tw, th; };
    const Case cases[] = {
        {1, 1, 100, 100},
        {2, 1000, 1, 100},   // 0.2
        {1000, 4, 100, 1},   // 0.4
        {1000, 6, 100, 1},   // 0.6
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(PreviewGeometryFor(c.w, c.h).size, QSize(c.tw, c.th));
        // Rendered and written as such.
        const fixtures::DicomFixtureBuilder builder = fixtures::DicomFixtureBuilder().size(c.w, c.h);
        const QString path = builder.writeInto(m_dir.path());
        ASSERT_TRUE(CreatePreviewImage(dicom::ReadDicomImage(path), m_dir.path()));
        QImageReader reader(m_dir.filePath(builder.instanceUidValue() + QStringLiteral(".jpg")));
        EXPECT_EQ(reader.read().size(), QSize(c.tw, c.th));
    }
    // None of the renders may log a line containing "preview".
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("preview")), 0);
}

// A line of 4095 pixels rising from 8 to 2877 under the window 2047 / 4095,
// lying and standing, in every syntax the registrar reads: its preview of
// 100 x 1 (1 x 100) pixels shows the ramp, not black.
TEST_F(ThinPreview, AnImageOnePixelHighOrWideShowsItsPixelsInEverySyntax)
{
    constexpr int kLength = 4095;
    constexpr int kPreview = 100;
    // Integer steps from ramp(0) = 8 up to ramp(4094) = 8 + 4094 × 2869 / 4094 = 2877.
    const auto ramp = [](int i) { return 8 + i * (2877 - 8) / (kLength - 1); };
    // The linear window function of the file's window, as grey levels.
    const auto grey = [](double value) {
        const double c = 2047.0, w = 4095.0;
        // DICOM's linear window with centre 2047 and width 4095. A value of 2047 maps to about
        // 127.5 and a value of 8 to about 0.53, so the ramp spans roughly the lower 70% of the
        // grey range.
        return std::clamp(((value - (c - 0.5)) / (w - 1.0) + 0.5) * 255.0, 0.0, 255.0);
    };
    struct Syntax
    {
        const char *name;
        fixtures::Compression compression;
        E_TransferSyntax written;   // EXS_Unknown: as the builder writes it
    };
    using fixtures::Compression;
    const Syntax syntaxes[] = {
        {"explicit VR little endian", Compression::None, EXS_Unknown},
        {"implicit VR little endian", Compression::None, EXS_LittleEndianImplicit},
        {"explicit VR big endian", Compression::None, EXS_BigEndianExplicit},
        {"deflated", Compression::None, EXS_DeflatedLittleEndianExplicit},
        {"JPEG lossless", Compression::JpegLossless, EXS_Unknown},
        {"JPEG-LS lossless", Compression::JpegLs, EXS_Unknown},
        {"RLE", Compression::Rle, EXS_Unknown},
        {"JPEG 2000 lossless", Compression::Jpeg2000Lossless, EXS_Unknown},
        {"JPEG 2000", Compression::Jpeg2000Lossy, EXS_Unknown},
    };
    for (const Syntax &syntax : syntaxes) {
        for (const bool lying : {true, false}) {
            SCOPED_TRACE(testing::Message() << syntax.name << (lying ? ", 4095 x 1" : ", 1 x 4095"));
            fixtures::DicomFixtureBuilder builder;
            builder.size(lying ? kLength : 1, lying ? 1 : kLength)
                .window(2047, 4095)
                .compression(syntax.compression)
                .pixels([&](int x, int y) { return quint16(ramp(lying ? x : y)); });
            const QString path = m_dir.filePath(builder.instanceUidValue() + QStringLiteral(".dcm"));
            // EXS_Unknown keeps the builder's own syntax. Any other syntax is produced by DCMTK's
            // saveFile from the built dataset, which re-encodes it.
            if (syntax.written == EXS_Unknown) {
                builder.write(path);
            } else {
                const std::unique_ptr<DcmFileFormat> file = builder.build();
                ASSERT_TRUE(file->saveFile(OFFilename(QFile::encodeName(path).constData()), syntax.written).good());
            }
            ASSERT_TRUE(CreatePreviewImage(dicom::ReadDicomImage(path), m_dir.path()));
            const QImage preview = QImage(m_dir.filePath(builder.instanceUidValue() + QStringLiteral(".jpg")))
                                       .convertToFormat(QImage::Format_Grayscale8);
            // The 4095-pixel side scales to 100 and the one-pixel side stays 1, as the first test
            // requires.
            ASSERT_EQ(preview.size(), lying ? QSize(kPreview, 1) : QSize(1, kPreview));
            QString seen, expected;
            bool near = true;
            for (int k = 0; k < kPreview; ++k) {
                // Each preview pixel shows the 41 image pixels under it: on
                // a ramp, the one at their middle.
                const double middle = (k + 0.5) * kLength / kPreview - 0.5;
                // For k = 0 the value is 8 + 19.975 × 2869 / 4094 ≈ 22.0, which gives a grey level
                // of about 1.4.
                const double want = grey(ramp(0) + middle * (ramp(kLength - 1) - ramp(0)) / (kLength - 1));
                const int got = qGray(preview.pixel(lying ? k : 0, lying ? 0 : k));
                seen += QStringLiteral(" %1").arg(got);
                expected += QStringLiteral(" %1").arg(qRound(want));
                // The JPEG file's own rounding and ringing.
                near = near && std::abs(got - want) <= 6;
            }
            EXPECT_TRUE(near) << "grey levels" << qPrintable(seen) << "\nexpected   " << qPrintable(expected);
        }
    }
    // No syntax may make CreatePreviewImage log anything.
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("CreatePreviewImage")), 0);
}

TEST_F(ThinPreview, TheLineAboutAnImageWithoutPixelsToPreviewNamesItsFile)
{
    const fixtures::DicomFixtureBuilder builder =
        fixtures::DicomFixtureBuilder().size(64, 80).set(0x0028, 0x0010, QStringLiteral("0"));
    const QString path = builder.writeInto(m_dir.path());
    EXPECT_FALSE(CreatePreviewImage(dicom::ReadDicomImage(path), m_dir.path()));
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("The image has no pixels to preview")), 1);
    // The refusal line names the file's path in parentheses, and it is written once.
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("The image has no pixels to preview (%1)").arg(path)), 1);
    // The refused image leaves no partial JPEG behind.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(builder.instanceUidValue() + QStringLiteral(".jpg"))));
}
