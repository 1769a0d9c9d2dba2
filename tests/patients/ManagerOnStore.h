/*
 * Sets up the patient manager form over a store filed through RegisteredStore, with a
 * DialogAnsweringService in place of the message service. Message boxes are recorded there, and
 * modal dialogs return a chosen answer instead of blocking. SetUp installs the recorder, points
 * the global database connection at the store's database and a fresh user at its profile, then
 * installs the patient manager. Tests then call load to register studies and build the form. The
 * helpers take 1-based grid rows and convert them to Qt's 0-based indexes, and TearDown releases
 * the form before the globals it was built on.
 */
#pragma once

#include "RegisteredStore.h"

#include <PatientManagerForm.h>
#include <PatientManagerWiring.h>
#include <StoreDeletion.h>
#include <StudyListModel.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <DbConnection.h>
#include <MessageService.h>
#include <RecordingMessageService.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

using fixtures::DicomFixtureBuilder;

// Records message boxes and answers modal dialogs with `dialogAnswer`.
class DialogAnsweringService : public RecordingMessageService
{
public:
    // Each dialog is recorded before onDialog runs, so a test can inspect it, and dialogAnswer
    // stands in for the reader's choice; it is 0 until a test sets it.
    int execDialog(QDialog &dialog) override
    {
        dialogs.push_back(&dialog);
        if (onDialog)
            onDialog(dialog);
        return dialogAnswer;
    }
    int dialogAnswer = 0;
    std::vector<QDialog *> dialogs;
    std::function<void(QDialog &)> onDialog;
};

// The patient manager on a store filed by the registrar, logged in as the
// store's user, with recorded message boxes.
class ManagerOnStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto recorder = std::make_unique<DialogAnsweringService>();
        // The raw pointer is taken before the unique_ptr is moved into SetMessageService, because
        // recorder is empty after the move; tests use it to read and steer the recorder.
        messages = recorder.get();
        SetMessageService(std::move(recorder));
        gDbConnection = std::make_unique<DbConnection>();
        gDbConnection->SetDatabasePath(store.database());
        gCurrentUser = std::make_shared<cUser>();
        gCurrentUser->SetUserDir(store.profile());
        InstallPatientManager();
    }
    void TearDown() override
    {
        // The form goes first, and posted deferred deletes are delivered while the database
        // connection and user still exist, before those globals are reset.
        form.reset();
        WaitForDeletedFiles();
        gPatients.reset();
        if (ViewportFormLoaded())
            DefaultViewportForm().Unload();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gDbConnection.reset();
        gCurrentUser.reset();
    }

    // A study of two series: `first` MG images and `second` more of another
    // series number; returns the builders, first series first.
    std::vector<DicomFixtureBuilder> twoSeries(const QString &pid, const QString &name, int first = 4, int second = 2)
    {
        // Every builder starts in one study and one series. Appending ".9" to a series UID gives a
        // second UID, and indexes first to first+second-1 take it with series number 2; for
        // example, first=4 and second=2 moves indexes 4 and 5.
        auto images = RegisteredStore::study(pid, name, QDate(2024, 3, 1), first + second);
        const QString other = images.back().newInstance().seriesUidValue() + QStringLiteral(".9");
        for (int k = first; k < first + second; ++k)
            images[size_t(k)].seriesUid(other).seriesNumber(2);
        return images;
    }
    void load(const std::vector<std::vector<DicomFixtureBuilder>> &studies)
    {
        // ASSERT_TRUE inside this helper returns only from load, so a failed registration leaves
        // form unset while the test body goes on.
        for (const auto &s : studies)
            ASSERT_TRUE(store.registerImages(s));
        form = std::make_unique<PatientManagerForm>();
        form->resize(1280, 800);
        // The study grid is filled once, after every study is registered, so rowOfStudy can find
        // each of them.
        form->UpdateStudyList(true);
    }
    // Rows are 1-based, as the model counts them; 0 means no row holds that study UID.
    int rowOfStudy(const QString &studyUid) const
    {
        for (int r = 1; r <= form->StudyModel().Rows(); ++r)
            if (form->StudyModel().Row(r).studyUid == studyUid)
                return r;
        return 0;
    }
    void selectStudy(int row)
    {
        QTableView *grid = form->lvStudies();
        // row - 1 turns the 1-based row into the model's index, and ClearAndSelect with Rows makes
        // that whole row the only selection and the current one.
        grid->selectionModel()->setCurrentIndex(grid->model()->index(row - 1, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Clears any earlier selection, then selects every column's item of each 1-based row, so each
    // row counts as wholly selected; each item must exist.
    void selectRows(QTableWidget *grid, std::initializer_list<int> rows)
    {
        grid->clearSelection();
        for (int r : rows)
            for (int c = 0; c < grid->columnCount(); ++c)
                grid->item(r - 1, c)->setSelected(true);
    }
    // Both row and column are 1-based here, while selectRows walks columns from 0 itself.
    QString cell(QTableWidget *grid, int row, int column) const { return grid->item(row - 1, column - 1)->text(); }
    QString file(const QString &studyUid, const QString &name) const
    {
        // No separator is added after profile(), so the path comes out as profile +
        // "images/<studyUid>/<name>".
        return store.profile() + QStringLiteral("images/") + studyUid + QLatin1Char('/') + name;
    }
    // Reads the first value of the result as an int, which suits the COUNT(*) queries the tests
    // pass.
    int count(const QString &sql, const QVariantList &params = {}) const { return store.value(sql, params).toInt(); }

    RegisteredStore store;
    DialogAnsweringService *messages = nullptr;
    std::unique_ptr<PatientManagerForm> form;
};

