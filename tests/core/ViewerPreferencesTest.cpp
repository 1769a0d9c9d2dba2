/*
 * Tests how a stored viewing row becomes a cUser's on-image annotation flags and viewing settings.
 * AnnotationMaskForCategory turns a category number into a bit mask: it takes the stored custom
 * mask for category 3 and the screen mask for 4. LoadViewerPreferences reads the user's row
 * through a DbConnection, fills the cUser and closes the connection again. It applies
 * DefaultViewingRecord when the user has no row or the read fails, and a failure is written to the
 * error log.
 */
#include <DbConnection.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>
#include <UsersDatabase.h>
#include <ViewerPreferences.h>
#include <cUser.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A mask with only bit k set.
constexpr qint32 bit(int k) { return qint32(1) << k; }

TEST(AnnotationCategory, EachCategoryStandsForItsMask)
{
    using A = cScreenAnnotations;
    const qint32 custom = bit(A::PatientBit) | bit(A::GeometryBit);   // 132
    const qint32 screen = bit(A::HospitalBit);
    const struct {
        int category;
        qint32 mask;
    } cases[] = {
        {0, A::AllCategoriesMask},
        {1, bit(A::PatientBit) | bit(A::PatientIDBit) | bit(A::ExamDateBit) | bit(A::WindowingBit)},
        {2, bit(A::PatientBit) | bit(A::PatientIDBit) | bit(A::WindowingBit)},
        {3, custom},
        {4, screen},
        {5, 0},
        {-1, 0},
    };
    // Category 0 means every category, 1 and 2 are fixed sets, 3 takes the custom argument and 4
    // the screen argument. Category 5 and negative categories give no bits.
    for (const auto &c : cases)
        EXPECT_EQ(AnnotationMaskForCategory(c.category, custom, screen), c.mask) << c.category;
    // Bit 0 and bits above the ten categories never become categories.
    EXPECT_EQ(AnnotationMaskForCategory(3, custom | 1 | bit(11), screen), custom);
}

class ViewerPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The program folder is redirected to this test's temporary folder and cleared again in
        // TearDown.
        SetProgramFolderForTesting(m_dir.path());
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("users.mdb"));
        CreateUsersDatabaseTemplate(path);
        m_db.SetDatabasePath(path);
        UserNames names;
        names.UserName = QStringLiteral("reader");
        // AddUserWithDefaults gives the reader a default viewing row. The connection is then
        // closed so each test starts with it shut.
        m_userId = AddUserWithDefaults(m_db, names);
        m_db.Close();
    }
    void TearDown() override { SetProgramFolderForTesting(QString()); }

    QTemporaryDir m_dir;
    DbConnection m_db;
    qint32 m_userId = 0;
};

TEST_F(ViewerPreferencesTest, TheStoredRowBecomesTheUsersPreferencesAndFlags)
{
    ViewingRecord row;
    row.ScreenAnnotationsCat = 3;
    row.ScreenAnnotations = 132;   // Patient and Geometry
    row.DarkAnnotationsCat = 2;
    row.DarkAnnotations = 132;     // kept as the stored mask, not used by Minimum
    row.PrintAnnotationsCat = 4;
    row.MagnifierSize = 2;
    row.DefaultWindowing = 3;
    row.Rulers = true;
    // Closing after the write makes LoadViewerPreferences open the connection itself, and the next
    // check requires it to close it again.
    UpdateViewing(m_db, m_userId, row);
    m_db.Close();

    cUser user;
    user.SetUserID(m_userId);
    ASSERT_TRUE(LoadViewerPreferences(user, m_db));
    EXPECT_FALSE(m_db.IsOpen()) << "the users connection is closed again after the read";

    const auto screen = user.ScreenAnnotations();
    EXPECT_EQ(screen->FlagsToMask(), 132);
    EXPECT_TRUE(screen->Patient());
    EXPECT_TRUE(screen->Geometry());
    EXPECT_FALSE(screen->Hospital());
    // Category 2 ignores the stored dark mask and yields Patient, PatientID and Windowing, yet
    // CustomValue still keeps the stored 132.
    EXPECT_EQ(user.DarkAnnotations()->FlagsToMask(),
              bit(cScreenAnnotations::PatientBit) | bit(cScreenAnnotations::PatientIDBit)
                  | bit(cScreenAnnotations::WindowingBit));
    EXPECT_EQ(user.DarkAnnotations()->CustomValue(), 132);
    // Print category 4 takes the screen mask, so film shows the same 132.
    EXPECT_EQ(user.PrintAnnotations()->FlagsToMask(), 132) << "film same as screen";
    EXPECT_EQ(user.ScreenAnnotationsCat(), 3);
    EXPECT_EQ(user.DarkAnnotationsCat(), 2);
    EXPECT_EQ(user.PrintAnnotationsCat(), 4);
    EXPECT_EQ(user.MagnifierSize(), 2);
    EXPECT_EQ(user.DefaultWindowing(), 3);
    EXPECT_TRUE(user.Rulers());
}

TEST_F(ViewerPreferencesTest, ANewUsersDefaultsShowAnnotations)
{
    cUser user;
    user.SetUserID(m_userId);
    ASSERT_TRUE(LoadViewerPreferences(user, m_db));
    EXPECT_NE(user.ScreenAnnotations()->FlagsToMask(), 0) << "a new user sees on-image text";
}

// A user ID with no viewing row still loads successfully. The defaults overwrite the magnifier
// size set beforehand, and screen annotations become every category.
TEST_F(ViewerPreferencesTest, AUserWithoutARowGetsTheDefaults)
{
    cUser user;
    user.SetUserID(m_userId + 100);
    user.SetMagnifierSize(0);
    EXPECT_TRUE(LoadViewerPreferences(user, m_db));
    EXPECT_EQ(user.MagnifierSize(), DefaultViewingRecord().MagnifierSize);
    EXPECT_EQ(user.ScreenAnnotations()->FlagsToMask(), cScreenAnnotations::AllCategoriesMask);
}

TEST_F(ViewerPreferencesTest, TheDefaultsAreThoseOfANewUsersRow)
{
    // The defaults applied in code must equal the row that AddUserWithDefaults writes.
    EXPECT_EQ(SelectViewing(m_db, m_userId).value(), DefaultViewingRecord());
}

TEST_F(ViewerPreferencesTest, AnUnreadableRowGivesTheDefaultsAndTheFailureIsLogged)
{
    // Dropping the table makes the read fail. LoadViewerPreferences then returns false but still
    // applies the defaults, and logs a line naming ViewerPrefsForm Form_Load.
    m_db.ExecuteNonQuery(QStringLiteral("DROP TABLE tblViewing"));
    cUser user;
    user.SetUserID(m_userId);
    EXPECT_FALSE(LoadViewerPreferences(user, m_db));
    EXPECT_EQ(user.MagnifierSize(), DefaultViewingRecord().MagnifierSize);
    EXPECT_TRUE(user.PrintAnnotations()->Patient() && user.PrintAnnotations()->PatientID())
        << "the film names the patient";
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("ViewerPrefsForm Form_Load"));
}

} // namespace
