// The printer list and the printers' film settings in the users database.
#include "ConfigFixture.h"

#include <PrinterSettings.h>
#include <PrinterValueLists.h>
#include <UsersDatabase.h>

namespace {

class PrinterSettingsTest : public ConfigFixture
{
protected:
    // The node is added over a separate connection to the users database file, and its id comes
    // back. The tests rely on a tblPrinters row keyed by that id existing afterwards.
    qint32 addPrinterNode(const QString &alias)
    {
        RemoteRecord node;
        node.Alias = alias;
        node.RemoteHost = QStringLiteral("printhost");
        node.RemotePort = 104;
        node.RemoteAET = QStringLiteral("PRN");
        node.RemoteType = 2;
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        return AddRemoteNode(db, node);
    }
    // The global connection that the settings functions under test read from and write to.
    DbConnection &users() { return *gUsersConnection; }
};

// Each stored setting is an index into its PrinterValueList, so mapping a new printer's nine
// values gives the same default texts the dialog shows.
TEST_F(PrinterSettingsTest, ANewPrinterHasTheDefaultFilmSettings)
{
    cPrinters printers;
    const auto p = printers.Add(QStringLiteral("P"), 7, QStringLiteral("h"), 104, QStringLiteral("A"));
    QStringList shown;
    for (PrinterList list : AllPrinterLists)
        shown << PrinterValueList(list).at(PrinterSetting(*p, list));
    EXPECT_EQ(shown, (QStringList{"BLUE FILM", "MED", "PROCESSOR", "NONE", "NONE", "8INX10IN", "PORTRAIT", "BLACK",
                                  "NO"}));
    EXPECT_FALSE(p->IsDefault());
    EXPECT_TRUE(p->ConfigInfo().isEmpty());
}

// An empty list has no default. With none marked, the first added printer is the default, and a
// marked one wins over it. Lookup by an unknown remote id gives nothing.
TEST_F(PrinterSettingsTest, TheDefaultPrinterIsTheMarkedOneElseTheFirst)
{
    cPrinters printers;
    EXPECT_FALSE(printers.GetDefaultPrinter());
    const auto a = printers.Add(QStringLiteral("A"), 1, {}, 104, {});
    const auto b = printers.Add(QStringLiteral("B"), 2, {}, 104, {});
    EXPECT_EQ(printers.GetDefaultPrinter(), a);
    b->SetIsDefault(true);
    EXPECT_EQ(printers.GetDefaultPrinter(), b);
    EXPECT_EQ(printers.GetPrinterByRemoteID(2), b);
    EXPECT_FALSE(printers.GetPrinterByRemoteID(3));
}

// Row one holds in-range values. A stored -1 counts as default and a NULL config reads as empty.
// In row two, medium 9 and film size -3 fall outside their lists and read as the defaults: the
// film list's 12 entries allow indexes 0 to 11. Its config 'x' is kept.
TEST_F(PrinterSettingsTest, StoredSettingsAreReadAndDamagedOnesReadAsDefaults)
{
    const qint32 one = addPrinterNode(QStringLiteral("ONE"));
    const qint32 two = addPrinterNode(QStringLiteral("TWO"));
    usersSql(QStringLiteral("UPDATE tblPrinters SET f_medium_type = 4, f_filmsize_id = 11, f_trim = 0, "
                            "f_isdefault = -1, f_config_info = NULL WHERE tblRemoteID = ?"),
             {one});
    usersSql(QStringLiteral("UPDATE tblPrinters SET f_medium_type = 9, f_filmsize_id = -3, f_config_info = 'x' "
                            "WHERE tblRemoteID = ?"),
             {two});
    cPrinters printers;
    printers.Add(QStringLiteral("ONE"), one, {}, 104, {});
    printers.Add(QStringLiteral("TWO"), two, {}, 104, {});
    LoadStoredPrinterSettings(printers, users());
    const auto p1 = printers.GetPrinterByRemoteID(one);
    EXPECT_EQ(p1->MediumType(), 4);
    EXPECT_EQ(p1->FilmSizeID(), 11);
    EXPECT_EQ(p1->Trim(), 0);
    EXPECT_TRUE(p1->IsDefault()) << "-1 is yes";
    EXPECT_TRUE(p1->ConfigInfo().isEmpty());
    const auto p2 = printers.GetPrinterByRemoteID(two);
    EXPECT_EQ(p2->MediumType(), DefaultPrinterValue(PrinterList::MediumType));
    EXPECT_EQ(p2->FilmSizeID(), DefaultPrinterValue(PrinterList::FilmSize));
    EXPECT_EQ(p2->ConfigInfo(), QStringLiteral("x"));
}

// Saving the second printer as default clears the first one's flag both in tblPrinters and in the
// in-memory list.
TEST_F(PrinterSettingsTest, SavingADefaultLeavesExactlyOneDefaultInTheDatabaseAndInMemory)
{
    const qint32 one = addPrinterNode(QStringLiteral("ONE"));
    const qint32 two = addPrinterNode(QStringLiteral("TWO"));
    cPrinters printers;
    const auto p1 = printers.Add(QStringLiteral("ONE"), one, {}, 104, {});
    const auto p2 = printers.Add(QStringLiteral("TWO"), two, {}, 104, {});
    p1->SetIsDefault(true);
    SavePrinterSettings(users(), printers, *p1);
    p2->SetIsDefault(true);
    SavePrinterSettings(users(), printers, *p2);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblPrinters WHERE f_isdefault <> 0")), 1);
    // usersCount returns the first column of the first row, here the remote id of the one marked
    // row.
    EXPECT_EQ(usersCount(QStringLiteral("SELECT tblRemoteID FROM tblPrinters WHERE f_isdefault <> 0")), two);
    EXPECT_FALSE(p1->IsDefault()) << "the other printer's flag is cleared in memory too";
    EXPECT_EQ(printers.GetDefaultPrinter(), p2);
}

// The trigger refuses only the second printer's medium type update, so its save throws AppError.
// Afterwards, the stored default is still the first printer, and so is the in-memory flag.
TEST_F(PrinterSettingsTest, AFailedSaveKeepsTheDefaultThatWasStored)
{
    const qint32 one = addPrinterNode(QStringLiteral("ONE"));
    const qint32 two = addPrinterNode(QStringLiteral("TWO"));
    usersSql(QStringLiteral("UPDATE tblPrinters SET f_isdefault = 1 WHERE tblRemoteID = ?"), {one});
    // The second printer's row cannot be written.
    usersSql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF f_medium_type ON tblPrinters "
                            "WHEN NEW.tblRemoteID = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(two));
    cPrinters printers;
    const auto p1 = printers.Add(QStringLiteral("ONE"), one, {}, 104, {});
    const auto p2 = printers.Add(QStringLiteral("TWO"), two, {}, 104, {});
    p1->SetIsDefault(true);
    p2->SetIsDefault(true);
    EXPECT_THROW(SavePrinterSettings(users(), printers, *p2), AppError);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT tblRemoteID FROM tblPrinters WHERE f_isdefault <> 0")), one);
    EXPECT_TRUE(p1->IsDefault());
}

// With its row deleted, saving the printer writes a row that then holds the new medium type.
TEST_F(PrinterSettingsTest, APrinterNodeWithoutARowGetsOneWhenSaved)
{
    const qint32 one = addPrinterNode(QStringLiteral("ONE"));
    usersSql(QStringLiteral("DELETE FROM tblPrinters"));
    cPrinters printers;
    const auto p = printers.Add(QStringLiteral("ONE"), one, {}, 104, {});
    p->SetMediumType(3);
    SavePrinterSettings(users(), printers, *p);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT f_medium_type FROM tblPrinters WHERE tblRemoteID = ?"), {one}), 3);
}

} // namespace
