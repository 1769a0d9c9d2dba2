// What the DICOM page takes from the reader: the local AE title and port,
// and a new node.
#include <DicomEntryChecks.h>

#include <gtest/gtest.h>

namespace {

// One row of the table: name labels a failing case, entry holds the boxes as typed, and control
// names the box the refusal points the reader to.
struct NodeCase
{
    const char *name;
    NodeEntry entry;
    // An empty message means CheckNodeEntry must return no refusal for this entry.
    QString message;   // empty: taken
    QString control;
};

// Every title refused for what it holds gets this one message, whether the cause is a backslash, a
// letter beyond ASCII or a tab.
const QString kRemoteCharacters = QStringLiteral(
    "The Remote AET may hold only printable ASCII characters (letters, digits, blanks and signs), no backslash.");

// The all-empty case is refused for the alias, and each later case fills every box before the one
// it empties, so the expected message shows which check comes first.
TEST(DicomEntryChecks, NodeEntriesAreCheckedInTheBoxesOrder)
{
    // ARCHIVE is the only alias already listed, so the "archive" case passing shows that the
    // duplicate check tells case apart.
    const QStringList listed{QStringLiteral("ARCHIVE")};
    // Sixteen characters is the longest title taken; s16 + 'A' makes seventeen and is refused.
    const QString s16 = QString(16, 'A');
    // The port cases show that 40000 and 65535 are taken, 0 and 65536 are refused, and "1o4" gets
    // the same range message as a port out of range.
    const std::vector<NodeCase> cases = {
        {"all empty: the alias first", {"", "", "", "", -1}, "Please enter Alias.", "txtAlias"},
        {"blank alias", {"  ", "h", "104", "A", 0}, "Please enter Alias.", "txtAlias"},
        {"no host", {"N", "", "104", "A", 0}, "Please enter Remote Host.", "txtRemoteHost"},
        {"no port", {"N", "h", "", "A", 0}, "Please enter Remote Port.", "txtRemotePort"},
        {"no AE title", {"N", "h", "104", "", 0}, "Please enter Remote AET.", "txtRemoteAET"},
        {"alias listed", {"ARCHIVE", "h", "104", "A", 0}, "Alias already exists!", "txtAlias"},
        {"alias differs in case", {"archive", "h", "104", "A", 0}, "", ""},
        {"port above 32767", {"N", "h", "40000", "A", 2}, "", ""},
        {"port 65535", {"N", "h", "65535", "A", 1}, "", ""},
        {"port 65536", {"N", "h", "65536", "A", 1}, "Please enter a Remote Port between 1 and 65535.", "txtRemotePort"},
        {"port 0", {"N", "h", "0", "A", 1}, "Please enter a Remote Port between 1 and 65535.", "txtRemotePort"},
        {"port 00104", {"N", "h", "00104", "A", 1}, "", ""},
        {"port not a number", {"N", "h", "1o4", "A", 1}, "Please enter a Remote Port between 1 and 65535.", "txtRemotePort"},
        {"AE title of 16", {"N", "h", "104", s16, 0}, "", ""},
        {"AE title of 17", {"N", "h", "104", s16 + 'A', 0}, "The Remote AET may hold at most 16 characters.", "txtRemoteAET"},
        {"AE title with a backslash", {"N", "h", "104", "ARC\\HIVE", 0}, kRemoteCharacters, "txtRemoteAET"},
        {"AE title with a letter beyond ASCII", {"N", "h", "104", QStringLiteral("ARCH\u00c9"), 0}, kRemoteCharacters,
         "txtRemoteAET"},
        {"AE title with a tab", {"N", "h", "104", "ARC\tH", 0}, kRemoteCharacters, "txtRemoteAET"},
        {"AE title with blanks and signs", {"N", "h", "104", " A-1_B.c ~!", 0}, "", ""},
        {"no type", {"N", "h", "104", "A", -1}, "Please choose a Remote Type.", "cboDicomType"},
    };
    // Each case runs against the same listed aliases, so only the "alias listed" case can hit the
    // duplicate check.
    for (const NodeCase &c : cases) {
        const auto refusal = CheckNodeEntry(c.entry, listed);
        if (c.message.isEmpty()) {
            // When an accepted case is refused, its message is printed so the wrong check can be
            // seen.
            EXPECT_FALSE(refusal) << c.name << ": " << qPrintable(refusal ? refusal->message : QString());
        } else {
            // ASSERT stops the test here, so refusal is never read as empty in the two lines
            // below.
            ASSERT_TRUE(refusal) << c.name;
            EXPECT_EQ(refusal->message, c.message) << c.name;
            EXPECT_EQ(refusal->control, c.control) << c.name;
        }
    }
}

// A local title and port are accepted only when CheckLocalDicomSettings returns no refusal.
TEST(DicomEntryChecks, TheLocalTitleAndPortMustBeUsable)
{
    EXPECT_FALSE(CheckLocalDicomSettings(QStringLiteral("QARVEL"), QStringLiteral("11112")));
    // A title of sixteen characters is still taken for the local side.
    EXPECT_FALSE(CheckLocalDicomSettings(QString(16, 'Q'), QStringLiteral("104")));
    // Each tuple is refused and names its box: six bad titles (empty, blanks only, seventeen
    // characters, a backslash, a letter beyond ASCII, a 0x7f control byte) with a good port, then
    // four bad ports with the good title "Q".
    for (const auto &[aet, port, control] :
         {std::tuple{QString(), QStringLiteral("104"), QStringLiteral("txtLocalAET")},
          std::tuple{QStringLiteral("   "), QStringLiteral("104"), QStringLiteral("txtLocalAET")},
          std::tuple{QString(17, 'Q'), QStringLiteral("104"), QStringLiteral("txtLocalAET")},
          std::tuple{QStringLiteral("QAR\\VEL"), QStringLiteral("104"), QStringLiteral("txtLocalAET")},
          std::tuple{QStringLiteral("QARV\u00c9L"), QStringLiteral("104"), QStringLiteral("txtLocalAET")},
          std::tuple{QStringLiteral("QAR\x7fVEL"), QStringLiteral("104"), QStringLiteral("txtLocalAET")},
          std::tuple{QStringLiteral("Q"), QString(), QStringLiteral("txtLocalPort")},
          std::tuple{QStringLiteral("Q"), QStringLiteral("0"), QStringLiteral("txtLocalPort")},
          std::tuple{QStringLiteral("Q"), QStringLiteral("65536"), QStringLiteral("txtLocalPort")},
          std::tuple{QStringLiteral("Q"), QStringLiteral("99999999999"), QStringLiteral("txtLocalPort")}}) {
        const auto refusal = CheckLocalDicomSettings(aet, port);
        // The printed title/port pair shows which tuple was not refused.
        ASSERT_TRUE(refusal) << qPrintable(aet + '/' + port);
        EXPECT_EQ(refusal->control, control) << qPrintable(aet + '/' + port);
    }
}

} // namespace
