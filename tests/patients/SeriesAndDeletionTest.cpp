// The series and image grids with their previews and locks, and deleting
// studies, series and images, on a store filed by the registrar.
#include "ManagerOnStore.h"

#include <StoreDeletion.h>

#include <DicomViewer.h>
#include <PatientOpener.h>
#include <ViewerImage.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>


TEST_F(ManagerOnStore, SelectingAStudyListsItsSeriesWithOnePreviewEachAndASeriesItsImages)
{
    auto big = twoSeries("P1", "ALPHA^ANN", 4, 3);
    auto small = RegisteredStore::study("P2", "BETA^BEA", QDate(2024, 2, 1), 2);
    load({big, small});
    // rowOfStudy and selectStudy count rows from 1, as does cell; setCurrentCell further down
    // counts from 0.
    selectStudy(rowOfStudy(big.front().studyUidValue()));

    QTableWidget *series = form->lvSeries();
    ASSERT_EQ(series->rowCount(), 2);
    EXPECT_EQ(form->lbl_series_count()->text(), "2 series");
    // Series grid columns used here: 1 database ID, 2 series number, 4 modality, 6 image count, 7
    // lock text, 8 preview UID.
    EXPECT_EQ(cell(series, 1, 2), "1");
    EXPECT_EQ(cell(series, 2, 2), "2");
    EXPECT_EQ(cell(series, 1, 4), "MG");
    EXPECT_EQ(cell(series, 1, 6), "4");
    EXPECT_EQ(cell(series, 2, 6), "3");
    EXPECT_EQ(cell(series, 1, 7), "No");
    EXPECT_EQ(form->SeriesLockNumber(1), 0);
    EXPECT_TRUE(series->isColumnHidden(0));
    // The lock column is hidden but still filled, which is why cell can read "No" from it.
    EXPECT_TRUE(series->isColumnHidden(7));
    ASSERT_EQ(form->PreviewCount(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_FALSE(form->pic_preview(k)->pixmap().isNull()) << k;
        // Preview k carries the ID of series row k + 1 as its Tag, which ties each picture to its
        // row.
        EXPECT_EQ(form->pic_preview(k)->property("Tag").toString(), cell(series, k + 1, 1));
    }
    // 100 twips apart.
    EXPECT_EQ(form->pic_preview(1)->y(), form->pic_preview(0)->y() + form->pic_preview(0)->height() + 7);
    EXPECT_EQ(form->pic_preview(1)->x(), form->pic_preview(0)->x());
    EXPECT_EQ(form->SeriesStudy().studyUid, big.front().studyUidValue());
    EXPECT_EQ(form->SeriesStudy().patientId, "P1");

    // Row 0 is the first series, the one with four images.
    series->setCurrentCell(0, 1);
    QTableWidget *images = form->lvImages();
    ASSERT_EQ(images->rowCount(), 4);
    EXPECT_EQ(form->lbl_image_count()->text(), "4 images");
    QStringList rows;
    for (int r = 1; r <= 4; ++r)
        rows << cell(images, r, 4) + cell(images, r, 3) + " " + cell(images, r, 5);
    rows.sort();
    EXPECT_EQ(rows, QStringList({"LCC 09:01:00", "LMLO 09:03:00", "RCC 09:00:00", "RMLO 09:02:00"}));

    // The next study: the image grid and its count empty at once, one
    // preview element left.
    selectStudy(rowOfStudy(small.front().studyUidValue()));
    // Switching study clears the image grid even though no series was chosen.
    EXPECT_EQ(images->rowCount(), 0);
    EXPECT_EQ(form->lbl_image_count()->text(), "");
    EXPECT_EQ(series->rowCount(), 1);
    EXPECT_EQ(form->PreviewCount(), 1);
    // Counting children by name proves the old preview labels were removed, not just hidden.
    EXPECT_EQ(form->findChildren<QLabel *>(QRegularExpression("^pic_preview_")).size(), 1);
}

TEST_F(ManagerOnStore, ASeriesWithoutPreviewGetsAnEmptyElementAndTheNextStillItsOwn)
{
    auto images = twoSeries("P1", "ALPHA^ANN", 2, 2);
    load({images});
    // Only series 1 loses its preview.
    store.sql("UPDATE tblSeries SET PreviewInstanceUID = '' WHERE SeriesNumber = 1");
    selectStudy(1);
    ASSERT_EQ(form->PreviewCount(), 2);
    EXPECT_EQ(cell(form->lvSeries(), 1, 8), "");
    EXPECT_TRUE(form->pic_preview(0)->pixmap().isNull());
    // The empty element stays in slot 0 and visible, so slot 1 still belongs to the second series.
    EXPECT_TRUE(form->pic_preview(0)->isVisibleTo(form.get()));
    EXPECT_FALSE(form->pic_preview(1)->pixmap().isNull());
}

TEST_F(ManagerOnStore, LocksAreWrittenForTheSelectedRowsOnlyAndGridAndDatabaseAgree)
{
    auto images = twoSeries("P1", "ALPHA^ANN", 2, 2);
    load({images});
    selectStudy(1);
    QTableWidget *series = form->lvSeries();
    // Reads the Protected flag of the series whose ID is in column 1 of a grid row.
    const auto locked = [&](int row) {
        return store.value("SELECT Protected FROM tblSeries WHERE ID = ?", {cell(series, row, 1).toLongLong()}).toInt();
    };

    series->clearSelection();
    form->btnLock_Click();   // nothing selected: nothing changes
    EXPECT_EQ(locked(1) + locked(2), 0);

    // selectRows takes 1-based rows, so this selects the second series.
    selectRows(series, {2});
    form->btnLock_Click();
    EXPECT_EQ(locked(1), 0);
    EXPECT_EQ(locked(2), 1);
    EXPECT_EQ(cell(series, 1, 7), "No");
    EXPECT_EQ(cell(series, 2, 7), "Yes");
    EXPECT_EQ(form->SeriesLockNumber(2), 1);

    // Read again from the database, the grid shows the same.
    selectStudy(1);
    // Filled again from the database after selectStudy, the lock still shows.
    EXPECT_EQ(cell(series, 2, 7), "Yes");
    selectRows(series, {1, 2});
    form->btnUnlock_Click();
    EXPECT_EQ(locked(1) + locked(2), 0);
    EXPECT_EQ(cell(series, 1, 7), "No");
    EXPECT_EQ(form->SeriesLockNumber(2), 0);
}

TEST_F(ManagerOnStore, DeletingSeriesPassesOverALockedOneAndTakesExactlyTheOthersRowsAndFiles)
{
    auto images = twoSeries("P1", "ALPHA^ANN", 2, 2);
    load({images});
    const QString study = images.front().studyUidValue();
    selectStudy(1);
    QTableWidget *series = form->lvSeries();
    selectRows(series, {1});
    form->btnLock_Click();
    selectRows(series, {1, 2});
    // The argument picks the grid: 0 studies, 1 series, 2 images, as the calls in these tests use
    // it.
    form->btnDelete_Click(1);

    ASSERT_EQ(series->rowCount(), 1);
    EXPECT_EQ(cell(series, 1, 7), "Yes");
    EXPECT_EQ(form->lbl_series_count()->text(), "1 series");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblSeries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages"), 2);
    for (int k = 0; k < 4; ++k) {
        const QString uid = images[size_t(k)].instanceUidValue();
        // The first two images belong to the locked first series, so their .dcm and .jpg stay; the
        // other two go.
        EXPECT_EQ(QFile::exists(file(study, uid + ".dcm")), k < 2) << k;
        EXPECT_EQ(QFile::exists(file(study, uid + ".jpg")), k < 2) << k;
    }
    // The first message is the confirmation question asked before anything is deleted.
    EXPECT_EQ(messages->shown.front().text, "Do you really want to delete?");
    EXPECT_EQ(messages->shown.front().icon, MessageIcon::Question);
}

TEST_F(ManagerOnStore, DeletingAnImageTakesItsThreeFilesAndNotAnImageWhoseUidItPrefixes)
{
    auto images = RegisteredStore::study("P1", "ALPHA^ANN", QDate(2024, 3, 1), 2);
    // The second image's UID starts with the first's.
    images[1].instanceUid(images[0].instanceUidValue() + ".1");
    load({images});
    const QString study = images.front().studyUidValue();
    const QString first = images[0].instanceUidValue(), second = images[1].instanceUidValue();
    // Empty .pr files for both images, so all three suffixes are checked.
    QFile pr(file(study, first + ".pr"));
    ASSERT_TRUE(pr.open(QIODevice::WriteOnly));
    pr.close();
    QFile otherPr(file(study, second + ".pr"));
    ASSERT_TRUE(otherPr.open(QIODevice::WriteOnly));
    otherPr.close();

    selectStudy(1);
    form->lvSeries()->setCurrentCell(0, 1);
    QTableWidget *grid = form->lvImages();
    ASSERT_EQ(grid->rowCount(), 2);
    // The grid order is not fixed, so the row is found by comparing its ID with the first image's
    // ID.
    const int row = cell(grid, 1, 1).toLongLong() ==
                            store.value("SELECT ID FROM tblImages WHERE ImageUID = ?", {first}).toLongLong()
                        ? 1
                        : 2;
    selectRows(grid, {row});
    form->btnDelete_Click(2);

    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(form->lbl_image_count()->text(), "1 images");
    // The series row's image count drops with the deleted image.
    EXPECT_EQ(cell(form->lvSeries(), 1, 6), "1");
    for (const char *suffix : {".dcm", ".jpg", ".pr"}) {
        EXPECT_FALSE(QFile::exists(file(study, first + suffix))) << suffix;
        EXPECT_TRUE(QFile::exists(file(study, second + suffix))) << suffix;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?", {second}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?", {first}), 0);
    // The moved files are gone once the bin is emptied.
    WaitForDeletedFiles();
    EXPECT_TRUE(QDir(store.profile() + "images/.trash").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ManagerOnStore, DeletingTheSeriesPreviewImageMovesThePreviewToARemainingImage)
{
    auto images = RegisteredStore::study("P1", "ALPHA^ANN", QDate(2024, 3, 1), 3);
    load({images});
    const QString study = images.front().studyUidValue();
    // Only one series exists, so the scalar is its preview UID.
    const QString preview = store.value("SELECT PreviewInstanceUID FROM tblSeries").toString();
    ASSERT_FALSE(preview.isEmpty());
    // Only the preview image has its picture, as after a registration that
    // made one per series.
    for (const auto &image : images)
        if (image.instanceUidValue() != preview)
            QFile::remove(file(study, image.instanceUidValue() + ".jpg"));

    selectStudy(1);
    form->lvSeries()->setCurrentCell(0, 1);
    QTableWidget *grid = form->lvImages();
    const qint64 previewId = store.value("SELECT ID FROM tblImages WHERE ImageUID = ?", {preview}).toLongLong();
    // Selects the row whose ID is the preview image's.
    for (int r = 1; r <= grid->rowCount(); ++r)
        if (cell(grid, r, 1).toLongLong() == previewId)
            selectRows(grid, {r});
    form->btnDelete_Click(2);

    const QString moved = store.value("SELECT PreviewInstanceUID FROM tblSeries").toString();
    EXPECT_NE(moved, preview);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?", {moved}), 1);
    // Every other .jpg was removed above, so this picture must have been made for the new preview
    // during the deletion.
    EXPECT_TRUE(QFile::exists(file(study, moved + ".jpg")));
    EXPECT_EQ(cell(form->lvSeries(), 1, 8), moved);
    EXPECT_FALSE(form->pic_preview(0)->pixmap().isNull());
}

TEST_F(ManagerOnStore, DeletingStudiesKeepsLockedSeriesWithTheirStudyAndRemovesWhollyUnlockedOnes)
{
    auto kept = twoSeries("P1", "ALPHA^ANN", 2, 2);
    auto gone = RegisteredStore::study("P2", "BETA^BEA", QDate(2024, 2, 1), 2);
    load({kept, gone});
    const QString keptUid = kept.front().studyUidValue(), goneUid = gone.front().studyUidValue();
    selectStudy(rowOfStudy(keptUid));
    selectRows(form->lvSeries(), {1});
    form->btnLock_Click();

    QTableView *grid = form->lvStudies();
    grid->selectionModel()->clearSelection();
    for (int r : {rowOfStudy(keptUid), rowOfStudy(goneUid)})
        grid->selectionModel()->select(grid->model()->index(r - 1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Answering No to the confirmation leaves all six image rows.
    messages->answer = MessageResult::No;
    form->btnDelete_Click(0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages"), 6);

    // Received states kept under their own UIDs for images that never came.
    for (const QString &studyUid : {keptUid, goneUid}) {
        QFile state(store.profile() + "images/" + studyUid + "/1.2.826.0.1.99.7.pr");
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    }
    messages->answer = MessageResult::Yes;
    // Asked again, this time with Yes.
    form->btnDelete_Click(0);
    EXPECT_EQ(form->StudyModel().Rows(), 1);
    EXPECT_EQ(rowOfStudy(keptUid), 1);
    EXPECT_EQ(form->lbl_exam_count()->text(), "1 studies");
    EXPECT_EQ(form->lvSeries()->rowCount(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblStudies"), 1);
    // The kept study keeps only its locked series, with that series' two images.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblSeries WHERE Protected = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblSeries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages"), 2);
    // Both patient rows stay, even for the patient whose only study is gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblPatients"), 2);
    EXPECT_TRUE(QDir(store.profile() + "images/" + keptUid).exists());
    EXPECT_EQ(QDir(store.profile() + "images/" + keptUid).entryList(QStringList{"*.dcm"}).size(), 2);
    // The state file in the kept study's folder survives, while the other study's folder goes
    // together with its own state file.
    EXPECT_TRUE(QFile::exists(store.profile() + "images/" + keptUid + "/1.2.826.0.1.99.7.pr"));
    EXPECT_FALSE(QDir(store.profile() + "images/" + goneUid).exists());
    EXPECT_TRUE(QDir(store.profile() + "images").exists());
}

TEST_F(ManagerOnStore, ADeletionTheDatabaseRefusesDeletesNoFileAndTellsTheReader)
{
    auto images = RegisteredStore::study("P1", "ALPHA^ANN", QDate(2024, 3, 1), 2);
    load({images});
    const QString study = images.front().studyUidValue();
    // A short busy timeout makes the blocked write fail quickly instead of waiting.
    gDbConnection->SetBusyTimeoutMs(100);
    // Another writer holds the database.
    DbConnection other;
    other.SetDatabasePath(store.database());
    // BeginImmediate takes the write lock, so the deletion's transaction cannot start.
    other.BeginImmediate();
    selectStudy(1);
    form->lvStudies()->selectRow(0);
    form->btnDelete_Click(0);
    // Released only after the deletion attempt has returned.
    other.Rollback();

    EXPECT_EQ(form->StudyModel().Rows(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages"), 2);
    for (const auto &image : images)
        EXPECT_TRUE(QFile::exists(file(study, image.instanceUidValue() + ".dcm")));
    // Two messages: the confirmation and the failure report.
    ASSERT_EQ(messages->shown.size(), 2u);
    EXPECT_TRUE(messages->shown.back().text.startsWith("The deletion failed; nothing was deleted."));
}

TEST_F(ManagerOnStore, DeletingFromAnOpenPatientTakesTheImageOutOfModelStripAndViewer)
{
    auto images = RegisteredStore::study("P1", "ALPHA^ANN", QDate(2024, 3, 1), 2);
    load({images});
    const QString study = images.front().studyUidValue();
    ASSERT_TRUE(OpenPatientInViewer("P1", "ALPHA ANN", *gDbConnection));
    viewer::DicomViewer *left = DefaultViewportForm().dv1(0);
    for (const auto &image : images)
        left->AddFile(file(study, image.instanceUidValue() + ".dcm"));
    ASSERT_EQ(left->ImageCount(), 2);

    selectStudy(1);
    form->lvSeries()->setCurrentCell(0, 1);
    // The UID of the image in the first grid row, found through its ID.
    const QString gone = store.value("SELECT ImageUID FROM tblImages WHERE ID = ?",
                                     {cell(form->lvImages(), 1, 1).toLongLong()})
                             .toString();
    selectRows(form->lvImages(), {1});
    form->btnDelete_Click(2);

    ASSERT_EQ(left->ImageCount(), 1);
    EXPECT_NE(left->Image(1)->Data().InstanceUID().value_or(""), gone);
    // Besides the viewer, the open patient's model no longer lists the image.
    const auto patient = gPatients->Item(QStringLiteral("P1"));
    const auto studyItem = patient->StudyItems()->Item(study);
    EXPECT_FALSE(studyItem->ImageItems()->Exists(gone));
    EXPECT_EQ(studyItem->ImageItems()->Count(), 1);

    // The whole study: it leaves the model and the viewer.
    form->lvStudies()->selectRow(0);
    // Study deletion with the study row selected.
    form->btnDelete_Click(0);
    EXPECT_EQ(left->ImageCount(), 0);
    EXPECT_FALSE(patient->StudyItems()->Exists(study));
}

// The store's folders, whatever the study UID.
struct FolderCase
{
    // Used as the instance name by the generator below.
    const char *name;
    const char *studyUid;
};

class StudyFolderRemoval : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(StudyFolderRemoval, OnlyAnEmptyChildNamedByAValidUidGoes)
{
    QTemporaryDir dir;
    const QString store = dir.path() + "/images";
    // 1.2.3 is an empty study folder, 1.2.4 one holding a file.
    ASSERT_TRUE(QDir().mkpath(store + "/1.2.3"));
    ASSERT_TRUE(QDir().mkpath(store + "/1.2.4"));
    QFile keep(store + "/1.2.4/9.dcm");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString uid = QString::fromLatin1(GetParam().studyUid);
    // Only "1.2.3" is removed: the non-empty folder stays, and "", "." and ".." would name the
    // store or its parent, while "1.2.x" contains a letter.
    const bool removed = RemoveStudyFolderIfEmpty(store, uid);
    EXPECT_EQ(removed, uid == "1.2.3");
    EXPECT_TRUE(QDir(store).exists());
    EXPECT_TRUE(QFile::exists(store + "/1.2.4/9.dcm"));
    EXPECT_EQ(QDir(store + "/1.2.3").exists(), uid != "1.2.3");
    // The result is empty for every case, valid or not.
    EXPECT_TRUE(DeleteImageFiles(store, uid, {"9"}).isEmpty());
    // 9.dcm goes only when the UID names its own folder, so an invalid UID deletes nothing.
    EXPECT_EQ(QFile::exists(store + "/1.2.4/9.dcm"), uid != "1.2.4");
}

INSTANTIATE_TEST_SUITE_P(Cases, StudyFolderRemoval,
                         ::testing::Values(FolderCase{"Valid", "1.2.3"}, FolderCase{"NotEmpty", "1.2.4"},
                                           FolderCase{"Empty", ""}, FolderCase{"Dot", "."},
                                           FolderCase{"Parent", ".."}, FolderCase{"Letters", "1.2.x"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ManagerOnStore, PreviewsAreMadeAndRemovedPerStudyAndThePanelScrollsToTheLastOne)
{
    // One image per series: 8 series, then 5, then none.
    const auto studyOf = [](const QString &pid, const QDate &date, int seriesCount) {
        auto images = RegisteredStore::study(pid, "GAMMA^GIA", date, seriesCount);
        // Each image gets its own series UID, the study UID plus ".k+1", and number k + 1, so
        // eight images make eight series.
        for (int k = 0; k < seriesCount; ++k)
            images[size_t(k)].seriesUid(images[size_t(k)].studyUidValue() + QStringLiteral(".%1").arg(k + 1))
                .seriesNumber(k + 1);
        return images;
    };
    auto eight = studyOf("P8", QDate(2024, 1, 8), 8), five = studyOf("P5", QDate(2024, 1, 5), 5);
    auto empty = RegisteredStore::study("P0", "DELTA^DEE", QDate(2024, 1, 1), 1);
    load({eight, five, empty});
    // Removes this study's images and series and keeps the study row, so it lists with no series.
    store.sql("DELETE FROM tblImages WHERE tblSeriesID IN (SELECT ID FROM tblSeries WHERE tblStudiesID = "
              "(SELECT ID FROM tblStudies WHERE StudyUID = ?))", {empty.front().studyUidValue()});
    store.sql("DELETE FROM tblSeries WHERE tblStudiesID = (SELECT ID FROM tblStudies WHERE StudyUID = ?)",
              {empty.front().studyUidValue()});

    selectStudy(rowOfStudy(eight.front().studyUidValue()));
    ASSERT_EQ(form->PreviewCount(), 8);
    QLabel *last = form->pic_preview(7);
    const int bottom = last->y() + last->height();
    // The scroll height is the last preview's bottom edge when the panel is shorter than that, and
    // 0 otherwise.
    EXPECT_EQ(form->PreviewScrollHeight(),
              form->findChild<QWidget *>("rz_series")->height() < bottom ? bottom : 0);

    selectStudy(rowOfStudy(five.front().studyUidValue()));
    ASSERT_EQ(form->PreviewCount(), 5);
    for (int k = 0; k < 5; ++k) {
        // Names start again from pic_preview_0 after the switch to a study with fewer series.
        EXPECT_EQ(form->pic_preview(k)->objectName(), QStringLiteral("pic_preview_%1").arg(k));
        if (k > 0) {
            EXPECT_EQ(form->pic_preview(k)->y(), form->pic_preview(k - 1)->y() + form->pic_preview(k - 1)->height() + 7);
        }
    }
    EXPECT_EQ(form->findChildren<QLabel *>(QRegularExpression("^pic_preview_")).size(), 5);

    selectStudy(rowOfStudy(empty.front().studyUidValue()));
    EXPECT_EQ(form->lvSeries()->rowCount(), 0);
    EXPECT_EQ(form->lbl_series_count()->text(), "0 series");
    // Even with no series, one empty preview element remains.
    EXPECT_EQ(form->PreviewCount(), 1);
    EXPECT_TRUE(form->pic_preview(0)->pixmap().isNull());
    EXPECT_EQ(form->PreviewScrollHeight(), 0);
}

TEST_F(ManagerOnStore, ASeriesLockedSinceTheGridWasFilledIsNotDeleted)
{
    auto images = RegisteredStore::study("P1", "ALPHA^ANN", QDate(2024, 3, 1), 2);
    load({images});
    selectStudy(1);
    EXPECT_EQ(cell(form->lvSeries(), 1, 7), "No");
    // Another reader's lock, after the grid showed the series unlocked.
    store.sql("UPDATE tblSeries SET Protected = 1");
    selectRows(form->lvSeries(), {1});
    // The lock is read again from the database at deletion, not taken from the grid, which still
    // shows "No".
    form->btnDelete_Click(1);
    EXPECT_EQ(form->lvSeries()->rowCount(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages"), 2);
    for (const auto &image : images)
        EXPECT_TRUE(QFile::exists(file(images.front().studyUidValue(), image.instanceUidValue() + ".dcm")));
    // Its images stay as well.
    form->lvSeries()->setCurrentCell(0, 1);
    selectRows(form->lvImages(), {1});
    form->btnDelete_Click(2);
    // Both images stay, so image deletion also respects the series lock.
    EXPECT_EQ(form->lvImages()->rowCount(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblImages"), 2);
}
