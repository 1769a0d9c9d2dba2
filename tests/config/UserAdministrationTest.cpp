// Accounts as the users page changes them: names that are folders, one
// account per name, profile folders that follow a rename and are moved aside
// by a removal.
#include "ConfigFixture.h"

#include <PasswordHash.h>
#include <UserAdministration.h>

namespace {

// Calls the account functions directly on the global users connection, with no dialog involved.
class UserAdministration : public ConfigFixture
{
protected:
    DbConnection &users() { return *gUsersConnection; }
    // Family and given names are fixed, so only the user name varies between cases.
    static UserNames names(const QString &user)
    {
        UserNames n;
        n.UserName = user;
        n.FamilyName = QStringLiteral("Family");
        n.GivenName = QStringLiteral("Given");
        return n;
    }
    // Reads admin's digest over a separate connection, so a change made through users() would show
    // here.
    QString adminDigest()
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        return db.Scalar(QStringLiteral("SELECT UserPassword FROM tblUsers WHERE UserName = 'admin'"))
            .value_or(QVariant())
            .toString();
    }
};

TEST_F(UserAdministration, TheEditorsChecksRefuseWhatCannotBeAnAccountOrAFolder)
{
    addUser(QStringLiteral("admin"), QStringLiteral("root-secret"));
    // CheckUserEntry returns a message on refusal and nothing when the entry is taken. Its third
    // argument is the id of the edited account, 0 for a new one. The folder-rule text is taken
    // from one refusal, so every other path-character case must give that same text.
    const QString folderRule = *CheckUserEntry(users(), names(QStringLiteral("a/b")), 0);
    // The limit counts code points and UTF-8 bytes. 64 × é (128 bytes) is taken. 66 CJK characters
    // (198 bytes) are refused for the count. 50 emoji are taken: 200 bytes and 50 code points,
    // though they are 100 UTF-16 units. 51 emoji (204 bytes) are refused. Blank-only names,
    // ideographic blanks too, are refused, while surrounding blanks and a different case ("Alice")
    // are taken.
    const QString tooLong = QStringLiteral("A user name may hold at most 64 characters (200 bytes in UTF-8).");
    const struct
    {
        UserNames names;
        QString message;   // empty: taken
    } cases[] = {
        {names(QString()), "Please enter a valid user name."},
        {{"carol", "", "Given", {}, {}, {}}, "Please enter a valid family name."},
        {{"carol", "Family", "", {}, {}, {}}, "Please enter a valid given name."},
        {names("carol"), ""},
        {names(" "), "Please enter a valid user name."},
        {names("   "), "Please enter a valid user name."},
        {names(QString(3, QChar(0x3000))), "Please enter a valid user name."},   // ideographic blanks
        {names(" carol "), ""},
        {names("Alice"), ""},
        {names("alice"), "User name already exists!"},
        {names("admin"), "User name already exists!"},
        {names("../evil"), folderRule},
        {names(".."), folderRule},
        {names(".hidden"), folderRule},
        {names(".removed-bob-20240101-000000"), folderRule},
        {names("back\\slash"), folderRule},
        {names("tab\tname"), folderRule},
        {names("new\nline"), folderRule},
        {names(QString(64, 'a')), ""},
        {names(QString(65, 'a')), tooLong},
        {names(QString(64, QChar(0x00e9))), ""},                  // 128 bytes
        {names(QString(66, QChar(0x4e2d))), tooLong},             // 198 bytes, 66 characters
        {names(QString(64, QChar(0x4e2d))), ""},                  // 192 bytes
        {names(QString::fromUcs4(U"\U0001F600").repeated(50)), ""},       // 200 bytes, 100 UTF-16 units
        {names(QString::fromUcs4(U"\U0001F600").repeated(51)), tooLong},  // 204 bytes
    };
    for (const auto &c : cases) {
        const auto refusal = CheckUserEntry(users(), c.names, 0);
        // value_or turns "taken" into an empty text, matching the cases whose message is empty.
        EXPECT_EQ(refusal.value_or(QString()), c.message) << qPrintable(c.names.UserName);
    }
    // Passing alice's id exempts her own name from the duplicate check, but not bob's.
    EXPECT_FALSE(CheckUserEntry(users(), names("alice"), aliceId)) << "the edited account's own name";
    EXPECT_EQ(CheckUserEntry(users(), names("bob"), aliceId).value_or(QString()),
              QStringLiteral("User name already exists!"));
}

// The new id is above the fixture's ids, and the account gets one viewing row and one MG preset.
// Setting its password leaves admin's digest untouched. A second admin is refused by the database
// with AppError, and the digest still stays.
TEST_F(UserAdministration, ANewAccountGetsItsOwnIdRowsAndPresetsAndNeverTouchesAnother)
{
    addUser(QStringLiteral("admin"), QStringLiteral("root-secret"));
    const QString digest = adminDigest();
    const qint32 id = AddUserAccount(users(), names(QStringLiteral("carol")));
    EXPECT_GT(id, bobId);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblViewing WHERE KeyUserID = ?"), {id}), 1);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblPresets WHERE KeyUserID = ? AND Modality = 'MG'"),
                         {id}),
              1);
    SetUserPassword(users(), id, QStringLiteral("pw"));
    EXPECT_EQ(adminDigest(), digest);
    EXPECT_THROW(AddUserAccount(users(), names(QStringLiteral("admin"))), AppError)
        << "the database refuses a second account of a name";
    EXPECT_EQ(adminDigest(), digest);
}

TEST_F(UserAdministration, AnAccountIsAddedWholeOrNotAtAll)
{
    // With preset inserts refused, the add throws and leaves no tblUsers row, so the user row is
    // not kept without its presets.
    usersSql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblPresets BEGIN SELECT RAISE(ABORT, 'full'); END"));
    EXPECT_THROW(AddUserAccount(users(), names(QStringLiteral("carol"))), AppError);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE UserName = 'carol'")), 0);
}

TEST_F(UserAdministration, NamesWithQuotesAreStoredAsTyped)
{
    for (const QString &name : {QStringLiteral("o'brien"), QStringLiteral("x' OR '1'='1"),
                                QStringLiteral("bob'; DROP TABLE tblUsers; --")}) {
        ASSERT_FALSE(CheckUserEntry(users(), names(name), 0)) << qPrintable(name);
        const qint32 id = AddUserAccount(users(), names(name));
        EXPECT_EQ(usersCount(QStringLiteral("SELECT ID FROM tblUsers WHERE UserName = ?"), {name}), id);
    }
    // Five rows: the fixture's two accounts plus the three quoted names, each found again by
    // binding the exact text.
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers")), 5);
}

// EditUserAccount takes the id, the current name, the new names and the logged-in id, and returns
// nothing on success. A rename moves the whole profile folder to the new name and keeps the
// account id.
TEST_F(UserAdministration, ARenameTakesTheProfileFolderAlong)
{
    ASSERT_TRUE(QDir().mkpath(profile(QStringLiteral("bob")) + QStringLiteral("images")));
    writeFile(profile(QStringLiteral("bob")) + QStringLiteral("qarveldat.mdb"), "bob's studies");
    UserNames renamed = names(QStringLiteral("robert"));
    EXPECT_FALSE(EditUserAccount(users(), bobId, QStringLiteral("bob"), renamed, aliceId));
    EXPECT_FALSE(QFileInfo::exists(profile(QStringLiteral("bob"))));
    EXPECT_EQ(readFile(profile(QStringLiteral("robert")) + QStringLiteral("qarveldat.mdb")), "bob's studies");
    EXPECT_EQ(usersCount(QStringLiteral("SELECT ID FROM tblUsers WHERE UserName = 'robert'")), bobId);

    // Refused: the logged-in user, and a name whose folder exists.
    EXPECT_TRUE(EditUserAccount(users(), aliceId, QStringLiteral("alice"), names(QStringLiteral("alicia")), aliceId));
    EXPECT_TRUE(QFileInfo::exists(profile(QStringLiteral("alice"))));
    ASSERT_TRUE(QDir().mkpath(profile(QStringLiteral("taken"))));
    EXPECT_TRUE(EditUserAccount(users(), bobId, QStringLiteral("robert"), names(QStringLiteral("taken")), aliceId));
    EXPECT_EQ(usersCount(QStringLiteral("SELECT ID FROM tblUsers WHERE UserName = 'robert'")), bobId);

    // Other names of the logged-in user may change.
    UserNames alice = names(QStringLiteral("alice"));
    // Only the user name is guarded for the logged-in account, so a family name change is taken.
    alice.FamilyName = QStringLiteral("Smith");
    EXPECT_FALSE(EditUserAccount(users(), aliceId, QStringLiteral("alice"), alice, aliceId));
}

TEST_F(UserAdministration, AFailedRenameLeavesTheFolderWhereItWas)
{
    ASSERT_TRUE(QDir().mkpath(profile(QStringLiteral("bob"))));
    // When the row update fails, the call throws, and the folder stays under the old name with
    // none made under the new one.
    usersSql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblUsers BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    EXPECT_THROW(EditUserAccount(users(), bobId, QStringLiteral("bob"), names(QStringLiteral("robert")), aliceId),
                 AppError);
    EXPECT_TRUE(QFileInfo::exists(profile(QStringLiteral("bob"))));
    EXPECT_FALSE(QFileInfo::exists(profile(QStringLiteral("robert"))));
}

TEST_F(UserAdministration, ARemovedUsersProfileIsMovedAsideAndTheLoggedInUserStays)
{
    ASSERT_TRUE(QDir().mkpath(profile(QStringLiteral("bob"))));
    writeFile(profile(QStringLiteral("bob")) + QStringLiteral("qarveldat.mdb"), "bob's studies");
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Removal moves the profile under profiles to ".removed-", the name and the given time stamped
    // as yyyyMMdd-hhmmss. It deletes only the tblUsers row, while the viewing row stays. Removing
    // the logged-in user is refused and keeps the row.
    EXPECT_FALSE(RemoveUserAccount(users(), bobId, QStringLiteral("bob"), aliceId, when));
    EXPECT_FALSE(QFileInfo::exists(profile(QStringLiteral("bob"))));
    EXPECT_EQ(readFile(root + QStringLiteral("profiles/.removed-bob-20260304-050607/qarveldat.mdb")), "bob's studies");
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE ID = ?"), {bobId}), 0);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblViewing WHERE KeyUserID = ?"), {bobId}), 1)
        << "the other rows stay";

    EXPECT_TRUE(RemoveUserAccount(users(), aliceId, QStringLiteral("alice"), aliceId, when));
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE ID = ?"), {aliceId}), 1);
}

// Accounts named before names were limited can still be removed; their
// profile folder is moved aside under a name that fits.
TEST_F(UserAdministration, AccountsWithNamesBeyondTheLimitCanBeRemoved)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // 240 ASCII bytes and 84 × 3 = 252 bytes fit a 255-byte folder name, so those two get a
    // profile. The 300-byte name cannot, and for it only the row removal is checked.
    for (const QString &name : {QString(240, 'l'), QString(84, QChar(0x4e2d)), QString(300, 'x')}) {
        // Creates the account straight from the names, with no CheckUserEntry call, so over-limit
        // names can exist.
        const qint32 id = AddUserWithDefaults(users(), names(name));
        const bool folderFits = name.toUtf8().size() <= 255;
        if (folderFits) {
            ASSERT_TRUE(QDir().mkpath(profile(name)));
            writeFile(profile(name) + QStringLiteral("qarveldat.mdb"), "studies");
        }
        EXPECT_FALSE(RemoveUserAccount(users(), id, name, aliceId, when)) << name.size();
        EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE ID = ?"), {id}), 0) << name.size();
        if (!folderFits)
            continue;
        EXPECT_FALSE(QFileInfo::exists(profile(name)));
        const QString aside = RemovedProfileFolderName(name, when);
        // The moved-aside name plus 4 bytes must still fit 255 bytes, and it keeps at least the
        // name's first 20 characters after the prefix.
        EXPECT_LE(aside.toUtf8().size() + 4, 255);
        EXPECT_TRUE(aside.startsWith(QStringLiteral(".removed-") + name.left(20)));
        EXPECT_EQ(readFile(root + QStringLiteral("profiles/") + aside + QStringLiteral("/qarveldat.mdb")), "studies");
    }
    // A name within the limit is kept whole.
    const QString longest(50, QChar(0x4e2d));   // 150 bytes
    // 150 + 50 = 200 bytes, the account limit, so the whole name appears between the prefix and
    // the time stamp.
    EXPECT_EQ(RemovedProfileFolderName(longest + QString(50, 'a'), when),
              QStringLiteral(".removed-") + longest + QString(50, 'a') + QStringLiteral("-20260304-050607"));
}

} // namespace
