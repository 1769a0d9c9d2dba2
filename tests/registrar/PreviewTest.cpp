/*
 * These tests check how a preview's size is chosen: the longer side becomes 100 pixels and the
 * shorter side is scaled by the same zoom, rounded half to even. An image with a zero side gets an
 * empty size. They also check that CreatePreviewImage writes a JPEG of that size, named after the
 * instance UID.
 */
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "PreviewImage.h"
#include "ProgramFolder.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SeriesPreview, LongerSideIsHundredShorterRoundedHalfToEven)
{
    struct Case { int w, h, tw, th; };
    const Case cases[] = {
        {3328, 4096, 81, 100},   // portrait mammogram: 81.25
        {4096, 3328, 100, 81},
        {2560, 3328, 77, 100},   // 76.92
        {512, 512, 100, 100},
        {200, 101, 100, 50},     // 50.5 -> 50
        {200, 103, 100, 52},     // 51.5 -> 52
        {101, 200, 50, 100},
        {103, 200, 52, 100},
    };
    for (const Case &c : cases) {
        const PreviewGeometry g = PreviewGeometryFor(c.w, c.h);
        EXPECT_EQ(g.size, QSize(c.tw, c.th)) << c.w << "x" << c.h;
        // The zoom is 100 divided by the longer side, e.g. 100 / 4096 ≈ 0.0244.
        EXPECT_FLOAT_EQ(g.zoom, static_cast<float>(100.0 / std::max(c.w, c.h)));
    }
    EXPECT_TRUE(PreviewGeometryFor(0, 100).size.isEmpty());
}

TEST(SeriesPreview, WritesAJpegOfThePreviewSizeNamedAfterTheInstance)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramFolderForTesting(dir.path());
    dicom::InitialiseDicomToolkit();
    const fixtures::DicomFixtureBuilder builder = fixtures::DicomFixtureBuilder().size(208, 256);
    const QString path = builder.writeInto(dir.path());
    dicom::DicomImages images;
    images.ReadFile(path);

    ASSERT_TRUE(CreatePreviewImage(images.Item(1), dir.path()));
    QImageReader reader(dir.filePath(builder.instanceUidValue() + QStringLiteral(".jpg")));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage preview = reader.read();
    // 208 × 100 / 256 = 81.25, which rounds to 81.
    EXPECT_EQ(preview.size(), QSize(81, 100));
    // The breast is drawn in the picture: not a blank image.
    EXPECT_NE(preview.pixelColor(0, 0), preview.pixelColor(preview.width() / 2, preview.height() / 2));
    SetProgramFolderForTesting(QString());
}
