/*
 * Tests how cProtocolItems writes the protocol list as compact XML and reads it back. The fixture
 * points the program folder at a temporary directory, so the error log and every protocols file
 * live there; an absent log means nothing was reported. The cases cover round trips, tolerant
 * reading of differently named elements, loads that stop at the first bad value, and skipping
 * unusable view ports, grids and steps with one log line per monitor. They also cover files
 * refused for size or depth, and a file not read whole being copied aside as
 * protocols.xml.damaged-<timestamp> and not written over until StartAfresh. Full-disk cases run
 * inside a private mount namespace on a small tmpfs.
 */
#include <DicomUid.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>
#include <cProtocolItems.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>


#include <algorithm>
#include <functional>
#include <tuple>

#include "MountNamespace.h"
#include "SystemPrivileges.h"
#include "TestProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory; file() resolves a name inside it, protocols.xml when
// none is given.
class ProtocolFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolderForTesting(m_dir.path());   // the error log goes here
    }
    // An empty folder is passed so the test folder does not outlive its directory.
    void TearDown() override { SetProgramFolderForTesting(QString()); }

    QString file(const QString &name = QStringLiteral("protocols.xml")) const { return QDir(m_dir.path()).filePath(name); }
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // A fatal assertion inside this helper returns only from write, not from the calling test,
        // which goes on running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &path)
    {
        QFile f(path);
        // A missing or unreadable file reads as an empty array, indistinguishable from an empty
        // file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Empty when nothing was logged, since the log file then does not exist.
    QString log() { return QString::fromUtf8(read(ErrorLogPath())); }

    // Destroyed after TearDown, removing everything the test wrote.
    QTemporaryDir m_dir;
};

// Two protocols; the second is default, has one custom and one all-new-views
// step, odd grids and every cell value set.
void fill(cProtocolItems &list)
{
    // A protocol without steps, to exercise the empty-element form on save.
    list.Add(QStringLiteral("EMPTY ONE"), false);
    // The name holds &, double quotes and angle brackets, so the save must escape them and the
    // load restore them.
    const auto p = list.Add(QStringLiteral("Screening & \"priors\" <x>"), true);
    const auto s1 = p->Steps()->Add(QStringLiteral("CC"), QStringLiteral("0"));
    s1->LeftMonitor()->SetMultiColumns(3);
    s1->LeftMonitor()->SetMultiRows(1);
    // SaveAndLoadGiveTheSameList checks by exact text how this view port is saved.
    auto a = s1->LeftMonitor()->ViewPorts()->Add(0, 1, 300, 1, 2, true, 0);
    a->SetViewName(QStringLiteral("RCC"));
    // A negative value and PictureIndex 17; the damage tests replace that 17 with a word to break
    // the load at this view port.
    auto b = s1->LeftMonitor()->ViewPorts()->Add(1, 0, -5, 3, 0, false, 17);
    b->SetViewName(QStringLiteral("LXCCM"));
    // AddNew gives a view port with an empty view name, which must survive the round trip.
    s1->RightMonitor()->ViewPorts()->AddNew();   // empty view name
    const auto s2 = p->Steps()->Add(QStringLiteral("ALL NEW"), QStringLiteral("2"));
    // PictureIndex 998 named NEWVIEWS on both monitors, the all-new-views step.
    s2->LeftMonitor()->ViewPorts()->Add(0, 0, 0, 0, 0, false, 998)->SetViewName(QStringLiteral("NEWVIEWS"));
    s2->RightMonitor()->ViewPorts()->Add(0, 0, 0, 0, 0, false, 998)->SetViewName(QStringLiteral("NEWVIEWS"));
}

// Compares two lists field by field, positions counted from 1; it also requires b's step key at
// each position to be that step's InstanceUID.
void expectSame(const cProtocolItems &a, const cProtocolItems &b)
{
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 1; i <= a.Count(); ++i) {
        const auto pa = a.Item(i), pb = b.Item(i);
        EXPECT_EQ(pa->ProtocolName(), pb->ProtocolName());
        EXPECT_EQ(pa->IsDefault(), pb->IsDefault());
        ASSERT_EQ(pa->Steps()->Count(), pb->Steps()->Count());
        for (int s = 1; s <= pa->Steps()->Count(); ++s) {
            const auto sa = pa->Steps()->Item(s), sb = pb->Steps()->Item(s);
            EXPECT_EQ(sa->StepName(), sb->StepName());
            EXPECT_EQ(sa->InstanceUID(), sb->InstanceUID());
            EXPECT_EQ(pb->Steps()->KeyOf(s), sb->InstanceUID());
            EXPECT_EQ(sa->StepType(), sb->StepType());
            for (const auto &[ma, mb] : {std::pair(sa->LeftMonitor(), sb->LeftMonitor()),
                                         std::pair(sa->RightMonitor(), sb->RightMonitor())}) {
                EXPECT_EQ(ma->MultiColumns(), mb->MultiColumns());
                EXPECT_EQ(ma->MultiRows(), mb->MultiRows());
                ASSERT_EQ(ma->ViewPorts()->Count(), mb->ViewPorts()->Count());
                for (int v = 1; v <= ma->ViewPorts()->Count(); ++v)
                    EXPECT_EQ(*ma->ViewPorts()->Item(v), *mb->ViewPorts()->Item(v));
            }
        }
    }
}

TEST_F(ProtocolFileTest, SaveAndLoadGiveTheSameList)
{
    cProtocolItems saved;
    fill(saved);
    saved.SaveProtocolsToFile(file());
    const QByteArray bytes = read(file());
    // The file opens straight with the root element: no XML declaration.
    EXPECT_TRUE(bytes.startsWith("<Protocols>")) << "no declaration, the root first";
    EXPECT_FALSE(bytes.contains('\n')) << "no indentation";
    // Either empty-element form is accepted for a protocol without steps.
    EXPECT_TRUE(bytes.contains("<Protocol Name=\"EMPTY ONE\" IsDefault=\"False\"/>")
                || bytes.contains("<Protocol Name=\"EMPTY ONE\" IsDefault=\"False\"></Protocol>"));
    EXPECT_TRUE(bytes.contains("<Monitor Position=\"LEFT\" MultiColumns=\"3\" MultiRows=\"1\">"));
    EXPECT_TRUE(bytes.contains("<Viewport ID=\"0\" FlipState=\"True\" Zoom=\"2\" Exam=\"1\" WindowWidth=\"300\" "
                               "InverseVideo=\"True\" PictureIndex=\"0\" ViewName=\"RCC\"/>"))
        << bytes.constData();

    cProtocolItems loaded;
    // This protocol must be gone after the load, so a load replaces the list instead of appending
    // to it.
    loaded.Add(QStringLiteral("dropped by the load"), false);
    loaded.LoadProtocolsFromFile(file());
    expectSame(saved, loaded);
    // A round trip of valid data logs nothing.
    EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
}

TEST_F(ProtocolFileTest, AnEmptyListIsAnEmptyRoot)
{
    cProtocolItems empty;
    empty.SaveProtocolsToFile(file());
    // An empty list saves as a bare empty root element.
    EXPECT_EQ(read(file()), QByteArray("<Protocols/>"));
    cProtocolItems loaded;
    loaded.Add(QStringLiteral("old"), true);
    loaded.LoadProtocolsFromFile(file());
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(ProtocolFileTest, ADeclarationCommentsAndOtherNamesDoNotHideTheProtocols)
{
    // Written by hand with a declaration, comments, a processing instruction and element names
    // other than the saved ones; the test expects the one protocol to be found despite all of
    // these.
    write(file(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!-- edited by hand -->\n"
                  "<List>\n"
                  "  <!-- the reading protocol -->\n"
                  "  <P Name=\"MINE\" IsDefault=\"-1\">\n"
                  "    <S Name=\"One\" InstanceUID=\"1.2.3\" StepType=\"0\">\n"
                  "      <M Position=\"LEFT\" MultiColumns=\"1\" MultiRows=\"1\">\n"
                  "        <?app ignored?>\n"
                  "        <V ID=\"0\" FlipState=\"false\" Zoom=\"0\" Exam=\"1\" WindowWidth=\"0\" InverseVideo=\"TRUE\""
                  " PictureIndex=\"2\" ViewName=\"RMLO\"/>\n"
                  "      </M>\n"
                  "      <M Position=\"left\" MultiColumns=\"4\" MultiRows=\"4\"><V/></M>\n"
                  "      <M MultiColumns=\"4\" MultiRows=\"4\"><V/></M>\n"
                  "    </S>\n"
                  "  </P>\n"
                  "</List>\n");
    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 1);
    const auto protocol = loaded.Item(1);
    EXPECT_EQ(protocol->ProtocolName(), QStringLiteral("MINE"));
    EXPECT_TRUE(protocol->IsDefault());
    ASSERT_EQ(protocol->Steps()->Count(), 1);
    // Item also accepts a step's InstanceUID as key.
    const auto step = protocol->Steps()->Item(QStringLiteral("1.2.3"));
    ASSERT_EQ(step->LeftMonitor()->ViewPorts()->Count(), 1);
    const auto port = step->LeftMonitor()->ViewPorts()->Item(1);
    EXPECT_EQ(port->ViewName(), QStringLiteral("RMLO"));
    EXPECT_EQ(port->Exam(), 1);
    EXPECT_TRUE(port->InverseVideo());
    EXPECT_FALSE(port->FlipState());
    EXPECT_EQ(step->LeftMonitor()->MultiColumns(), 1) << "a monitor with another position is skipped";
    EXPECT_EQ(step->RightMonitor()->ViewPorts()->Count(), 0);
    EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
}

TEST_F(ProtocolFileTest, AStepWithoutInstanceUidGetsANewOneThatIsSaved)
{
    // An empty InstanceUID and a fractional StepType of 1.5.
    write(file(), "<Protocols><Protocol Name=\"A\" IsDefault=\"0\"><Step Name=\"S\" InstanceUID=\"\" StepType=\"1.5\"/>"
                  "</Protocol></Protocols>");
    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 1);
    const auto step = loaded.Item(1)->Steps()->Item(1);
    EXPECT_TRUE(IsValidDicomUid(step->InstanceUID()));
    // Half to even rounds 1.5 to 2, and would round 2.5 to 2 as well.
    EXPECT_EQ(step->StepType(), 2) << "a fraction is rounded half to even";
    loaded.SaveProtocolsToFile(file());
    // The generated UID is written by the next save, so later loads keep the same one.
    EXPECT_TRUE(read(file()).contains(step->InstanceUID().toLatin1()));
}

TEST_F(ProtocolFileTest, ADamagedFileKeepsWhatWasReadAndLosesNothingOnTheNextSave)
{
    cProtocolItems original;
    fill(original);
    original.SaveProtocolsToFile(file());
    QByteArray damaged = read(file());
    // The word makes one view port of the second protocol's first step unreadable, so the load
    // stops there.
    damaged.replace("PictureIndex=\"17\"", "PictureIndex=\"seventeen\"");
    write(file(), damaged);

    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 2) << "everything before the bad value stays";
    // The second protocol keeps its first step only; "ALL NEW", after the bad value, is missing.
    ASSERT_EQ(loaded.Item(2)->Steps()->Count(), 1);
    EXPECT_EQ(loaded.Item(2)->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Count(), 2);
    EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems LoadProtocolsFromFile")));

    // A second load of the same damaged file must not add a second copy; only one is found later.
    cProtocolItems again;   // the next login fails the same way: one copy is enough
    again.LoadProtocolsFromFile(file());

    // The list read is not written over the file until the reader chooses
    // to start afresh; then the damaged file's content survives beside it.
    EXPECT_FALSE(loaded.SaveProtocolsToFile(file()));
    // The refused save leaves every damaged byte in place.
    EXPECT_EQ(read(file()), damaged);
    // StartAfresh lifts the hold, so the next save may write over the file.
    loaded.StartAfresh();
    EXPECT_TRUE(loaded.SaveProtocolsToFile(file()));
    // Exactly one copy with the damaged- prefix exists even though the file was loaded twice.
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("protocols.xml.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(QDir(m_dir.path()).filePath(kept.first())), damaged);
}

TEST_F(ProtocolFileTest, UnreadableFilesGiveAnEmptyList)
{
    struct Case { const char *name; QByteArray bytes; };
    // Three unreadable forms: no bytes, text that is not XML, and XML cut off mid-element.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not xml", QByteArray("Protocols: none")},
        {"cut short", QByteArray("<Protocols><Protocol Name=\"A\" IsDefault=\"True\"><Step")},
    };
    for (const Case &c : cases) {
        write(file(), c.bytes);
        cProtocolItems loaded;
        loaded.Add(QStringLiteral("old"), false);
        loaded.LoadProtocolsFromFile(file());
        // Each case empties the list, dropping the "old" protocol added before.
        EXPECT_EQ(loaded.Count(), 0) << c.name;
    }
    cProtocolItems missing;
    // A missing file also gives an empty list.
    missing.LoadProtocolsFromFile(file(QStringLiteral("absent.xml")));
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems LoadProtocolsFromFile")));
}

TEST_F(ProtocolFileTest, TheLoadTellsWhatItMadeOfTheFile)
{
    cProtocolItems saved;
    fill(saved);
    saved.SaveProtocolsToFile(file(QStringLiteral("whole.xml")));
    write(file(QStringLiteral("empty.xml")), QByteArray());
    write(file(QStringLiteral("text.xml")), "Protocols: none");
    write(file(QStringLiteral("part.xml")), "<Protocols><Protocol Name=\"A\" IsDefault=\"True\"/>"
                                            "<Protocol Name=\"B\"/></Protocols>");
    struct Case {
        const char *name;
        bool whole, copied, keptAsItIs;
        int protocols;
    };
    // Empty and absent files are not whole but hold nothing to copy or keep; text and partly read
    // XML are copied aside and held.
    const Case cases[] = {
        {"whole.xml", true, false, false, 2},
        {"empty.xml", false, false, false, 0},    // nothing in it to lose
        {"absent.xml", false, false, false, 0},
        {"text.xml", false, true, true, 0},
        {"part.xml", false, true, true, 1},
    };
    for (const Case &c : cases) {
        const QString path = file(QString::fromLatin1(c.name));
        cProtocolItems loaded;
        loaded.LoadProtocolsFromFile(path);
        const ProtocolFileReading &reading = loaded.LastReading();
        // LastReading reports the file as an absolute path.
        EXPECT_EQ(reading.file, QFileInfo(path).absoluteFilePath()) << c.name;
        EXPECT_EQ(reading.whole, c.whole) << c.name;
        // The problem text is empty exactly when the file was read whole.
        EXPECT_EQ(reading.problem.isEmpty(), c.whole) << c.name;
        EXPECT_EQ(!reading.copy.isEmpty(), c.copied) << c.name;
        if (c.copied) {
            EXPECT_TRUE(QFile::exists(reading.copy)) << c.name;
        }
        // IsKeptAsItIs is true only for the files that were copied aside.
        EXPECT_EQ(loaded.IsKeptAsItIs(path), c.keptAsItIs) << c.name;
        EXPECT_EQ(loaded.Count(), c.protocols) << c.name;
    }
}

// Two damaged files kept in the same second (a user who logs in again at
// once): each keeps its own copy, none is taken for the other's.
TEST_F(ProtocolFileTest, ACopyMadeInTheSameSecondDoesNotStandForAnotherFile)
{
    // Copies already exist for this second and the next two, so a name made from the current
    // second alone would collide; the new copy must get a name of its own and must not take an
    // existing file for its copy.
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second <= 2; ++second)
        write(file(QStringLiteral("protocols.xml.damaged-") + now.addSecs(second).toString(QStringLiteral("yyyyMMddHHmmss"))),
              "the copy of another file, of another size");
    const QByteArray damaged = "<Protocols><Protocol Name=\"A\"/></Protocols>";
    write(file(), damaged);
    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    const QString copy = loaded.LastReading().copy;
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(read(copy), damaged) << qPrintable(copy);
    // The three files made beforehand plus the new copy: four.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("protocols.xml.damaged-*")}, QDir::Files).size(), 4);
}

TEST_F(ProtocolFileTest, AMissingAttributeOrDuplicateStepEndsTheLoadThere)
{
    // Both steps share InstanceUID 1.1; the second ends the load, so protocol B after it is lost
    // too.
    write(file(), "<Protocols><Protocol Name=\"A\" IsDefault=\"True\">"
                  "<Step Name=\"1\" InstanceUID=\"1.1\" StepType=\"0\"/>"
                  "<Step Name=\"2\" InstanceUID=\"1.1\" StepType=\"0\"/>"
                  "</Protocol><Protocol Name=\"B\" IsDefault=\"False\"/></Protocols>");
    cProtocolItems duplicate;
    duplicate.LoadProtocolsFromFile(file());
    ASSERT_EQ(duplicate.Count(), 1);
    EXPECT_EQ(duplicate.Item(1)->Steps()->Count(), 1);

    write(file(), "<Protocols><Protocol Name=\"A\"/></Protocols>");
    cProtocolItems noFlag;
    noFlag.LoadProtocolsFromFile(file());
    // A protocol without IsDefault leaves nothing loaded.
    EXPECT_EQ(noFlag.Count(), 0);
}

// Runs `body` with a tmpfs of `kilobytes` at `folder`; gives the child's exit
// status (0 for success), kNoMountNamespace when the disk could not be made.
int RunOnSmallDisk(const QString &folder, int kilobytes, const std::function<int()> &body)
{
    return RunInOwnMountNamespace([&] { return MountSmallDisk(folder, kilobytes); }, body);
}

// Fills the disk of `folder` until only about `spareBytes` are free.
bool FillDisk(const QString &folder, qint64 spareBytes)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    // Unbuffered, so a write that finds the disk full reports a short count at once instead of at
    // a later flush.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    // Writes 4096-byte blocks until one is not written whole, which means the disk is full.
    while (filler.write(block) == block.size()) {
    }
    // Shrinking the filler frees about spareBytes, for example 12 KiB as three blocks; std::max
    // keeps the new size from going negative.
    return filler.resize(std::max<qint64>(0, filler.size() - spareBytes));
}

TEST_F(ProtocolFileTest, AFailedSaveLeavesThePreviousFileAsItWas)
{
    // Skipped where private mounts cannot be made.
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    cProtocolItems list;
    fill(list);
    // The folder does not exist, so the save fails, creates nothing and logs.
    list.SaveProtocolsToFile(file(QStringLiteral("missing-folder/protocols.xml")));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("missing-folder/protocols.xml"))));
    EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems SaveProtocolsToFile")));

    // A full disk: the list cannot be written, and the file it would have
    // replaced keeps every byte.
    const QString disk = file(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString target = QDir(disk).filePath(QStringLiteral("protocols.xml"));
    const QByteArray previous = "<Protocols><Protocol Name=\"OLD\" IsDefault=\"True\"/></Protocols>";
    // 64 KiB disk; the body returns 0 when the file is unchanged, 1 when it changed and 2 when the
    // disk could not be filled.
    const int status = RunOnSmallDisk(disk, 64, [&] {
        write(target, previous);
        // Spare bytes of 0 leave no room at all for the save.
        if (!FillDisk(disk, 0))
            return 2;
        list.SaveProtocolsToFile(target);
        return read(target) == previous ? 0 : 1;
    });
    ASSERT_NE(status, kNoMountNamespace) << "no private tmpfs could be mounted";
    EXPECT_EQ(status, 0) << "the previous file changed";
    // Two failed saves, the missing folder and the full disk, give at least two log entries.
    EXPECT_GE(log().count(QStringLiteral("cProtocolItems SaveProtocolsToFile")), 2);
}

// One step of protocol "P" between two good ones, as a case writes it.
QByteArray ProtocolWithStep(const QByteArray &step)
{
    // The same valid monitor fills the steps around the case step, so the tests see that skipping
    // one step leaves its neighbours intact.
    const QByteArray good = "<Monitor Position=\"LEFT\" MultiColumns=\"1\" MultiRows=\"1\">"
                            "<Viewport ID=\"0\" FlipState=\"0\" Zoom=\"0\" Exam=\"0\" WindowWidth=\"0\" InverseVideo=\"0\""
                            " PictureIndex=\"0\" ViewName=\"RCC\"/></Monitor>";
    return "<Protocols><Protocol Name=\"P\" IsDefault=\"True\">"
           "<Step Name=\"GOOD\" InstanceUID=\"1.1\" StepType=\"0\">" + good + "</Step>"
           "<Step Name=\"CASE\" InstanceUID=\"1.2\" StepType=\"0\">" + step + "</Step>"
           "<Step Name=\"LAST\" InstanceUID=\"1.3\" StepType=\"0\">" + good + "</Step>"
           "</Protocol></Protocols>";
}

// Builds a Monitor element; each tuple is (ID, PictureIndex, ViewName), and every other view port
// attribute is 0.
QByteArray Monitor(const char *position, int columns, int rows,
                   std::initializer_list<std::tuple<int, int, const char *>> ports)
{
    QByteArray xml = QStringLiteral("<Monitor Position=\"%1\" MultiColumns=\"%2\" MultiRows=\"%3\">")
                         .arg(QLatin1String(position)).arg(columns).arg(rows).toUtf8();
    for (const auto &[id, code, view] : ports)
        xml += QStringLiteral("<Viewport ID=\"%1\" FlipState=\"0\" Zoom=\"0\" Exam=\"0\" WindowWidth=\"0\" "
                              "InverseVideo=\"0\" PictureIndex=\"%2\" ViewName=\"%3\"/>")
                   .arg(id).arg(code).arg(QLatin1String(view)).toUtf8();
    return xml + "</Monitor>";
}

// The view names of a screen in list order.
QStringList ViewNames(const cReportScreen &screen)
{
    QStringList names;
    for (const auto &port : *screen.ViewPorts())
        names << port->ViewName();
    return names;
}

// One case of content to skip: the case step's XML, whether that step survives, the view names
// expected on each monitor, the left grid as columns x rows, and a text the log must contain.
struct SkipCase {
    const char *name;
    QByteArray step;
    bool stepKept;
    QStringList left, right;      // the views kept
    QSize leftGrid;
    const char *logged;           // nullptr: nothing is logged
};

// Parameterised over SkipCase while keeping ProtocolFileTest's directory and error log.
class SkippedContent : public ProtocolFileTest, public ::testing::WithParamInterface<SkipCase>
{
};

TEST_P(SkippedContent, OnlyWhatCannotBeUsedIsLeftOut)
{
    const SkipCase &c = GetParam();
    write(file(), ProtocolWithStep(c.step));

    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());

    ASSERT_EQ(loaded.Count(), 1);
    const auto steps = loaded.Item(1)->Steps();
    QStringList names;
    for (const auto &step : *steps)
        names << step->StepName();
    // GOOD and LAST must survive every case.
    EXPECT_EQ(names, c.stepKept ? (QStringList{"GOOD", "CASE", "LAST"}) : (QStringList{"GOOD", "LAST"}));
    if (c.stepKept) {
        const auto step = steps->Item(QStringLiteral("1.2"));
        EXPECT_EQ(ViewNames(*step->LeftMonitor()), c.left);
        EXPECT_EQ(ViewNames(*step->RightMonitor()), c.right);
        EXPECT_EQ(QSize(step->LeftMonitor()->MultiColumns(), step->LeftMonitor()->MultiRows()), c.leftGrid);
    }
    if (c.logged) {
        EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems LoadProtocolsFromFile")));
        EXPECT_TRUE(log().contains(QString::fromLatin1(c.logged))) << qPrintable(log());
    } else {
        EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
    }
}

// A valid right view port, for cases that test only the left monitor.
const std::tuple<int, int, const char *> kRmlo{0, 2, "RMLO"};

// Ranges the cases pin down: cell IDs 0 to 3; PictureIndex 0 to 20, plus 998 and 999; grids of 1
// to 4 cells. A refused grid drops all its view ports and leaves 1 x 1, and a step with nothing
// usable is dropped, while one that had no view ports stays. Worked case: a 1 x 2 grid given five
// view ports keeps RCC and LCC; it skips BAD for ID 9, and skips ports 4 and 5 because the two
// cells are already used, so 3 of 5 are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedContent,
    ::testing::Values(
        SkipCase{"CellIdAboveThree", Monitor("LEFT", 2, 1, {{4, 0, "RCC"}, {1, 1, "LCC"}}) + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {"LCC"}, {"RMLO"}, {2, 1}, "cell ID 4 is outside 0-3"},
        SkipCase{"NegativeCellId", Monitor("LEFT", 1, 1, {{-1, 0, "RCC"}}) + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {}, {"RMLO"}, {1, 1}, "cell ID -1 is outside 0-3"},
        SkipCase{"UnknownViewCodes", Monitor("LEFT", 2, 1, {{0, 21, "X"}, {1, 500, "Y"}, {0, -1, "Z"}})
                                         + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {}, {"RMLO"}, {2, 1}, "view code 500 is unknown"},
        SkipCase{"GridWiderThanFour", Monitor("LEFT", 5, 1, {{0, 0, "RCC"}}) + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {}, {"RMLO"}, {1, 1}, "grid 5 x 1 skipped"},
        SkipCase{"GridWithoutRows", Monitor("LEFT", 2, 0, {{0, 0, "RCC"}}) + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {}, {"RMLO"}, {1, 1}, "grid 2 x 0 skipped"},
        SkipCase{"NothingLeft", Monitor("LEFT", 1, 1, {{9, 0, "RCC"}}) + Monitor("RIGHT", 1, 1, {{0, 77, "Q"}}),
                 false, {}, {}, {}, "step \"CASE\" skipped: none of its view ports can be used"},
        SkipCase{"StepWithoutViewPorts", Monitor("LEFT", 1, 1, {}) + Monitor("RIGHT", 1, 1, {}),
                 true, {}, {}, {1, 1}, nullptr},
        SkipCase{"TheEdgesOfEveryRange", Monitor("LEFT", 2, 2, {{3, 20, "CV"}, {0, 0, "RCC"}})
                                             + Monitor("RIGHT", 2, 1, {{0, 998, "NEWVIEWS"}, {0, 999, ""}}),
                 true, {"CV", "RCC"}, {"NEWVIEWS", ""}, {2, 2}, nullptr},
        SkipCase{"FourCellsInARowOrAColumn", Monitor("LEFT", 4, 1, {{0, 0, "RCC"}, {3, 1, "LCC"}})
                                                 + Monitor("RIGHT", 1, 4, {{0, 2, "RMLO"}, {3, 3, "LMLO"}}),
                 true, {"RCC", "LCC"}, {"RMLO", "LMLO"}, {4, 1}, nullptr},
        SkipCase{"AFourByFourGridIsRefusedWithItsViewPorts",
                 Monitor("LEFT", 4, 4, {{0, 0, "RCC"}, {1, 1, "LCC"}, {5, 2, "RMLO"}}) + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {}, {"RMLO"}, {1, 1}, "grid 4 x 4 skipped, a monitor holds 1 to 4 cells; its 3 view ports skipped"},
        SkipCase{"AThreeByTwoGridIsRefused", Monitor("LEFT", 3, 2, {{0, 0, "RCC"}}) + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {}, {"RMLO"}, {1, 1}, "grid 3 x 2 skipped"},
        SkipCase{"MoreViewPortsThanCells", Monitor("LEFT", 1, 2, {{0, 0, "RCC"}, {9, 0, "BAD"}, {1, 1, "LCC"},
                                                                  {0, 2, "RMLO"}, {0, 3, "LMLO"}})
                                               + Monitor("RIGHT", 1, 1, {kRmlo}),
                 true, {"RCC", "LCC"}, {"RMLO"}, {1, 2},
                 "LEFT monitor: 3 of 5 view ports skipped: view port 2 (\"BAD\"): cell ID 9 is outside 0-3; "
                 "view ports 4 to 5: the 1 x 2 grid has only 2 cells"}),
    [](const ::testing::TestParamInfo<SkipCase> &info) { return std::string(info.param.name); });

// A hostile file: thousands of view ports on a 4 x 4 monitor and on a 2 x 2
// one whose cell IDs are all out of range. Each monitor is told in one line
// with a count, however many view ports it held.
TEST_F(ProtocolFileTest, EachMonitorWithSkippedContentIsLoggedInOneLine)
{
    // An empty list, so Monitor gives just the opening and closing tags.
    std::initializer_list<std::tuple<int, int, const char *>> none;
    QByteArray left = Monitor("LEFT", 4, 4, none), right = Monitor("RIGHT", 2, 2, none);
    const QByteArray port = "<Viewport ID=\"%1\" FlipState=\"0\" Zoom=\"0\" Exam=\"0\" WindowWidth=\"0\" "
                            "InverseVideo=\"0\" PictureIndex=\"0\" ViewName=\"RCC\"/>";
    QByteArray leftPorts, rightPorts;
    for (int k = 0; k < 2500; ++k) {
        // Left IDs cycle through 0 to 15 on a 4 x 4 grid; right IDs start at 4, so every one is
        // out of range.
        leftPorts += QString::fromLatin1(port).arg(k % 16).toLatin1();
        rightPorts += QString::fromLatin1(port).arg(4 + k).toLatin1();
    }
    // The ports go just before the closing tag; sizeof counts the terminating NUL, hence the - 1.
    left.insert(left.size() - int(sizeof("</Monitor>") - 1), leftPorts);
    right.insert(right.size() - int(sizeof("</Monitor>") - 1), rightPorts);
    write(file(), ProtocolWithStep(left + right));

    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Item(1)->Steps()->Count(), 2) << "nothing of the step is left to show";

    const QStringList lines = log().split('\n', Qt::SkipEmptyParts);
    // One line per monitor, one for the dropped step and one telling where the file was kept.
    ASSERT_EQ(lines.size(), 4) << qPrintable(log().left(3000));
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral(
        "step \"CASE\", LEFT monitor: grid 4 x 4 skipped, a monitor holds 1 to 4 cells; its 2500 view ports skipped")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("step \"CASE\", RIGHT monitor: 2500 of 2500 view ports skipped: "
                                                    "view port 1 (\"RCC\"): cell ID 4 is outside 0-3")))
        << qPrintable(lines.at(1));
    // 2500 - 2497 = 3, so three view ports are spelled out and the rest only counted.
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("; 2497 more"))) << qPrintable(lines.at(1));
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral("step \"CASE\" skipped: none of its view ports can be used")));
    EXPECT_TRUE(lines.at(3).contains(QStringLiteral("it was kept as"))) << "the file is kept aside once";
    // 5000 bad view ports must still give a log of under 2000 characters.
    EXPECT_LT(log().size(), 2000);
}

TEST_F(ProtocolFileTest, AFileWithSkippedContentIsKeptAsideAndAsItIsUntilTheReaderStartsAfresh)
{
    // ID 6 is skipped and LCC kept, so the load is not whole although it reads every step.
    const QByteArray original = ProtocolWithStep(Monitor("LEFT", 1, 1, {{6, 0, "RCC"}, {0, 1, "LCC"}}));
    write(file(), original);
    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    const QDir folder(m_dir.path());
    const QStringList pattern{QStringLiteral("protocols.xml.damaged-*")};
    // Kept at once, so that the reader can be told where.
    QStringList kept = folder.entryList(pattern, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(folder.filePath(kept.first())), original);
    const ProtocolFileReading &reading = loaded.LastReading();
    EXPECT_FALSE(reading.whole);
    EXPECT_EQ(reading.file, QFileInfo(file()).absoluteFilePath());
    EXPECT_EQ(reading.copy, folder.filePath(kept.first()));
    // The reader is told that content was left out.
    EXPECT_TRUE(reading.problem.contains(QStringLiteral("left out"))) << qPrintable(reading.problem);
    EXPECT_TRUE(loaded.IsKeptAsItIs(file()));

    // A save elsewhere writes; over the file it does not.
    EXPECT_TRUE(loaded.SaveProtocolsToFile(file(QStringLiteral("elsewhere.xml"))));
    EXPECT_FALSE(loaded.SaveProtocolsToFile(file()));
    EXPECT_EQ(read(file()), original);
    EXPECT_TRUE(log().contains(QStringLiteral("is kept as it is"))) << qPrintable(log());

    loaded.StartAfresh();
    EXPECT_FALSE(loaded.IsKeptAsItIs(file()));
    EXPECT_TRUE(loaded.SaveProtocolsToFile(file()));
    EXPECT_NE(read(file()), original);
    // The save after StartAfresh makes no second copy.
    EXPECT_EQ(folder.entryList(pattern, QDir::Files), kept) << "one copy is enough";

    // What is saved now holds nothing skipped: later saves keep no copy of it.
    loaded.Item(1)->SetProtocolName(QStringLiteral("RENAMED"));
    EXPECT_TRUE(loaded.SaveProtocolsToFile(file()));
    // The file now holds only what was read, so a later save is whole and keeps nothing aside.
    EXPECT_EQ(folder.entryList(pattern, QDir::Files), kept);
}

TEST_F(ProtocolFileTest, AFileWithSkippedContentIsNotWrittenOverWhenNoCopyFits)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // The file is large (its blanks), the list read from it small: there is
    // room to save the list but not to keep the file.
    const QByteArray original = ProtocolWithStep(Monitor("LEFT", 1, 1, {{6, 0, "RCC"}}) + QByteArray(24 * 1024, ' '));
    const QString disk = file(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString target = QDir(disk).filePath(QStringLiteral("protocols.xml"));
    const int status = RunOnSmallDisk(disk, 128, [&] {
        write(target, original);
        if (!FillDisk(disk, 12 * 1024))
            return 3;
        cProtocolItems loaded;
        loaded.LoadProtocolsFromFile(target);
        // 2 when the load did not give the expected list or a copy was somehow made.
        if (loaded.Count() != 1 || loaded.Item(1)->Steps()->Count() != 2 || !loaded.LastReading().copy.isEmpty())
            return 2;
        // Even once the reader chose to start afresh.
        loaded.StartAfresh();
        // Refused because no copy exists; the body returns 0 only if the file is untouched.
        loaded.SaveProtocolsToFile(target);
        return read(target) == original ? 0 : 1;
    });
    ASSERT_NE(status, kNoMountNamespace) << "no private tmpfs could be mounted";
    EXPECT_EQ(status, 0) << "the file was written over without a copy";
    EXPECT_TRUE(log().contains(QStringLiteral("was not written")));
}

// A file damaged part-way at a login on a full disk: the list is read in
// part and no copy can be kept. Saves write over the file only once a copy
// of it exists.
TEST_F(ProtocolFileTest, AFileReadInPartOnAFullDiskIsKeptBeforeItIsWrittenOver)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    cProtocolItems mine;
    fill(mine);
    mine.SaveProtocolsToFile(file());
    QByteArray damaged = read(file());
    damaged.replace("PictureIndex=\"17\"", "PictureIndex=\"seventeen\"");
    // The blanks keep the copy from fitting in the space the fill leaves.
    damaged += QByteArray(24 * 1024, ' ');   // larger than the list read from it
    const QString disk = file(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString target = QDir(disk).filePath(QStringLiteral("protocols.xml"));
    const QStringList pattern{QStringLiteral("protocols.xml.damaged-*")};
    const int status = RunOnSmallDisk(disk, 128, [&] {
        write(target, damaged);
        if (!FillDisk(disk, 12 * 1024))
            return 2;
        cProtocolItems loaded;
        loaded.LoadProtocolsFromFile(target);
        // Both protocols read, the second in part, and no copy made on the full disk.
        if (loaded.Count() != 2 || !QDir(disk).entryList(pattern, QDir::Files).isEmpty())
            return 3;   // not the fault: read in part, nothing kept
        loaded.StartAfresh();
        // 4 when the save reports success or the file changed.
        if (loaded.SaveProtocolsToFile(target) || read(target) != damaged)
            return 4;   // written over while no copy exists
        // Removing the filler frees room, so the next save can first keep a copy and then write.
        QFile::remove(QDir(disk).filePath(QStringLiteral("filler")));
        if (!loaded.SaveProtocolsToFile(target))
            return 5;
        const QStringList kept = QDir(disk).entryList(pattern, QDir::Files);
        if (kept.size() != 1 || read(QDir(disk).filePath(kept.first())) != damaged)
            return 6;   // the copy is not the damaged file
        cProtocolItems saved;
        saved.LoadProtocolsFromFile(target);
        // The written file reloads with both protocols.
        return saved.Count() == 2 ? 0 : 7;
    });
    ASSERT_NE(status, kNoMountNamespace) << "no private tmpfs could be mounted";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(log().contains(QStringLiteral("no copy of it could be kept")));
}

// content is called only when its own case runs, so the large inputs are built once per case.
struct RefusedCase {
    const char *name;
    std::function<QByteArray()> content;
    const char *logged;
};

class RefusedFile : public ProtocolFileTest, public ::testing::WithParamInterface<RefusedCase>
{
};

// Files far beyond what a protocol list needs are refused unread and kept
// aside as damaged ones; the next save keeps nothing of them twice.
TEST_P(RefusedFile, IsNotReadAndIsKeptAside)
{
    const RefusedCase &c = GetParam();
    const QByteArray content = c.content();
    write(file(), content);
    cProtocolItems loaded;
    // Must be dropped even though the file is refused unread.
    loaded.Add(QStringLiteral("dropped by the load"), false);
    loaded.LoadProtocolsFromFile(file());
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_TRUE(log().contains(QString::fromLatin1(c.logged))) << qPrintable(log().left(2000));
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("protocols.xml.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(QDir(m_dir.path()).filePath(kept.first())), content);
    EXPECT_FALSE(loaded.LastReading().whole);
    EXPECT_EQ(loaded.LastReading().copy, QDir(m_dir.path()).filePath(kept.first()));
    EXPECT_TRUE(loaded.LastReading().problem.contains(QString::fromLatin1(c.logged)));
    // The empty list is not written over the file until the reader chooses to.
    EXPECT_FALSE(loaded.SaveProtocolsToFile(file()));
    EXPECT_EQ(read(file()), content);
    loaded.StartAfresh();
    EXPECT_TRUE(loaded.SaveProtocolsToFile(file()));
    // After StartAfresh the empty list is written as a bare root.
    EXPECT_EQ(read(file()), QByteArray("<Protocols/>"));
    // The save kept no second copy of the refused file.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("protocols.xml.damaged-*")}, QDir::Files).size(), 1);
}

QByteArray Nested(int depth)
{
    // Nested(17) gives the root plus 16 <a> elements, 17 levels in all.
    return QByteArray("<Protocols>") + QByteArray("<a>").repeated(depth - 1) + QByteArray("</a>").repeated(depth - 1)
           + "</Protocols>";
}

// The first case adds 10 MiB of blanks to a valid list, so the file just exceeds the limit; 17 and
// 100000 levels both exceed the 16 allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFile,
    ::testing::Values(
        RefusedCase{"AboveTenMegabytes",
                    [] { return ProtocolWithStep(QByteArray()) + QByteArray(10 * 1024 * 1024, ' '); },
                    "more than the 10 MB a protocol file may hold"},
        RefusedCase{"SeventeenLevels", [] { return Nested(17); }, "nested deeper than 16 levels"},
        RefusedCase{"AHundredThousandLevels", [] { return Nested(100000); }, "nested deeper than 16 levels"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST_F(ProtocolFileTest, SixteenLevelsAreRead)
{
    // Protocols, Protocol, Step, Monitor and Viewport are five levels; 11 <x> make 16, the deepest
    // accepted.
    write(file(), "<Protocols><Protocol Name=\"A\" IsDefault=\"0\"><Step Name=\"S\" InstanceUID=\"1.1\" StepType=\"0\">"
                  "<Monitor Position=\"LEFT\" MultiColumns=\"1\" MultiRows=\"1\">"
                  "<Viewport ID=\"0\" FlipState=\"0\" Zoom=\"0\" Exam=\"0\" WindowWidth=\"0\" InverseVideo=\"0\""
                  " PictureIndex=\"0\" ViewName=\"RCC\">"
                  + QByteArray("<x>").repeated(11) + QByteArray("</x>").repeated(11)
                  + "</Viewport></Monitor></Step></Protocol></Protocols>");
    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Item(1)->Steps()->Count(), 1);
    EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
}

TEST_F(ProtocolFileTest, TheDeliveredTemplateLoadsWithADefaultProtocol)
{
    // The build folder holds the template installed with the program.
    const QString build = TestBuildDir();
    ASSERT_FALSE(build.isEmpty());
    cProtocolItems list;
    list.LoadProtocolsFromFile(QDir(build).filePath(QStringLiteral("program-files/database/protocols.xml")));
    ASSERT_GE(list.Count(), 1);
    const auto standard = list.GetDefaultItem();
    ASSERT_TRUE(standard);
    EXPECT_GE(standard->Steps()->Count(), 4);
    for (const char *view : {"RCC", "LCC", "RMLO", "LMLO"})
        EXPECT_TRUE(standard->Steps()->Find(QString::fromLatin1(view))) << view;
    // Must find at least one view port with Exam 1 on either monitor of any step of the default
    // protocol.
    bool comparesWithPrior = false;
    for (const auto &step : *standard->Steps())
        for (const auto &screen : {step->LeftMonitor(), step->RightMonitor()})
            for (const auto &port : *screen->ViewPorts())
                comparesWithPrior = comparesWithPrior || port->Exam() == 1;
    EXPECT_TRUE(comparesWithPrior);
    EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
}

} // namespace
