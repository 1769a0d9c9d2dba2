// Log-off and shutdown while a retrieve runs: the reader is asked first, and
// told (or the log, when the program ends) how many images had arrived. The
// archive is dcmqrscp; the move destination a storescp that takes a second
// per image, so the retrieve is still running when the reader leaves.
#include "ArchiveFixtures.h"
#include "ArchivePeer.h"
#include "WorkstationFixture.h"

#include <PatientManagerForm.h>
#include <QueryForm.h>
#include <SessionServices.h>

#include <AppState.h>
#include <ChildProcess.h>
#include <ErrorLog.h>
#include <IniFile.h>
#include <TestWait.h>

#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Six images, and storescp sleeps a second after each one. The move therefore lasts several
// seconds, long enough to log off or shut down while it runs. arrivedIn also matches "of 6".
constexpr int Images = 6;

class QuerySessionEnd : public WorkstationFixture
{
protected:
    // The order matters. The receiver must be listening before the archive can send to it, the
    // images must be indexed before dcmqrscp starts, and the local AE and ini keys must point at
    // this archive before the query window is opened.
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        receiverPort = FreeLocalPort();
        // --sleep-after 1 slows each store, and -od makes storescp write the received files into
        // the temporary directory that receivedFiles() counts.
        ASSERT_TRUE(receiver.start(QStandardPaths::findExecutable(QStringLiteral("storescp")),
                                   {QStringLiteral("--sleep-after"), QStringLiteral("1"), QStringLiteral("-od"),
                                    received.path(), QString::number(receiverPort)},
                                   received.path()))
            << qPrintable(receiver.error());
        ASSERT_TRUE(WaitForLocalPort(receiverPort, 10000)) << qPrintable(receiver.output());

        study = MakeArchiveStudy(QStringLiteral("P-SLOW"), QStringLiteral("SLOW^RETRIEVE"), QDate(2024, 6, 1), Images,
                                 false, QStringLiteral("ACC-SLOW"));
        QStringList files;
        for (const fixtures::DicomFixtureBuilder &image : study.images)
            files << image.writeInto(archive.storage());
        // Moves addressed to QARVEL go to this storescp. gLocalAET is set to the same title below,
        // so the archive sends the retrieve there.
        archive.addDestination(QStringLiteral("QARVEL"), receiverPort);
        ASSERT_TRUE(archive.index(files)) << qPrintable(archive.error());
        ASSERT_TRUE(archive.start()) << qPrintable(archive.error());

        ASSERT_TRUE(login());
        gLocalAET = QStringLiteral("QARVEL");
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchiveHost"), QStringLiteral("127.0.0.1"),
                                  QarvelIniPath());
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchivePort"),
                                  QString::number(archive.port()), QarvelIniPath());
    }
    void TearDown() override
    {
        // Cleared first because the shutdown test sets it to a lambda that captures a local of the
        // test body.
        Services().EndProgram = nullptr;
        if (form) {
            // form is a QPointer, so it is null once the window has closed. Otherwise the test
            // waits up to 30 s for a still-running retrieve to end before the archive and receiver
            // are stopped.
            EXPECT_TRUE(WaitUntil([&] { return !form || !form->RetrieveRunning(); }, 30000));
        }
        archive.stop();
        receiver.stop();
        WorkstationFixture::TearDown();
    }

    // Retrieves the patient from the query window and waits until the first
    // image has arrived.
    void startRetrieve()
    {
        form = &ShowQueryForm(&DefaultPatientManagerForm());
        // A patient row is built by hand instead of being searched for. Group 1, the ID and the
        // first cell are all the retrieve needs.
        QueryResultRow patient;
        patient.patientRow = true;
        patient.group = 1;
        patient.patientId = study.patientId;
        patient.cells[0] = study.patientId;
        form->ShowResults({patient});
        form->findChild<QTableWidget *>(QStringLiteral("lvResults"))->selectRow(0);
        form->findChild<QPushButton *>(QStringLiteral("btnRetrieve"))->click();
        ASSERT_TRUE(form->RetrieveRunning());
        progress = form->RunningRetrieve();
        ASSERT_TRUE(WaitUntil([&] { return progress->Latest().completed >= 1; }, 30000));
        // If all six had arrived, there would be no running retrieve left to interrupt.
        ASSERT_LT(progress->Latest().completed, Images) << "the retrieve ended before the test could leave";
        // Clears messages so the tests count only the boxes shown from here on.
        messages->shown.clear();
    }
    int receivedFiles() const { return static_cast<int>(QDir(received.path()).entryList(QDir::Files).size()); }
    QString logText() const
    {
        QFile log(ErrorLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // "N of 6 images have/had arrived" in `text`: N, or -1.
    static int arrivedIn(const QString &text, const QString &verb)
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(\\d+) of %1 images %2 arrived").arg(Images).arg(verb)).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    QTemporaryDir received;
    quint16 receiverPort = 0;
    ChildProcess receiver;
    DcmqrscpArchive archive;
    ArchiveStudy study;
    QPointer<QueryForm> form;
    std::shared_ptr<RetrieveProgress> progress;
};

} // namespace

// Answering No keeps both the user and the retrieve. Answering Yes logs off, waits for the move to
// end, and then shows a third box, an information message with the count of images that had
// arrived, which is also written to the log.
TEST_F(QuerySessionEnd, LogOffDuringARetrieveAsksFirstAndTellsWhatArrived)
{
    startRetrieve();
    QPushButton *logOut = DefaultPatientManagerForm().findChild<QPushButton *>(QStringLiteral("btnLogout"));
    ASSERT_NE(logOut, nullptr);

    messages->answer = MessageResult::No;
    QTest::mouseClick(logOut, Qt::LeftButton);
    ASSERT_EQ(messages->shown.size(), 1u);
    const QString question = messages->shown[0].text;
    EXPECT_EQ(messages->shown[0].title, QStringLiteral("Log out"));
    EXPECT_TRUE(question.contains(QStringLiteral("still being retrieved"))) << qPrintable(question);
    EXPECT_TRUE(question.endsWith(QStringLiteral("Log off user: reader anyway?"))) << qPrintable(question);
    EXPECT_GE(arrivedIn(question, QStringLiteral("have")), 1) << qPrintable(question);
    EXPECT_TRUE(gCurrentUser) << "No keeps the session";
    EXPECT_TRUE(form->RetrieveRunning()) << "No keeps the retrieve";
    EXPECT_FALSE(progress->StopRequested());

    messages->answer = MessageResult::Yes;
    QTest::mouseClick(logOut, Qt::LeftButton);
    EXPECT_FALSE(gCurrentUser);
    EXPECT_TRUE(progress->Finished()) << "the move ended before the reader was told";
    // The question after No, the question after Yes, and the information box.
    ASSERT_EQ(messages->shown.size(), 3u);
    const QString told = messages->shown[2].text;
    EXPECT_EQ(messages->shown[2].icon, MessageIcon::Information);
    EXPECT_TRUE(told.startsWith(QStringLiteral("The retrieve from the archive was stopped: "))) << qPrintable(told);
    const int arrived = arrivedIn(told, QStringLiteral("had"));
    EXPECT_GE(arrived, 1) << qPrintable(told);
    EXPECT_LT(arrived, Images) << qPrintable(told);
    // Each image reported as arrived must already be a file at the receiver.
    EXPECT_GE(receivedFiles(), arrived) << "every image told as arrived is at the receiver";
    EXPECT_TRUE(logText().contains(told)) << "the log says it too";
    settle();
    EXPECT_TRUE(form.isNull()) << "the query window went with the session";
}

// EndProgram is replaced by a counter so that the Yes answer does not end the test process. The
// count of arrived images goes only to the log because no box follows the second question.
TEST_F(QuerySessionEnd, ShutdownDuringARetrieveAsksFirstAndLogsWhatArrived)
{
    startRetrieve();
    int ended = 0;
    Services().EndProgram = [&] { ++ended; };

    messages->answer = MessageResult::No;
    DefaultPatientManagerForm().mnuSysShutdown_Click();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].title, QStringLiteral("Shutdown System"));
    EXPECT_TRUE(messages->shown[0].text.endsWith(QStringLiteral("Shut down anyway?"))) << qPrintable(messages->shown[0].text);
    EXPECT_GE(arrivedIn(messages->shown[0].text, QStringLiteral("have")), 1);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(form->RetrieveRunning());

    messages->answer = MessageResult::Yes;
    DefaultPatientManagerForm().mnuSysShutdown_Click();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(gCurrentUser);
    EXPECT_TRUE(progress->Finished());
    EXPECT_EQ(messages->shown.size(), 2u) << "the program ends: no box after the question";
    const QString log = logText();
    const int arrived = arrivedIn(log, QStringLiteral("had"));
    EXPECT_GE(arrived, 1) << qPrintable(log);
    EXPECT_LT(arrived, Images) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("The retrieve from the archive was stopped"))) << qPrintable(log);
}
