/*
 * Tests small DICOM helpers. It covers the names of view code numbers and the global list built
 * from them, the formatting of person names, the making of instance UIDs, and reading an
 * attribute's first value from a dataset built in memory with DCMTK.
 */
#include <DicomUid.h>
#include <DicomUtils.h>

#include <DicomData.h>
#include <ProgramFolder.h>

#include <QSet>
#include <QTemporaryDir>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

namespace {

// Codes 0 to 20, 998 and 999 have names; any other number, including the neighbours -1, 21, 997
// and 1000, gives an empty string.
TEST(ViewCodes, NamesOfEveryCode)
{
    const struct { int code; const char *name; } cases[] = {
        {0, "RCC"}, {1, "LCC"}, {2, "RMLO"}, {3, "LMLO"}, {4, "RML"}, {5, "LML"}, {6, "RFB"},
        {7, "LFB"}, {8, "RLMO"}, {9, "LLMO"}, {10, "RSIO"}, {11, "LSIO"}, {12, "RLM"}, {13, "LLM"},
        {14, "RXCCL"}, {15, "LXCCL"}, {16, "RXCCM"}, {17, "LXCCM"}, {18, "RAT"}, {19, "LAT"},
        {20, "CV"}, {998, "NEW"}, {999, "CAPTURE"},
        {-1, ""}, {21, ""}, {997, ""}, {1000, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetViewCode(c.code), QString::fromLatin1(c.name)) << c.code;
}

TEST(ViewCodes, InitFillsTheTwentyOneNames)
{
    // Starting from an empty list makes the size check depend only on the two calls below; index k
    // then holds the name of code k.
    gViewCodes.clear();
    InitViewCodes();
    InitViewCodes();   // rebuilt whole, not appended
    ASSERT_EQ(gViewCodes.size(), 21);
    for (int k = 0; k <= 20; ++k)
        EXPECT_EQ(gViewCodes.at(k), GetViewCode(k));
    EXPECT_EQ(gViewCodes.at(8), QStringLiteral("RLMO"));
    EXPECT_EQ(gViewCodes.at(2), QStringLiteral("RMLO"));
}

// Only the first three ^-separated components are kept, joined by single spaces. Empty components
// still count, so "DOE^^" becomes "DOE" followed by two spaces.
TEST(PersonName, FirstThreeComponents)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"A^B^C^D^E", "A B C"}, {"A^B", "A B"}, {"DOE", "DOE"}, {"DOE^^", "DOE  "},
        {"DOE^JANE^M^DR", "DOE JANE M"}, {"", ""}, {"^JANE", " JANE"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatPersonName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(InstanceUid, UniqueValidUids)
{
    QSet<QString> seen;
    // Each of 200 UIDs must pass IsValidDicomUid, and a set size of 200 shows that none repeated.
    for (int i = 0; i < 200; ++i) {
        const QString uid = NewInstanceUID();
        ASSERT_TRUE(IsValidDicomUid(uid)) << qPrintable(uid);
        seen.insert(uid);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(Attributes, ValueFirstValueOrDefault)
{
    auto file = std::make_shared<DcmFileFormat>();
    DcmDataset *set = file->getDataset();
    set->putAndInsertString(DCM_Modality, "MG");
    set->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
    set->putAndInsertString(DCM_InstitutionName, "");
    set->putAndInsertString(DCM_Rows, "3328");
    const dicom::DicomImage image(file, QString());

    EXPECT_EQ(GetAttribute(image, 0x0008, 0x0060, QStringLiteral("?")), QStringLiteral("MG"));
    // ImageType holds two values, and only the first, "ORIGINAL", comes back.
    EXPECT_EQ(GetAttribute(image, 0x0008, 0x0008, QString()), QStringLiteral("ORIGINAL"));
    // An attribute present with an empty value gives the default, just as the absent PatientName
    // (0010,0010) does below.
    EXPECT_EQ(GetAttribute(image, 0x0008, 0x0080, QStringLiteral("none")), QStringLiteral("none"))
        << "present without a value";
    EXPECT_EQ(GetAttribute(image, 0x0010, 0x0010, QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(GetAttribute(image, 0x0010, 0x0010, QString()), QString());
    // Rows is a numeric attribute, and it still comes back as the text "3328".
    EXPECT_EQ(GetAttribute(image, 0x0028, 0x0010, QString()), QStringLiteral("3328"));
}

} // namespace
