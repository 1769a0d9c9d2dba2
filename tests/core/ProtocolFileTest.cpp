#include <DicomUid.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>
#include <cProtocolItems.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestProgramFolder.h"

#include <gtest/gtest.h>

namespace {

class ProtocolFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolderForTesting(m_dir.path());   // the error log goes here
    }
    void TearDown() override { SetProgramFolderForTesting(QString()); }

    QString file(const QString &name = QStringLiteral("protocols.xml")) const { return QDir(m_dir.path()).filePath(name); }
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString log() { return QString::fromUtf8(read(ErrorLogPath())); }

    QTemporaryDir m_dir;
};

// Two protocols; the second is default, has one custom and one all-new-views
// step, odd grids and every cell value set.
void fill(cProtocolItems &list)
{
    list.Add(QStringLiteral("EMPTY ONE"), false);
    const auto p = list.Add(QStringLiteral("Screening & \"priors\" <x>"), true);
    const auto s1 = p->Steps()->Add(QStringLiteral("CC"), QStringLiteral("0"));
    s1->LeftMonitor()->SetMultiColumns(2);
    s1->LeftMonitor()->SetMultiRows(3);
    auto a = s1->LeftMonitor()->ViewPorts()->Add(0, 1, 300, 1, 2, true, 0);
    a->SetViewName(QStringLiteral("RCC"));
    auto b = s1->LeftMonitor()->ViewPorts()->Add(1, 0, -5, 3, 0, false, 17);
    b->SetViewName(QStringLiteral("LXCCM"));
    s1->RightMonitor()->ViewPorts()->AddNew();   // empty view name
    const auto s2 = p->Steps()->Add(QStringLiteral("ALL NEW"), QStringLiteral("2"));
    s2->LeftMonitor()->ViewPorts()->Add(0, 0, 0, 0, 0, false, 998)->SetViewName(QStringLiteral("NEWVIEWS"));
    s2->RightMonitor()->ViewPorts()->Add(0, 0, 0, 0, 0, false, 998)->SetViewName(QStringLiteral("NEWVIEWS"));
}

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
    EXPECT_TRUE(bytes.startsWith("<Protocols>")) << "no declaration, the root first";
    EXPECT_FALSE(bytes.contains('\n')) << "no indentation";
    EXPECT_TRUE(bytes.contains("<Protocol Name=\"EMPTY ONE\" IsDefault=\"False\"/>")
                || bytes.contains("<Protocol Name=\"EMPTY ONE\" IsDefault=\"False\"></Protocol>"));
    EXPECT_TRUE(bytes.contains("<Monitor Position=\"LEFT\" MultiColumns=\"2\" MultiRows=\"3\">"));
    EXPECT_TRUE(bytes.contains("<Viewport ID=\"0\" FlipState=\"True\" Zoom=\"2\" Exam=\"1\" WindowWidth=\"300\" "
                               "InverseVideo=\"True\" PictureIndex=\"0\" ViewName=\"RCC\"/>"))
        << bytes.constData();

    cProtocolItems loaded;
    loaded.Add(QStringLiteral("dropped by the load"), false);
    loaded.LoadProtocolsFromFile(file());
    expectSame(saved, loaded);
    EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
}

TEST_F(ProtocolFileTest, AnEmptyListIsAnEmptyRoot)
{
    cProtocolItems empty;
    empty.SaveProtocolsToFile(file());
    EXPECT_EQ(read(file()), QByteArray("<Protocols/>"));
    cProtocolItems loaded;
    loaded.Add(QStringLiteral("old"), true);
    loaded.LoadProtocolsFromFile(file());
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(ProtocolFileTest, ADeclarationCommentsAndOtherNamesDoNotHideTheProtocols)
{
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
    write(file(), "<Protocols><Protocol Name=\"A\" IsDefault=\"0\"><Step Name=\"S\" InstanceUID=\"\" StepType=\"1.5\"/>"
                  "</Protocol></Protocols>");
    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 1);
    const auto step = loaded.Item(1)->Steps()->Item(1);
    EXPECT_TRUE(IsValidDicomUid(step->InstanceUID()));
    EXPECT_EQ(step->StepType(), 2) << "a fraction is rounded half to even";
    loaded.SaveProtocolsToFile(file());
    EXPECT_TRUE(read(file()).contains(step->InstanceUID().toLatin1()));
}

TEST_F(ProtocolFileTest, ADamagedFileKeepsWhatWasReadAndLosesNothingOnTheNextSave)
{
    cProtocolItems original;
    fill(original);
    original.SaveProtocolsToFile(file());
    QByteArray damaged = read(file());
    damaged.replace("PictureIndex=\"17\"", "PictureIndex=\"seventeen\"");
    write(file(), damaged);

    cProtocolItems loaded;
    loaded.LoadProtocolsFromFile(file());
    ASSERT_EQ(loaded.Count(), 2) << "everything before the bad value stays";
    ASSERT_EQ(loaded.Item(2)->Steps()->Count(), 1);
    EXPECT_EQ(loaded.Item(2)->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Count(), 2);
    EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems LoadProtocolsFromFile")));

    cProtocolItems again;   // the next login fails the same way: one copy is enough
    again.LoadProtocolsFromFile(file());

    // The protocol manager saves the list it has: the damaged file's content survives beside it.
    loaded.SaveProtocolsToFile(file());
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("protocols.xml.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(QDir(m_dir.path()).filePath(kept.first())), damaged);
}

TEST_F(ProtocolFileTest, UnreadableFilesGiveAnEmptyList)
{
    struct Case { const char *name; QByteArray bytes; };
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
        EXPECT_EQ(loaded.Count(), 0) << c.name;
    }
    cProtocolItems missing;
    missing.LoadProtocolsFromFile(file(QStringLiteral("absent.xml")));
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems LoadProtocolsFromFile")));
}

TEST_F(ProtocolFileTest, AMissingAttributeOrDuplicateStepEndsTheLoadThere)
{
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
    EXPECT_EQ(noFlag.Count(), 0);
}

TEST_F(ProtocolFileTest, AFailedSaveLeavesTheFileAsItWas)
{
    cProtocolItems list;
    fill(list);
    list.SaveProtocolsToFile(file(QStringLiteral("missing-folder/protocols.xml")));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("missing-folder/protocols.xml"))));
    EXPECT_TRUE(log().contains(QStringLiteral("cProtocolItems SaveProtocolsToFile")));
}

TEST_F(ProtocolFileTest, TheDeliveredTemplateLoadsWithADefaultProtocol)
{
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
    bool comparesWithPrior = false;
    for (const auto &step : *standard->Steps())
        for (const auto &screen : {step->LeftMonitor(), step->RightMonitor()})
            for (const auto &port : *screen->ViewPorts())
                comparesWithPrior = comparesWithPrior || port->Exam() == 1;
    EXPECT_TRUE(comparesWithPrior);
    EXPECT_FALSE(QFile::exists(ErrorLogPath())) << qPrintable(log());
}

} // namespace
