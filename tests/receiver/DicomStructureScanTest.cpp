// The structure scan that stands before the parser, and log texts of values
// from outside.
#include "AppError.h"
#include "DicomFixtureBuilder.h"
#include "DicomStructureScan.h"
#include "LogText.h"
#include "RawDicom.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a fresh temporary directory; write() puts bytes into a file there, and instance()
// supplies new UIDs so that every scan can be checked against values no earlier file held.
class StructureScan : public ::testing::Test
{
protected:
    // The default name is reused, so each call in a loop overwrites x.dcm and the scan that
    // follows reads only the bytes just written. A failed open fails the test but still returns
    // the path.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("x.dcm"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Fresh study, series and SOP instance UIDs per case mean that a matching UID in the result
    // can only come from this file.
    raw::Instance instance()
    {
        raw::Instance i;
        i.sopInstance = raw::newUid();
        i.study = raw::newUid();
        i.series = raw::newUid();
        return i;
    }
    QTemporaryDir m_dir;
};

} // namespace

// The cases fix the default depth bound at 64: depth 64 passes and 65 is refused. Depth 15000, far
// past the bound, must still end in the TooDeep fault rather than failing some other way.
TEST_F(StructureScan, NestingIsBoundedWithoutRecursion)
{
    struct Case
    {
        int depth;
        DicomStructureFault fault;
    } cases[] = {{1, DicomStructureFault::None},
                 {64, DicomStructureFault::None},
                 {65, DicomStructureFault::TooDeep},
                 {15000, DicomStructureFault::TooDeep}};
    for (const Case &c : cases) {
        raw::Instance i = instance();
        i.extra = raw::nestedSequences(c.depth);
        // For accepted depths the scan must report the exact nesting and still find the study UID
        // beside the nested sequences.
        const DicomStructure s = ScanDicomStructure(write(raw::file(i, raw::dataSet(i))));
        EXPECT_EQ(s.fault, c.fault) << c.depth << ": " << qPrintable(s.faultText);
        if (c.fault == DicomStructureFault::None) {
            EXPECT_EQ(s.depth, c.depth);
            EXPECT_EQ(s.studyUid, i.study);
        }
    }
    // A bound of the caller's choosing.
    raw::Instance i = instance();
    i.extra = raw::nestedSequences(10);
    // The second argument is {depth limit, byte limit}. Ten nested sequences against a limit of 9
    // are refused, even though the 1 MiB byte limit is nowhere near reached.
    EXPECT_EQ(ScanDicomStructure(write(raw::file(i, raw::dataSet(i))), {9, 1 << 20}).fault, DicomStructureFault::TooDeep);
}

// The UIDs must be found in explicit files, in files whose pixel data are encapsulated fragments,
// and in a bare implicit data set with no file meta header.
TEST_F(StructureScan, TopLevelUidsComeFromEveryEncodingTheReceiverStores)
{
    using fixtures::Compression;
    struct Case
    {
        const char *what;
        Compression compression;
        bool bare;
    } cases[] = {{"explicit", Compression::None, false},
                 {"jpeg lossless (fragments)", Compression::JpegLossless, false},
                 {"rle (fragments)", Compression::Rle, false},
                 {"bare implicit data set", Compression::None, true}};
    for (const Case &c : cases) {
        fixtures::DicomFixtureBuilder builder;
        builder.size(64, 80).compression(c.compression).bareDataSet(c.bare);
        // The first four characters of each label name the file ("expl", "jpeg", "rle ", "bare"),
        // so every case writes a file of its own.
        const QString path = m_dir.filePath(QString::fromLatin1(c.what).left(4) + QStringLiteral(".dcm"));
        builder.write(path);
        const DicomStructure s = ScanDicomStructure(path);
        EXPECT_EQ(s.fault, DicomStructureFault::None) << c.what << ": " << qPrintable(s.faultText);
        EXPECT_EQ(s.sopInstanceUid, builder.instanceUidValue()) << c.what;
        EXPECT_EQ(s.studyUid, builder.studyUidValue()) << c.what;
        EXPECT_EQ(s.seriesUid, builder.seriesUidValue()) << c.what;
        EXPECT_EQ(s.sopClassUid, QStringLiteral("1.2.840.10008.5.1.4.1.1.1.2")) << c.what;
    }
}

// 64 MiB of zero pixels deflate to under 1 MiB. With a 16 MiB inflation bound the scan refuses
// with InflatesTooFar. With 128 MiB it accepts and reports more than 64 MiB of data set, so
// dataSetBytes counts inflated bytes, not bytes on disk.
TEST_F(StructureScan, DeflatedDataSetsInflateOnlyUpToTheBound)
{
    raw::Instance i = instance();
    i.pixelBytes = 64 * 1024 * 1024;   // zeros compress about a thousandfold
    const QByteArray deflated = raw::deflate(raw::dataSet(i));
    // A small file on disk shows that the refusal below comes from inflating, not from the file's
    // own size.
    ASSERT_LT(deflated.size(), 1024 * 1024);
    const QString path = write(raw::file(i, deflated, raw::kDeflated));

    const DicomStructure refused = ScanDicomStructure(path, {64, 16 * 1024 * 1024});
    EXPECT_EQ(refused.fault, DicomStructureFault::InflatesTooFar) << qPrintable(refused.faultText);
    const DicomStructure taken = ScanDicomStructure(path, {64, 128 * 1024 * 1024});
    EXPECT_EQ(taken.fault, DicomStructureFault::None) << qPrintable(taken.faultText);
    EXPECT_EQ(taken.sopInstanceUid, i.sopInstance);
    EXPECT_GT(taken.dataSetBytes, 64 * 1024 * 1024);
}

TEST_F(StructureScan, LyingLengthsAndStrayDelimitersAreMalformed)
{
    raw::Instance i = instance();
    const QByteArray good = raw::dataSet(i);
    // Rows is given a 2-byte value and the last byte is then cut off, so the element's length
    // promises one byte more than the file holds.
    QByteArray truncatedValue = raw::file(i, good + raw::element(0x0028, 0x0010, "US", "\x10\x00"));
    truncatedValue.chop(1);
    QByteArray pastEnd = raw::file(i, good);
    // An explicit VR header for Pixel Data: the tag in little-endian order, "OW", two reserved
    // bytes, then a 32-bit length of 0x7FFFFFFF.
    pastEnd += QByteArray("\xE0\x7F\x10\x00OW\0\0\xFF\xFF\xFF\x7F", 12);   // 2 GB promised, nothing follows
    // A sequence delimitation item (FFFE,E0DD) at top level, where no sequence is open to end.
    const QByteArray strayDelimiter = raw::file(i, good + QByteArray("\xFE\xFF\xDD\xE0\0\0\0\0", 8));
    for (const QByteArray &bytes : {truncatedValue, pastEnd, strayDelimiter})
        EXPECT_EQ(ScanDicomStructure(write(bytes)).fault, DicomStructureFault::Malformed);
    // A path that does not exist is reported as Unreadable, not as Malformed.
    EXPECT_EQ(ScanDicomStructure(m_dir.filePath(QStringLiteral("absent.dcm"))).fault, DicomStructureFault::Unreadable);
}

TEST_F(StructureScan, ReadersOfOutsideFilesRefuseHostileNestingUnread)
{
    raw::Instance i = instance();
    i.extra = raw::nestedSequences(15000);
    const QString deep = write(raw::file(i, raw::dataSet(i)), QStringLiteral("deep.dcm"));
    try {
        // The description names the bound of 64, the error is of the Dicom kind, and it is not
        // transient.
        RequireSaneDicomStructure(deep);
        FAIL() << "a file nested 15000 deep passed";
    } catch (const AppError &error) {
        EXPECT_EQ(error.number(), ErrorNumber::Dicom);
        EXPECT_FALSE(error.isTransient());
        EXPECT_TRUE(error.description().contains(QStringLiteral("deeper than 64"))) << qPrintable(error.description());
    }
    // Other faults are the parser's to describe.
    EXPECT_NO_THROW(RequireSaneDicomStructure(write(QByteArray("not dicom at all"), QStringLiteral("junk.dcm"))));
}

// Each case checks where the scan finds pixel data and, for fragments, their exact offsets and
// lengths in the whole file, including the meta header.
TEST_F(StructureScan, PixelDataAreToldNativeOrEncapsulatedWithWhereTheirFragmentsLie)
{
    QByteArray long5000;
    // Bytes i*7 make a varying pattern, so a fragment read from the wrong offset will not compare
    // equal.
    for (int i = 0; i < 5000; ++i)
        long5000.append(char(i * 7));
    // An icon's own encapsulated pixel data, inside a sequence item.
    QByteArray icon;
    // An icon sequence (0088,0200) of undefined length holds one item of undefined length whose
    // contents are encapsulated pixel data. It is closed by an item delimiter (E00D) and a
    // sequence delimiter (E0DD). Pixel data nested in a sequence must not count as the image's
    // own, so the "only an icon's" case expects Absent.
    raw::put16(icon, 0x0088);
    raw::put16(icon, 0x0200);
    icon.append("SQ", 2);
    raw::put16(icon, 0);
    raw::put32(icon, 0xFFFFFFFFu);
    raw::put16(icon, 0xFFFE);
    raw::put16(icon, 0xE000);
    raw::put32(icon, 0xFFFFFFFFu);
    icon += raw::encapsulatedPixelData({QByteArray("\xFF\xD8\xFF\xC3", 4)});
    raw::put16(icon, 0xFFFE);
    raw::put16(icon, 0xE00D);
    raw::put32(icon, 0);
    raw::put16(icon, 0xFFFE);
    raw::put16(icon, 0xE0DD);
    raw::put32(icon, 0);

    // An offset table that puts the second frame 5008 bytes after the first.
    QByteArray withTable = raw::encapsulatedPixelData({long5000, QByteArray(10, 'x')});
    // The basic offset table item starts at byte 12, after the 12-byte Pixel Data header. Its
    // 32-bit length sits at byte 16 and its contents at byte 20. The inserted entries are 0 and
    // 0x1390 = 5008, which is 5000 bytes of the first fragment plus its 8-byte item header. Byte
    // 16 is set to 8 for the two entries.
    withTable.replace(20, 0, QByteArray("\0\0\0\0\x90\x13\0\0", 8));
    withTable[16] = 8;
    // Samples per Pixel, Rows, Columns, Bits Allocated.
    auto us = [](quint16 element, quint16 value) {
        QByteArray v;
        raw::put16(v, value);
        return raw::element(0x0028, element, "US", v);
    };
    // Samples 3, rows 80, columns 640, bits 16: only the cases whose extra is exactly this block
    // expect these values, and every other case expects -1.
    const QByteArray imagePixel = us(0x0002, 3) + us(0x0010, 80) + us(0x0011, 640) + us(0x0100, 16);

    struct Case
    {
        const char *what;
        int pixelBytes;
        QByteArray extra;
        QByteArray pixels;   // encapsulated, after the data set
        DicomPixelData kind;
        QList<QByteArray> fragments;   // as their places in the file hold them
        quint32 secondFrame;
    };
    const Case cases[] = {
        {"absent", 0, {}, {}, DicomPixelData::Absent, {}, 0},
        {"native", 64, imagePixel, {}, DicomPixelData::Native, {}, 0},
        {"only an icon's", 0, icon, {}, DicomPixelData::Absent, {}, 0},
        {"two fragments", 0, imagePixel, raw::encapsulatedPixelData({long5000, QByteArray(10, 'x')}),
         DicomPixelData::Encapsulated, {long5000, QByteArray(10, 'x')}, 0},
        {"two frames", 0, {}, withTable, DicomPixelData::Encapsulated, {long5000, QByteArray(10, 'x')}, 5008},
        {"an odd short fragment", 0, icon, raw::encapsulatedPixelData({QByteArray("\xFF\x4F\xFF", 3)}),
         DicomPixelData::Encapsulated, {QByteArray("\xFF\x4F\xFF\0", 4)}, 0},
        {"the offset table alone", 0, {}, raw::encapsulatedPixelData({}), DicomPixelData::Encapsulated, {}, 0},
    };
    for (const Case &c : cases) {
        raw::Instance i = instance();
        i.pixelBytes = c.pixelBytes;
        i.extra = c.extra;
        // Encapsulated pixels follow the whole data set, so they end the file.
        const QByteArray file = raw::file(i, raw::dataSet(i) + c.pixels);
        const DicomStructure s = ScanDicomStructure(write(file));
        ASSERT_EQ(s.fault, DicomStructureFault::None) << c.what << ": " << qPrintable(s.faultText);
        EXPECT_EQ(s.pixelData, c.kind) << c.what;
        EXPECT_EQ(s.fragments, c.fragments.size()) << c.what;
        // The odd 3-byte fragment is held in the file padded with a zero byte to 4, and
        // firstFragmentLength reports the padded length.
        EXPECT_EQ(s.firstFragmentLength, c.fragments.isEmpty() ? 0 : quint32(c.fragments.first().size())) << c.what;
        ASSERT_EQ(s.fragmentPlaces.size(), size_t(c.fragments.size())) << c.what;
        for (qsizetype f = 0; f < c.fragments.size(); ++f)
            EXPECT_EQ(file.mid(s.fragmentPlaces[size_t(f)].offset, s.fragmentPlaces[size_t(f)].length), c.fragments[f])
                << c.what << " fragment " << f;
        EXPECT_EQ(s.secondFrameOffset, c.secondFrame) << c.what;
        // Two offset table entries only in the "two frames" case; an empty table counts as none.
        EXPECT_EQ(s.offsetTableEntries, c.secondFrame ? 2 : 0) << c.what;
        EXPECT_EQ(s.nativeBytes, c.kind == DicomPixelData::Native ? quint32(c.pixelBytes) : 0u) << c.what;
        // The "two frames" case has the fragments but no image pixel elements, so its sizes stay
        // -1.
        const bool sized = c.extra == imagePixel;
        EXPECT_EQ(s.samplesPerPixel, sized ? 3 : -1) << c.what;
        EXPECT_EQ(s.rows, sized ? 80 : -1) << c.what;
        EXPECT_EQ(s.columns, sized ? 640 : -1) << c.what;
        EXPECT_EQ(s.bitsAllocated, sized ? 16 : -1) << c.what;
        EXPECT_EQ(s.seriesUid, i.series) << c.what;
    }
}

// What sizes native pixels, and their length, in every native encoding.
TEST_F(StructureScan, TheImagePixelValuesAndThePixelDataLengthComeFromEveryNativeEncoding)
{
    // DCMTK saves the same image in each native transfer syntax, so big-endian byte order and
    // deflate are both read through.
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit, EXS_BigEndianExplicit,
                                          EXS_DeflatedLittleEndianExplicit}) {
        const char *name = DcmXfer(syntax).getXferName();
        const std::unique_ptr<DcmFileFormat> file =
            fixtures::DicomFixtureBuilder().size(64, 80).set(0x0028, 0x0008, QStringLiteral("1")).pixelDataBytes(9000).build();
        const QString path = m_dir.filePath(QStringLiteral("native.dcm"));
        ASSERT_TRUE(file->saveFile(OFFilename(QFile::encodeName(path).constData()), syntax).good()) << name;
        const DicomStructure s = ScanDicomStructure(path);
        ASSERT_EQ(s.fault, DicomStructureFault::None) << name << ": " << qPrintable(s.faultText);
        EXPECT_EQ(s.pixelData, DicomPixelData::Native) << name;
        EXPECT_EQ(s.nativeBytes, 9000u) << name;
        EXPECT_EQ(s.photometric, QStringLiteral("MONOCHROME2")) << name;
        EXPECT_EQ(s.columns, 64) << name;
        EXPECT_EQ(s.rows, 80) << name;
        EXPECT_EQ(s.samplesPerPixel, 1) << name;
        EXPECT_EQ(s.bitsAllocated, 16) << name;
        EXPECT_EQ(s.numberOfFrames, 1) << name;
    }
}

// Number of Frames, an IS value: the count, -1 when absent, 0 when it is no
// whole number above 0 (the checks that count frames then judge nothing).
TEST_F(StructureScan, NumberOfFramesIsReadAsAWholeNumber)
{
    // A null value leaves out the element. Every other case writes an IS element, and anything
    // that is not one whole number above zero yields 0, including "2\3" with its two values and 80
    // digits, more than the 12 characters an IS value may hold.
    const struct
    {
        const char *what;
        QByteArray value;   // null: no element
        int frames;
    } cases[] = {
        {"absent", QByteArray(), -1},
        {"one", "1 ", 1},
        {"padded", " 12 ", 12},
        {"padded with a zero byte", QByteArray("3\0", 2), 3},
        {"zero", "0 ", 0},
        {"negative", "-2", 0},
        {"not a number", "abc ", 0},
        {"two values", "2\\3 ", 0},
        {"longer than any IS", QByteArray(80, '1'), 0},
    };
    for (const auto &c : cases) {
        raw::Instance i = instance();
        i.pixelBytes = 64;
        // isNull, not isEmpty, decides whether the element is present.
        if (!c.value.isNull())
            i.extra = raw::element(0x0028, 0x0008, "IS", c.value);
        const DicomStructure s = ScanDicomStructure(write(raw::file(i, raw::dataSet(i))));
        ASSERT_EQ(s.fault, DicomStructureFault::None) << c.what << ": " << qPrintable(s.faultText);
        EXPECT_EQ(s.numberOfFrames, c.frames) << c.what;
        EXPECT_EQ(s.pixelData, DicomPixelData::Native) << c.what;
    }
}

// Control characters become \x and their hex code (newline gives \x0a, U+2028 gives \x2028), so
// logged text cannot break a line. Letters outside ASCII and backslashes pass unchanged.
TEST(LogText, ControlCharactersCannotStartALineOfTheirOwn)
{
    EXPECT_EQ(EscapeControlCharacters(QStringLiteral("WR\nONG\r\t")), QStringLiteral("WR\\x0aONG\\x0d\\x09"));
    EXPECT_EQ(EscapeControlCharacters(QString::fromUtf8("M\xc3\xbcller 1.2\\3")), QString::fromUtf8("M\xc3\xbcller 1.2\\3"));
    EXPECT_EQ(EscapeControlCharacters(QString(QChar(0x2028))), QStringLiteral("\\x2028"));
}
