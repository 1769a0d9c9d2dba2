/*
 * Exercises the users database layer against a fresh copy of the delivered template. It covers
 * accounts and their lookups, viewing preferences, window-level presets per modality, daily SMPTE
 * answers, remote nodes and printer settings. Each test's fixture writes the template into its own
 * temporary folder and points a DbConnection at it, so no test sees rows left by another. The
 * checks pin down how names with apostrophes are stored, exact-case matching, the uniqueness rules
 * that throw AppError, and which rows outlive a deletion.
 */
#include <AppError.h>
#include <DbConnection.h>
#include <UsersDatabase.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every test works on a freshly generated users database, as delivered.
class UsersDatabaseTest : public ::testing::Test
{
protected:
    // The template file is written first and only then handed to the connection, so every test
    // starts from the same delivered state. An invalid temporary folder ends the test before
    // anything is written.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("users.mdb"));
        CreateUsersDatabaseTemplate(path);
        m_db.SetDatabasePath(path);
    }

    // Builds a full set of names with apostrophes and a non-ASCII given name, so every column goes
    // through quoting and text encoding. Only the user name and family name differ between calls.
    UserNames names(const QString &user, const QString &family = QStringLiteral("O'Brien"))
    {
        UserNames n;
        n.UserName = user;
        n.FamilyName = family;
        n.GivenName = QStringLiteral("Siobhán");
        n.MiddleName = QStringLiteral("M");
        n.UserNamePrefix = QStringLiteral("Dr");
        n.UserNameSuffix = QStringLiteral("Jr");
        return n;
    }

    // Members are destroyed in reverse order, so the connection goes before the temporary folder
    // and its database file are removed.
    QTemporaryDir m_dir;
    DbConnection m_db;
};

TEST_F(UsersDatabaseTest, TheTemplateHoldsAdminWithoutPasswordAndItsDefaults)
{
    EXPECT_EQ(m_db.Scalar(QStringLiteral("PRAGMA user_version"))->toInt(), UsersSchemaVersion);
    const auto admin = SelectUserByName(m_db, QStringLiteral("admin"));
    ASSERT_TRUE(admin);
    EXPECT_FALSE(admin->UserPassword) << "no password is baked into the delivered database";
    // The delivered admin has one viewing row and exactly one MG preset row holding
    // DefaultMgPresets, and is the only account.
    EXPECT_TRUE(SelectViewing(m_db, admin->ID));
    const auto presets = SelectPresets(m_db, admin->ID);
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets.first().Modality, QStringLiteral("MG"));
    EXPECT_EQ(presets.first().WindowLevels, DefaultMgPresets());
    EXPECT_EQ(SelectUsersOrderByName(m_db).size(), 1);
}

TEST_F(UsersDatabaseTest, UsersWithApostrophesAreStoredFoundRenamedAndRemoved)
{
    // InsertUser returns the new row's ID, which both the record lookup and the ID lookup must
    // give back.
    const qint32 id = InsertUser(m_db, names(QStringLiteral("o'brien")));
    const auto found = SelectUserByName(m_db, QStringLiteral("o'brien"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ID, id);
    EXPECT_EQ(found->Names.FamilyName, QStringLiteral("O'Brien"));
    EXPECT_EQ(found->Names.GivenName, QStringLiteral("Siobhán"));
    EXPECT_EQ(found->Names.UserNamePrefix, QStringLiteral("Dr"));
    EXPECT_EQ(found->Names.UserNameSuffix, QStringLiteral("Jr"));
    EXPECT_EQ(SelectUserIdByName(m_db, QStringLiteral("o'brien")), id);

    // Typed text never becomes SQL.
    EXPECT_FALSE(SelectUserByName(m_db, QStringLiteral("' OR '1'='1")));
    // Lookups compare the stored text exactly, so the uppercased name finds nothing. The quoted
    // text above is likewise matched as a plain name and finds no one.
    EXPECT_FALSE(SelectUserByName(m_db, QStringLiteral("O'BRIEN"))) << "the name is compared exactly";

    // Renaming rewrites every name field at once, after which the old user name must find nothing.
    UpdateUserNames(m_db, id, names(QStringLiteral("d'arcy"), QStringLiteral("D'Arcy")));
    EXPECT_FALSE(SelectUserByName(m_db, QStringLiteral("o'brien")));
    EXPECT_EQ(SelectUserByName(m_db, QStringLiteral("d'arcy"))->Names.FamilyName, QStringLiteral("D'Arcy"));

    UpdateUserPassword(m_db, id, QStringLiteral("ABCDE-FGHIJ"));
    EXPECT_EQ(SelectUserByName(m_db, QStringLiteral("d'arcy"))->UserPassword, QStringLiteral("ABCDE-FGHIJ"));

    // A second account under an existing user name throws AppError instead of adding a row.
    EXPECT_THROW(InsertUser(m_db, names(QStringLiteral("d'arcy"))), AppError) << "one account per name";

    // The listing is ordered by user name, so admin comes before d'arcy.
    const QList<UserRecord> all = SelectUsersOrderByName(m_db);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).Names.UserName, QStringLiteral("admin"));
    EXPECT_EQ(all.at(1).Names.UserName, QStringLiteral("d'arcy"));

    DeleteUser(m_db, id);
    EXPECT_FALSE(SelectUserIdByName(m_db, QStringLiteral("d'arcy")));
}

TEST_F(UsersDatabaseTest, IdsAreNeverReusedAndRemovedUsersLeaveTheirRows)
{
    // Unlike InsertUser, AddUserWithDefaults also creates the user's viewing row and one MG preset
    // row.
    const qint32 first = AddUserWithDefaults(m_db, names(QStringLiteral("first")));
    InsertSmpte(m_db, first, true, QDateTime(QDate(2026, 3, 9), QTime(8, 0)));
    // DeleteUser removes only the account. The viewing, preset and SMPTE rows keyed by the old ID
    // stay behind.
    DeleteUser(m_db, first);
    EXPECT_TRUE(SelectViewing(m_db, first));
    EXPECT_EQ(SelectPresets(m_db, first).size(), 1);
    EXPECT_TRUE(SelectSmpteOfDay(m_db, first, QDate(2026, 3, 9)));

    // IDs only grow, so the second user gets a larger ID and cannot pick up the orphaned rows. Its
    // single preset row is its own default.
    const qint32 second = AddUserWithDefaults(m_db, names(QStringLiteral("second")));
    EXPECT_GT(second, first);
    EXPECT_EQ(SelectPresets(m_db, second).size(), 1) << "the new user does not inherit the removed user's rows";
}

TEST_F(UsersDatabaseTest, ViewingPreferencesAreReadAndUpdated)
{
    const qint32 id = AddUserWithDefaults(m_db, names(QStringLiteral("jdoe")));
    const auto defaults = SelectViewing(m_db, id);
    ASSERT_TRUE(defaults);
    // Every field is set, and the record is compared whole after the update, which relies on
    // ViewingRecord equality.
    ViewingRecord changed{3, 2046, 1, 256, 4, 512, 2, 3, true};
    UpdateViewing(m_db, id, changed);
    EXPECT_EQ(SelectViewing(m_db, id), changed);
    // Updating an ID that has no viewing row throws AppError instead of inserting one, and the row
    // is still absent afterwards.
    EXPECT_THROW(UpdateViewing(m_db, id + 100, changed), AppError) << "a row is updated, never added";
    EXPECT_FALSE(SelectViewing(m_db, id + 100));
}

TEST_F(UsersDatabaseTest, PresetsOfEveryModality)
{
    // A plain InsertUser starts with no presets.
    const qint32 id = InsertUser(m_db, names(QStringLiteral("jdoe")));
    EXPECT_TRUE(SelectPresets(m_db, id).isEmpty());
    InsertPresets(m_db, id, QStringLiteral("MG"), DefaultMgPresets());
    // Each preset row holds six "window,level" strings.
    InsertPresets(m_db, id, QStringLiteral("CR"), {QStringLiteral("400,40"), QStringLiteral("1,1"), QStringLiteral("2,2"),
                                                   QStringLiteral("3,3"), QStringLiteral("4,4"), QStringLiteral("5,5")});
    const auto presets = SelectPresets(m_db, id);
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets.at(0).Modality, QStringLiteral("MG"));
    // Rows come back MG before CR, so the listing is not alphabetical by modality. The second MG
    // default is 2300,450.
    EXPECT_EQ(presets.at(0).WindowLevels.at(1), QStringLiteral("2300,450"));
    EXPECT_EQ(presets.at(1).WindowLevels.at(0), QStringLiteral("400,40"));
    // Modality uniqueness ignores case: "mg" clashes with the stored "MG" and throws AppError.
    EXPECT_THROW(InsertPresets(m_db, id, QStringLiteral("mg"), DefaultMgPresets()), AppError)
        << "a second row of one modality would end every login of the user";
}

TEST_F(UsersDatabaseTest, TheSmpteLookupFindsOnlyTodaysOkAnswer)
{
    const qint32 id = InsertUser(m_db, names(QStringLiteral("jdoe")));
    const QDate today(2026, 3, 9);
    EXPECT_FALSE(SelectSmpteOfDay(m_db, id, today));
    // Three near misses: an OK one second before midnight of the day before, a Not OK answer
    // today, and an OK answer under a different user ID.
    InsertSmpte(m_db, id, true, QDateTime(today.addDays(-1), QTime(23, 59, 59)));
    InsertSmpte(m_db, id, false, QDateTime(today, QTime(7, 0)));
    InsertSmpte(m_db, id + 1, true, QDateTime(today, QTime(7, 0)));
    EXPECT_FALSE(SelectSmpteOfDay(m_db, id, today)) << "yesterday's OK, today's Not OK, another user's OK";
    // An OK at 23:59:59 still belongs to today, so the lookup now yields true. The next day still
    // finds nothing.
    InsertSmpte(m_db, id, true, QDateTime(today, QTime(23, 59, 59)));
    EXPECT_EQ(SelectSmpteOfDay(m_db, id, today), true);
    EXPECT_FALSE(SelectSmpteOfDay(m_db, id, today.addDays(1)));
}

TEST_F(UsersDatabaseTest, RemoteNodesAndPrinterSettings)
{
    // The nodes differ in their last field. Only the node with 1 appears in the query-retrieve
    // listing, and the third node carries -1.
    RemoteRecord archive{0, QStringLiteral("O'Hare PACS"), QStringLiteral("10.0.0.5"), 104, QStringLiteral("PACS"), 1};
    RemoteRecord printer{0, QStringLiteral("Film"), QStringLiteral("printer.local"), 10400, QStringLiteral("PRN"), 2};
    RemoteRecord untyped{0, QStringLiteral("Anything"), QStringLiteral("h"), 1, QStringLiteral("X"), -1};
    const qint32 archiveId = InsertRemote(m_db, archive);
    const qint32 printerId = InsertRemote(m_db, printer);
    const qint32 untypedId = InsertRemote(m_db, untyped);
    for (qint32 id : {archiveId, printerId, untypedId})
        InsertPrinterRow(m_db, id);   // every node gets one, whatever its type
    EXPECT_EQ(SelectRemoteIdByAlias(m_db, QStringLiteral("O'Hare PACS")), archiveId);

    // Nodes sort by alias (Anything, Film, O'Hare PACS), which puts the archive at index 2.
    const auto nodes = SelectRemotesOrderByAlias(m_db);
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes.at(0).Alias, QStringLiteral("Anything"));
    EXPECT_EQ(nodes.at(0).RemoteType, -1);
    EXPECT_EQ(nodes.at(2).ID, archiveId);
    EXPECT_EQ(nodes.at(2).RemotePort, 104);

    const auto query = SelectQueryRetrieveNodes(m_db);
    ASSERT_EQ(query.size(), 1);
    EXPECT_EQ(query.first().RemoteAET, QStringLiteral("PACS"));

    // Settings rows come back in node order, so index 1 is the printer's. A new row has numbers
    // set and no config text.
    auto settings = SelectPrinterSettings(m_db);
    ASSERT_EQ(settings.size(), 3);
    EXPECT_EQ(settings.at(1).tblRemoteID, printerId);
    EXPECT_EQ(settings.at(1).f_medium_type, 2) << "a new row has numbers for every setting";
    EXPECT_EQ(settings.at(1).f_trim, 1);
    EXPECT_FALSE(settings.at(1).f_config_info);

    PrinterSettingsRecord chosen = settings.at(1);
    chosen.f_filmsize_id = 7;
    chosen.f_config_info = QStringLiteral("it's custom");
    chosen.f_isdefault = 1;
    // Choosing a default takes two steps: clear every flag, then update the chosen row. Done
    // twice, only the second choice keeps its flag, while the first row's other edits persist.
    ClearDefaultPrinterFlags(m_db);
    UpdatePrinterSettings(m_db, chosen);
    PrinterSettingsRecord other = settings.at(0);
    other.f_isdefault = 1;
    ClearDefaultPrinterFlags(m_db);
    UpdatePrinterSettings(m_db, other);
    settings = SelectPrinterSettings(m_db);
    EXPECT_EQ(settings.at(1).f_filmsize_id, 7);
    EXPECT_EQ(settings.at(1).f_config_info, QStringLiteral("it's custom"));
    int defaults = 0;
    for (const auto &row : settings)
        defaults += row.f_isdefault != 0;
    EXPECT_EQ(defaults, 1);

    // A settings record whose node ID has no row makes the update throw AppError instead of adding
    // one.
    PrinterSettingsRecord orphan;
    orphan.tblRemoteID = untypedId + 50;
    EXPECT_THROW(UpdatePrinterSettings(m_db, orphan), AppError);

    // Printer rows are deleted before their node. DeleteRemote alone leaves settings rows, so
    // after two nodes go, one remote and two settings rows remain.
    DeletePrinterRows(m_db, printerId);
    DeleteRemote(m_db, printerId);
    DeleteRemote(m_db, archiveId);   // not a printer: its settings row stays
    EXPECT_EQ(SelectRemotesOrderByAlias(m_db).size(), 1);
    EXPECT_EQ(SelectPrinterSettings(m_db).size(), 2);
}

} // namespace
