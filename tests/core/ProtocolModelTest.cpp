/*
 * Checks the protocol model: a cProtocolItems list of protocols, each protocol's steps keyed by
 * instance UID, and each step's left and right monitors with their viewport collections.
 * errorNumberOf turns a thrown AppError into its number so expectations can compare error codes.
 * twoStepProtocol builds the shared sample protocol. The tests cover starting values, 1-based
 * positions and generated IDs, key and range errors, lookups by view name and by protocol name,
 * deep cloning, and shared_ptr members that stay alive after their collection is gone.
 */
#include <AppError.h>
#include <DicomUid.h>
#include <cProtocolItems.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the action and returns the number of the AppError it throws. Any other exception type is
// not caught here, so it leaves the test as a failure.
int errorNumberOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AppError &e) {
        return e.number();
    }
    // 0 also stands for "nothing thrown", so EXPECT_NE(..., 0) accepts any AppError whose number
    // is not 0.
    return 0;
}

// Builds a default protocol. Its first step "CC" (type "0") has viewports RCC and LCC on a
// two-column left monitor and RMLO on the right. Its second step "NEW" (type "2") has no
// viewports. Later tests rely on these names and positions.
std::shared_ptr<cProtocolItem> twoStepProtocol(const QString &name)
{
    auto protocol = std::make_shared<cProtocolItem>();
    protocol->SetProtocolName(name);
    protocol->SetIsDefault(true);
    const auto cc = protocol->Steps()->Add(QStringLiteral("CC"), QStringLiteral("0"));
    cc->LeftMonitor()->SetMultiColumns(2);
    // The view name is set afterwards because Add leaves it empty.
    cc->LeftMonitor()->ViewPorts()->Add(0, 0, 0, 0, 0, false, 0)->SetViewName(QStringLiteral("RCC"));
    cc->LeftMonitor()->ViewPorts()->Add(1, 1, 0, 1, 2, true, 1)->SetViewName(QStringLiteral("LCC"));
    cc->RightMonitor()->ViewPorts()->Add(0, 0, 0, 0, 1, false, 2)->SetViewName(QStringLiteral("RMLO"));
    protocol->Steps()->Add(QStringLiteral("NEW"), QStringLiteral("2"));
    return protocol;
}

TEST(ProtocolModel, NewObjectsHoldTheirInitialValues)
{
    const cReportScreen screen;
    EXPECT_EQ(screen.MultiColumns(), 1);
    EXPECT_EQ(screen.MultiRows(), 1);
    EXPECT_EQ(screen.ViewPorts()->Count(), 0);
    const cViewPort port;
    EXPECT_EQ(port.PictureIndex(), 0);
    EXPECT_TRUE(port.ViewName().isEmpty());
    EXPECT_FALSE(port.FlipState());
    EXPECT_FALSE(port.InverseVideo());
    const cProtocolStep step;
    EXPECT_TRUE(step.InstanceUID().isEmpty());
    EXPECT_EQ(step.StepType(), 0);
    // The pointers are compared, so a new step owns two separate monitor objects rather than one
    // shared between both sides.
    EXPECT_NE(step.LeftMonitor(), step.RightMonitor());
    const cProtocolItem item;
    EXPECT_FALSE(item.IsDefault());
    EXPECT_EQ(item.Steps()->Count(), 0);
}

TEST(ProtocolModel, ViewPortsAddedEmptyTakeTheirPositionAsId)
{
    cViewPorts ports;
    for (int i = 0; i < 3; ++i)
        ports.AddNew();
    ASSERT_EQ(ports.Count(), 3);
    // Ports added empty take the count before adding as their ID: positions 1, 2, 3 get IDs 0, 1,
    // 2.
    for (int position = 1; position <= 3; ++position)
        EXPECT_EQ(ports.Item(position)->ID(), position - 1);
    auto given = std::make_shared<cViewPort>();
    given->SetID(3);
    ports.AddNew(given);
    // Count goes 4 → 3, so the next empty port gets ID 3, the same as the given port. The ID is
    // the count, not a number unused so far.
    ports.Remove(1);
    EXPECT_EQ(ports.AddNew()->ID(), 3) << "the count before adding";
    // Removing position 1 moved the given port from position 4 to 3.
    EXPECT_EQ(ports.Item(3), given);
}

TEST(ProtocolModel, ViewPortAddStoresEveryValue)
{
    cViewPorts ports;
    // In order, the arguments land in ID, flip state (5 reads as true), window width, exam, zoom,
    // inverse video and picture index.
    const auto port = ports.Add(3, 5, 400, 2, 1, true, 998);
    EXPECT_EQ(port->ID(), 3);
    EXPECT_TRUE(port->FlipState());
    EXPECT_EQ(port->WindowWidth(), 400);
    EXPECT_EQ(port->Exam(), 2);
    EXPECT_EQ(port->Zoom(), 1);
    EXPECT_TRUE(port->InverseVideo());
    EXPECT_EQ(port->PictureIndex(), 998);
    EXPECT_TRUE(port->ViewName().isEmpty());
}

TEST(ProtocolModel, StepsAreKeyedByInstanceUid)
{
    cProtocolSteps steps;
    QString usedKey;
    // An empty key makes Add generate a DICOM UID. That UID is both the collection key and the
    // step's InstanceUID, and it is passed back through the last argument.
    const auto first = steps.Add(QStringLiteral("CC"), QStringLiteral("0"), QString(), &usedKey);
    EXPECT_TRUE(IsValidDicomUid(usedKey));
    EXPECT_EQ(first->InstanceUID(), usedKey);
    EXPECT_EQ(steps.Item(usedKey), first);
    EXPECT_EQ(steps.Item(1), first) << "positions are 1-based";

    const auto second = steps.Add(QStringLiteral("MLO"), QStringLiteral("1"), QStringLiteral("1.2.3.abc"));
    // The type string "1" becomes the integer step type 1.
    EXPECT_EQ(second->StepType(), 1);
    // "1.2.3.abc" is stored and "1.2.3.ABC" finds it.
    EXPECT_EQ(steps.Item(QStringLiteral("1.2.3.ABC")), second) << "keys compare without regard to case";
    EXPECT_EQ(errorNumberOf([&] { steps.Add(QStringLiteral("again"), QStringLiteral("0"), QStringLiteral("1.2.3.ABC")); }),
              CollectionError::DuplicateKey);
    EXPECT_EQ(steps.Count(), 2) << "a refused step is not appended";
    EXPECT_EQ(errorNumberOf([&] { steps.Item(3); }), CollectionError::OutOfRange);
    // For an unknown key only a non-zero error is required, not a particular code.
    EXPECT_NE(errorNumberOf([&] { steps.Item(QStringLiteral("9.9")); }), 0);
    EXPECT_EQ(errorNumberOf([&] { steps.Add(QStringLiteral("x"), QStringLiteral("custom")); }), 13);
}

TEST(ProtocolModel, StepAddNewChoosesTheKey)
{
    cProtocolSteps steps;
    QString key;
    // Unlike Add, AddNew with a null step makes an empty step. The generated key lives only in the
    // collection, not in the step's InstanceUID.
    const auto made = steps.AddNew(nullptr, QString(), &key);
    EXPECT_TRUE(made->InstanceUID().isEmpty()) << "the new key is not stored in the step";
    EXPECT_TRUE(IsValidDicomUid(key));
    EXPECT_EQ(steps.Item(key), made);

    auto own = std::make_shared<cProtocolStep>();
    own->SetInstanceUID(QStringLiteral("1.2.840.1"));
    // With no key given, the step's own InstanceUID becomes its key.
    steps.AddNew(own, QString(), &key);
    EXPECT_EQ(key, QStringLiteral("1.2.840.1"));

    auto keyed = std::make_shared<cProtocolStep>();
    keyed->SetInstanceUID(QStringLiteral("1.2.840.2"));
    // An explicit key takes precedence over the step's InstanceUID and does not overwrite it.
    steps.AddNew(keyed, QStringLiteral("5.6"), &key);
    EXPECT_EQ(key, QStringLiteral("5.6"));
    EXPECT_EQ(keyed->InstanceUID(), QStringLiteral("1.2.840.2"));

    auto twin = std::make_shared<cProtocolStep>();
    twin->SetInstanceUID(QStringLiteral("1.2.840.1"));
    // twin's UID equals the key taken by own, so the collection refuses it.
    EXPECT_EQ(errorNumberOf([&] { steps.AddNew(twin); }), CollectionError::DuplicateKey)
        << "two steps with the same InstanceUID cannot be held by one protocol";
}

TEST(ProtocolModel, FindLooksAtEveryViewNameExactly)
{
    const auto protocol = twoStepProtocol(QStringLiteral("STANDARD"));
    const auto steps = protocol->Steps();
    // Find searches view names across every step and both monitors, comparing case-sensitively.
    EXPECT_TRUE(steps->Find(QStringLiteral("LCC")));
    EXPECT_TRUE(steps->Find(QStringLiteral("RMLO")));
    EXPECT_FALSE(steps->Find(QStringLiteral("rmlo")));
    EXPECT_FALSE(steps->Find(QStringLiteral("LMLO")));
    EXPECT_FALSE(steps->Find(QString()));
    // Step 2 is "NEW", which had no viewports. AddNew gives it one with an empty view name, which
    // is the only way Find(QString()) can match.
    steps->Item(2)->RightMonitor()->ViewPorts()->AddNew();
    EXPECT_TRUE(steps->Find(QString())) << "a cell with an empty view name";
}

TEST(ProtocolModel, CloneIsADeepCopyWithNewStepIdentities)
{
    const auto original = twoStepProtocol(QStringLiteral("STANDARD"));
    // The clone is named "COPY OF " plus the original name and is not default. Each step gets a
    // newly generated valid UID as its key, with the same name and type. Each viewport is a
    // distinct object that compares equal to its source.
    const auto copy = original->Clone();
    EXPECT_EQ(copy->ProtocolName(), QStringLiteral("COPY OF STANDARD"));
    EXPECT_FALSE(copy->IsDefault());
    ASSERT_EQ(copy->Steps()->Count(), original->Steps()->Count());
    for (int i = 1; i <= copy->Steps()->Count(); ++i) {
        const auto a = original->Steps()->Item(i);
        const auto b = copy->Steps()->Item(i);
        EXPECT_NE(a->InstanceUID(), b->InstanceUID());
        EXPECT_TRUE(IsValidDicomUid(b->InstanceUID()));
        EXPECT_EQ(copy->Steps()->Item(b->InstanceUID()), b) << "each copy is keyed by its own new UID";
        EXPECT_EQ(a->StepName(), b->StepName());
        EXPECT_EQ(a->StepType(), b->StepType());
        for (const auto &[sa, sb] : {std::pair(a->LeftMonitor(), b->LeftMonitor()),
                                     std::pair(a->RightMonitor(), b->RightMonitor())}) {
            EXPECT_EQ(sa->MultiColumns(), sb->MultiColumns());
            EXPECT_EQ(sa->MultiRows(), sb->MultiRows());
            ASSERT_EQ(sa->ViewPorts()->Count(), sb->ViewPorts()->Count());
            for (int p = 1; p <= sa->ViewPorts()->Count(); ++p) {
                EXPECT_NE(sa->ViewPorts()->Item(p), sb->ViewPorts()->Item(p));
                EXPECT_EQ(*sa->ViewPorts()->Item(p), *sb->ViewPorts()->Item(p));
            }
        }
    }
    // Viewport 2 of the copy's first left monitor is the LCC cell. Editing it and the monitor's
    // rows must leave the original untouched.
    copy->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Item(2)->SetViewName(QStringLiteral("RFB"));
    copy->Steps()->Item(1)->LeftMonitor()->SetMultiRows(2);
    EXPECT_EQ(original->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Item(2)->ViewName(), QStringLiteral("LCC"));
    EXPECT_EQ(original->Steps()->Item(1)->LeftMonitor()->MultiRows(), 1);
    EXPECT_EQ(original->ProtocolName(), QStringLiteral("STANDARD"));
}

TEST(ProtocolModel, ProtocolListLookups)
{
    cProtocolItems list;
    list.Add(QStringLiteral("STANDARD"), false);
    EXPECT_TRUE(list.Exists(QStringLiteral("STANDARD")));
    EXPECT_FALSE(list.Exists(QStringLiteral("standard")));
    // With STANDARD only at position 1, ExistsEx(STANDARD, 1) is false. Once a second STANDARD
    // sits at position 3, both ExistsEx(STANDARD, 1) and ExistsEx(STANDARD, 3) are true.
    EXPECT_FALSE(list.ExistsEx(QStringLiteral("STANDARD"), 1));
    // With no default protocol, GetDefaultItem returns null.
    EXPECT_FALSE(list.GetDefaultItem());

    const auto firstDefault = list.Add(QStringLiteral("SCREENING"), true);
    list.Add(QStringLiteral("STANDARD"), true);
    EXPECT_TRUE(list.ExistsEx(QStringLiteral("STANDARD"), 1));
    EXPECT_TRUE(list.ExistsEx(QStringLiteral("STANDARD"), 3));
    // Two protocols are default, SCREENING at 2 and STANDARD at 3, and the earlier one is
    // returned.
    EXPECT_EQ(list.GetDefaultItem(), firstDefault);

    const auto added = list.AddNew();
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Item(4), added);
    EXPECT_TRUE(added->ProtocolName().isEmpty());
    list.Remove(1);
    EXPECT_EQ(list.Item(1), firstDefault) << "the protocols behind a removed one move up";
    // After the removal the count is 3, so position 4 is out of range.
    EXPECT_EQ(errorNumberOf([&] { list.Remove(4); }), CollectionError::OutOfRange);
}

TEST(ProtocolModel, NameWithoutSpaces)
{
    cProtocolItem item;
    item.SetProtocolName(QStringLiteral("CC AND MLO  2"));
    // Each space becomes one '^', so the double space yields "^^".
    EXPECT_EQ(item.ProtocolNameNoSpaces(), QStringLiteral("CC^AND^MLO^^2"));
}

TEST(ProtocolModel, MembersOutliveTheirList)
{
    std::shared_ptr<cViewPort> port;
    std::shared_ptr<cProtocolStep> step;
    std::weak_ptr<cProtocolItem> removed, dropped;
    {
        cProtocolItems list;
        list.AddNew(twoStepProtocol(QStringLiteral("A")));
        list.AddNew(twoStepProtocol(QStringLiteral("B")));
        // This is the RCC port of protocol A. A is removed and destroyed below, yet the port
        // survives through this reference.
        port = list.Item(1)->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Item(1);
        step = list.Item(2)->Steps()->Item(1);
        removed = list.Item(1);
        dropped = list.Item(2);
        list.Remove(1);
        // The temporaries from twoStepProtocol were handed to AddNew, so only the list referred to
        // them.
        EXPECT_TRUE(removed.expired()) << "the list held the only reference to the removed protocol";
        EXPECT_FALSE(dropped.expired());
    }
    EXPECT_TRUE(dropped.expired()) << "the list held the only reference to its protocols";
    // The held port and step keep their viewports and names after the protocol list is gone.
    EXPECT_EQ(port->ViewName(), QStringLiteral("RCC"));
    EXPECT_EQ(step->LeftMonitor()->ViewPorts()->Item(2)->ViewName(), QStringLiteral("LCC"));
    EXPECT_EQ(step->RightMonitor()->ViewPorts()->Item(1)->ViewName(), QStringLiteral("RMLO"));
}

} // namespace
