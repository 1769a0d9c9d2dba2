/*
 * Tests the profile-style reader ReadIniString and the writer WritePrivateProfileString against
 * files in a temporary folder. The reader matches sections and keys ignoring case, trims blanks,
 * drops one pair of quotes, takes the first matching key, searches only the first matching
 * section, and falls back to the default for a missing file, section or key. The writer edits the
 * file in place, keeps every other line, creates a missing file and reports an unwritable folder
 * with AppError.
 */
#include "AppError.h"
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Always writes qarvel.ini in the given folder, so each test uses its own QTemporaryDir; the path
// is returned even when opening fails.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("qarvel.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// CR LF line ends, a trailing blank after QARVEL, a leading zero, an empty value, a duplicate key,
// and a second section spelled [dicom] that differs from [DICOM] only in case.
const QByteArray kSample =
    "; settings\r\n"
    "[DICOM]\r\n"
    "LocalAET = QARVEL \r\n"
    "LocalPort=0705\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "\r\n"
    "[Database]\r\n"
    "img_store_dir=/srv/qarvel/profiles/admin/\r\n"
    "[dicom]\r\n"
    "Later=ignored\r\n";

// The name becomes the suffix of each generated test, through the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
struct ReadCase {
    const char *name;
    const char *section;
    const char *key;
    const char *defaultValue;
    const char *expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ProfileSemantics)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, kSample);
    // A fresh copy of kSample per case, so no case can see another's file.
    const ReadCase c = GetParam();
    EXPECT_EQ(ReadIniString(c.section, c.key, c.defaultValue, file), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"BlanksAroundTheValueDropped", "DICOM", "LocalAET", "x", "QARVEL"},
        ReadCase{"SectionAndKeyIgnoreCase", "dicom", "localport", "x", "0705"},
        ReadCase{"OnePairOfQuotesDropped", "DICOM", "Quoted", "x", "  spaced  "},
        ReadCase{"PresentButEmptyIsEmpty", "DICOM", "Empty", "x", ""},
        ReadCase{"FirstKeyWins", "DICOM", "Dup", "x", "first"},
        ReadCase{"OnlyTheFirstSectionIsSearched", "DICOM", "Later", "fallback", "fallback"},
        ReadCase{"MissingKey", "DICOM", "Missing", "fallback", "fallback"},
        ReadCase{"MissingSection", "NoSuchSection", "LocalAET", "def", "def"},
        ReadCase{"DefaultLosesTrailingBlanks", "DICOM", "Missing", "trailing   ", "trailing"},
        ReadCase{"FolderValue", "DATABASE", "img_store_dir", "", "/srv/qarvel/profiles/admin/"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(IniFile, MissingFileGivesDefault)
{
    // A file in a folder that does not exist gives the default rather than an error.
    EXPECT_EQ(ReadIniString("DICOM", "Inbound", "/opt/q/temp/", "/nonexistent/dir/qarvel.ini"),
              QStringLiteral("/opt/q/temp/"));
}

TEST(IniFile, LongValueIsReadWhole)
{
    QTemporaryDir dir;
    const QString longPath = '/' + QString(600, 'p') + '/';
    // LF-only line ends and a value of 602 characters; the whole value must come back.
    const QString file = writeFile(dir, "[DATABASE]\nimg_store_dir=" + longPath.toUtf8() + "\n");
    EXPECT_EQ(ReadIniString("DATABASE", "img_store_dir", "", file), longPath);
}

TEST(IniFile, WriterReplacesKeyAndKeepsEveryOtherLine)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, kSample);
    // Section and key are matched ignoring case; only the value line changes, so the comment, the
    // other keys and the later [dicom] section all remain.
    WritePrivateProfileString("database", "IMG_STORE_DIR", "/new/place/", file);
    EXPECT_EQ(ReadIniString("DATABASE", "img_store_dir", "", file), QStringLiteral("/new/place/"));
    const QByteArray after = readFile(file);
    EXPECT_TRUE(after.contains("; settings"));
    EXPECT_TRUE(after.contains("LocalPort=0705"));
    EXPECT_TRUE(after.contains("Later=ignored"));
    EXPECT_FALSE(after.contains("/srv/qarvel/profiles/admin/"));
}

TEST(IniFile, WriterAddsKeyToExistingSectionAndNewSection)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, kSample);
    // An existing section gets the new key appended at its end; an unknown section is added as a
    // new one.
    WritePrivateProfileString("DICOM", "Inbound", "/in/", file);
    WritePrivateProfileString("PRINT", "Film", "8INX10IN", file);
    EXPECT_EQ(ReadIniString("DICOM", "Inbound", "", file), QStringLiteral("/in/"));
    EXPECT_EQ(ReadIniString("PRINT", "Film", "", file), QStringLiteral("8INX10IN"));
    // The new key lands in the first DICOM section, before the next section header.
    const QByteArray after = readFile(file);
    EXPECT_LT(after.indexOf("Inbound=/in/"), after.indexOf("[Database]"));
}

TEST(IniFile, WriterCreatesMissingFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new.ini"));
    WritePrivateProfileString("DATABASE", "img_store_dir", "/p/", file);
    EXPECT_EQ(ReadIniString("DATABASE", "img_store_dir", "", file), QStringLiteral("/p/"));
}

TEST(IniFile, WriterReportsUnwritableFolder)
{
    // Unlike the reader, which falls back quietly, the writer throws when the file cannot be
    // written.
    EXPECT_THROW(WritePrivateProfileString("A", "b", "c", "/nonexistent/dir/x.ini"), AppError);
}

} // namespace
