// Where the viewer and the patient manager go after a login. Built once per
// screen layout; the layout's expectations come in as definitions:
// VIEWER_MONITOR (1-based), MANAGER_MAXIMISED (0 or 1) and the suite's
// name PLACEMENT_SUITE.
#include "WorkstationFixture.h"

#include <PatientManagerForm.h>
#include <StudyListModel.h>

#include <AppState.h>
#include <DicomViewer.h>
#include <PatternInfoForm.h>
#include <SplashForm.h>
#include <ViewportForm.h>
#include <cMonitor.h>
#include <cMonitors.h>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace {

class PLACEMENT_SUITE : public WorkstationFixture
{
};

} // namespace

TEST_F(PLACEMENT_SUITE, ViewerAndPatientManagerAreWhereTheMonitorsSay)
{
    ASSERT_TRUE(store->registerImages(RegisteredStore::study("P-1", "FIRST^PAT", QDate(2024, 2, 2), 2)));
    confirmPatternToday();
    ASSERT_EQ(gSelectedMonitor, VIEWER_MONITOR);
    ASSERT_TRUE(login());
    PatientManagerForm &manager = DefaultPatientManagerForm();
    ViewportForm &viewer = DefaultViewportForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));

    const auto viewerMonitor = gMonitors().Monitor(VIEWER_MONITOR);
    EXPECT_TRUE(viewer.isMaximized());
    EXPECT_TRUE(viewerMonitor->MonitorRect().contains(viewer.geometry())) << "viewer on monitor " << VIEWER_MONITOR;

    if (MANAGER_MAXIMISED) {
        EXPECT_TRUE(manager.isMaximized());
        EXPECT_TRUE(gMonitors().Monitor(2)->MonitorRect().contains(manager.geometry()));
    } else {
        EXPECT_FALSE(manager.isMaximized());
        EXPECT_EQ(manager.x(), gMonitors().Monitor(1)->Left());
        // Shown last, it lies in front of the viewer.
        EXPECT_EQ(QApplication::activeWindow(), &manager);
    }

    // The list was filled once at once, and the poll runs.
    EXPECT_EQ(manager.StudyModel().Rows(), 1);
    EXPECT_EQ(manager.lbl_exam_count()->text(), QStringLiteral("1 examinations"));
    EXPECT_TRUE(manager.UpdateTimer()->isActive());
    EXPECT_EQ(manager.UpdateTimer()->interval(), 2000);

    // The login window waits, hidden, for the next login.
    SplashForm &window = DefaultSplashForm();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.txtPass()->text().isEmpty());
    EXPECT_TRUE(window.txtUser()->isEnabled() && window.txtPass()->isEnabled() && window.btnLogin()->isEnabled());
    EXPECT_FALSE(window.btnShutDown()->isEnabled());
    EXPECT_TRUE(window.ProgressBar1()->isHidden());

    // Today's check is done: no pattern, no dialog.
    EXPECT_EQ(viewer.dv1(0)->ImageCount(), 0);
    EXPECT_FALSE(PatternInfoFormLoaded() && DefaultPatternInfoForm().isVisible());
}

TEST_F(PLACEMENT_SUITE, WithoutTodaysPatternCheckThePatternAndItsDialogShow)
{
    ASSERT_TRUE(login());
    PatientManagerForm &manager = DefaultPatientManagerForm();
    ViewportForm &viewer = DefaultViewportForm();
    // The pattern on both screens, panes hidden, the dialog over the patient manager.
    EXPECT_EQ(viewer.dv1(0)->ImageCount(), 1);
    EXPECT_EQ(viewer.dv1(1)->ImageCount(), 1);
    for (int id = 1; id <= viewer.PaneManager().PaneCount(); ++id)
        EXPECT_TRUE(viewer.PaneManager().IsHidden(id)) << "pane " << id;
    ASSERT_TRUE(PatternInfoFormLoaded());
    PatternInfoForm &dialog = DefaultPatternInfoForm();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_LE(std::abs(dialog.frameGeometry().center().x() - manager.frameGeometry().center().x()), 1);
    // Owned by the patient manager, so the window system keeps it in front of
    // it; raised and activated after it, so it has the focus.
    EXPECT_EQ(dialog.parentWidget(), &manager);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
}

TEST_F(PLACEMENT_SUITE, NewArrivalsShowAtTheNextTickOfThePoll)
{
    ASSERT_TRUE(login());
    PatientManagerForm &manager = DefaultPatientManagerForm();
    EXPECT_EQ(manager.StudyModel().Rows(), 0);
    ASSERT_TRUE(store->registerImages(RegisteredStore::study("P-9", "LATE^ARRIVAL", QDate(2024, 4, 4), 1)));
    // One tick of the 2000 ms timer, with the clock written.
    EXPECT_TRUE(WaitUntil([&] { return manager.StudyModel().Rows() == 1; }, 3500));
    EXPECT_TRUE(manager.lblDateTime()->isVisible());
    EXPECT_FALSE(manager.lblDateTime()->text().isEmpty());
}
