/*
 * Checks that ImageKey writes its patient ID, study UID, image UID and optional view as
 * semicolon-separated text, and that Parse reads that text back into an equal key. Each KeyCase
 * pairs a key with its expected text, and the parameterised test checks both directions. The path
 * builders put files below a store by study and instance, and refuse UIDs that are not dotted
 * digits.
 */
#include <AppError.h>
#include <ImageKey.h>
#include <ImageStorePath.h>

#include <gtest/gtest.h>

namespace {

struct KeyCase
{
    const char *name;
    ImageKey key;
    QString text;   // the text the key is written as
};

class ImageKeys : public ::testing::TestWithParam<KeyCase>
{
};

// Semicolons and backslashes inside a field are escaped with a backslash. A strip-button key with
// an empty view still ends in a separator, so its text differs from a three-field key.
const KeyCase kKeys[] = {
    {"PlainKey", ImageKey::Of("JD-1", "1.2.3", "1.2.3.4"), "JD-1;1.2.3;1.2.3.4"},
    {"StripTag", ImageKey::OfStripButton("JD-1", "1.2.3", "1.2.3.4", "RCC"), "JD-1;1.2.3;1.2.3.4;RCC"},
    {"StripTagWithoutView", ImageKey::OfStripButton("JD-1", "1.2.3", "1.2.3.4", ""), "JD-1;1.2.3;1.2.3.4;"},
    {"EmptyPatientId", ImageKey::Of("", "1.2.3", "1.2.3.4"), ";1.2.3;1.2.3.4"},
    {"SemicolonInPatientId", ImageKey::Of("A;1.9;9", "1.2.3", "1.2.3.4"), "A\\;1.9\\;9;1.2.3;1.2.3.4"},
    {"BackslashInPatientId", ImageKey::Of("A\\", "1.2.3", "1.2.3.4"), "A\\\\;1.2.3;1.2.3.4"},
    {"SemicolonInView", ImageKey::OfStripButton("P", "1.2", "1.3", "R;CC"), "P;1.2;1.3;R\\;CC"},
};

} // namespace

TEST_P(ImageKeys, AreWrittenAndReadBackWithEveryFieldInItsPlace)
{
    const KeyCase &c = GetParam();
    EXPECT_EQ(c.key.Text(), c.text);
    EXPECT_EQ(ImageKey::Parse(c.text), c.key);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageKeys, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(ImageKeyText, ExtraFieldsAreIgnoredAndMissingOnesAreEmpty)
{
    // Fields past the fourth are dropped. Missing fields come back empty, and without a fourth
    // field hasView is false.
    const ImageKey five = ImageKey::Parse("P;1.2;1.3;RCC;more");
    EXPECT_EQ(five, ImageKey::OfStripButton("P", "1.2", "1.3", "RCC"));
    const ImageKey one = ImageKey::Parse("P");
    EXPECT_EQ(one.patientId, "P");
    EXPECT_TRUE(one.studyUid.isEmpty());
    EXPECT_TRUE(one.imageUid.isEmpty());
    EXPECT_FALSE(one.hasView);
    // A lone escape at the end is kept as it is.
    EXPECT_EQ(ImageKey::Parse("P\\").patientId, "P\\");
}

TEST(ImageStorePaths, LieBelowTheUsersImageStoreByStudyAndInstance)
{
    EXPECT_EQ(UserImagePath("/p/demo/", "1.2.3", "1.2.3.4"), "/p/demo/images/1.2.3/1.2.3.4.dcm");
    EXPECT_EQ(UserPresentationStatePath("/p/demo/", "1.2.3", "1.2.3.4"), "/p/demo/images/1.2.3/1.2.3.4.pr");
    EXPECT_EQ(StoredFilePath("/s/images/", "1.2", "1.3"), "/s/images/1.2/1.3.dcm");
    EXPECT_EQ(StudyFolderInStore("/s/images", "1.2"), "/s/images/1.2");
}

TEST(ImageStorePaths, RefuseUidsThatAreNotUids)
{
    // Parent-folder parts, slashes, empty UIDs and letters each make the path builder throw
    // AppError with InvalidUid. Reaching ADD_FAILURE means nothing was thrown.
    for (const auto &[study, image] : {std::pair{"..", "1.2"}, {"1.2", "../1.3"}, {"1.2/..", "1.3"}, {"1.2", ""},
                                       {"", "1.2"}, {"1.2a", "1.3"}}) {
        try {
            UserImagePath("/p/demo/", study, image);
            ADD_FAILURE() << study << " " << image;
        } catch (const AppError &e) {
            EXPECT_EQ(e.number(), ErrorNumber::InvalidUid) << study << " " << image;
        }
    }
}
