// The query window without an archive: its controls, the node list, the
// folding of a patient's study rows, and what happens before any association.
#include <PatientManagerForm.h>
#include <QueryForm.h>

#include <AppState.h>
#include <DbConnection.h>
#include <MessageService.h>
#include <RecordingMessageService.h>
#include <TestWait.h>
#include <UsersDatabase.h>

#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QPointer>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Each test gets fresh application state, a message service that records every message, a users
// database in its own temporary folder, and a local AE title.
class QueryFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAppStateForTesting();
        // The fixture keeps a raw pointer, while ownership passes to SetMessageService. The
        // pointer is valid until TearDown clears the service.
        auto recorded = std::make_unique<RecordingMessageService>();
        messages = recorded.get();
        SetMessageService(std::move(recorded));
        // The database file is created first, then the global connection is pointed at it. addNode
        // opens it on demand.
        CreateUsersDatabase(dir.filePath(QStringLiteral("users.mdb")));
        gUsersConnection = std::make_unique<DbConnection>();
        gUsersConnection->SetDatabasePath(dir.filePath(QStringLiteral("users.mdb")));
        // MissingSettingsAreToldBeforeAnyAssociation sets this to empty to test that case.
        gLocalAET = QStringLiteral("QARVEL");
    }
    void TearDown() override
    {
        // The form is destroyed while the message service still exists. Clearing the service
        // afterwards destroys the recorder that messages points to.
        form.reset();
        ResetAppStateForTesting();
        SetMessageService(nullptr);
    }

    // Type defaults to 1. The node-list test shows that only type-1 nodes appear in the window,
    // while types 0 and 2 do not.
    void addNode(const QString &alias, const QString &host, int port, const QString &aet, int type = 1)
    {
        gUsersConnection->EnsureOpen();
        InsertRemote(*gUsersConnection, RemoteRecord{0, alias, host, port, aet, type});
    }
    void open()
    {
        // A new form is built on each call, and grid is looked up again, so grid always belongs to
        // the current form.
        form = std::make_unique<QueryForm>();
        form->show();
        grid = form->findChild<QTableWidget *>(QStringLiteral("lvResults"));
    }
    template <typename T>
    T *child(const char *name) const
    {
        // A missing child marks the test as failed without stopping it, and the failure names the
        // object.
        T *c = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QStringList nodeAliases() const
    {
        QStringList aliases;
        auto *box = child<QComboBox>("cboImgSrc");
        for (int i = 0; i < box->count(); ++i)
            aliases << box->itemText(i);
        return aliases;
    }
    // Rows of patients A (two studies) and B (one study).
    void showAAB()
    {
        std::vector<QueryResultRow> rows(5);
        rows[0] = {true, 1, 0, {"A", "DOE, JANE", "", "F", " ", " "}, "A", {}};
        rows[1] = {false, 1, 1, {"20240101", "", "MG", " ", "", ""}, "A", "1.1"};
        rows[2] = {false, 1, 2, {"20240202", "", "MG", " ", "", ""}, "A", "1.2"};
        rows[3] = {true, 2, 0, {"B", "ROE, RICHARD", "", "M", " ", " "}, "B", {}};
        rows[4] = {false, 2, 1, {"20240303", "", "MG", " ", "", ""}, "B", "2.1"};
        form->ShowResults(rows);
    }
    QPoint cellPoint(int row, int column, int dx) const
    {
        // Any row index at or past rowCount, such as 99, gives a point 3 px above the bottom edge
        // of the viewport.
        if (row >= grid->rowCount())   // the empty area below the rows
            return QPoint(dx, grid->viewport()->height() - 3);
        // dx is measured from the cell's left edge: 5 lands on the patient's marker and 40 lands
        // to its right.
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        return QPoint(cell.left() + dx, cell.center().y());
    }
    std::vector<bool> hiddenRows() const
    {
        std::vector<bool> hidden;
        for (int r = 0; r < grid->rowCount(); ++r)
            hidden.push_back(grid->isRowHidden(r));
        return hidden;
    }

    QTemporaryDir dir;
    RecordingMessageService *messages = nullptr;
    std::unique_ptr<QueryForm> form;
    QTableWidget *grid = nullptr;
};

} // namespace

TEST_F(QueryFormTest, TheWindowHasEveryControlWithItsCaption)
{
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Search on PACS"));
    // child records a failure for each missing line edit; nothing more is checked.
    for (const char *name : {"txtPatientName", "txtPatientID", "txtAccession", "txtStudyID", "txtStudyUID", "txtRefPhy"})
        child<QLineEdit>(name);
    const std::pair<const char *, const char *> buttons[] = {
        {"btnSearch", "Search"}, {"btnClearSearch", "Clear Search"}, {"btnRetrieve", "Retrieve"}, {"btnClose", "Close"}};
    for (const auto &[name, caption] : buttons)
        EXPECT_EQ(child<QPushButton>(name)->text(), QString::fromLatin1(caption));
    EXPECT_EQ(child<QCheckBox>("chkExam")->text(), QStringLiteral("Examination Date"));
    EXPECT_FALSE(child<QCheckBox>("chkExam")->isChecked());
    // Both date edits start at today's date, and the date criterion is unchecked.
    EXPECT_EQ(child<QDateEdit>("dtpExamDate")->date(), QDate::currentDate());
    EXPECT_EQ(child<QDateEdit>("dtpExamDate1")->date(), QDate::currentDate());

    auto *modality = child<QComboBox>("cboModality");
    QStringList items;
    for (int i = 0; i < modality->count(); ++i)
        items << modality->itemText(i);
    EXPECT_EQ(items, (QStringList{"<not set>", "MG", "US", "MR", "DX", "CR", "CT", "PT", "OT"}));
    EXPECT_EQ(modality->currentIndex(), 0);

    QStringList labels;
    for (QLabel *label : form->findChildren<QLabel *>())
        labels << label->text();
    for (const char *text : {"Patient Name:", "Patient ID:", "Accession Number", "Modality", "to", "Image Source",
                             "Study ID", "Study Instance UID", "Referring Physician"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
    QStringList groups;
    for (QGroupBox *group : form->findChildren<QGroupBox *>())
        groups << group->title();
    // The titles are compared in findChildren order, so both the order and the count must match.
    EXPECT_EQ(groups, (QStringList{"Basic Criteria", "Advanced Criteria", "Search Results"}));
    EXPECT_EQ(form->findChild<QTabWidget *>(QStringLiteral("tabAdvanced"))->tabText(0), QStringLiteral("Study"));

    auto *remote = child<QTreeWidget>("lvRemote");
    EXPECT_FALSE(remote->isVisible());
    EXPECT_EQ(remote->headerItem()->text(0), QStringLiteral("Remote IP/Host"));
    EXPECT_EQ(remote->headerItem()->text(1), QStringLiteral("Remote Port"));
    EXPECT_EQ(remote->headerItem()->text(2), QStringLiteral("Remote AET"));

    const std::pair<const char *, int> columns[] = {{"Patient ID", 200}, {"Patient Name", 300}, {"Date of Birth", 150},
                                                    {"Sex", 75},         {"Bodypart", 100},     {"Accession", 200}};
    // Columns 6–8 exist but stay hidden; only the first six have captions and fixed widths to
    // check.
    ASSERT_EQ(grid->columnCount(), 9);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), QString::fromLatin1(columns[c].first));
        EXPECT_EQ(grid->columnWidth(c), columns[c].second);
        EXPECT_FALSE(grid->isColumnHidden(c));
    }
    for (int c = 6; c < 9; ++c)
        EXPECT_TRUE(grid->isColumnHidden(c));
}

TEST_F(QueryFormTest, EveryColumnShowsItsWholeCaptionInTheGridsFont)
{
    open();
    auto captionFits = [&](const char *when) {
        QHeaderView *header = grid->horizontalHeader();
        // The header sets a caption in bold while a row of its column is selected.
        QFont bold = header->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < 6; ++c) {
            const QString caption = grid->horizontalHeaderItem(c)->text();
            EXPECT_GE(grid->columnWidth(c), metrics.horizontalAdvance(caption) + margins)
                << when << ": " << qPrintable(caption) << " in " << qPrintable(bold.family()) << " "
                << bold.pointSize();
        }
    };
    captionFits("loaded");
    showAAB();
    // The grid uses a 14-point font, and captions must still fit after a row is selected.
    ASSERT_EQ(grid->font().pointSize(), 14);
    grid->selectRow(0);
    captionFits("after a search");

    // A column the reader widened keeps its width at the next search.
    grid->setColumnWidth(4, 400);
    showAAB();
    // A width the reader changed survives a new search; it is not reset to the default.
    EXPECT_EQ(grid->columnWidth(4), 400);
}

TEST_F(QueryFormTest, TheNodeListHoldsQueryRetrieveNodesByAliasAndIsReadAgainOnEachShowing)
{
    addNode(QStringLiteral("Zeta"), QStringLiteral("10.0.0.9"), 104, QStringLiteral("ZETA"));
    addNode(QStringLiteral("Storage"), QStringLiteral("10.0.0.2"), 104, QStringLiteral("STORE"), 0);
    addNode(QStringLiteral("Alpha"), QStringLiteral("10.0.0.1"), 11112, QStringLiteral("ALPHA"));
    addNode(QStringLiteral("Printer"), QStringLiteral("10.0.0.3"), 104, QStringLiteral("PRINT"), 2);
    open();
    // Only type-1 nodes are listed, sorted by alias: Zeta and Alpha give Alpha, Zeta, and the
    // Storage and Printer nodes are left out. The remote tree follows the same order.
    EXPECT_EQ(nodeAliases(), (QStringList{"Alpha", "Zeta"}));
    auto *remote = child<QTreeWidget>("lvRemote");
    ASSERT_EQ(remote->topLevelItemCount(), 2);
    EXPECT_EQ(remote->topLevelItem(0)->text(0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(remote->topLevelItem(0)->text(1), QStringLiteral("11112"));
    EXPECT_EQ(remote->topLevelItem(0)->text(2), QStringLiteral("ALPHA"));
    // Index 1 is Zeta. It moves to index 2 once Beta exists, so the check below shows the choice
    // is kept by alias, not by index.
    child<QComboBox>("cboImgSrc")->setCurrentIndex(1);

    // Close only hides the window. Showing it again reads the node list afresh, which is how Beta
    // appears.
    child<QPushButton>("btnClose")->click();
    EXPECT_FALSE(form->isVisible());
    addNode(QStringLiteral("Beta"), QStringLiteral("10.0.0.4"), 104, QStringLiteral("BETA"));
    form->show();
    EXPECT_EQ(nodeAliases(), (QStringList{"Alpha", "Beta", "Zeta"}));
    EXPECT_EQ(child<QComboBox>("cboImgSrc")->currentText(), QStringLiteral("Zeta")) << "the chosen node stays chosen";
    EXPECT_EQ(remote->topLevelItem(1)->text(2), QStringLiteral("BETA"));
}

TEST_F(QueryFormTest, CloseHidesAndKeepsCriteriaAndResults)
{
    open();
    child<QLineEdit>("txtPatientID")->setText(QStringLiteral("P1"));
    showAAB();
    // Close followed by show keeps the typed ID and all five result rows.
    child<QPushButton>("btnClose")->click();
    form->show();
    EXPECT_EQ(child<QLineEdit>("txtPatientID")->text(), QStringLiteral("P1"));
    EXPECT_EQ(grid->rowCount(), 5);
}

TEST_F(QueryFormTest, AClickOnAPatientsMarkerFoldsItsStudyRowsOutAndIn)
{
    open();
    showAAB();
    // After a search only the patient rows show, and each patient's study rows are folded.
    const std::vector<bool> folded{false, true, true, false, true};
    ASSERT_EQ(hiddenRows(), folded);

    struct Click
    {
        const char *what;
        int row, column, dx;
    } nothing[] = {
        {"right of the marker", 0, 0, 40},
        {"another column", 0, 1, 5},
        {"below the last row", 99, 0, 5},
    };
    for (const Click &c : nothing) {
        // Clicks beside the marker, in another column or below the last row must leave the folding
        // as it was.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellPoint(c.row, c.column, c.dx));
        EXPECT_EQ(hiddenRows(), folded) << c.what;
    }

    // A click on A's marker unfolds only A's two study rows, while B's row 4 stays hidden. A
    // second click folds them again.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellPoint(0, 0, 5));
    const std::vector<bool> open{false, false, false, false, true};
    EXPECT_EQ(hiddenRows(), open) << "only A's study rows show";
    // A click on a study row's first cell changes nothing.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellPoint(1, 0, 5));
    EXPECT_EQ(hiddenRows(), open);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellPoint(0, 0, 5));
    EXPECT_EQ(hiddenRows(), folded);
}

TEST_F(QueryFormTest, RetrieveWithoutASelectedRowAndClearSearchDoNothing)
{
    addNode(QStringLiteral("Alpha"), QStringLiteral("127.0.0.1"), 104, QStringLiteral("ALPHA"));
    open();
    showAAB();
    grid->clearSelection();
    // With no row selected, Retrieve starts nothing. Clear Search leaves the typed ID and the five
    // rows as they were, and neither action shows a message.
    child<QPushButton>("btnRetrieve")->click();
    EXPECT_FALSE(form->Busy());
    child<QLineEdit>("txtPatientID")->setText(QStringLiteral("X"));
    child<QPushButton>("btnClearSearch")->click();
    EXPECT_EQ(child<QLineEdit>("txtPatientID")->text(), QStringLiteral("X"));
    EXPECT_EQ(grid->rowCount(), 5);
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(QueryFormTest, MissingSettingsAreToldBeforeAnyAssociation)
{
    // A listener that would notice any connection.
    QTcpServer archive;
    // Any connection attempt would show up as a pending connection on this listener.
    ASSERT_TRUE(archive.listen(QHostAddress::LocalHost));
    // The aliases sort as "A no host", "B no title", "C good", so each case's node number is its
    // combo index.
    addNode(QStringLiteral("A no host"), QString(), 104, QStringLiteral("ARCH"));
    addNode(QStringLiteral("B no title"), QStringLiteral("127.0.0.1"), archive.serverPort(), QString());
    addNode(QStringLiteral("C good"), QStringLiteral("127.0.0.1"), archive.serverPort(), QStringLiteral("ARCH"));
    open();
    struct Case
    {
        int node;
        QString localAet;
        const char *says;
    } cases[] = {
        {0, QStringLiteral("QARVEL"), "has no host"},
        {1, QStringLiteral("QARVEL"), "has no AE title"},
        {2, QString(), "no AE title of its own"},
    };
    for (const Case &c : cases) {
        messages->shown.clear();
        // Each case must show exactly one message naming the missing setting, and must leave the
        // window not busy.
        gLocalAET = c.localAet;
        child<QComboBox>("cboImgSrc")->setCurrentIndex(c.node);
        child<QPushButton>("btnSearch")->click();
        EXPECT_FALSE(form->Busy()) << c.says;
        ASSERT_EQ(messages->shown.size(), 1u) << c.says;
        EXPECT_TRUE(messages->shown[0].text.contains(QString::fromLatin1(c.says))) << qPrintable(messages->shown[0].text);
    }
    // The retrieve's archive is checked the same way.
    messages->shown.clear();
    showAAB();
    grid->selectRow(0);
    child<QPushButton>("btnRetrieve")->click();
    EXPECT_FALSE(form->Busy());
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("no AE title of its own")));
    // Lets any pending connection reach the server before the check that none came.
    QCoreApplication::processEvents();
    EXPECT_FALSE(archive.hasPendingConnections());
}

TEST_F(QueryFormTest, ASearchRunsWhileTheWindowStaysUsableAndShowsItsWork)
{
    // An archive that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    addNode(QStringLiteral("Silent"), QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("ARCH"));
    open();
    // Short timeouts let the search fail well within the 10 s wait below.
    form->SetTimeouts(2, 2);
    showAAB();
    child<QPushButton>("btnSearch")->click();
    EXPECT_TRUE(form->SearchRunning());
    EXPECT_FALSE(child<QPushButton>("btnSearch")->isEnabled());
    EXPECT_EQ(child<QLabel>("lblBusy")->text(), QStringLiteral("Searching..."));
    // Starting a search disables Search, shows the busy label and empties the grid, all before any
    // answer arrives.
    EXPECT_EQ(grid->rowCount(), 0) << "a search clears the grid";
    // The event loop runs on: the window takes input meanwhile.
    child<QLineEdit>("txtPatientID")->setText(QStringLiteral("typed meanwhile"));
    ASSERT_TRUE(WaitUntil([&] { return !form->SearchRunning(); }, 10000));
    EXPECT_TRUE(child<QPushButton>("btnSearch")->isEnabled());
    EXPECT_TRUE(child<QLabel>("lblBusy")->text().isEmpty());
    ASSERT_EQ(messages->shown.size(), 1u);
    // The failure comes as a single Information message whose text starts with its error number.
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error 4001: ")));
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Information);
}

TEST_F(QueryFormTest, PacsQueryShowsOneQueryWindowOwnedByThePatientManagerWithoutBlockingIt)
{
    auto manager = std::make_unique<PatientManagerForm>();
    // The manager is placed inside the last screen's available area, 50 px in from each edge, so
    // the centring check has a known frame.
    const QRect second = QGuiApplication::screens().last()->availableGeometry();
    manager->setGeometry(second.adjusted(50, 50, -50, -50));
    manager->show();
    auto *button = manager->findChild<QPushButton *>(QStringLiteral("btnQuery"));
    ASSERT_NE(button, nullptr);
    button->click();
    // Clicking btnQuery creates the query window as a child of the manager, which is how findChild
    // reaches it.
    QueryForm *shown = manager->findChild<QueryForm *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(manager->frameGeometry().contains(shown->frameGeometry().center()))
        << "the window first shows over the patient manager";
    // It stays in front of the manager: a window of the dialog type with the
    // manager as its transient parent (WM_TRANSIENT_FOR on X11, which the
    // window system writes only for dialog and tool windows).
    EXPECT_EQ(shown->windowType(), Qt::Dialog);
    ASSERT_NE(shown->windowHandle(), nullptr);
    EXPECT_EQ(shown->windowHandle()->transientParent(), manager->windowHandle());
    EXPECT_EQ(shown->windowModality(), Qt::NonModal);
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    shown->findChild<QLineEdit *>(QStringLiteral("txtPatientID"))->setText(QStringLiteral("kept"));
    shown->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    // A second click reuses the hidden window: there is still one child, and it keeps the typed
    // text.
    button->click();
    EXPECT_EQ(manager->findChildren<QueryForm *>().size(), 1);
    EXPECT_EQ(manager->findChild<QueryForm *>()->findChild<QLineEdit *>(QStringLiteral("txtPatientID"))->text(),
              QStringLiteral("kept"));
    // The window goes with the patient manager (at log-off).
    QPointer<QueryForm> guard(shown);
    // Destroying the manager destroys its child window, so the guard turns null.
    manager.reset();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(QueryFormTest, TheWindowTurnsNaglesAlgorithmOffBeforeAnyAssociation)
{
    // Keeps any earlier value and clears the variable, so only opening the form can set it to "1".
    // The earlier value is put back afterwards.
    const QByteArray before = qgetenv("TCP_NODELAY");
    qunsetenv("TCP_NODELAY");
    open();
    EXPECT_EQ(qgetenv("TCP_NODELAY"), QByteArray("1"));
    if (!before.isNull())
        qputenv("TCP_NODELAY", before);
}
