// A reading from login to the last step: the user logs in, opens a screening
// exam with a prior from the study list, and steps through the default
// protocol with next; each step puts named images into the cells of the two
// monitors.

#include <WorkstationFixture.h>

#include <EditingSupport.h>

#include <LibraryViewForm.h>
#include <ProtEditForm.h>
#include <ProtForm.h>
#include <ProtManagerForm.h>
#include <ProtocolBarSetup.h>
#include <ProtocolWindows.h>
#include <StepCellSettings.h>
#include <StepContainer.h>

#include <AppState.h>
#include <cUser.h>

#include <PatientManagerForm.h>

#include <DecodedImageCache.h>
#include <DicomViewer.h>
#include <ViewerImage.h>
#include <ViewportForm.h>

#include <QComboBox>
#include <QFrame>
#include <QDir>
#include <QFileInfo>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QtTest/QTest>

using fixtures::DicomFixtureBuilder;

namespace {

// Two study dates of one patient: the later is the exam the tests open from the study list, and
// the earlier supplies the prior images that the comparison steps show.
const QDate kPrior(2022, 5, 3), kCurrent(2024, 5, 7);

// What one monitor shows after a step: its grid and its images in cell order.
struct MonitorShows {
    int columns;
    int rows;
    // Expected images in cell order, as pointers into the fixture's builders; expectMonitor
    // compares each one by instance UID with the cell's file name, and an empty vector means the
    // monitor must show no image.
    std::vector<const DicomFixtureBuilder *> images;
};

// One row of the step table: the step container's name and what the left and right monitors must
// show while that step is current.
struct StepShows {
    QString step;
    MonitorShows left;
    MonitorShows right;
};

// Registers both patients' images, installs the protocol bar and logs in, so each test starts on
// the study list with the bar already built in the viewer window.
class ReadingWithAProtocol : public WorkstationFixture
{
protected:
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        // When the base set-up failed fatally, there is no workstation to build on, so the rest of
        // the set-up is skipped.
        if (HasFatalFailure())
            return;
        // Plain icons: the thumbnails need pictures, not the delivered artwork.
        const QDir mammo(store->root() + QStringLiteral("images/icons/mammo"));
        ASSERT_TRUE(mammo.mkpath(QStringLiteral(".")));
        // One icon per box code. Codes up to 20 are saved under 100 plus the code, so code 3
        // becomes 103.bmp, while larger codes keep their own number. The red channel 10 + code %
        // 200 tells neighbouring icons apart.
        for (const int code : LibraryViewForm::BoxCodes()) {
            QImage icon(40, 50, QImage::Format_RGB32);
            icon.fill(QColor(10 + code % 200, 90, 160));
            ASSERT_TRUE(icon.save(mammo.filePath(QStringLiteral("%1.bmp").arg(code <= 20 ? 100 + code : code)), "BMP"));
        }

        // RCC, LCC, RMLO and LMLO on both dates, a minute apart; the current
        // exam also has an RXCCL taken last, which no step of the protocol uses.
        prior = RegisteredStore::study(QStringLiteral("JD-1"), QStringLiteral("DOE^JANE"), kPrior, 4);
        current = RegisteredStore::study(QStringLiteral("JD-1"), QStringLiteral("DOE^JANE"), kCurrent, 4);
        // The extra image starts as a copy of the first current image, so it belongs to the
        // current study. It then gets its own instance with the XCCL view, instance number 5 and
        // the latest acquisition time.
        extra = current.front();
        extra.newInstance().view(QStringLiteral("R"), QStringLiteral("XCCL")).instanceNumber(5)
            .acquisitionTime(QTime(9, 10));
        // A second patient with one screening exam.
        other = RegisteredStore::study(QStringLiteral("JS-2"), QStringLiteral("SMITH^JO"), kCurrent, 4);
        // Everything goes to the store in one registration: prior, current, the extra image and
        // the second patient, 4 + 4 + 1 + 4 = 13 images.
        auto all = prior;
        all.insert(all.end(), current.begin(), current.end());
        all.push_back(extra);
        all.insert(all.end(), other.begin(), other.end());
        ASSERT_TRUE(store->registerImages(all));

        InstallProtocolBar();
        confirmPatternToday();
        ASSERT_TRUE(login());
    }

    void TearDown() override
    {
        // After the base tear-down, the viewport form's protocol pane maker is reset to an empty
        // one, so tests run later in the same process get no protocol bar from this fixture.
        WorkstationFixture::TearDown();
        ViewportForm::SetProtocolPaneMaker({});
    }

    // Positions are 1-based; only the file name is returned, which expectMonitor expects to be the
    // instance UID plus .dcm.
    static QString fileOf(const viewer::DicomViewer &screen, int position)
    {
        return QFileInfo(screen.Image(position)->FilePath()).fileName();
    }

    // Checks one monitor, 0 left and 1 right. The ASSERT on the image count returns from this
    // helper only, so a wrong count skips the per-cell checks while the calling test still goes on
    // to the other monitor.
    void expectMonitor(int index, const MonitorShows &expected)
    {
        SCOPED_TRACE(index == 0 ? "left monitor" : "right monitor");
        const viewer::DicomViewer &screen = *DefaultViewportForm().dv1(index);
        EXPECT_EQ(screen.Columns(), expected.columns);
        EXPECT_EQ(screen.Rows(), expected.rows);
        ASSERT_EQ(screen.ImageCount(), static_cast<int>(expected.images.size()));
        // Cell k of the expectation is viewer position k + 1. For example, the CC CURRENT / PRIOR
        // step's right monitor must show the prior RCC at position 1 and the prior LCC at position
        // 2.
        for (std::size_t k = 0; k < expected.images.size(); ++k)
            EXPECT_EQ(fileOf(screen, static_cast<int>(k) + 1).toStdString(),
                      (expected.images[k]->instanceUidValue() + ".dcm").toStdString())
                << "cell " << k;
    }

    // Builders in registration order; per the set-up comment, indices 0 to 3 are RCC, LCC, RMLO
    // and LMLO, which the step tables below rely on.
    std::vector<DicomFixtureBuilder> prior, current, other;
    DicomFixtureBuilder extra;
};

TEST_F(ReadingWithAProtocol, NextStepsThroughTheDefaultProtocolOnBothMonitors)
{
    // The library of views was loaded before the viewer and its bar.
    const QList<QWidget *> loaded = LoadedWindows();
    // Positions in the LoadedWindows list give the load order, so comparing the two iterators
    // checks that the library came first.
    const auto library = std::find(loaded.begin(), loaded.end(), &LibraryViews());
    const auto viewerWindow = std::find(loaded.begin(), loaded.end(), &DefaultViewportForm());
    ASSERT_NE(library, loaded.end());
    EXPECT_LT(library, viewerWindow);

    auto *bar = qobject_cast<ProtForm *>(DefaultViewportForm().ProtocolPane());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->cboCurProt()->currentText(), QStringLiteral("SCREENING WITH PRIORS"));
    // Five containers, indices 0 to 4, with the other-views step last; CurrentStep uses the same
    // 0-based index and -1 for no step.
    ASSERT_EQ(bar->StepContainerCount(), 5);
    EXPECT_EQ(bar->StepContainer1(4)->ContainerName(), QStringLiteral("Other Views"));

    // No patient open yet: next does nothing.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), -1);

    // rowOf finds the study list row of the current exam; a row of 0 or less fails here, before
    // the double-click on column 1 opens it.
    const int row = rowOf(QStringLiteral("JD-1"), kCurrent);
    ASSERT_GT(row, 0);
    DefaultPatientManagerForm().lvStudies_DblClick(row, 1);
    EXPECT_EQ(DefaultViewportForm().dv1(0)->ImageCount(), 0) << "opening shows no image yet";

    const auto &c = current;
    const auto &p = prior;
    // Expected monitors per step, in the order next reaches them. The single views come first,
    // then current against prior in two columns. Last is the other-views step, where the extra
    // RXCCL is the only current image no earlier step used and the right monitor drops to an empty
    // 1 by 1 grid.
    const std::vector<StepShows> steps = {
        {"CC", {1, 1, {&c[0]}}, {1, 1, {&c[1]}}},
        {"MLO", {1, 1, {&c[2]}}, {1, 1, {&c[3]}}},
        {"CC CURRENT / PRIOR", {2, 1, {&c[0], &c[1]}}, {2, 1, {&p[0], &p[1]}}},
        {"MLO CURRENT / PRIOR", {2, 1, {&c[2], &c[3]}}, {2, 1, {&p[2], &p[3]}}},
        {"Other Views", {2, 1, {&extra}}, {1, 1, {}}},
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(steps[k].step.toStdString());
        // Starting from -1, the click for entry k must make step k current: the first click gives
        // step 0 (CC), the fifth gives step 4.
        QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
        ASSERT_EQ(bar->CurrentStep(), static_cast<int>(k));
        EXPECT_EQ(bar->StepContainer1(static_cast<int>(k))->ContainerName(), steps[k].step);
        expectMonitor(0, steps[k].left);
        expectMonitor(1, steps[k].right);
    }

    // Next on the other-views step stays; previous goes back one step.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), 4);
    QTest::mouseClick(bar->btnPrevious(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), 3);
    // Going back re-performs step 3, so both monitors must again show the MLO current / prior
    // layout rather than keep the other-views one.
    expectMonitor(0, steps[3].left);
    expectMonitor(1, steps[3].right);

    // A click on a thumbnail performs its step.
    QTest::mouseClick(bar->StepContainer1(0)->lblStepName(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), 0);
    expectMonitor(0, steps[0].left);
    expectMonitor(1, steps[0].right);
}

TEST_F(ReadingWithAProtocol, OpeningAPatientDecodesAheadTheImagesOfItsStepsInTheOrderTheStepsShowThem)
{
    // The cache is a process-wide singleton, so it is cleared first to keep other tests' images
    // out of the queue, and cleared again at the end.
    auto &cache = viewer::DecodedImageCache::Instance();
    cache.Clear();
    cache.SetPrefetchLimit(0);   // everything handed ahead waits in the queue
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf(QStringLiteral("JD-1"), kCurrent), 1);
    QStringList queued;
    // The queue is read while the limit is still 0, giving the order in which opening the patient
    // handed the images ahead.
    for (const QString &path : cache.QueuedPrefetch())
        queued << QFileInfo(path).fileName();
    // The limit becomes a quarter of the ideal thread count but at least one (8 threads give 2, 2
    // threads give 1). WaitForAll then lets the queued decodes finish before the cache is cleared.
    cache.SetPrefetchLimit(std::max(1, QThread::idealThreadCount() / 4));
    cache.WaitForAll();
    cache.Clear();

    // Step by step (CC, MLO, CC current / prior, MLO current / prior, other
    // views), each image once; not newest first.
    QStringList expected;
    // Traced through the default protocol: CC adds current RCC and LCC, and MLO the current RMLO
    // and LMLO. The two current / prior steps add only the four prior images, since the current
    // ones are listed already. Other views adds the extra image, nine names in all.
    for (const DicomFixtureBuilder *image : {&current[0], &current[1], &current[2], &current[3], &prior[0], &prior[1],
                                             &prior[2], &prior[3], &extra})
        expected << image->instanceUidValue() + QStringLiteral(".dcm");
    // Comparing joined strings makes a failure print both whole sequences.
    EXPECT_EQ(queued.join(' ').toStdString(), expected.join(' ').toStdString());
}

TEST_F(ReadingWithAProtocol, EveryPatientTurnedToStartsAtTheFirstStep)
{
    auto *bar = qobject_cast<ProtForm *>(DefaultViewportForm().ProtocolPane());
    ASSERT_TRUE(bar);
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf(QStringLiteral("JD-1"), kCurrent), 1);
    // Two clicks from -1 make step 1 (MLO) current, the state that must not carry over to the next
    // patient.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    ASSERT_EQ(bar->CurrentStep(), 1);

    // Opening another patient from the study list.
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf(QStringLiteral("JS-2"), kCurrent), 1);
    // Opening another patient resets the bar to no current step with the marker hidden, so the
    // first next starts at step 0 again.
    EXPECT_EQ(bar->CurrentStep(), -1);
    EXPECT_TRUE(bar->shpMarker()->isHidden());
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), 0);
    expectMonitor(0, {1, 1, {&other[0]}});
    expectMonitor(1, {1, 1, {&other[1]}});
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    ASSERT_EQ(bar->CurrentStep(), 1);

    // Switching to the other open patient with the patient bar's arrow.
    auto *patientBar = DefaultViewportForm().PatientPane();
    ASSERT_TRUE(patientBar);
    // The patient bar has its own button named btnNext, found by object name; it is a different
    // widget from the protocol bar's next.
    auto *nextPatient = patientBar->findChild<QPushButton *>(QStringLiteral("btnNext"));
    ASSERT_TRUE(nextPatient);
    QTest::mouseClick(nextPatient, Qt::LeftButton);
    // Back on the first patient, the bar is again at -1 rather than at step 1, where that patient
    // was left.
    EXPECT_EQ(bar->CurrentStep(), -1);
    EXPECT_TRUE(bar->shpMarker()->isHidden());
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), 0);
    expectMonitor(0, {1, 1, {&current[0]}});
    expectMonitor(1, {1, 1, {&current[1]}});
}

TEST_F(ReadingWithAProtocol, LogOffTakesTheBarAndTheLibraryAndTheNextLoginMakesThemAnew)
{
    // A QPointer becomes null when its object is destroyed, which is how the test sees the logout
    // delete the first bar and library.
    QPointer<ProtForm> firstBar = qobject_cast<ProtForm *>(DefaultViewportForm().ProtocolPane());
    QPointer<LibraryViewForm> firstLibrary = &LibraryViews();
    ASSERT_TRUE(firstBar);
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf(QStringLiteral("JD-1"), kCurrent), 1);
    QTest::mouseClick(firstBar->btnNext(), Qt::LeftButton);
    ASSERT_EQ(firstBar->CurrentStep(), 0);

    // Any question the logout asks through the message service is answered yes.
    messages->answer = MessageResult::Yes;
    QTest::mouseClick(DefaultPatientManagerForm().findChild<QPushButton *>("btnLogout"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(firstBar.isNull());
    EXPECT_TRUE(firstLibrary.isNull());

    // A new login builds a fresh bar in the viewer form, on the same default protocol and with no
    // step current, and it performs the first step as before.
    ASSERT_TRUE(login());
    auto *bar = qobject_cast<ProtForm *>(DefaultViewportForm().ProtocolPane());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->cboCurProt()->currentText(), QStringLiteral("SCREENING WITH PRIORS"));
    EXPECT_EQ(bar->CurrentStep(), -1);
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf(QStringLiteral("JD-1"), kCurrent), 1);
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    EXPECT_EQ(bar->CurrentStep(), 0);
    expectMonitor(0, {1, 1, {&current[0]}});
    expectMonitor(1, {1, 1, {&current[1]}});
}

TEST_F(ReadingWithAProtocol, AProtocolMadeInTheManagerIsSavedListedAndPerformed)
{
    // The add-step wizard is answered through its own modal loop.
    auto editing = std::make_unique<EditingMessages>();
    EditingMessages *answers = editing.get();
    messages = answers;
    SetMessageService(std::move(editing));

    auto *bar = qobject_cast<ProtForm *>(DefaultViewportForm().ProtocolPane());
    ASSERT_TRUE(bar);
    // Loaded hidden by the login, opened by the bar on the bar's protocol.
    ASSERT_TRUE(ProtManagerFormLoaded());
    ProtManagerForm &manager = DefaultProtManagerForm();
    ProtEditForm &editor = DefaultProtEditForm();
    EXPECT_TRUE(manager.isHidden());
    EXPECT_TRUE(editor.isHidden());
    QTest::mouseClick(bar->btn_ProtManager(), Qt::LeftButton);
    ASSERT_TRUE(manager.isVisible());
    // The manager opens on the entry the bar's combo has selected.
    EXPECT_EQ(manager.ShownEntry(), bar->cboCurProt()->currentIndex());
    // The count before the new protocol, used to check that saving adds exactly one.
    const int protocolsBefore = gCurrentUser->Protocols()->Count();

    QTest::mouseClick(manager.btn_New(), Qt::LeftButton);
    ASSERT_TRUE(editor.isVisible());
    StepCellSettings *cells = editor.frmDetails();
    // Selecting all first makes the typed name replace the default; the field shows the lowercase
    // typing as uppercase.
    editor.txtProtocolName()->selectAll();
    QTest::keyClicks(editor.txtProtocolName(), QStringLiteral("my reading"));
    EXPECT_EQ(editor.txtProtocolName()->text(), QStringLiteral("MY READING"));

    // Step 1, the custom step a new protocol starts with: current RCC and LCC
    // side by side on the left, the prior RMLO inverted, flipped and zoomed
    // on the right.
    cells->txtStepName()->setText(QStringLiteral("CC PAIR"));
    // btn_mm(0, 1) sets the left monitor's grid, which the bar later shows as two columns by one
    // row.
    QTest::mouseClick(cells->btn_mm(0, 1), Qt::LeftButton);
    // View 0 (RCC) is dropped at x 60 and view 1 (LCC) at x 250, the left and right halves of the
    // left monitor's cell area; view 2 (RMLO) goes to the right monitor.
    ASSERT_TRUE(DropView(cells->sc(0), 0, QPoint(60, 150)));
    ASSERT_TRUE(DropView(cells->sc(0), 1, QPoint(250, 150)));
    ASSERT_TRUE(DropView(cells->sc(1), 2, QPoint(150, 150)));
    // Cell (1, 0) is the right monitor's first cell; its exam, zoom, inversion and flip are read
    // back from the saved file below.
    cells->cboExam(1, 0)->setCurrentIndex(ExamCode::Previous);
    cells->cboZoom(1, 0)->setCurrentIndex(ZoomCode::ZoomX2);
    QTest::mouseClick(cells->btnInverseVideo(1, 0), Qt::LeftButton);
    QTest::mouseClick(cells->btnVerticalFlip(1, 0), Qt::LeftButton);

    // Step 2 all screen captures (it needs a name), step 3 all new views,
    // step 4 a custom one: current LMLO left, current RMLO right.
    answers->answerWizard({1, 2, 0});
    QTest::mouseClick(editor.btnAdd(), Qt::LeftButton);
    // The name is set while the captures step, just added, is the one being edited.
    cells->txtStepName()->setText(QStringLiteral("CAPTURES"));
    QTest::mouseClick(editor.btnAdd(), Qt::LeftButton);
    QTest::mouseClick(editor.btnAdd(), Qt::LeftButton);
    cells->txtStepName()->setText(QStringLiteral("MLO"));
    ASSERT_TRUE(DropView(cells->sc(0), 3, QPoint(150, 150)));
    ASSERT_TRUE(DropView(cells->sc(1), 2, QPoint(150, 150)));
    ASSERT_EQ(editor.EditedProtocol()->Steps()->Count(), 4);

    QTest::mouseClick(editor.btnOK(), Qt::LeftButton);
    EXPECT_TRUE(editor.isHidden());
    ASSERT_EQ(gCurrentUser->Protocols()->Count(), protocolsBefore + 1);
    QListWidget *list = manager.lstProtocols();
    EXPECT_EQ(list->item(list->count() - 1)->text(), QStringLiteral("MY READING"));
    // The streamed text is built only when the expectation fails, that is when shown is not empty,
    // so front() then has an element.
    EXPECT_TRUE(answers->shown.empty()) << answers->shown.front().text.toStdString();

    QTest::mouseClick(manager.btnClose(), Qt::LeftButton);
    EXPECT_TRUE(manager.isHidden());

    // The written file loads back into the same protocols.
    cProtocolItems written;
    // Reads the written file into a new collection, whose dump must equal that of the in-memory
    // protocols.
    written.LoadProtocolsFromFile(gCurrentUser->UserDir() + QStringLiteral("protocols.xml"));
    EXPECT_EQ(ProtocolDump(written).toStdString(), ProtocolDump(*gCurrentUser->Protocols()).toStdString());
    // Item indices are 1-based, so Item(Count()) is the last protocol, the one just made.
    const auto made = written.Item(written.Count());
    ASSERT_EQ(made->Steps()->Count(), 4);
    const qint32 types[] = {StepTypeCode::Custom, StepTypeCode::AllScreenCaptures, StepTypeCode::AllNewViews,
                            StepTypeCode::Custom};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(made->Steps()->Item(k + 1)->StepType(), types[k]);
    // First step, right monitor, first cell: the prior RMLO with its settings.
    const auto prior = made->Steps()->Item(1)->RightMonitor()->ViewPorts()->Item(1);
    EXPECT_EQ(prior->ViewName(), QStringLiteral("RMLO"));
    EXPECT_EQ(prior->Exam(), ExamCode::Previous);
    EXPECT_EQ(prior->Zoom(), ZoomCode::ZoomX2);
    EXPECT_TRUE(prior->InverseVideo());
    EXPECT_TRUE(prior->FlipState());

    // The bar lists it at once and performs its steps.
    QComboBox *protocols = bar->cboCurProt();
    ASSERT_EQ(protocols->count(), protocolsBefore + 1);
    EXPECT_EQ(protocols->currentText(), QStringLiteral("SCREENING WITH PRIORS"));
    // Selecting the last entry switches the bar to the new protocol; four steps plus the
    // other-views container make five.
    protocols->setCurrentIndex(protocols->count() - 1);
    ASSERT_EQ(bar->StepContainerCount(), 5);
    DefaultPatientManagerForm().lvStudies_DblClick(rowOf(QStringLiteral("JD-1"), kCurrent), 1);

    const auto &c = current;
    const auto &p = this->prior;
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    ASSERT_EQ(bar->CurrentStep(), 0);
    expectMonitor(0, {2, 1, {&c[0], &c[1]}});
    expectMonitor(1, {1, 1, {&p[2]}});
    const auto right = DefaultViewportForm().dv1(1)->Image(1);
    ASSERT_TRUE(right);
    // The viewer holds inverted video as a negative window width; the left image, not inverted,
    // keeps a positive one.
    EXPECT_LT(right->WindowWidth(), 0) << "inverted";
    EXPECT_NE(right->FlipState(), 0);
    EXPECT_GT(DefaultViewportForm().dv1(0)->Image(1)->WindowWidth(), 0);

    // The screen-capture step shows nothing and is passed over.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    ASSERT_EQ(bar->CurrentStep(), 2);
    EXPECT_EQ(DefaultViewportForm().dv1(0)->Columns(), 2);
    EXPECT_EQ(DefaultViewportForm().dv1(0)->ImageCount(), 5);
    EXPECT_EQ(DefaultViewportForm().dv1(1)->ImageCount(), 0);

    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    ASSERT_EQ(bar->CurrentStep(), 3);
    expectMonitor(0, {1, 1, {&c[3]}});
    expectMonitor(1, {1, 1, {&c[2]}});
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    // Step 4 is the other-views step; the extra image is the only current view the new protocol
    // does not use.
    ASSERT_EQ(bar->CurrentStep(), 4);
    expectMonitor(0, {2, 1, {&extra}});
}

} // namespace
