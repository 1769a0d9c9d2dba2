/*
 * Checks IsValidDicomUid against a table of strings and RequireValidDicomUid throwing AppError on
 * a bad one. It also checks JoinPathComponent joining with or without a trailing slash, and
 * throwing for empty, dot, separator, absolute or control-character names.
 */
#include "AppError.h"
#include "DicomUid.h"

#include <gtest/gtest.h>

namespace {

TEST(DicomUid, Validity)
{
    // Covers the 64-character limit (64 passes, 65 fails), empty text, path-like strings,
    // misplaced dots, whitespace and letters.
    const struct {
        QString uid;
        bool valid;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.1.2", true},
        {"1", true},
        {QString(64, '1'), true},
        {QString(65, '1'), false},
        {"", false},
        {"../..", false},
        {"/etc/passwd", false},
        {"1.2.", false},
        {".1.2", false},
        {"1..2", false},
        {"1.2 ", false},
        {"1.2\n3", false},
        {"1.2.3a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidDicomUid(c.uid), c.valid) << qPrintable(c.uid);
    EXPECT_THROW(RequireValidDicomUid("../x", "Study Instance UID"), AppError);
    EXPECT_NO_THROW(RequireValidDicomUid("1.2.3", "Study Instance UID"));
}

TEST(DicomUid, JoinPathComponentRefusesEscapes)
{
    EXPECT_EQ(JoinPathComponent("/store/images/", "1.2.3"), QStringLiteral("/store/images/1.2.3"));
    EXPECT_EQ(JoinPathComponent("/store/images", "1.2.3.dcm"), QStringLiteral("/store/images/1.2.3.dcm"));
    for (const char *bad : {"", ".", "..", "a/b", "a\\b", "/abs", "x\ty"})
        EXPECT_THROW(JoinPathComponent("/store", QString::fromUtf8(bad)), AppError) << bad;
}

} // namespace
