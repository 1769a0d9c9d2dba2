/*
 * Builds the workstation half of a retrieve test and drives the query window through it. SetUp
 * prepares the store, users database, settings file and program copies, and binds a study list to
 * the store's database. A test then starts its archive and calls useArchive(), which registers it,
 * starts sondrix and haldune, and only then creates form and grid. search() and retrieve() press
 * the window's buttons and wait for its running flags to clear, while the other helpers read back
 * the grid, the study list or the images table, and TearDown undoes all of it.
 */
#include "RetrieveStation.h"

#include <QueryForm.h>

#include <AppState.h>
#include <IniFile.h>
#include <TestProgramFolder.h>
#include <TestWait.h>
#include <UsersDatabase.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpSocket>

namespace {
// Bound for a search or retrieve to finish; kArrivalMs bounds how long the study list is polled
// for arrivals.
constexpr int kNetworkMs = 60000;
constexpr int kArrivalMs = 30000;
} // namespace

void RetrieveStation::SetUp()
{
    // Reset first so settings and connections left by an earlier test do not carry into this one.
    ResetAppStateForTesting();
    store = std::make_unique<RegisteredStore>();
    content = ArchiveContent::Make();
    auto recorded = std::make_unique<RecordingMessageService>();
    // The global setter takes ownership of the recorder; the fixture keeps only a raw pointer,
    // valid until SetMessageService(nullptr) in TearDown.
    messages = recorded.get();
    SetMessageService(std::move(recorded));

    const QString database = store->root() + QStringLiteral("database/");
    ASSERT_TRUE(QDir().mkpath(database));
    CreateUsersDatabase(database + QStringLiteral("users.mdb"));
    gUsersConnection = std::make_unique<DbConnection>();
    gUsersConnection->SetDatabasePath(database + QStringLiteral("users.mdb"));
    gLocalAET = QStringLiteral("QARVEL");
    // A free port is picked per test, kept in the fixture and the global setting, and written to
    // qarvel.ini in the store root below.
    m_haldunePort = FreeLocalPort();
    gLocalPort = m_haldunePort;

    const QString ini = store->root() + QStringLiteral("qarvel.ini");
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), gLocalAET, ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(m_haldunePort), ini);
    WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), store->profile(), ini);
    // The built programs are copied into the store's root, and useArchive() starts them from there
    // with that root as working folder.
    for (const char *program : {"haldune", "sondrix"})
        ASSERT_TRUE(QFile::copy(TestBuildDir() + QStringLiteral("/bin/") + QString::fromLatin1(program),
                                store->root() + QString::fromLatin1(program)));

    m_studyDb.SetDatabasePath(store->database());
    m_list = std::make_unique<StudyList>(m_model);
    m_list->SetConnection(&m_studyDb);
    // listedStudies() refreshes this list again on each call.
    m_list->UpdateStudyList(true);
}

void RetrieveStation::TearDown()
{
    // The form is deleted before the child processes stop, the list before its database closes,
    // and the store, which owns the folder, last.
    delete form;
    form = nullptr;
    haldune.stop();
    sondrix.stop();
    m_list.reset();
    m_studyDb.Close();
    ResetAppStateForTesting();
    SetMessageService(nullptr);
    store.reset();
}

void RetrieveStation::addNode(const QString &alias, const QString &host, int port, const QString &aeTitle)
{
    // The connection is opened on demand before the insert.
    gUsersConnection->EnsureOpen();
    RemoteRecord node;
    node.Alias = alias;
    node.RemoteHost = host;
    node.RemotePort = port;
    node.RemoteAET = aeTitle;
    node.RemoteType = 1;
    InsertRemote(*gUsersConnection, node);
}

void RetrieveStation::useArchive(const QString &aeTitle, quint16 port)
{
    addNode(QStringLiteral("Archive"), QStringLiteral("127.0.0.1"), port, aeTitle);
    const QString ini = store->root() + QStringLiteral("qarvel.ini");
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchiveHost"), QStringLiteral("127.0.0.1"), ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchivePort"), QString::number(port), ini);

    // sondrix starts before haldune, and haldune must listen on its port within 10 s or its output
    // is shown.
    ASSERT_TRUE(sondrix.start(store->root() + QStringLiteral("sondrix"), {}, store->root())) << qPrintable(sondrix.error());
    ASSERT_TRUE(haldune.start(store->root() + QStringLiteral("haldune"), {}, store->root())) << qPrintable(haldune.error());
    ASSERT_TRUE(WaitForLocalPort(m_haldunePort, 10000)) << "haldune does not listen: " << qPrintable(haldune.output());

    form = new QueryForm;
    form->SetTimeouts(5, 20);
    form->show();
    grid = form->findChild<QTableWidget *>(QStringLiteral("lvResults"));
    ASSERT_NE(grid, nullptr);
}

void RetrieveStation::search(const QString &patientId, const QDate &from, const QDate &to)
{
    form->findChild<QLineEdit *>(QStringLiteral("txtPatientID"))->setText(patientId);
    // The date criterion is on only for a valid start date; otherwise the date fields keep their
    // last values.
    form->findChild<QCheckBox *>(QStringLiteral("chkExam"))->setChecked(from.isValid());
    if (from.isValid()) {
        form->findChild<QDateEdit *>(QStringLiteral("dtpExamDate"))->setDate(from);
        form->findChild<QDateEdit *>(QStringLiteral("dtpExamDate1"))->setDate(to);
    }
    form->findChild<QPushButton *>(QStringLiteral("btnSearch"))->click();
    ASSERT_TRUE(WaitUntil([&] { return !form->SearchRunning(); }, kNetworkMs));
}

void RetrieveStation::retrieve(int row)
{
    ASSERT_GE(row, 0);
    // A study row can be hidden under its folded patient row, so it is shown before being
    // selected.
    grid->setRowHidden(row, false);
    grid->selectRow(row);
    form->findChild<QPushButton *>(QStringLiteral("btnRetrieve"))->click();
    ASSERT_TRUE(WaitUntil([&] { return !form->RetrieveRunning(); }, kNetworkMs));
}

int RetrieveStation::patientRow(const QString &patientId) const
{
    // ResultRows indices are taken as grid row numbers, and the first match wins.
    const auto &rows = form->ResultRows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].patientRow && rows[r].patientId == patientId)
            return static_cast<int>(r);
    return -1;
}

int RetrieveStation::studyRow(const QString &studyUid) const
{
    const auto &rows = form->ResultRows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (!rows[r].patientRow && rows[r].studyUid == studyUid)
            return static_cast<int>(r);
    return -1;
}

QSet<QString> RetrieveStation::studyUidsShown() const
{
    QSet<QString> uids;
    // Rows whose column 7 reads "0" are skipped; the others give column 8, the column holding a
    // study row's UID.
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 7)->text() != QLatin1String("0"))
            uids.insert(grid->item(r, 8)->text());
    return uids;
}

QSet<QString> RetrieveStation::listedStudies()
{
    m_list->UpdateStudyList(false);
    QSet<QString> uids;
    // The model's rows run from 1 through Rows(), and column 10 is read as the study UID.
    for (int r = 1; r <= m_model.Rows(); ++r)
        uids.insert(m_model.CellText(r, 10));
    return uids;
}

bool RetrieveStation::studyListShows(const QSet<QString> &studyUids)
{
    // contains() allows extra studies, so this turns true once all given ones are listed.
    return WaitUntil([&] { return listedStudies().contains(studyUids); }, kArrivalMs);
}

int RetrieveStation::filedImages() const
{
    return store->value(QStringLiteral("SELECT COUNT(*) FROM tblImages")).toInt();
}
