/*
 * Tests the password hashing helpers. SecureHash gives an upper-case hexadecimal SHA-1 digest, and
 * GroupInFives splits a string into dash-separated groups of five. HashPassword combines these
 * with the installed salt into a 47-character stored form, which VerifyPassword compares against.
 * The fixture installs kSalt before each test and clears it afterwards, so the known stored forms
 * depend on that salt. The PasswordSalt tests use real files in a temporary folder: a salt file is
 * created once, read back, and refused when missing or too short.
 */
#include <AppError.h>
#include <PasswordHash.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A salt of this test's own; the expected digests were computed with sha1sum
// over the UTF-8 bytes of password and salt.
const QByteArray kSalt = "Qm7xT2vLp9RcW4nZ8kHj3sYb6dFg1aEu5oNi0tKr7wMq2yVe4hXc9pJl3zBf8uD";

// Every TEST_F below runs with kSalt as the installed salt; TearDown passes an empty array so the
// test salt does not carry over into later tests.
class PasswordHashTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPasswordSaltForTesting(kSalt); }
    void TearDown() override { SetPasswordSaltForTesting(QByteArray()); }
};

TEST_F(PasswordHashTest, SecureHashIsUpperCaseSha1)
{
    // FIPS 180-1 examples.
    EXPECT_EQ(SecureHash("abc"), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_EQ(SecureHash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              QStringLiteral("84983E441C3BD26EBAAE4AA1F95129E5E54670F1"));
    // One million 'a' bytes, the long standard example.
    EXPECT_EQ(SecureHash(QByteArray(1000000, 'a')), QStringLiteral("34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"));
}

TEST_F(PasswordHashTest, GroupInFives)
{
    const QString digest = QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
    const QString grouped = GroupInFives(digest);
    // 40 hex digits make eight groups of five joined by seven dashes: 40 + 7 = 47 characters.
    EXPECT_EQ(grouped, QStringLiteral("A9993-E3647-06816-ABA3E-25717-850C2-6C9CD-0D89D"));
    // Positions are counted from 1, so every sixth character is a dash and the index used is
    // position - 1.
    for (int position : {6, 12, 18, 24, 30, 36, 42})
        EXPECT_EQ(grouped.at(position - 1), QLatin1Char('-')) << position;
    // Exactly five characters get no trailing dash, six leave a one-character last group, and an
    // empty string stays empty.
    EXPECT_EQ(GroupInFives(QStringLiteral("ABCDE")), QStringLiteral("ABCDE"));
    EXPECT_EQ(GroupInFives(QStringLiteral("ABCDEF")), QStringLiteral("ABCDE-F"));
    EXPECT_EQ(GroupInFives(QString()), QString());
}

TEST_F(PasswordHashTest, KnownPasswords)
{
    const struct { QString password; const char *stored; } cases[] = {
        {QString(), "13EC0-F33C0-5C4BD-18A9E-ED4F5-A7BA0-A9737-3C7AB"},
        {QStringLiteral("demo"), "5EBCE-88253-1D6B3-E3D21-62809-61AA4-F2084-81793"},
        {QStringLiteral("Demo"), "F2CAB-C2EA8-EE1DF-15F52-C42F9-6E624-099C9-20D2C"},
        {QString::fromUtf8("Grüße"), "E6EA4-ACF04-19E70-A78FE-A5D40-EEE5C-313ED-78E0C"},
    };
    // Eight groups of five upper-case hex digits with a dash between each pair of groups.
    static const QRegularExpression storedForm(QStringLiteral("^[0-9A-F]{5}(-[0-9A-F]{5}){7}$"));
    for (const auto &c : cases) {
        const QString hash = HashPassword(c.password);
        EXPECT_EQ(hash, QString::fromLatin1(c.stored)) << qPrintable(c.password);
        EXPECT_EQ(hash.size(), 47);
        EXPECT_TRUE(storedForm.match(hash).hasMatch());
        // Passing kSalt explicitly must give the same result, so HashPassword uses the installed
        // salt.
        EXPECT_EQ(HashPasswordWithSalt(c.password, kSalt), hash);
    }
}

TEST_F(PasswordHashTest, VerifyComparesExactlyAndNeverMatchesANullPassword)
{
    const QString stored = HashPassword(QStringLiteral("demo"));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("demo"), stored));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("Demo"), stored));
    // The comparison is exact: the right digest in lower case, or without its dashes, does not
    // match.
    EXPECT_FALSE(VerifyPassword(QStringLiteral("demo"), stored.toLower()));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("demo"), QString(stored).remove(QLatin1Char('-'))));
    // A missing stored hash never matches, not even an empty password; an empty stored string does
    // not match an empty password either.
    EXPECT_FALSE(VerifyPassword(QStringLiteral("demo"), std::nullopt));
    EXPECT_FALSE(VerifyPassword(QString(), std::nullopt));
    EXPECT_FALSE(VerifyPassword(QString(), QString()));
}

TEST_F(PasswordHashTest, AnotherSaltGivesAnotherHash)
{
    QByteArray other = kSalt;
    // Changing only the first byte of the salt must change the stored form.
    other[0] = 'R';
    EXPECT_NE(HashPasswordWithSalt(QStringLiteral("demo"), other), HashPassword(QStringLiteral("demo")));
}

// This test does not use the fixture, so no test salt is installed; it works only with salt files.
TEST(PasswordSalt, MadeOnceRandomAndPrivate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("password.salt"));
    ASSERT_TRUE(CreatePasswordSaltFile(path));
    const QByteArray salt = ReadPasswordSalt(path);
    // The salt is 63 characters, each an ASCII letter or digit.
    EXPECT_EQ(salt.size(), 63);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{63}$")).match(QString::fromLatin1(salt)).hasMatch());
    // Only owner read and write; for a file owned by the current user Qt reports the matching User
    // flags too.
    EXPECT_EQ(QFileInfo(path).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
        << "readable by the installing user only";

    // A second create on an existing path returns false and leaves the salt bytes unchanged.
    EXPECT_FALSE(CreatePasswordSaltFile(path)) << "an existing salt is never replaced";
    EXPECT_EQ(ReadPasswordSalt(path), salt);

    const QString second = QDir(dir.path()).filePath(QStringLiteral("second.salt"));
    ASSERT_TRUE(CreatePasswordSaltFile(second));
    // Two files made one after the other hold different salts.
    EXPECT_NE(ReadPasswordSalt(second), salt);
}

TEST(PasswordSalt, MissingOrDamagedSaltIsAnError)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("password.salt"));
    EXPECT_THROW(ReadPasswordSalt(path), AppError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();
    // A five-byte file is refused just like a missing one.
    EXPECT_THROW(ReadPasswordSalt(path), AppError);
}

} // namespace
