#pragma once

#include "ArchiveFixtures.h"

#include <ChildProcess.h>
#include <RecordingMessageService.h>
#include <RegisteredStore.h>
#include <StudyList.h>
#include <StudyListModel.h>

#include <DbConnection.h>

#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QueryForm;
class QTableWidget;

// The workstation's side of a retrieve, in process and for real: a profile
// with its study database, haldune (LocalAET "QARVEL" on a free port) and
// sondrix started from copies of the built programs in that program folder,
// the users database with the archive as a query/retrieve node, recorded
// message boxes, the query window and a study list on the store. Tests start
// the archive of their choice and call useArchive() with it.
class RetrieveStation : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the node list (alias "Archive") and ArchiveHost/ArchivePort at
    // the archive, then starts haldune and sondrix.
    void useArchive(const QString &aeTitle, quint16 port);
    // Adds a query/retrieve node to the users database.
    void addNode(const QString &alias, const QString &host, int port, const QString &aeTitle);

    // Types the criteria, presses Search and waits for its end.
    void search(const QString &patientId, const QDate &from = {}, const QDate &to = {});
    // Selects the grid row (0-based), presses Retrieve and waits for its end.
    void retrieve(int row);
    // Grid rows of the patient / study (-1 when not there).
    int patientRow(const QString &patientId) const;
    int studyRow(const QString &studyUid) const;
    // The study UIDs of the study rows.
    QSet<QString> studyUidsShown() const;

    // Polls the study list until the studies show (true) or 30 s pass.
    bool studyListShows(const QSet<QString> &studyUids);
    QSet<QString> listedStudies();
    int filedImages() const;

    QString haldunePort() const { return QString::number(m_haldunePort); }
    quint16 halduneListens() const { return m_haldunePort; }
    QString inbound() const { return store->inbound(); }

    std::unique_ptr<RegisteredStore> store;
    RecordingMessageService *messages = nullptr;
    QueryForm *form = nullptr;
    QTableWidget *grid = nullptr;
    ArchiveContent content;
    ChildProcess haldune;
    ChildProcess sondrix;

private:
    quint16 m_haldunePort = 0;
    DbConnection m_studyDb;
    StudyListModel m_model;
    std::unique_ptr<StudyList> m_list;
};
