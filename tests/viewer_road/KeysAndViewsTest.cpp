// Image keys and views on the viewer's road: a patient whose ID holds ";",
// study and image UIDs that begin with one another, and an exam that holds
// both an RML and an RMLO view. Strip buttons, History, the removal of a
// study's tab and of an image's button must each find their own image.
#include "WorkstationFixture.h"

#include <ImagePool.h>
#include <PatientManagerForm.h>
#include <ViewsForm.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <DicomViewer.h>
#include <ImageKey.h>
#include <ViewerImage.h>
#include <ViewportForm.h>

#include <QtTest/QTest>

using fixtures::DicomFixtureBuilder;

namespace {

const QDate kPrior(2022, 5, 3), kCurrent(2024, 5, 7);
// A patient ID that an unescaped key would read as patient "K", study "7".
const QString kPatient = QStringLiteral("K;7");
// The current study's UID begins the prior one's, whose tab comes first; the
// current RCC's UID begins the current LCC's and the prior RCC's.
const QString kCurrentStudy = QStringLiteral("2.25.900"), kPriorStudy = QStringLiteral("2.25.9001");

struct Shot
{
    const char *view;
    const char *uid;
    QTime time;
};

class KeysAndViews : public WorkstationFixture
{
protected:
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        std::vector<DicomFixtureBuilder> all;
        add(all, kCurrent, kCurrentStudy,
            {{"RCC", "2.25.9001.1", QTime(9, 0)}, {"LCC", "2.25.9001.11", QTime(9, 1)},
             {"RMLO", "2.25.9001.3", QTime(9, 2)}, {"RML", "2.25.9001.5", QTime(8, 0)}});
        add(all, kPrior, kPriorStudy,
            {{"RCC", "2.25.9001.17", QTime(9, 0)}, {"RMLO", "2.25.900.3", QTime(9, 2)},
             {"RML", "2.25.900.5", QTime(8, 0)}});
        ASSERT_TRUE(store->registerImages(all));
        confirmPatternToday();
        ASSERT_TRUE(login());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer()));
        const int row = rowOf(kPatient, kCurrent);
        ASSERT_GT(row, 0);
        DefaultPatientManagerForm().lvStudies_DblClick(row, 1);
        ASSERT_TRUE(gPatients && gPatients->Exists(kPatient));
    }

    static void add(std::vector<DicomFixtureBuilder> &all, const QDate &date, const QString &study,
                    std::initializer_list<Shot> shots)
    {
        DicomFixtureBuilder base =
            DicomFixtureBuilder().size(32, 40).patient(kPatient, "KEY^KATE").studyDate(date).studyUid(study);
        for (const Shot &shot : shots) {
            DicomFixtureBuilder image = base;
            const QString view = QString::fromLatin1(shot.view);
            image.instanceUid(QString::fromLatin1(shot.uid)).view(view.left(1), view.mid(1)).acquisitionTime(shot.time);
            all.push_back(image);
        }
    }

    ViewportForm &viewer() { return DefaultViewportForm(); }
    ViewsForm &pane() { return *gPatients->Item(gPatients->PositionOf(kPatient))->ViewPane(); }
    ImagePool *strip(const QDate &date) { return pane().ImagePoolOfTab(pane().FindViewControlByDate(date)); }
    // The strip button of an exam's view, found by its caption.
    ImageButton *button(const QDate &date, const QString &view)
    {
        ImagePool *pool = strip(date);
        for (int k = 1; pool && k <= pool->ButtonCount(); ++k)
            if (pool->Button(k)->Caption().startsWith(view + "\r\n"))
                return pool->Button(k);
        return nullptr;
    }
    QStringList shownUids(int screen)
    {
        QStringList uids;
        const viewer::DicomViewer &view = *viewer().dv1(screen);
        for (int i = 1; i <= view.ImageCount(); ++i)
            uids << view.Image(i)->Data().InstanceUID().value_or(QString());
        return uids;
    }
    QStringList buttonUids(const QDate &date)
    {
        QStringList uids;
        for (int k = 1; k <= strip(date)->ButtonCount(); ++k)
            uids << ImageKey::Parse(strip(date)->Button(k)->Tag()).imageUid;
        return uids;
    }
};

} // namespace

TEST_F(KeysAndViews, AKeyWhosePatientIdHoldsASemicolonNamesItsImage)
{
    ImageButton *rcc = button(kCurrent, "RCC");
    ASSERT_TRUE(rcc);
    const ImageKey key = ImageKey::Parse(rcc->Tag());
    EXPECT_EQ(key, ImageKey::OfStripButton(kPatient, kCurrentStudy, "2.25.9001.1", "RCC"));

    rcc->click();
    EXPECT_EQ(shownUids(0), QStringList{"2.25.9001.1"});
    EXPECT_EQ(viewer().IsImageOnDisplay(0, rcc->Tag()), 1);
    EXPECT_EQ(viewer().IsImageOnDisplay(1, rcc->Tag()), 0);
    // A second click finds it on the left screen and keeps it there.
    rcc->click();
    EXPECT_EQ(shownUids(0), QStringList{"2.25.9001.1"});
}

TEST_F(KeysAndViews, HistoryTakesTheExactViewAndLeavesOutOnlyTheImageItself)
{
    // RML: the current exam's RMLO is neither the image itself nor its view;
    // the prior's RML is taken over its RMLO, which comes first on the strip.
    button(kCurrent, "RML")->click();
    pane().btn_history()->click();
    ASSERT_EQ(pane().HistoryList().size(), 1);
    EXPECT_EQ(ImageKey::Parse(pane().HistoryList()[0]).imageUid, "2.25.900.5");
    EXPECT_EQ(shownUids(1), QStringList{"2.25.900.5"});

    // RCC: the prior's RCC, whose UID begins with this image's, is another
    // image and is in its history.
    button(kCurrent, "RCC")->click();
    pane().btn_history()->click();
    EXPECT_EQ(shownUids(1), QStringList{"2.25.9001.17"});
}

TEST_F(KeysAndViews, RemovingAStudyOrAnImageTakesOffItsOwnTabOrButton)
{
    auto patient = gPatients->Item(gPatients->PositionOf(kPatient));
    ASSERT_EQ(pane().TabCount(), 2);
    ASSERT_EQ(pane().FindViewControlByDate(kPrior), 0);

    // The current RCC's UID begins the LCC's, which comes first on the strip.
    EXPECT_EQ(buttonUids(kCurrent), (QStringList{"2.25.9001.3", "2.25.9001.11", "2.25.9001.1", "2.25.9001.5"}));
    patient->RemoveFromViewPane(kCurrentStudy, "2.25.9001.1");
    EXPECT_EQ(buttonUids(kCurrent), (QStringList{"2.25.9001.3", "2.25.9001.11", "2.25.9001.5"}));
    strip(kCurrent)->RemoveItem(QStringLiteral("2.25.9001.1"));
    EXPECT_EQ(strip(kCurrent)->ButtonCount(), 3) << "no button holds that UID any more";
    strip(kCurrent)->RemoveItem(QStringLiteral("2.25.9001.5"));
    EXPECT_EQ(buttonUids(kCurrent), (QStringList{"2.25.9001.3", "2.25.9001.11"}));

    // The current study's UID begins the prior one's, whose tab comes first.
    EXPECT_EQ(pane().FindViewControl(kCurrentStudy), 1);
    patient->RemoveFromViewPane(kCurrentStudy, QString());
    ASSERT_EQ(pane().TabCount(), 1);
    EXPECT_EQ(pane().TabCaption(0), ViewsForm::DateCaption(kPrior));
    EXPECT_EQ(pane().FindViewControl(kCurrentStudy), -1);
    EXPECT_EQ(pane().FindViewControl(kPriorStudy), 0);
}
