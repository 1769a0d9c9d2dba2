/*
 * Checks the text parsers. ParseInt16 rounds halves to the even neighbour and must land inside the
 * signed 16-bit range. ParseBooleanText accepts case-insensitive words or any number. Text that is
 * no number throws AppError number 13, and out-of-range values throw number 6.
 */
#include <AppError.h>
#include <TextValues.h>

#include <gtest/gtest.h>

namespace {

// Runs one parse and discards the parsed value. It returns the number of the AppError thrown, or 0
// when parsing succeeds. The boolean flag chooses ParseBooleanText instead of ParseInt16.
int errorOf(const QString &text, bool boolean = false)
{
    try {
        if (boolean)
            ParseBooleanText(text);
        else
            ParseInt16(text);
    } catch (const AppError &e) {
        return e.number();
    }
    return 0;
}

TEST(TextValues, WholeNumbersRoundHalvesToEven)
{
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and -0.5 gives 0. 32767.4 rounds
    // down and stays in range.
    const struct { const char *text; qint16 value; } cases[] = {
        {"0", 0}, {" 7 ", 7}, {"-12", -12}, {"+3", 3}, {"0705", 705}, {"1.5", 2}, {"2.5", 2},
        {"-0.5", 0}, {"3.49", 3}, {"32767", 32767}, {"-32768", -32768}, {"32767.4", 32767},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseInt16(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(TextValues, WrongOrTooLargeNumbersAreErrors)
{
    for (const char *text : {"", "abc", "1e3", "0x10", "1,5", "12a"})
        EXPECT_EQ(errorOf(QString::fromLatin1(text)), 13) << text;
    // Range is judged after rounding, so 32767.5 rounds to the even 32768 and fails just like
    // 32768 typed out.
    for (const char *text : {"32768", "-32769", "32767.5", "99999999999999999999"})
        EXPECT_EQ(errorOf(QString::fromLatin1(text)), 6) << text;
    EXPECT_EQ(ParseInt32(QStringLiteral("2147483647")), 2147483647);
}

TEST(TextValues, BooleanTextInEveryForm)
{
    // Any nonzero number is true, so 2 and -1 count like 1. Words match regardless of case, but
    // "yes" is refused.
    const struct { const char *text; bool value; } cases[] = {
        {"True", true}, {"TRUE", true}, {"false", false}, {"-1", true}, {"1", true}, {"0", false}, {"2", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseBooleanText(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(errorOf(QStringLiteral("yes"), true), 13);
    EXPECT_EQ(BooleanText(true), QStringLiteral("True"));
    EXPECT_EQ(BooleanText(false), QStringLiteral("False"));
}

} // namespace
