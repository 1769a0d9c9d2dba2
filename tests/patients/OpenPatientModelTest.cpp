// The open-patient model and the view pane it files studies on.
#include <ComparsionExam.h>
#include <ImagePool.h>
#include <ViewsForm.h>
#include <cPatientItems.h>

#include <AppError.h>
#include <KeyedCollection.h>

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Midnight of the given date, so study dates compare by day alone.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// Every value shares the date 1899-12-30, so image order depends on the time of day alone.
QDateTime timeOfDay(int h, int m)
{
    return QDateTime(QDate(1899, 12, 30), QTime(h, m));
}

// Collects image UIDs in the collection's held order, which is the order under test.
QStringList uidsOf(const cImageItems &images)
{
    QStringList uids;
    for (const auto &image : images)
        uids << image->ImageUID();
    return uids;
}

} // namespace

TEST(OpenPatientModel, StudiesAreHeldNewestFirstAndEqualDatesKeepTheirOrder)
{
    cStudyItems studies;
    studies.Add(1, "1.1", day(2008, 3, 5), 0, "1.1");
    studies.Add(2, "1.2", day(2010, 1, 2), 0, "1.2");
    studies.Add(3, "1.3", day(2009, 6, 7), 0, "1.3");
    studies.Add(4, "1.4", day(2007, 1, 1), 0, "1.4");
    studies.Add(5, "1.5", day(2009, 6, 7), 0, "1.5");
    QStringList order;
    for (const auto &study : studies)
        order << study->StudyUID();
    // Newest first: 2010, then the two studies of 2009-06-07 in the order they were added (1.3
    // before 1.5), then 2008 and 2007.
    EXPECT_EQ(order, (QStringList{"1.2", "1.3", "1.5", "1.1", "1.4"}));
    // Item takes a key as well as an int; a study just added has an image list that is present and
    // empty.
    EXPECT_EQ(studies.Item("1.3")->InternalID(), 3);
    ASSERT_NE(studies.Item(1)->ImageItems(), nullptr);
    EXPECT_EQ(studies.Item(1)->ImageItems()->Count(), 0);
}

TEST(OpenPatientModel, ImagesAreHeldNewestFirstAndEqualTimesInOrderOfAddition)
{
    cImageItems images;
    images.Add("2.1", "R", "CC", 1, timeOfDay(10, 0), {}, "2.1");
    images.Add("2.2", "L", "CC", 2, timeOfDay(10, 5), {}, "2.2");
    images.Add("2.3", "R", "MLO", 3, timeOfDay(9, 55), {}, "2.3");
    // 10:05 before 10:00 before 9:55.
    EXPECT_EQ(uidsOf(images), (QStringList{"2.2", "2.1", "2.3"}));

    cImageItems same;
    for (const char *uid : {"3.1", "3.2", "3.3"})
        same.Add(uid, "R", "CC", 1, timeOfDay(8, 0), {}, uid);
    // With equal times, the order of addition decides.
    EXPECT_EQ(uidsOf(same), (QStringList{"3.1", "3.2", "3.3"}));
}

TEST(OpenPatientModel, StudyDatesAreDistinctAndNewestFirst)
{
    cStudyItems studies;
    // Before any Add, the date list is present and empty.
    EXPECT_TRUE(studies.GetStudyDates()->isEmpty());
    studies.Add(1, "1.1", day(2020, 1, 1), 0, "1.1");
    studies.Add(2, "1.2", day(2020, 1, 1), 0, "1.2");
    studies.Add(3, "1.3", day(2022, 2, 2), 0, "1.3");
    // The two studies of 2020-01-01 give a single date.
    EXPECT_EQ(*studies.GetStudyDates(), (QList<QDateTime>{day(2022, 2, 2), day(2020, 1, 1)}));
}

TEST(OpenPatientModel, StatusTexts)
{
    cStudyItem study;
    // Statuses 0, 1 and 2 have texts; 3 and -1, outside that range, give an empty string.
    for (const auto &[status, text] : {std::pair{0, "UNREAD"}, std::pair{1, "READ"}, std::pair{2, "VERIFIED"},
                                       std::pair{3, ""}, std::pair{-1, ""}}) {
        study.SetStatus(status);
        EXPECT_EQ(study.StatusText(), QString::fromLatin1(text)) << status;
    }
}

TEST(OpenPatientModel, KeysDifferingOnlyInLetterCaseAreDifferentValues)
{
    cPatientItems patients;
    patients.Add("abc", "LOWER", "abc");
    patients.Add("ABC", "UPPER", "ABC");
    EXPECT_EQ(patients.Count(), 2);
    EXPECT_EQ(patients.Item("ABC")->PatientName(), QStringLiteral("UPPER"));
    EXPECT_TRUE(patients.Exists("abc"));
    // Lookup needs the exact letter case, so "Abc" matches neither patient.
    EXPECT_FALSE(patients.Exists("Abc"));

    cStudyItems studies;
    studies.Add(1, "1.2.a", day(2020, 1, 1), 0, "1.2.a");
    studies.Add(2, "1.2.A", day(2020, 1, 1), 0, "1.2.A");
    EXPECT_TRUE(studies.Exists("1.2.A"));
    EXPECT_EQ(studies.Item("1.2.A")->InternalID(), 2);

    // A key held already is still the collection's error.
    try {
        // Adding "abc" again throws, although "ABC" is held under a key of another case.
        patients.Add("abc", "AGAIN", "abc");
        FAIL() << "a duplicate key was taken";
    } catch (const AppError &e) {
        EXPECT_EQ(e.number(), CollectionError::DuplicateKey);
    }
    // An unknown key throws, and so does index 3 with only two patients held.
    EXPECT_THROW(patients.Item("nobody"), AppError);
    EXPECT_THROW(patients.Item(3), AppError);
}

TEST(OpenPatientModel, RemovingAnImageOrStudyForgetsIt)
{
    cStudyItems studies;
    auto study = studies.Add(1, "1.1", day(2020, 1, 1), 0, "1.1");
    study->ImageItems()->Add("2.1", "R", "CC", 1, timeOfDay(8, 0), {}, "2.1");
    // Remove takes a key for an image, and the study below is removed by its int.
    study->ImageItems()->Remove("2.1");
    EXPECT_FALSE(study->ImageItems()->Exists("2.1"));
    studies.Remove(1);
    EXPECT_FALSE(studies.Exists("1.1"));
}

namespace {

// A patient with two studies of one date and one of another.
class OpenPatientViewPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture files first and second on 2024-05-07 and prior on 2022-05-03; second's one
        // image has an empty laterality.
        patient = patients.Add("PID1", "DOE JANE", "PID1");
        first = patient->StudyItems()->Add(1, "1.2.1", day(2024, 5, 7), 0, "1.2.1");
        first->ImageItems()->Add("9.1", "R", "CC", 1, timeOfDay(10, 0), {}, "9.1");
        first->ImageItems()->Add("9.2", "L", "CC", 2, timeOfDay(10, 5), {}, "9.2");
        second = patient->StudyItems()->Add(2, "1.2.2", day(2024, 5, 7), 0, "1.2.2");
        second->ImageItems()->Add("9.3", "", "MLO", 1, timeOfDay(11, 0), {}, "9.3");
        prior = patient->StudyItems()->Add(3, "1.2.3", day(2022, 5, 3), 0, "1.2.3");
        prior->ImageItems()->Add("9.4", "R", "MLO", 1, timeOfDay(9, 0), {}, "9.4");
    }

    ViewsForm &pane() { return *patient->ViewPane(); }
    // Tags of the tab's strip buttons, taken by 1-based button number.
    QStringList buttonTags(int tab)
    {
        QStringList tags;
        ImagePool *strip = pane().ImagePoolOfTab(tab);
        for (int k = 1; k <= strip->ButtonCount(); ++k)
            tags << strip->Button(k)->Tag();
        return tags;
    }

    cPatientItems patients;
    std::shared_ptr<cPatientItem> patient;
    std::shared_ptr<cStudyItem> first, second, prior;
};

} // namespace

TEST_F(OpenPatientViewPane, TwoStudiesOfOneDateShareTabAndStrip)
{
    patient->UpdateViewPane(*first);
    patient->UpdateViewPane(*second);
    ASSERT_EQ(pane().TabCount(), 1);
    EXPECT_EQ(pane().TabCaption(0), QStringLiteral("May 07 2024"));
    // The tab tag joins the UIDs of its studies with '|' in filing order.
    EXPECT_EQ(pane().TabTag(0), QStringLiteral("1.2.1|1.2.2"));
    ImagePool *strip = pane().ImagePoolOfTab(0);
    // GetImagePool counts from 1 and ImagePoolOfTab from 0, so pool 1 is tab 0's strip.
    EXPECT_EQ(strip, pane().GetImagePool(1));
    EXPECT_EQ(strip->Tag(), QStringLiteral("1.2.1|1.2.2"));
    // Newest image first within a study; a missing laterality leaves the view alone.
    EXPECT_EQ(buttonTags(0), (QStringList{"PID1;1.2.1;9.2;LCC", "PID1;1.2.1;9.1;RCC", "PID1;1.2.2;9.3;MLO"}));
    // The caption is the view, a CRLF, then the image's time with seconds.
    EXPECT_EQ(strip->Button(1)->Caption(), QStringLiteral("LCC\r\n10:05:00"));

    // Filing either study again (the patient opened again) adds no button
    // and names no study twice.
    patient->UpdateViewPane(*first);
    patient->UpdateViewPane(*second);
    // Still the three buttons filed the first time.
    EXPECT_EQ(strip->ButtonCount(), 3);
    EXPECT_EQ(pane().TabTag(0), QStringLiteral("1.2.1|1.2.2"));
    EXPECT_EQ(strip->Tag(), QStringLiteral("1.2.1|1.2.2"));
}

TEST_F(OpenPatientViewPane, StripButtonsSitFiftyTwipsApart)
{
    patient->UpdateViewPane(*first);
    ImagePool *strip = pane().ImagePoolOfTab(0);
    const QRect a = strip->Button(1)->geometry(), b = strip->Button(2)->geometry();
    EXPECT_EQ(a.top(), b.top());
    // The second button's left edge lies one button width plus one gap from the strip's left; the
    // sum is converted from twips in one step, so it is rounded once.
    EXPECT_EQ(b.left(), TwipsToPixels(ImagePool::ButtonWidthTwips + ImagePool::ButtonGapTwips));
}

TEST_F(OpenPatientViewPane, ComparisonDatesNewestFirst)
{
    // The dates come from the studies, not from the tabs: no study is filed on the pane here, yet
    // both dates appear.
    patient->UpdateComparsionDates();
    ComparsionExam *chooser = pane().CompExamPane();
    EXPECT_EQ(chooser->Dates(), (QList<QDateTime>{day(2024, 5, 7), day(2022, 5, 3)}));
    // Index 0 is the newest date.
    EXPECT_EQ(chooser->GetComparsionDate(0), QDate(2024, 5, 7));
    EXPECT_EQ(chooser->GetComparsionDate(1), QDate(2022, 5, 3));
    // The newest date is shown in "MMM dd yyyy" form.
    EXPECT_EQ(chooser->lblNew()->text(), QStringLiteral("May 07 2024"));
}

TEST_F(OpenPatientViewPane, RemovingAStudyTakesItsTabAndLeavesEveryOtherTabItsOwnStrip)
{
    patient->UpdateViewPane(*prior);
    patient->UpdateViewPane(*first);
    ASSERT_EQ(pane().TabCount(), 2);
    // A UID no tab holds changes nothing.
    patient->RemoveFromViewPane("no.such.uid", QString());
    EXPECT_EQ(pane().TabCount(), 2);

    // An empty image UID takes out the whole study, and its tab with it.
    patient->RemoveFromViewPane("1.2.3", QString());
    ASSERT_EQ(pane().TabCount(), 1);
    EXPECT_EQ(pane().TabCaption(0), QStringLiteral("May 07 2024"));
    // The remaining tab still files onto its own strip.
    patient->UpdateViewPane(*second);
    EXPECT_EQ(buttonTags(0), (QStringList{"PID1;1.2.1;9.2;LCC", "PID1;1.2.1;9.1;RCC", "PID1;1.2.2;9.3;MLO"}));

    // One image of a study goes from its strip.
    patient->RemoveFromViewPane("1.2.1", "9.1");
    EXPECT_EQ(buttonTags(0), (QStringList{"PID1;1.2.1;9.2;LCC", "PID1;1.2.2;9.3;MLO"}));
}

TEST_F(OpenPatientViewPane, FindingTabsByDateAndKeyAndStripsByIndex)
{
    patient->UpdateViewPane(*first);
    patient->UpdateViewPane(*prior);
    // Tab indexes are 0-based, and -1 means no tab holds that date or key.
    EXPECT_EQ(pane().FindViewControlByDate(QDate(2022, 5, 3)), 1);
    EXPECT_EQ(pane().FindViewControlByDate(QDate(2021, 1, 1)), -1);
    EXPECT_EQ(pane().FindViewControl("1.2.3"), 1);
    EXPECT_EQ(pane().FindViewControl("1.2.9"), -1);
    // A pool number past the last strip throws rather than giving no strip.
    EXPECT_THROW(pane().GetImagePool(7), AppError);
    EXPECT_EQ(pane().ImagePoolOfTab(1), pane().GetImagePool(2));
}

TEST(OpenPatientImageStrip, ButtonLookupUsesWholeTagFields)
{
    ImagePool strip;
    ImageButton *button = strip.LoadNewImageInstance();
    button->SetTag("P;1.2.3;1.2.34;RCC");
    // The image UID is the third ';' field of the tag, compared whole.
    EXPECT_TRUE(strip.ImageButtonExists("1.2.34"));
    // A UID that is only the beginning of another is not that image.
    EXPECT_FALSE(strip.ImageButtonExists("1.2.3.4"));
    EXPECT_FALSE(strip.ImageButtonExists("1.2.3x"));
    // Clear removes every button, so no earlier tag is found any more.
    strip.Clear();
    EXPECT_EQ(strip.ButtonCount(), 0);
    EXPECT_FALSE(strip.ImageButtonExists("1.2.34"));
}
