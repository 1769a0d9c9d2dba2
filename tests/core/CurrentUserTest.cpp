/*
 * Tests the current-user object and its annotation sets. It covers the mapping between an
 * annotation mask and ten boolean flags, the objects a new user starts with, modality presets that
 * are made on first read and keyed without regard to case, and what Logout clears. A mask's bit k
 * (value 2^k, for k from 1 to 10) stands for flag k in the order flagsOn lists them; bit 0 and
 * bits above 10 are ignored. Each test builds its own cUser, so no state passes between tests.
 */
#include <AppError.h>
#include <MouseTools.h>
#include <cUser.h>

#include <gtest/gtest.h>

namespace {

// One mask and the flag numbers expected to be on, in ascending order.
struct MaskCase
{
    qint32 mask;
    // These are the positions k from 1 to 10 in flagsOn's order, not box indices.
    std::vector<int> bitsOn;   // k of the flags that are on
};

// Lists each flag that is on by its mask bit number, so the result compares directly with bitsOn.
// For example, Windowing is eighth, and bit 8 is 256.
std::vector<int> flagsOn(const cScreenAnnotations &set)
{
    std::vector<int> on;
    const bool flags[] = {set.Hospital(), set.Patient(), set.PatientID(), set.ESI(), set.System(),
                          set.ExamDate(), set.Geometry(), set.Windowing(), set.AcqParams(), set.Graphics()};
    for (int k = 1; k <= 10; ++k)
        if (flags[k - 1])
            on.push_back(k);
    return on;
}

TEST(AnnotationMask, MaskToFlags)
{
    // For example, 1024 + 64 + 4 sets bits 10, 6 and 2, which are Graphics, ExamDate and Patient.
    // Adding 4096 to 2047 adds a bit past 10, and it is dropped like bit 0.
    const MaskCase cases[] = {
        {0, {}},
        {1, {}},                                   // bit 0 means nothing
        {2046, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {256, {8}},                                // Windowing alone
        {512, {9}},                                // AcqParams alone
        {2, {1}},                                  // Hospital
        {1024 + 64 + 4, {2, 6, 10}},               // Patient, ExamDate, Graphics
        {2047 + 4096, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const MaskCase &c : cases) {
        cScreenAnnotations set;
        set.SetFlagsFromMask(c.mask);
        EXPECT_EQ(flagsOn(set), c.bitsOn) << c.mask;
        // SetFlagsFromMask writes only the flags; the separate custom mask value stays 0.
        EXPECT_EQ(set.CustomValue(), 0) << "the stored mask is not touched";
    }
}

TEST(AnnotationMask, FlagsToMask)
{
    cScreenAnnotations set;
    EXPECT_EQ(set.FlagsToMask(), 0);
    set.SetWindowing(true);
    EXPECT_EQ(set.FlagsToMask(), 256);
    set.SetAcqParams(true);
    set.SetHospital(true);
    EXPECT_EQ(set.FlagsToMask(), 256 + 512 + 2);
    // All 1024 even masks from 0 to 2046 must round-trip exactly; odd masks are left out because
    // bit 0 does not survive.
    for (qint32 mask = 0; mask <= 2046; mask += 2) {
        cScreenAnnotations roundTrip;
        roundTrip.SetFlagsFromMask(mask);
        ASSERT_EQ(roundTrip.FlagsToMask(), mask);
    }
}

TEST(CurrentUser, ANewUserHasItsSetsAndAnEmptyProtocolList)
{
    cUser user;
    ASSERT_TRUE(user.ScreenAnnotations());
    ASSERT_TRUE(user.DarkAnnotations());
    ASSERT_TRUE(user.PrintAnnotations());
    // The three sets are separate objects, not one shared set.
    EXPECT_NE(user.ScreenAnnotations(), user.DarkAnnotations());
    ASSERT_TRUE(user.Protocols());
    EXPECT_EQ(user.Protocols()->Count(), 0);
    EXPECT_EQ(user.UserID(), 0);
    EXPECT_EQ(user.MouseFunction(), 0);
    EXPECT_FALSE(user.PatternChecked());
}

// The preset collection is created empty on first read; later reads return the same pointer until
// SetModalityPresets replaces it.
TEST(CurrentUser, ModalityPresetsAreMadeOnFirstReadAndKept)
{
    cUser user;
    const auto presets = user.ModalityPresets();
    ASSERT_TRUE(presets);
    EXPECT_EQ(presets->Count(), 0);
    EXPECT_FALSE(presets->Exists(QStringLiteral("MG")));
    EXPECT_EQ(user.ModalityPresets(), presets);
    auto replacement = std::make_shared<cModalityPresets>();
    user.SetModalityPresets(replacement);
    EXPECT_EQ(user.ModalityPresets(), replacement);
}

TEST(CurrentUser, PresetsAreFiledByModality)
{
    cUser user;
    auto values = std::make_shared<cWindowPresets>();
    // Presets added without a key are reached by 1-based position only. Item(2) is the second
    // added (level 500), Item(3) throws, and Item("1") throws because no key "1" exists.
    const auto first = values->Add(2300, 450);
    values->Add(2300, 500);
    EXPECT_EQ(first->WindowWidth(), 2300);
    EXPECT_EQ(first->WindowLevel(), 450);
    EXPECT_THROW(values->Item(QStringLiteral("1")), AppError) << "a preset added without key is reached by position";
    user.ModalityPresets()->Add(QStringLiteral("MG"), values, QStringLiteral("MG"));

    EXPECT_TRUE(user.ModalityPresets()->Exists(QStringLiteral("MG")));
    EXPECT_FALSE(user.ModalityPresets()->Exists(QStringLiteral("mg")));
    // Item matches keys without regard to case, while Exists compares exactly, so "mg" is found
    // here although Exists reported it absent.
    const auto mg = user.ModalityPresets()->Item(QStringLiteral("mg"));   // keys ignore case
    EXPECT_EQ(mg->WindowValues(), values) << "the set is shared, not copied";
    EXPECT_EQ(mg->WindowValues()->Item(2)->WindowLevel(), 500);
    try {
        // "Mg" collides with "MG" under case-blind keys, so Add throws DuplicateKey and the count
        // stays 1.
        user.ModalityPresets()->Add(QStringLiteral("Mg"), std::make_shared<cWindowPresets>(), QStringLiteral("Mg"));
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.number(), CollectionError::DuplicateKey);
    }
    EXPECT_EQ(user.ModalityPresets()->Count(), 1);
    EXPECT_THROW(mg->WindowValues()->Item(3), AppError);
}

// Logout empties the ID, the name fields and the user folder. Viewing preferences, annotation
// sets, protocols and presets stay as they were.
TEST(CurrentUser, LogoutClearsTheIdentityOnly)
{
    cUser user;
    user.SetUserName(QStringLiteral("jdoe"));
    user.SetUserID(17);
    user.SetFamilyName(QStringLiteral("Doe"));
    user.SetGivenName(QStringLiteral("Jane"));
    user.SetMiddleName(QStringLiteral("Q"));
    user.SetNamePrefix(QStringLiteral("Dr"));
    user.SetNameSuffix(QStringLiteral("PhD"));
    user.SetUserDir(QStringLiteral("/opt/qarvel/profiles/jdoe/"));
    user.SetMagnifierSize(2);
    user.SetRulers(true);
    user.SetMiddleMouseFunction(MouseTool::Windowing);
    user.SetPatternChecked(true);
    user.ScreenAnnotations()->SetFlagsFromMask(2046);
    user.Protocols()->Add(QStringLiteral("P"), true);
    user.ModalityPresets()->Add(QStringLiteral("MG"), std::make_shared<cWindowPresets>(), QStringLiteral("MG"));

    user.Logout();
    EXPECT_EQ(user.UserID(), 0);
    for (const QString &text : {user.UserName(), user.FamilyName(), user.GivenName(), user.MiddleName(),
                                user.NamePrefix(), user.NameSuffix(), user.UserDir()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(user.MagnifierSize(), 2);
    EXPECT_TRUE(user.Rulers());
    EXPECT_EQ(user.MiddleMouseFunction(), 108);
    EXPECT_TRUE(user.PatternChecked());
    EXPECT_EQ(user.ScreenAnnotations()->FlagsToMask(), 2046);
    EXPECT_EQ(user.Protocols()->Count(), 1);
    EXPECT_TRUE(user.ModalityPresets()->Exists(QStringLiteral("MG")));
}

} // namespace
