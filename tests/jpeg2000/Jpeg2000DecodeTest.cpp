// JPEG 2000 pixel data through every decoding path: the DICOM layer's codec
// (whole data set and single frames), the preview rendering and the viewer's
// decoder, each against the uncompressed twin of the same picture.

#include "DecodedImage.h"
#include "DicomData.h"
#include "DicomRender.h"
#include "DicomFixtureBuilder.h"
#include "Jpeg2000Encoder.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using fixtures::Compression;
using fixtures::DicomFixtureBuilder;
using fixtures::Photometric;

namespace {

// One test picture: its size, pixel layout and photometric interpretation, turned into a builder
// by builderFor.
struct Case
{
    const char *name;
    int width;
    int height;
    int bitsAllocated;
    int bitsStored;
    bool isSigned;
    Photometric photometric;
};

// Mammograms are 12 to 16 bits, some units store them signed; odd sizes
// catch row and padding faults; 8 bits and MONOCHROME1 take other branches.
const Case kCases[] = {
    {"Unsigned12", 256, 320, 16, 12, false, Photometric::Monochrome2},
    {"Unsigned16", 200, 260, 16, 16, false, Photometric::Monochrome2},
    {"Signed12", 180, 234, 16, 12, true, Photometric::Monochrome2},
    {"Signed16", 160, 208, 16, 16, true, Photometric::Monochrome2},
    {"OddSize14", 257, 333, 16, 14, false, Photometric::Monochrome2},
    {"TinyOdd", 3, 5, 16, 12, false, Photometric::Monochrome2},
    {"OnePixel", 1, 1, 16, 12, false, Photometric::Monochrome2},
    {"EightBit", 121, 99, 8, 8, false, Photometric::Monochrome2},
    {"Monochrome1", 190, 247, 16, 12, false, Photometric::Monochrome1},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// Every picture uses the same view and seed 7, so twins written from one builder hold the same
// pixel values.
DicomFixtureBuilder builderFor(const Case &c)
{
    DicomFixtureBuilder builder;
    builder.size(c.width, c.height)
        .bitsAllocated(c.bitsAllocated)
        .bitsStored(c.bitsStored)
        .signedPixels(c.isSigned)
        .photometric(c.photometric)
        .view(QStringLiteral("R"), QStringLiteral("MLO"))
        .seed(7);
    return builder;
}

// The stored value of every pixel of the first frame, read through DCMTK
// after decompressing the whole data set (chooseRepresentation).
std::vector<int> storedValues(const QString &path)
{
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(QFile::encodeName(path).constData()).good()) << path.toStdString();
    DcmDataset *data = file.getDataset();
    // Converts the whole data set to explicit little endian, decoding any compressed pixel data. A
    // failure is reported but the read carries on.
    const OFCondition status = data->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    EXPECT_TRUE(status.good()) << status.text();
    Uint16 rows = 0, columns = 0, allocated = 0, stored = 0, representation = 0;
    data->findAndGetUint16(DCM_Rows, rows);
    data->findAndGetUint16(DCM_Columns, columns);
    data->findAndGetUint16(DCM_BitsAllocated, allocated);
    data->findAndGetUint16(DCM_BitsStored, stored);
    data->findAndGetUint16(DCM_PixelRepresentation, representation);
    // Only the first frame's rows × columns pixels are read.
    const size_t count = size_t(rows) * columns;
    std::vector<int> values;
    DcmElement *element = nullptr;
    if (data->findAndGetElement(DCM_PixelData, element).bad())
        return values;
    // Keeps the low BitsStored bits. With PixelRepresentation 1 a set top bit means negative: for
    // 12 bits the word 0xFFF gives 4095 - 4095 - 1 = -1.
    const int mask = (1 << stored) - 1;
    auto value = [&](unsigned word) {
        const int v = int(word) & mask;
        return representation == 1 && (v >> (stored - 1)) ? v - mask - 1 : v;
    };
    // 8-bit pixels are read as bytes and all others as 16-bit words. An element too short to hold
    // the frame leaves the result empty.
    if (allocated == 8) {
        Uint8 *bytes = nullptr;
        if (element->getUint8Array(bytes).good() && bytes && element->getLength() >= count)
            for (size_t i = 0; i < count; ++i)
                values.push_back(value(bytes[i]));
    } else {
        Uint16 *words = nullptr;
        if (element->getUint16Array(words).good() && words && element->getLength() >= count * 2)
            for (size_t i = 0; i < count; ++i)
                values.push_back(value(words[i]));
    }
    return values;
}

// The raw bytes of frame `frame` (0-based) through getUncompressedFrame, the
// call the preview makes, from a data set left compressed.
QByteArray frameBytes(DcmDataset *data, Uint32 frame, Uint32 &startFragment, OFCondition &status)
{
    DcmElement *element = nullptr;
    data->findAndGetElement(DCM_PixelData, element);
    // Only a DcmPixelData element can hand out single frames. Any other element reports
    // EC_TagNotFound.
    auto *pixels = dynamic_cast<DcmPixelData *>(element);
    if (!pixels) {
        status = EC_TagNotFound;
        return {};
    }
    Uint32 size = 0;
    status = pixels->getUncompressedFrameSize(data, size);
    if (status.bad())
        return {};
    // DCMTK wants room for a pad byte after a frame of odd length.
    QByteArray bytes(qsizetype(size + (size & 1)), '\0');
    OFString colourModel;
    // startFragment is read and written. The search begins at that fragment, and afterwards it
    // holds where the next frame starts, as the frame test checks.
    status = pixels->getUncompressedFrame(data, frame, startFragment, bytes.data(), Uint32(bytes.size()), colourModel);
    // Dropping the pad byte again leaves exactly one frame.
    bytes.truncate(qsizetype(size));
    return bytes;
}

QByteArray frameBytesOfFile(const QString &path, Uint32 frame = 0)
{
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(QFile::encodeName(path).constData()).good());
    // Starting at fragment 0 leaves the frame's position to be found by scanning.
    Uint32 start = 0;
    OFCondition status;
    const QByteArray bytes = frameBytes(file.getDataset(), frame, start, status);
    EXPECT_TRUE(status.good()) << status.text();
    return bytes;
}

class Jpeg2000Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The DICOM layer is initialised before any file is written or read.
        dicom::InitialiseDicomToolkit();
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the uncompressed and the JPEG 2000 form of one picture.
    void writeTwins(const DicomFixtureBuilder &builder, Compression compression)
    {
        builder.write(path(QStringLiteral("plain.dcm")));
        DicomFixtureBuilder(builder).compression(compression).write(path(QStringLiteral("j2k.dcm")));
    }

    QTemporaryDir m_dir;
};

class LosslessCase : public Jpeg2000Test, public ::testing::WithParamInterface<Case>
{
};

TEST_P(LosslessCase, EveryPathGivesTheUncompressedPixelsBack)
{
    const Case c = GetParam();
    writeTwins(builderFor(c), Compression::Jpeg2000Lossless);
    const QString plain = path(QStringLiteral("plain.dcm"));
    const QString j2k = path(QStringLiteral("j2k.dcm"));
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(QFile::encodeName(j2k).constData()).good());
        // The written file must really be JPEG 2000 lossless, or the comparisons below would only
        // compare two plain files.
        EXPECT_EQ(file.getDataset()->getOriginalXfer(), EXS_JPEG2000LosslessOnly);
    }

    // The codec: the whole data set, then one frame left in place.
    const std::vector<int> expected = storedValues(plain);
    ASSERT_EQ(expected.size(), size_t(c.width) * size_t(c.height));
    EXPECT_EQ(storedValues(j2k), expected);
    // Decoding one frame from the compressed file must give the very bytes of the plain file's
    // frame.
    EXPECT_EQ(frameBytesOfFile(j2k), frameBytesOfFile(plain));

    // The preview: at full size and shrunk, as the uncompressed file renders.
    const dicom::DicomImage plainImage = dicom::ReadDicomImage(plain);
    const dicom::DicomImage j2kImage = dicom::ReadDicomImage(j2k);
    EXPECT_EQ(dicom::RenderRegion(j2kImage, 0, 0, c.width, c.height, 1.0f), dicom::RenderRegion(plainImage, 0, 0, c.width, c.height, 1.0f));
    // The preview is a third of each side, at least 1 pixel, zoomed by the height ratio. For
    // TinyOdd (3 x 5) that is 1 x 1 at zoom 0.2.
    const int previewWidth = std::max(1, c.width / 3);
    const int previewHeight = std::max(1, c.height / 3);
    const float zoom = float(previewHeight) / float(c.height);
    const QImage preview = dicom::RenderRegion(j2kImage, 0, 0, previewWidth, previewHeight, zoom);
    EXPECT_EQ(preview, dicom::RenderRegion(plainImage, 0, 0, previewWidth, previewHeight, zoom));

    // The viewer's decoder: the same modality values for every pixel.
    const auto decodedPlain = viewer::DecodedImage::Decode(plain);
    const auto decoded = viewer::DecodedImage::Decode(j2k);
    ASSERT_EQ(decoded->Columns(), c.width);
    ASSERT_EQ(decoded->Rows(), c.height);
    // ValueOfCode maps each stored code to its modality value, so both decoders are compared pixel
    // by pixel in the same terms.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(decoded->ValueOfCode(decoded->Code(x, y)), decodedPlain->ValueOfCode(decodedPlain->Code(x, y)))
                << x << "," << y;
    EXPECT_EQ(decoded->DefaultWindow().level, decodedPlain->DefaultWindow().level);
    // Two bytes a pixel, nothing of the codestream kept beside them.
    EXPECT_LE(decoded->MemoryBytes(), size_t(c.width) * size_t(c.height) * 2 + sizeof(viewer::DecodedImage));
    EXPECT_EQ(decoded->Attributes().signedPixels, c.isSigned);
}

INSTANTIATE_TEST_SUITE_P(Pictures, LosslessCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class LossyCase : public Jpeg2000Test, public ::testing::WithParamInterface<Case>
{
};

TEST_P(LossyCase, PixelsComeBackCloseToTheUncompressedOnes)
{
    const Case c = GetParam();
    writeTwins(builderFor(c), Compression::Jpeg2000Lossy);
    const QString plain = path(QStringLiteral("plain.dcm"));
    const QString j2k = path(QStringLiteral("j2k.dcm"));
    // The lossy file must be under a quarter of the plain file's size.
    EXPECT_LT(QFileInfo(j2k).size() * 4, QFileInfo(plain).size());

    // range is 2 to the power BitsStored. For 12 bits that is 4096, so the mean error must stay
    // under 20.48 and the worst under 409.6.
    const double range = std::ldexp(1.0, c.bitsStored);
    const std::vector<int> expected = storedValues(plain);
    const std::vector<int> values = storedValues(j2k);
    ASSERT_EQ(values.size(), expected.size());
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const int difference = std::abs(values[i] - expected[i]);
        sum += difference;
        worst = std::max(worst, difference);
    }
    EXPECT_LT(sum / double(values.size()), range * 0.005);
    EXPECT_LT(worst, range * 0.1);
    EXPECT_GT(worst, 0) << "lossy coding that loses nothing was not lossy";

    const auto decoded = viewer::DecodedImage::Decode(j2k);
    const auto decodedPlain = viewer::DecodedImage::Decode(plain);
    double viewerSum = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            viewerSum +=
                std::abs(decoded->ValueOfCode(decoded->Code(x, y)) - decodedPlain->ValueOfCode(decodedPlain->Code(x, y)));
    EXPECT_LT(viewerSum / (c.width * c.height), range * 0.005);

    // Quarter-size previews of both files are compared byte by byte along each scan line, and the
    // mean difference must stay under 1.5.
    const QImage preview = dicom::RenderRegion(dicom::ReadDicomImage(j2k), 0, 0, c.width / 4, c.height / 4, 0.25f);
    const QImage expectedPreview = dicom::RenderRegion(dicom::ReadDicomImage(plain), 0, 0, c.width / 4, c.height / 4, 0.25f);
    double greySum = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            greySum += std::abs(preview.constScanLine(y)[x] - expectedPreview.constScanLine(y)[x]);
    EXPECT_LT(greySum / (preview.width() * preview.height()), 1.5);
}

// The lossy runs leave out Signed16, TinyOdd, OnePixel and Monochrome1.
INSTANTIATE_TEST_SUITE_P(Pictures, LossyCase,
                         ::testing::Values(kCases[0], kCases[1], kCases[2], kCases[4], kCases[7]),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// --- frames and fragments

using Fragment = std::vector<std::uint8_t>;

// Gives `data` JPEG 2000 Pixel Data of these fragments behind an empty
// offset table, and writes it.
void writeEncapsulated(DcmFileFormat &file, const QString &path, const std::vector<Fragment> &fragments)
{
    // Item 0 is the empty offset table, and each fragment follows as its own item. The items, the
    // sequence and the pixel element are handed to DCMTK, which owns them once inserted.
    auto *sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (const Fragment &bytes : fragments) {
        auto *fragment = new DcmPixelItem(DCM_PixelItemTag);
        fragment->putUint8Array(bytes.data(), Uint32(bytes.size()));
        sequence->insert(fragment);
    }
    auto *pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    // OFTrue replaces any Pixel Data already in the data set.
    file.getDataset()->insert(pixels, OFTrue);
    ASSERT_TRUE(file.saveFile(QFile::encodeName(path).constData(), EXS_JPEG2000LosslessOnly).good());
}

// A data set with the image pixel module of `samples` x `bits` pixels.
void describePixels(DcmDataset *data, int columns, int rows, int samples, int bits, bool isSigned,
                    const char *photometric)
{
    data->putAndInsertString(DCM_SOPClassUID, UID_DigitalMammographyXRayImageStorageForPresentation);
    data->putAndInsertString(DCM_SOPInstanceUID, dicom::NewUID().toLatin1().constData());
    data->putAndInsertUint16(DCM_SamplesPerPixel, Uint16(samples));
    data->putAndInsertString(DCM_PhotometricInterpretation, photometric);
    if (samples > 1)
        data->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    data->putAndInsertUint16(DCM_Rows, Uint16(rows));
    data->putAndInsertUint16(DCM_Columns, Uint16(columns));
    // BitsAllocated is 16 above 8 stored bits, HighBit is one below BitsStored, and Planar
    // Configuration is written only when there are several samples.
    data->putAndInsertUint16(DCM_BitsAllocated, Uint16(bits > 8 ? 16 : 8));
    data->putAndInsertUint16(DCM_BitsStored, Uint16(bits));
    data->putAndInsertUint16(DCM_HighBit, Uint16(bits - 1));
    data->putAndInsertUint16(DCM_PixelRepresentation, isSigned ? 1 : 0);
}

// Values of a test picture: a ramp with noise over the signed 12-bit range.
fixtures::Jpeg2000Picture picture(int columns, int rows, int seed)
{
    fixtures::Jpeg2000Picture p;
    p.columns = columns;
    p.rows = rows;
    p.bitsStored = 12;
    p.isSigned = true;
    // Seeded so both frames repeat across runs. The ramp rises from -2048 across each row with
    // noise from -100 to 99, clamped to the signed 12-bit range.
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            p.values.push_back(std::clamp(-2048 + (x * 4096) / columns + int(random() % 200) - 100, -2048, 2047));
    return p;
}

// A two-frame image whose first codestream is split over two fragments,
// behind an empty offset table, as some archives send them.
void writeTwoFrames(const QString &path, const fixtures::Jpeg2000Picture &first, const fixtures::Jpeg2000Picture &second)
{
    DcmFileFormat file;
    describePixels(file.getDataset(), first.columns, first.rows, 1, 12, true, "MONOCHROME2");
    file.getDataset()->putAndInsertString(DCM_NumberOfFrames, "2");
    const Fragment one = fixtures::EncodeJpeg2000(first);
    // The split is half the codestream rounded down to even. Items 1 and 2 then hold frame 0 and
    // item 3 holds frame 1.
    const auto split = std::ptrdiff_t((one.size() / 2) & ~size_t(1));
    writeEncapsulated(file, path,
                      {Fragment(one.begin(), one.begin() + split), Fragment(one.begin() + split, one.end()),
                       fixtures::EncodeJpeg2000(second)});
}

std::vector<std::int32_t> signedWords(const QByteArray &bytes)
{
    std::vector<std::int32_t> values;
    // Reads the bytes as host-order signed 16-bit words; an odd trailing byte is ignored.
    const auto *words = reinterpret_cast<const std::int16_t *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size() / 2; ++i)
        values.push_back(words[i]);
    return values;
}

TEST_F(Jpeg2000Test, FramesSpreadOverFragmentsDecodeOneByOneAndWhole)
{
    const auto first = picture(37, 29, 1);
    const auto second = picture(37, 29, 2);
    writeTwoFrames(path(QStringLiteral("frames.dcm")), first, second);

    // Asked for out of order, without knowing where a frame starts.
    EXPECT_EQ(signedWords(frameBytesOfFile(path(QStringLiteral("frames.dcm")), 1)), second.values);
    EXPECT_EQ(signedWords(frameBytesOfFile(path(QStringLiteral("frames.dcm")), 0)), first.values);

    // In order, each call handing on where the next frame starts.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(path(QStringLiteral("frames.dcm"))).constData()).good());
    Uint32 start = 0;
    OFCondition status;
    EXPECT_EQ(signedWords(frameBytes(file.getDataset(), 0, start, status)), first.values);
    EXPECT_TRUE(status.good()) << status.text();
    // After frame 0, start points at item 3, because the offset table is item 0 and frame 0 fills
    // items 1 and 2.
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(signedWords(frameBytes(file.getDataset(), 1, start, status)), second.values);
    EXPECT_TRUE(status.good()) << status.text();

    // Both frames at once: the second frame follows the first.
    ASSERT_TRUE(file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    DcmElement *element = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    Uint16 *words = nullptr;
    ASSERT_TRUE(element->getUint16Array(words).good());
    // Two frames of 37 × 29 pixels at two bytes each.
    ASSERT_EQ(element->getLength(), 2u * 37 * 29 * 2);
    std::vector<std::int32_t> both = first.values;
    both.insert(both.end(), second.values.begin(), second.values.end());
    EXPECT_EQ(signedWords(QByteArray(reinterpret_cast<const char *>(words), qsizetype(element->getLength()))), both);

    // The preview shows the frame asked for.
    const dicom::DicomImage image = dicom::ReadDicomImage(path(QStringLiteral("frames.dcm")));
    EXPECT_EQ(image.FrameCount(), 2);
    // The two frames hold different noise, so rendering frame 1 and frame 2 must give different
    // pictures.
    EXPECT_NE(dicom::RenderRegion(image, 0, 0, 37, 29, 1.0f, 2), dicom::RenderRegion(image, 0, 0, 37, 29, 1.0f, 1));
}

// --- what cannot be decoded

// The pixel data of a JPEG 2000 file replaced by `codestream`; Rows and
// Columns may be set to claim another size.
void writeWithCodestream(const QString &path, const Fragment &codestream, int rows = 0)
{
    // The builder writes a 40 x 52 header with no pixels. A positive rows value overwrites Rows
    // (0028,0010), so the header then disagrees with the codestream.
    DicomFixtureBuilder builder;
    builder.size(40, 52).noPixels();
    if (rows > 0)
        builder.set(0x0028, 0x0010, QString::number(rows));
    std::unique_ptr<DcmFileFormat> file = builder.build();
    writeEncapsulated(*file, path, {codestream});
}

TEST_F(Jpeg2000Test, DamagedOrMismatchedCodestreamsAreRefusedWithTheirReason)
{
    // Shifted by 2048 into the unsigned range 0 to 4095 and marked unsigned.
    fixtures::Jpeg2000Picture p = picture(40, 52, 3);
    p.isSigned = false;
    for (auto &v : p.values)
        v += 2048;
    const std::vector<std::uint8_t> good = fixtures::EncodeJpeg2000(p);
    struct Damage
    {
        const char *name;
        std::vector<std::uint8_t> codestream;
        int rows;
        const char *reason;
    };
    // 400 seeded random bytes that do not form a codestream.
    std::vector<std::uint8_t> noise(400);
    std::mt19937 random(5);
    for (auto &b : noise)
        b = std::uint8_t(random());
    // A header that claims a picture of 60000 x 60000 in one tile.
    std::vector<std::uint8_t> huge = good;
    // The same four bytes are written at four offsets of a copy of the good codestream, and the
    // rest is left as it is.
    for (const size_t offset : {8u, 12u, 24u, 28u}) {
        huge[offset] = 0x00;
        huge[offset + 1] = 0x00;
        huge[offset + 2] = 0xEA;
        huge[offset + 3] = 0x60;
    }
    // Each damage gives the text its error must start with. For the truncated codestream only the
    // opening words are fixed.
    const std::vector<Damage> damages = {
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 120), 0, "JPEG 2000: the codestream"},
        {"not a codestream", noise, 0, "JPEG 2000: the codestream header is damaged"},
        {"other size", good, 60, "JPEG 2000: the codestream is 40 x 52, the image 40 x 60"},
        {"huge header", huge, 0, "JPEG 2000: the codestream is 60000 x 60000, the image 40 x 52"},
    };
    // Each damage is checked on three paths. DCMTK's decode fails with the reason, the preview
    // throws an AppError containing it, and the viewer throws a DecodeError naming JPEG 2000,
    // "cannot be decoded" and the reason. The same file is rewritten for every damage.
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        const QString file = path(QStringLiteral("damaged.dcm"));
        writeWithCodestream(file, damage.codestream, damage.rows);

        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(QFile::encodeName(file).constData()).good());
        const OFCondition status = format.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        EXPECT_TRUE(status.bad());
        EXPECT_TRUE(QString::fromLatin1(status.text()).startsWith(QLatin1String(damage.reason))) << status.text();

        try {
            dicom::RenderRegion(dicom::ReadDicomImage(file), 0, 0, 10, 13, 0.25f);
            ADD_FAILURE() << "rendered";
        } catch (const AppError &error) {
            EXPECT_TRUE(error.description().contains(QLatin1String(damage.reason))) << error.description().toStdString();
        }
        try {
            viewer::DecodedImage::Decode(file);
            ADD_FAILURE() << "decoded";
        } catch (const viewer::DecodeError &error) {
            EXPECT_TRUE(error.reason().startsWith(QLatin1String("JPEG 2000")));
            EXPECT_TRUE(error.reason().contains(QLatin1String("cannot be decoded")));
            EXPECT_TRUE(error.reason().contains(QLatin1String(damage.reason))) << error.reason().toStdString();
        }
    }
    // The good codestream in the same wrapping decodes, so the faults above
    // are the damage and not the wrapping.
    writeWithCodestream(path(QStringLiteral("good.dcm")), good);
    EXPECT_NO_THROW(viewer::DecodedImage::Decode(path(QStringLiteral("good.dcm"))));
}

TEST_F(Jpeg2000Test, ColourCodedWithTheReversibleTransformComesBackAsRgb)
{
    fixtures::Jpeg2000Picture p;
    p.columns = 23;
    p.rows = 17;
    p.samples = 3;
    p.bitsStored = 8;
    // Values are stored plane by plane: all of sample 0, then sample 1, then sample 2.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.columns; ++x)
                p.values.push_back((x * 11 + y * 7 + c * 85) % 256);
    // Pixel by pixel, as the data set says (Planar Configuration 0).
    QByteArray expected;
    const size_t pixels = size_t(p.columns) * size_t(p.rows);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            expected.append(char(p.values[pixels * size_t(c) + i]));
    DcmFileFormat written;
    // YBR_RCT marks the codestream as using the reversible colour transform. After decoding, the
    // data set must call itself RGB.
    describePixels(written.getDataset(), p.columns, p.rows, 3, 8, false, "YBR_RCT");
    writeEncapsulated(written, path(QStringLiteral("colour.dcm")), {fixtures::EncodeJpeg2000(p)});

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(path(QStringLiteral("colour.dcm"))).constData()).good());
    Uint32 start = 0;
    OFCondition status;
    // The single-frame path must give interleaved bytes equal to the original values, so the
    // colour transform is undone exactly.
    EXPECT_EQ(frameBytes(file.getDataset(), 0, start, status), expected);
    EXPECT_TRUE(status.good()) << status.text();

    ASSERT_TRUE(file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    OFString photometric;
    file.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    EXPECT_EQ(photometric, OFString("RGB"));
    DcmElement *element = nullptr;
    Uint8 *bytes = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    ASSERT_TRUE(element->getUint8Array(bytes).good());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes), expected.size()), expected);

    // The viewer shows it in grey.
    EXPECT_EQ(viewer::DecodedImage::Decode(path(QStringLiteral("colour.dcm")))->Columns(), p.columns);
}

// --- what the layer decodes

TEST_F(Jpeg2000Test, EveryListedTransferSyntaxDecodesAndJpeg2000IsListed)
{
    // The declared list must start with explicit little endian and include both JPEG 2000
    // syntaxes. Each kind checked below must also really decode.
    const QStringList syntaxes = dicom::DecodableTransferSyntaxes();
    EXPECT_TRUE(syntaxes.contains(QLatin1String(UID_JPEG2000LosslessOnlyTransferSyntax)));
    EXPECT_TRUE(syntaxes.contains(QLatin1String(UID_JPEG2000TransferSyntax)));
    EXPECT_EQ(syntaxes.first(), QLatin1String(UID_LittleEndianExplicitTransferSyntax));
    // Multi-component JPEG 2000 (ISO 15444-2) has no decoder here.
    EXPECT_FALSE(syntaxes.contains(QLatin1String(UID_JPEG2000Part2MulticomponentImageCompressionTransferSyntax)));

    // A file of each kind the fixtures make is listed, and its pixels decode.
    const struct
    {
        Compression compression;
        const char *uid;
    } made[] = {{Compression::None, UID_LittleEndianExplicitTransferSyntax},
                {Compression::JpegLossless, UID_JPEGProcess14SV1TransferSyntax},
                {Compression::JpegLs, UID_JPEGLSLosslessTransferSyntax},
                {Compression::Rle, UID_RLELosslessTransferSyntax},
                {Compression::Jpeg2000Lossless, UID_JPEG2000LosslessOnlyTransferSyntax},
                {Compression::Jpeg2000Lossy, UID_JPEG2000TransferSyntax}};
    // Each kind overwrites kind.dcm and is read both through DCMTK's whole-data-set decode and
    // through the viewer's decoder.
    for (const auto &m : made) {
        SCOPED_TRACE(m.uid);
        EXPECT_TRUE(syntaxes.contains(QLatin1String(m.uid)));
        const QString file = path(QStringLiteral("kind.dcm"));
        DicomFixtureBuilder().size(30, 40).compression(m.compression).write(file);
        EXPECT_EQ(storedValues(file).size(), 30u * 40u);
        EXPECT_EQ(viewer::DecodedImage::Decode(file)->Columns(), 30);
    }
}

} // namespace
