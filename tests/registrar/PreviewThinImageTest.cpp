// Previews of images one pixel high or wide, and the lines about images
// without a preview.
#include "AppError.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "PreviewImage.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ThinPreview : public SondrixFolderTest
{
};

} // namespace

TEST_F(ThinPreview, AnImageOnePixelHighOrWideGetsAPreviewOfAtLeastOnePixel)
{
    struct Case { int w, h, tw, th; };
    const Case cases[] = {
        {4095, 1, 100, 1},   // 0.024 would be no line at all
        {1, 4095, 1, 100},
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
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("preview")), 0);
}

TEST_F(ThinPreview, TheLineAboutAnImageWithoutPixelsToPreviewNamesItsFile)
{
    const fixtures::DicomFixtureBuilder builder =
        fixtures::DicomFixtureBuilder().size(64, 80).set(0x0028, 0x0010, QStringLiteral("0"));
    const QString path = builder.writeInto(m_dir.path());
    EXPECT_FALSE(CreatePreviewImage(dicom::ReadDicomImage(path), m_dir.path()));
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("The image has no pixels to preview")), 1);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("The image has no pixels to preview (%1)").arg(path)), 1);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(builder.instanceUidValue() + QStringLiteral(".jpg"))));
}
