// The DICOM layer against files made by the fixture builder.

#include "DicomData.h"
#include "DicomRender.h"
#include "DicomFixtureBuilder.h"
#include "DicomUid.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <ostream>
#include <set>
#include <thread>

namespace fixtures {
// Test output names the codec by number, not by its bytes.
void PrintTo(Compression compression, std::ostream *out)
{
    *out << static_cast<int>(compression);
}
} // namespace fixtures

using fixtures::Compression;
using fixtures::DicomFixtureBuilder;
using fixtures::Photometric;

namespace {

// Shared fixture: each test gets its own temporary folder. The DICOM toolkit is initialised in
// SetUp so it is ready before any file is read.
class DicomDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        dicom::InitialiseDicomToolkit();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the builder's file and reads it straight back through ReadDicomImage. Reusing a name
    // overwrites the earlier file.
    dicom::DicomImage writeAndRead(const DicomFixtureBuilder &builder, const QString &name = QStringLiteral("x.dcm"))
    {
        builder.write(path(name));
        return dicom::ReadDicomImage(path(name));
    }

    // Files left in the folder other than `expected`.
    QStringList strayFiles(const QStringList &expected) const
    {
        // Hidden files are included, so a temporary file left behind by a write-then-rename would
        // count as stray.
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : expected)
            names.removeAll(name);
        return names;
    }

    QTemporaryDir m_dir;
};

// A test-name part from any text: letters and digits kept, the rest '_'.
std::string nameOf(const QString &text)
{
    // Example: "Date_2_2024-13-45" becomes "Date_2_2024_13_45". Non-ASCII letters such as Ü also
    // become '_', because only code points below 0x80 are kept.
    std::string name;
    for (QChar c : text)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) ? static_cast<char>(c.unicode()) : '_';
    return name;
}

// Left half `low`, right half `high`.
fixtures::PixelFunction halves(quint16 low, quint16 high, int width)
{
    // Example: halves(100, 300, 200) gives 100 for x in 0..99 and 300 from x = 100 on. The row
    // argument is ignored.
    return [=](int x, int) { return x < width / 2 ? low : high; };
}

TEST_F(DicomDataTest, ReadsTheValuesTheFileHolds)
{
    DicomFixtureBuilder builder;
    builder.patient(QStringLiteral("PID-77"), QStringLiteral("DOE^JANE^Q"))
        .sex(QStringLiteral("F"))
        .birthDate(QDate(1958, 2, 28))
        .studyDescription(QStringLiteral("Screening both sides"))
        .accessionNumber(QStringLiteral("ACC 991"))
        .seriesDescription(QStringLiteral("Bilateral"))
        .studyDate(QDate(2023, 11, 30))
        .studyTime(QTime(14, 5, 9))
        .seriesNumber(7)
        .acquisitionNumber(3)
        .view(QStringLiteral("R"), QStringLiteral("MLO"))
        .size(64, 48);
    // Every value checked below is one the builder set explicitly, except Modality, which the
    // builder is expected to fill in itself.
    const dicom::DicomImage image = writeAndRead(builder);

    EXPECT_EQ(image.PatientID(), QStringLiteral("PID-77"));
    EXPECT_EQ(image.PatientName(), QStringLiteral("DOE^JANE^Q"));
    EXPECT_EQ(image.Sex(), QStringLiteral("F"));
    EXPECT_EQ(image.DateOfBirth(), QDate(1958, 2, 28));
    EXPECT_EQ(image.StudyUID(), builder.studyUidValue());
    EXPECT_EQ(image.StudyDescription(), QStringLiteral("Screening both sides"));
    EXPECT_EQ(image.AccessionNumber(), QStringLiteral("ACC 991"));
    EXPECT_EQ(image.SeriesUID(), builder.seriesUidValue());
    EXPECT_EQ(image.SeriesDescription(), QStringLiteral("Bilateral"));
    EXPECT_EQ(image.InstanceUID(), builder.instanceUidValue());
    EXPECT_EQ(image.Modality(), QStringLiteral("MG"));
    EXPECT_EQ(image.PixelWidth(), 64);
    EXPECT_EQ(image.PixelHeight(), 48);
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FilePath(), path(QStringLiteral("x.dcm")));

    // These tags are read through their typed accessors and paired with the builder calls that
    // wrote them: study date, study time, series number, acquisition number, rows, and the view's
    // two strings.
    EXPECT_EQ(image.Attribute(0x0008, 0x0020).DateValue(), QDate(2023, 11, 30));
    EXPECT_EQ(image.Attribute(0x0008, 0x0030).TimeValue(), QTime(14, 5, 9));
    EXPECT_EQ(image.Attribute(0x0020, 0x0011).IntegerValue(), 7);   // IS
    EXPECT_EQ(image.Attribute(0x0020, 0x0012).IntegerValue(), 3);
    EXPECT_EQ(image.Attribute(0x0028, 0x0010).IntegerValue(), 48);  // US
    EXPECT_EQ(image.Attribute(0x0020, 0x0062).Value(), QStringLiteral("R"));
    EXPECT_EQ(image.Attribute(0x0018, 0x5101).Value(), QStringLiteral("MLO"));
}

TEST_F(DicomDataTest, AbsentAndEmptyValuesAreNull)
{
    // Three tags are removed outright. Three others are written with an empty value or with blanks
    // only, so that "absent" and "present but empty" are both covered.
    const dicom::DicomImage image = writeAndRead(DicomFixtureBuilder()
                                                     .size(16, 16)
                                                     .remove(0x0008, 0x0090)
                                                     .remove(0x0008, 0x0020)
                                                     .remove(0x0020, 0x0011)
                                                     .set(0x0020, 0x0060, QString())
                                                     .set(0x0008, 0x0030, QString())
                                                     .set(0x0010, 0x0010, QStringLiteral("   ")));
    const dicom::DicomAttribute absent = image.Attribute(0x0008, 0x0090);
    // An absent attribute answers with no value, a VM of 0 and no sequence items, instead of
    // throwing.
    EXPECT_FALSE(absent.Exists());
    EXPECT_EQ(absent.Value(), std::nullopt);
    EXPECT_EQ(absent.VM(), 0);
    EXPECT_TRUE(absent.Items().empty());
    EXPECT_EQ(image.Attribute(0x0008, 0x0020).DateValue(), std::nullopt);
    EXPECT_EQ(image.Attribute(0x0020, 0x0011).IntegerValue(), std::nullopt);

    const dicom::DicomAttribute empty = image.Attribute(0x0020, 0x0060);
    // A present but empty attribute still Exists, but its Value is nullopt, just like an absent
    // one.
    EXPECT_TRUE(empty.Exists());
    EXPECT_EQ(empty.Value(), std::nullopt);
    EXPECT_EQ(image.Attribute(0x0008, 0x0030).TimeValue(), std::nullopt);
    EXPECT_EQ(image.PatientName(), std::nullopt);   // blanks only
}

TEST_F(DicomDataTest, TextArrivesAsUtf8FromItsCharacterSet)
{
    const QString name = QStringLiteral(u"MÜLLER^JÖRG^Ærø");
    const QString institution = QStringLiteral(u"Clínica Señora");
    // The same name and institution go through a Latin-1 and a UTF-8 character set, and both must
    // come back as the same QString.
    for (const QString &set : {QStringLiteral("ISO_IR 100"), QStringLiteral("ISO_IR 192")}) {
        SCOPED_TRACE(set.toStdString());
        const dicom::DicomImage image =
            writeAndRead(DicomFixtureBuilder().characterSet(set).patientName(name).institution(institution).size(8, 8));
        EXPECT_EQ(image.PatientName(), name);
        EXPECT_EQ(image.Attribute(0x0008, 0x0080).Value(), institution);
    }
    // The Latin-1 bytes are really in the file, not UTF-8.
    DicomFixtureBuilder().characterSet(QStringLiteral("ISO_IR 100")).patientName(name).size(8, 8).write(path("l1.dcm"));
    QFile file(path("l1.dcm"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Checks the bytes on disk, so a round trip that stored UTF-8 under a Latin-1 declaration
    // would fail here even though it reads back correctly.
    EXPECT_TRUE(bytes.contains(name.toLatin1()));
    EXPECT_FALSE(bytes.contains(name.toUtf8()));
}

TEST_F(DicomDataTest, SequenceItemsAndMultipleValues)
{
    const dicom::DicomImage image = writeAndRead(DicomFixtureBuilder()
                                                     .view(QStringLiteral("L"), QStringLiteral("MLO"))
                                                     .pixelSpacing(0.1, 0.085)
                                                     .set(0x0028, 0x1050, QStringLiteral("2000\\2100\\2200"))
                                                     .set(0x0028, 0x1051, QStringLiteral("3000\\2500\\2000"))
                                                     .size(16, 16));
    // The view(...) call is expected to produce a one-item sequence holding a code value and its
    // coding scheme.
    const std::vector<dicom::DicomDataSet> items = image.Attribute(0x0054, 0x0220).Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Attribute(0x0008, 0x0100).Value(), QStringLiteral("R-10226"));
    EXPECT_EQ(items[0].Attribute(0x0008, 0x0102).Value(), QStringLiteral("SRT"));
    EXPECT_FALSE(items[0].Attribute(0x0008, 0x0060).Exists());   // an item holds only its own

    const dicom::DicomAttribute spacing = image.Attribute(0x0028, 0x0030);
    EXPECT_EQ(spacing.VM(), 2);
    EXPECT_TRUE(spacing.IsMultiValued());
    // Value joins every value with a backslash. ValueByIndex counts from 1, so index 0 and index 3
    // (one past VM 2) both give nullopt.
    EXPECT_EQ(spacing.Value(), QStringLiteral("0.1\\0.085"));
    EXPECT_EQ(spacing.ValueByIndex(1), QStringLiteral("0.1"));
    EXPECT_EQ(spacing.ValueByIndex(2), QStringLiteral("0.085"));
    EXPECT_EQ(spacing.ValueByIndex(3), std::nullopt);
    EXPECT_EQ(spacing.ValueByIndex(0), std::nullopt);
    EXPECT_EQ(image.Attribute(0x0028, 0x1050).VM(), 3);
    EXPECT_FALSE(image.Attribute(0x0008, 0x0060).IsMultiValued());
    EXPECT_TRUE(image.Attribute(0x0008, 0x0060).Items().empty());

    const dicom::DicomImage emptySequence =
        writeAndRead(DicomFixtureBuilder().viewCode(QString()).size(8, 8), QStringLiteral("e.dcm"));
    EXPECT_TRUE(emptySequence.Attribute(0x0054, 0x0220).Exists());
    EXPECT_TRUE(emptySequence.Attribute(0x0054, 0x0220).Items().empty());
}

// One stored text and the result it should give. Only the field matching the tag's kind is used.
// When convertible is false, the accessor must throw.
struct Conversion
{
    quint16 group, element;
    const char *stored;
    std::optional<QDate> date;
    std::optional<QTime> time;
    std::optional<qint32> integer;
    bool convertible;
};

void PrintTo(const Conversion &c, std::ostream *out)
{
    *out << '"' << c.stored << '"';
}

class DicomConversionTest : public DicomDataTest, public ::testing::WithParamInterface<Conversion>
{
};

TEST_P(DicomConversionTest, ConvertsOrRefuses)
{
    const Conversion c = GetParam();
    const dicom::DicomImage image =
        writeAndRead(DicomFixtureBuilder().size(8, 8).set(c.group, c.element, QString::fromLatin1(c.stored)));
    const dicom::DicomAttribute attribute = image.Attribute(c.group, c.element);
    // Chooses the accessor by tag: group 0x0020 means an integer, element 0x0030 or 0x0031 means a
    // time, anything else means a date. Each accessor's optional result is compared with the
    // expected one.
    auto convert = [&] {
        if (c.group == 0x0020)
            return attribute.IntegerValue() == c.integer;
        if (c.element == 0x0030 || c.element == 0x0031)
            return attribute.TimeValue() == c.time;
        return attribute.DateValue() == c.date;
    };
    if (c.convertible) {
        EXPECT_TRUE(convert());
        return;
    }
    // A refused value must raise BadValue, and the description must name both the offending text
    // and the file it came from.
    try {
        convert();
        FAIL() << "no error for " << c.stored;
    } catch (const AppError &error) {
        EXPECT_EQ(error.number(), ErrorNumber::BadValue);
        EXPECT_TRUE(error.description().contains(QString::fromLatin1(c.stored))) << error.what();
        EXPECT_TRUE(error.description().contains(path(QStringLiteral("x.dcm")))) << error.what();
    }
}

// Worked cases: "20230229" is refused because 2023 has no 29 February. "093015.123456" keeps only
// milliseconds, giving 123. "07" is an hour alone. "2561" has hour 25. "99999999999" lies outside
// qint32.
INSTANTIATE_TEST_SUITE_P(
    Values, DicomConversionTest,
    ::testing::Values(Conversion{0x0008, 0x0020, "20240229", QDate(2024, 2, 29), {}, {}, true},
                      Conversion{0x0008, 0x0020, "2024.02.29", QDate(2024, 2, 29), {}, {}, true},
                      Conversion{0x0008, 0x0020, "2024-13-45", {}, {}, {}, false},
                      Conversion{0x0008, 0x0020, "20230229", {}, {}, {}, false},
                      Conversion{0x0008, 0x0020, "2024", {}, {}, {}, false},
                      Conversion{0x0008, 0x0030, "0930", {}, QTime(9, 30), {}, true},
                      Conversion{0x0008, 0x0030, "093015.123456", {}, QTime(9, 30, 15, 123), {}, true},
                      Conversion{0x0008, 0x0030, "09:30:15", {}, QTime(9, 30, 15), {}, true},
                      Conversion{0x0008, 0x0030, "07", {}, QTime(7, 0), {}, true},
                      Conversion{0x0008, 0x0030, "235959.", {}, QTime(23, 59, 59), {}, true},
                      Conversion{0x0008, 0x0030, "0930.5", {}, {}, {}, false},
                      Conversion{0x0008, 0x0030, "2561", {}, {}, {}, false},
                      Conversion{0x0008, 0x0030, "ab", {}, {}, {}, false},
                      Conversion{0x0020, 0x0011, "+12 ", {}, {}, 12, true},
                      Conversion{0x0020, 0x0011, "-3", {}, {}, -3, true},
                      Conversion{0x0020, 0x0011, "1.5", {}, {}, {}, false},
                      Conversion{0x0020, 0x0011, "99999999999", {}, {}, {}, false}),
    [](const ::testing::TestParamInfo<Conversion> &info) {
        // The label picks the kind, and info.index keeps the names unique when two stored texts
        // would otherwise clean to the same string.
        const QString kind = info.param.group == 0x0020 ? QStringLiteral("Integer")
                             : info.param.element == 0x0030 ? QStringLiteral("Time")
                                                            : QStringLiteral("Date");
        return nameOf(QStringLiteral("%1_%2_%3").arg(kind).arg(info.index).arg(QString::fromLatin1(info.param.stored)));
    });

TEST_F(DicomDataTest, RefusesWhatIsNotADicomFile)
{
    QFile text(path("notes.dcm"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Plain text, not a DICOM file.
    text.write("Patient called, will come on Tuesday.\n");
    text.close();
    QFile empty(path("empty.dcm"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A file cut short in its pixel data, as a transfer that broke off leaves it.
    DicomFixtureBuilder().size(64, 64).write(path("whole.dcm"));
    QFile whole(path("whole.dcm"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(path("cut.dcm"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Drops the last 100 bytes, which cuts into the pixel data of a 64 x 64 image.
    cut.write(whole.read(whole.size() - 100));
    cut.close();

    const struct
    {
        const char *name;
        int number;
    } cases[] = {{"notes.dcm", ErrorNumber::Dicom},
                 {"empty.dcm", ErrorNumber::Dicom},
                 {"cut.dcm", ErrorNumber::Dicom},
                 {"missing.dcm", ErrorNumber::FileNotFound}};
    for (const auto &c : cases) {
        dicom::DicomImages images;
        try {
            // Each case uses a fresh collection, so the Count check below sees only this file's
            // outcome.
            images.ReadFile(path(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const AppError &error) {
            EXPECT_EQ(error.number(), c.number) << c.name;
            EXPECT_TRUE(error.description().contains(path(c.name))) << error.what();
        }
        // A read that throws must leave nothing behind in the collection.
        EXPECT_EQ(images.Count(), 0);
    }
}

TEST_F(DicomDataTest, CollectionReadsBareDataSetsAndCountsFromOne)
{
    DicomFixtureBuilder first;
    first.size(8, 8).write(path("a.dcm"));
    DicomFixtureBuilder second;
    // The second file is written in the bareDataSet() form, and the collection must read both
    // forms alike.
    second.size(8, 8).bareDataSet().write(path("b.dcm"));

    dicom::DicomImages images;
    images.ReadFile(path("a.dcm"));
    images.ReadFile(path("b.dcm"));
    ASSERT_EQ(images.Count(), 2);
    // Item counts from 1 in reading order. Index 0 and index Count()+1 both throw.
    EXPECT_EQ(images.Item(1).InstanceUID(), first.instanceUidValue());
    EXPECT_EQ(images.Item(2).InstanceUID(), second.instanceUidValue());
    EXPECT_THROW(images.Item(0), AppError);
    EXPECT_THROW(images.Item(3), AppError);
    // Removing item 1 moves the second file down to index 1.
    images.Remove(1);
    ASSERT_EQ(images.Count(), 1);
    EXPECT_EQ(images.Item(1).InstanceUID(), second.instanceUidValue());
    images.Clear();
    EXPECT_EQ(images.Count(), 0);
}

TEST_F(DicomDataTest, WritesChangedValuesThroughARename)
{
    DicomFixtureBuilder builder;
    builder.size(32, 32).compression(Compression::Rle).write(path("in.dcm"));
    dicom::DicomImage image = dicom::ReadDicomImage(path("in.dcm"));
    // Rendered before the edits, so the pixels can be compared after the rewrite.
    const QImage before = dicom::RenderRegion(image, 0, 0, 32, 32, 1.0f);
    image.SetPatientID(QStringLiteral("MERGED-1"));
    image.SetPatientName(QStringLiteral(u"ŁUKASZEWSKA^ZOË"));
    image.SetSex(QStringLiteral("F"));
    image.SetDateOfBirth(QDate(1970, 1, 2));
    image.WriteFile(path("in.dcm"));   // over the file it came from
    // The write must leave only in.dcm in the folder, with no temporary or backup file.
    EXPECT_EQ(strayFiles({QStringLiteral("in.dcm")}), QStringList());

    const dicom::DicomImage again = dicom::ReadDicomImage(path("in.dcm"));
    EXPECT_EQ(again.PatientID(), QStringLiteral("MERGED-1"));
    EXPECT_EQ(again.PatientName(), QStringLiteral(u"ŁUKASZEWSKA^ZOË"));
    // The rewritten file is expected to declare ISO_IR 192, since the new name includes letters
    // such as Ł.
    EXPECT_EQ(again.Attribute(0x0008, 0x0005).Value(), QStringLiteral("ISO_IR 192"));
    EXPECT_EQ(again.DateOfBirth(), QDate(1970, 1, 2));
    // Editing patient fields must not change the instance UID.
    EXPECT_EQ(again.InstanceUID(), builder.instanceUidValue());
    EXPECT_EQ(dicom::RenderRegion(again, 0, 0, 32, 32, 1.0f), before);
    // Still RLE: a rewrite keeps the transfer syntax.
    QFile file(path("in.dcm"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("1.2.840.10008.1.2.5"));

    // A target inside a folder that does not exist must throw, not fail silently.
    EXPECT_THROW(image.WriteFile(path("no/such/folder/x.dcm")), AppError);
}

// --- rendering

TEST_F(DicomDataTest, PreviewHasTheRequestedSize)
{
    const dicom::DicomImage image = writeAndRead(DicomFixtureBuilder().size(256, 320));
    for (const QSize size : {QSize(80, 100), QSize(100, 125), QSize(7, 9)}) {
        // The zoom is the target height over 320. Example: for QSize(100, 125) the zoom is 125/320
        // = 0.390625, and the width 256 × 0.390625 = 100 matches the requested width.
        const QImage rendered = dicom::RenderRegion(image, 0, 0, size.width(), size.height(), size.height() / 320.0f);
        EXPECT_EQ(rendered.size(), size);
        EXPECT_EQ(rendered.format(), QImage::Format_Grayscale8);
    }
}

// A flat 12-bit image together with its rescale and window, and the single grey every pixel should
// map to.
struct Grey
{
    Photometric photometric;
    quint16 stored;     // the raw 12 bits
    bool isSigned;
    double slope, intercept, centre, width;
    int expected;       // grey of the flat image
};

void PrintTo(const Grey &g, std::ostream *out)
{
    *out << (g.photometric == Photometric::Monochrome1 ? "MONOCHROME1" : "MONOCHROME2") << " stored " << g.stored
         << (g.isSigned ? " signed" : "") << " rescale " << g.slope << '/' << g.intercept << " window " << g.centre
         << '/' << g.width << " -> " << g.expected;
}

class DicomWindowTest : public DicomDataTest, public ::testing::WithParamInterface<Grey>
{
};

TEST_P(DicomWindowTest, FlatImageTakesTheGreyOfItsWindow)
{
    const Grey g = GetParam();
    const dicom::DicomImage image = writeAndRead(DicomFixtureBuilder()
                                                     .size(64, 48)
                                                     .photometric(g.photometric)
                                                     .flat(g.stored)
                                                     .window(g.centre, g.width)
                                                     .set(0x0028, 0x0103, g.isSigned ? QStringLiteral("1") : QStringLiteral("0"))
                                                     .set(0x0028, 0x1053, QString::number(g.slope))
                                                     .set(0x0028, 0x1052, QString::number(g.intercept)));
    // Shrunk (previews), one to one, and enlarged (the viewer's zoom).
    for (const float zoom : {0.5f, 1.0f, 2.0f}) {
        // The output sizes are 32x24, 64x48 and 128x96. The first and last pixels are checked, and
        // a tolerance of 1 allows for rounding.
        const QImage rendered = dicom::RenderRegion(image, 0, 0, static_cast<int>(64 * zoom), static_cast<int>(48 * zoom), zoom);
        EXPECT_NEAR(qGray(rendered.pixel(0, 0)), g.expected, 1) << "zoom " << zoom;
        EXPECT_NEAR(qGray(rendered.pixel(rendered.width() - 1, rendered.height() - 1)), g.expected, 1) << "zoom " << zoom;
    }
}

// With centre 1000 and width 400, the window spans 800..1200. A stored 1000 maps to mid-grey 127,
// 1250 saturates to 255 and 700 to 0, and MONOCHROME1 inverts each result. A signed 3996 is 3996 −
// 4096 = −100. With centre 200 the window spans 0..400, so −100 maps to 0.
INSTANTIATE_TEST_SUITE_P(Windows, DicomWindowTest,
                         ::testing::Values(Grey{Photometric::Monochrome2, 1000, false, 1, 0, 1000, 400, 127},
                                           Grey{Photometric::Monochrome1, 1000, false, 1, 0, 1000, 400, 127},
                                           Grey{Photometric::Monochrome2, 1250, false, 1, 0, 1000, 400, 255},
                                           Grey{Photometric::Monochrome1, 1250, false, 1, 0, 1000, 400, 0},
                                           Grey{Photometric::Monochrome2, 700, false, 1, 0, 1000, 400, 0},
                                           Grey{Photometric::Monochrome1, 700, false, 1, 0, 1000, 400, 255},
                                           // -100 in 12 bits two's complement
                                           Grey{Photometric::Monochrome2, 3996, true, 1, 0, -100, 400, 127},
                                           Grey{Photometric::Monochrome2, 3996, true, 1, 0, 200, 400, 0},
                                           // modality value 2 * 1000 - 1000 = 1000
                                           Grey{Photometric::Monochrome2, 1000, false, 2, -1000, 1000, 400, 127},
                                           Grey{Photometric::Monochrome2, 1000, false, 2, -1000, 600, 400, 255}),
                         [](const ::testing::TestParamInfo<Grey> &info) {
                             const Grey &g = info.param;
                             // The index comes first so that two cases with the same stored value
                             // and window still get distinct names.
                             return nameOf(QStringLiteral("%1_%2_stored_%3_window_%4_%5")
                                               .arg(info.index)
                                               .arg(g.photometric == Photometric::Monochrome1 ? "Mono1" : "Mono2")
                                               .arg(g.stored)
                                               .arg(g.centre)
                                               .arg(g.width));
                         });

TEST_F(DicomDataTest, WithoutAWindowThePixelRangeIsShown)
{
    for (const Photometric photometric : {Photometric::Monochrome2, Photometric::Monochrome1}) {
        const dicom::DicomImage image = writeAndRead(
            DicomFixtureBuilder().size(200, 20).noWindow().pixels(halves(100, 300, 200)).photometric(photometric));
        // At zoom 0.5 the 200 x 20 image becomes 100 x 10, with the edge at x = 50. Pixel 10 falls
        // in the dark half and pixel 90 in the bright half.
        const QImage rendered = dicom::RenderRegion(image, 0, 0, 100, 10, 0.5f);
        const bool reversed = photometric == Photometric::Monochrome1;
        EXPECT_EQ(qGray(rendered.pixel(10, 5)), reversed ? 255 : 0);
        EXPECT_EQ(qGray(rendered.pixel(90, 5)), reversed ? 0 : 255);
    }
}

TEST_F(DicomDataTest, RegionIsTakenFromTheZoomedImage)
{
    // 200 x 100 pixels, dark left half, bright right half; at zoom 2 the
    // edge lies at x = 200 of the zoomed image.
    const dicom::DicomImage image =
        writeAndRead(DicomFixtureBuilder().size(200, 100).noWindow().pixels(halves(100, 300, 200)));
    // The region starts at x = 150 of the zoomed image. Pixel 40 lies at 190, left of the edge at
    // 200, and pixel 60 lies at 210, right of it.
    const QImage rendered = dicom::RenderRegion(image, 150, 20, 100, 40, 2.0f);
    ASSERT_EQ(rendered.size(), QSize(100, 40));
    EXPECT_EQ(qGray(rendered.pixel(40, 20)), 0);
    EXPECT_EQ(qGray(rendered.pixel(60, 20)), 255);

    // Shrunk to a half, the edge lies at x = 50.
    const QImage shrunk = dicom::RenderRegion(image, 40, 10, 30, 10, 0.5f);
    ASSERT_EQ(shrunk.size(), QSize(30, 10));
    EXPECT_EQ(qGray(shrunk.pixel(5, 5)), 0);
    EXPECT_EQ(qGray(shrunk.pixel(15, 5)), 255);

    // Beyond the image's right and lower edges the region stays black.
    const QImage corner = dicom::RenderRegion(image, 350, 150, 100, 100, 2.0f);
    EXPECT_EQ(qGray(corner.pixel(10, 10)), 255);
    EXPECT_EQ(qGray(corner.pixel(70, 10)), 0);
    EXPECT_EQ(qGray(corner.pixel(10, 70)), 0);
    EXPECT_EQ(qGray(dicom::RenderRegion(image, 1000, 0, 10, 10, 1.0f).pixel(5, 5)), 0);

    // A zero width and a zero zoom are refused. So is a seventh argument of 2 on this image.
    EXPECT_THROW(dicom::RenderRegion(image, 0, 0, 0, 10, 1.0f), AppError);
    EXPECT_THROW(dicom::RenderRegion(image, 0, 0, 10, 10, 0.0f), AppError);
    EXPECT_THROW(dicom::RenderRegion(image, 0, 0, 10, 10, 1.0f, 2), AppError);
}

TEST_F(DicomDataTest, ColourImagesComeOutInGrey)
{
    // A secondary capture in RGB, as a workstation might send one: pure red.
    DcmFileFormat file;
    // The dataset is built directly with the toolkit, bypassing the fixture builder, which writes
    // only monochrome images.
    DcmDataset *data = file.getDataset();
    data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, dicom::NewUID().toLatin1().constData());
    data->putAndInsertString(DCM_PatientID, "RGB-1");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    data->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    data->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    data->putAndInsertUint16(DCM_Rows, 20);
    data->putAndInsertUint16(DCM_Columns, 30);
    data->putAndInsertUint16(DCM_BitsAllocated, 8);
    data->putAndInsertUint16(DCM_BitsStored, 8);
    data->putAndInsertUint16(DCM_HighBit, 7);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Pixels are interleaved R,G,B (planar configuration 0). Setting every third byte from 0 gives
    // pure red.
    std::vector<Uint8> pixels(20 * 30 * 3, 0);
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i] = 255;
    data->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file.saveFile(QFile::encodeName(path("rgb.dcm")).constData(), EXS_LittleEndianExplicit).good());

    const dicom::DicomImage image = dicom::ReadDicomImage(path("rgb.dcm"));
    for (const float zoom : {0.5f, 2.0f}) {
        const QImage rendered = dicom::RenderRegion(image, 0, 0, static_cast<int>(30 * zoom), static_cast<int>(20 * zoom), zoom);
        EXPECT_EQ(rendered.format(), QImage::Format_Grayscale8);
        EXPECT_NEAR(qGray(rendered.pixel(3, 3)), 77, 2);   // red's share of the luminance
    }
}

// dcmimgle, the toolkit's own renderer, is the reference for what a window
// does to real pixel values: one to one, every pixel agrees within a grey
// level; shrunk, the averages agree closely.
TEST_F(DicomDataTest, RenderingAgreesWithTheToolkitsRenderer)
{
    // The cases cover both photometric interpretations, 12 and 14 bits, an image with no window,
    // and a fractional rescale with a negative intercept.
    const struct
    {
        Photometric photometric;
        int bits;
        bool window;
        const char *slope;
        const char *intercept;
    } cases[] = {{Photometric::Monochrome2, 12, true, "1", "0"},
                 {Photometric::Monochrome1, 14, true, "1", "0"},
                 {Photometric::Monochrome2, 12, false, "1", "0"},
                 {Photometric::Monochrome2, 12, true, "0.5", "-100"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, window " << c.window << ", rescale " << c.slope);
        DicomFixtureBuilder builder;
        builder.size(240, 312).view(QStringLiteral("L"), QStringLiteral("MLO")).photometric(c.photometric)
            .bitsStored(c.bits).set(0x0028, 0x1053, QLatin1String(c.slope)).set(0x0028, 0x1052, QLatin1String(c.intercept));
        if (!c.window)
            builder.noWindow();
        const dicom::DicomImage image = writeAndRead(builder);

        ::DicomImage reference(image.item(), EXS_LittleEndianExplicit);
        ASSERT_EQ(reference.getStatus(), EIS_Normal);
        // setWindow(0) applies the file's first stored window. Without one, setMinMaxWindow(0)
        // stretches the pixel range, matching what RenderRegion does for such images.
        if (c.window)
            ASSERT_TRUE(reference.setWindow(0));
        else
            ASSERT_TRUE(reference.setMinMaxWindow(0));
        // 8-bit output, one byte per pixel, row by row, 240 bytes per row.
        const auto *expected = static_cast<const Uint8 *>(reference.getOutputData(8));
        ASSERT_NE(expected, nullptr);

        const QImage full = dicom::RenderRegion(image, 0, 0, 240, 312, 1.0f);
        int worst = 0;
        for (int y = 0; y < 312; ++y)
            for (int x = 0; x < 240; ++x)
                worst = std::max(worst, std::abs(full.constScanLine(y)[x] - expected[y * 240 + x]));
        EXPECT_LE(worst, 1);

        // 240/4 = 60 and 312/4 = 78, the same size as RenderRegion produces at zoom 0.25.
        std::unique_ptr<::DicomImage> shrunk(reference.createScaledImage(60UL, 78UL, 1, 0));
        ASSERT_TRUE(shrunk);
        const auto *shrunkExpected = static_cast<const Uint8 *>(shrunk->getOutputData(8));
        const QImage preview = dicom::RenderRegion(image, 0, 0, 60, 78, 0.25f);
        double difference = 0;
        for (int y = 0; y < 78; ++y)
            for (int x = 0; x < 60; ++x)
                difference += std::abs(preview.constScanLine(y)[x] - shrunkExpected[y * 60 + x]);
        // Shrinking may interpolate differently, so only the mean absolute difference per pixel is
        // bounded.
        EXPECT_LT(difference / (60 * 78), 2.0);
    }
}

class DicomCompressionTest : public DicomDataTest, public ::testing::WithParamInterface<Compression>
{
};

TEST_P(DicomCompressionTest, CompressedFileRendersAsTheUncompressedOne)
{
    DicomFixtureBuilder builder;
    // The zoom 100/390 turns 300 x 390 into about 77 x 100, the preview size used for both
    // renders.
    builder.size(300, 390).view(QStringLiteral("R"), QStringLiteral("MLO")).bitsStored(14);
    const QImage expected = dicom::RenderRegion(writeAndRead(builder, QStringLiteral("plain.dcm")), 0, 0, 77, 100, 100 / 390.0f);
    // A copy of the same builder, so only the compression differs from plain.dcm.
    const dicom::DicomImage compressed =
        writeAndRead(DicomFixtureBuilder(builder).compression(GetParam()), QStringLiteral("packed.dcm"));
    // The compressed file must be smaller, which shows that compression actually took place.
    EXPECT_LT(QFileInfo(path("packed.dcm")).size(), QFileInfo(path("plain.dcm")).size());
    EXPECT_EQ(compressed.PatientName(), builder.value(0x0010, 0x0010));
    EXPECT_EQ(compressed.InstanceUID(), builder.instanceUidValue());   // lossless keeps the identity
    const QImage rendered = dicom::RenderRegion(compressed, 0, 0, 77, 100, 100 / 390.0f);
    // Exact equality: the codecs used here are lossless, so the render must match the uncompressed
    // one pixel for pixel.
    EXPECT_EQ(rendered, expected);
    // Not a blank picture: the breast is brighter than the background.
    EXPECT_GT(qGray(rendered.pixel(70, 50)), qGray(rendered.pixel(2, 2)) + 60);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DicomCompressionTest,
                         ::testing::Values(Compression::JpegLossless, Compression::JpegLs, Compression::Rle,
                                           Compression::Jpeg2000Lossless),
                         [](const ::testing::TestParamInfo<Compression> &info) {
                             // Every enumerator gets a readable name, including the two that are
                             // not instantiated here.
                             switch (info.param) {
                             case Compression::JpegLossless: return std::string("JpegLossless");
                             case Compression::JpegLs: return std::string("JpegLs");
                             case Compression::Rle: return std::string("Rle");
                             case Compression::Jpeg2000Lossless: return std::string("Jpeg2000Lossless");
                             case Compression::Jpeg2000Lossy: return std::string("Jpeg2000Lossy");
                             case Compression::None: break;
                             }
                             return std::string("None");
                         });

TEST_F(DicomDataTest, ImagesRenderOnSeveralThreadsAtOnce)
{
    std::vector<dicom::DicomImage> images;
    std::vector<QImage> expected;
    // Eight different images: seed varies the pixels, and i % 3 picks JPEG lossless, JPEG 2000
    // lossless or no compression, so several decoders run at once.
    for (int i = 0; i < 8; ++i) {
        DicomFixtureBuilder builder;
        builder.size(400, 520).seed(static_cast<quint32>(i)).view(i % 2 ? QStringLiteral("L") : QStringLiteral("R"),
                                                                 i % 4 < 2 ? QStringLiteral("CC") : QStringLiteral("MLO"));
        if (i % 3 == 0)
            builder.compression(Compression::JpegLossless);
        else if (i % 3 == 1)
            builder.compression(Compression::Jpeg2000Lossless);
        images.push_back(writeAndRead(builder, QStringLiteral("t%1.dcm").arg(i)));
        // Reference renders are made on this thread before any worker starts.
        expected.push_back(dicom::RenderRegion(images.back(), 0, 0, 77, 100, 100 / 520.0f));
    }
    std::vector<std::future<QImage>> results;
    for (const dicom::DicomImage &image : images) {
        const QString file = image.FilePath();
        // Each task captures only the path, then reads and renders its own copy, so no DicomImage
        // is shared between threads.
        results.push_back(std::async(std::launch::async, [file] {
            return dicom::RenderRegion(dicom::ReadDicomImage(file), 0, 0, 77, 100, 100 / 520.0f);
        }));
    }
    // get() waits for each task in turn. Results are matched to their inputs by index.
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].get(), expected[i]) << i;
}

// --- JPEG export and UIDs

TEST_F(DicomDataTest, ExportJpegWritesAJpegOfTheImageSize)
{
    const dicom::DicomImage image = writeAndRead(DicomFixtureBuilder().size(256, 320));
    const QImage preview = dicom::RenderRegion(image, 0, 0, 80, 100, 100 / 320.0f);
    const QString target = path(QStringLiteral("preview.jpg"));
    // A file already at the target must be replaced by the export.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older picture");
    old.close();

    dicom::ExportJpeg(preview, target, 90);
    QImageReader reader(target);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage read = reader.read();
    EXPECT_EQ(read.size(), QSize(80, 100));
    EXPECT_NEAR(qGray(read.pixel(40, 50)), qGray(preview.pixel(40, 50)), 8);
    // After the export, only the fixture's x.dcm and the JPEG remain, with no temporary file left
    // from writing.
    EXPECT_EQ(strayFiles({QStringLiteral("x.dcm"), QStringLiteral("preview.jpg")}), QStringList());

    // Both a missing folder and a null image must throw.
    EXPECT_THROW(dicom::ExportJpeg(preview, path(QStringLiteral("missing/p.jpg")), 90), AppError);
    EXPECT_THROW(dicom::ExportJpeg(QImage(), path(QStringLiteral("null.jpg")), 90), AppError);
}

TEST(DicomUidTest, NewUidsAreValidAndUniqueAcrossThreads)
{
    std::vector<std::future<std::vector<QString>>> batches;
    for (int t = 0; t < 4; ++t)
        batches.push_back(std::async(std::launch::async, [] {
            std::vector<QString> uids;
            for (int i = 0; i < 500; ++i)
                uids.push_back(dicom::NewUID());
            return uids;
        }));
    std::set<QString> seen;
    for (auto &batch : batches) {
        for (const QString &uid : batch.get()) {
            EXPECT_TRUE(IsValidDicomUid(uid)) << uid.toStdString();
            // UUID-derived: root 2.25, then the number without leading zeros.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\\.25\\.(0|[1-9][0-9]{0,38})$")).match(uid).hasMatch())
                << uid.toStdString();
            seen.insert(uid);
        }
    }
    // A set of exactly 2000 means no UID repeated, neither within a thread nor across threads.
    EXPECT_EQ(seen.size(), 2000u);
}

} // namespace

// --- the fixture builder itself

namespace {

TEST_F(DicomDataTest, FixtureWritesHostileValuesAsTheyAre)
{
    // The builder must write these values unchanged: a path-like UID, raw bytes with no character
    // set, and a backslash that splits a value.
    const dicom::DicomImage image = writeAndRead(DicomFixtureBuilder()
                                                     .size(8, 8)
                                                     .instanceUid(QStringLiteral("../.."))
                                                     .setRaw(0x0010, 0x0010, QByteArray("A\xE9Z", 3))
                                                     .set(0x0020, 0x000D, QStringLiteral("1.2.3\\4.5")));
    EXPECT_EQ(image.InstanceUID(), QStringLiteral("../.."));
    // The backslash makes the study UID read as two values.
    EXPECT_EQ(image.Attribute(0x0020, 0x000D).VM(), 2);
    // Latin-1 bytes without a character set still read as the letters meant.
    EXPECT_EQ(image.PatientName(), QStringLiteral(u"AéZ"));
}

TEST_F(DicomDataTest, FixturePatientHasFourViewsPerStudy)
{
    DicomFixtureBuilder base;
    base.patient(QStringLiteral("PRI-1"), QStringLiteral("PRIOR^PAM")).size(40, 52);
    const std::vector<QDate> dates = {QDate(2024, 5, 2), QDate(2022, 4, 28), QDate(2019, 1, 7)};
    // Three dates times four screening views give 12 files, in study order first and then view
    // order.
    const std::vector<fixtures::FixtureImage> written = fixtures::writePatientStudies(m_dir.path(), base, dates);
    ASSERT_EQ(written.size(), 12u);
    std::set<QString> studies, instances;
    for (size_t i = 0; i < written.size(); ++i) {
        const fixtures::FixtureImage &expected = written[i];
        const dicom::DicomImage image = dicom::ReadDicomImage(expected.path);
        // Each file is named after its instance UID.
        EXPECT_EQ(QFileInfo(expected.path).fileName(), expected.instanceUid + QStringLiteral(".dcm"));
        EXPECT_EQ(image.PatientID(), QStringLiteral("PRI-1"));
        EXPECT_EQ(image.StudyUID(), expected.studyUid);
        // i / 4 selects the study's date, and i % 4 selects the view within kScreeningViews.
        EXPECT_EQ(image.Attribute(0x0008, 0x0020).DateValue(), dates[i / 4]);
        EXPECT_EQ(image.Attribute(0x0020, 0x0062).Value(), QLatin1String(fixtures::kScreeningViews[i % 4].laterality));
        EXPECT_EQ(image.Attribute(0x0018, 0x5101).Value(), QLatin1String(fixtures::kScreeningViews[i % 4].view));
        studies.insert(expected.studyUid);
        instances.insert(expected.instanceUid);
    }
    // Each date got its own study UID, and every image its own instance UID.
    EXPECT_EQ(studies.size(), 3u);
    EXPECT_EQ(instances.size(), 12u);
}

} // namespace
