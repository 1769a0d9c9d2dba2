#pragma once

#include <AppState.h>
#include <ProcessController.h>
#include <SiblingPrograms.h>
#include <SplashForm.h>

#include <ChildProcess.h>
#include <DbConnection.h>
#include <DicomFixtureBuilder.h>
#include <IniFile.h>
#include <ProgramFolder.h>
#include <RecordingMessageService.h>
#include <TestProgramFolder.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// A program folder installed from the build tree with the user "demo"
// (password "demo") and the receiver's LocalPort on a free port; the real
// registrar and receiver run as the login starts them, and are stopped at
// the end. Message boxes are recorded.
class InstalledFolderFixture : public ::testing::Test
{
protected:
    static constexpr int kRegisterMs = 30000;

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.ok()) << qPrintable(m_folder.error());
        root = m_folder.path();
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(root + QStringLiteral("qarvel-admin"),
                    {QStringLiteral("add-user"), QStringLiteral("demo"), QStringLiteral("demo")});
        ASSERT_TRUE(admin.waitForFinished(30000));
        ASSERT_EQ(admin.exitCode(), 0) << admin.readAll().constData();
        port = FreeLocalPort();
        ASSERT_NE(port, 0);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(port),
                                  root + QStringLiteral("qarvel.ini"));

        SetProgramFolderForTesting(root);
        ResetAppStateForTesting();
        ReleaseDefaultSplashForm();
        SetProcessController(nullptr);
        auto service = std::make_unique<RecordingMessageService>();
        messages = service.get();
        SetMessageService(std::move(service));
    }
    void TearDown() override
    {
        // Stops only this folder's own registrar and receiver.
        StopDatabaseService();
        StopReceiverService();
        ReleaseDefaultSplashForm();
        ResetAppStateForTesting();
        SetMessageService(nullptr);
        SetProgramFolderForTesting(QString());
    }
    int imageRows(const QString &sopUid)
    {
        DbConnection db;
        db.SetDatabasePath(root + QStringLiteral("profiles/demo/qarveldat.mdb"));
        const auto count = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"), {sopUid});
        return count ? count->toInt() : 0;
    }
    // Its row in the demo study database and its file in the demo image store.
    bool registered(const fixtures::DicomFixtureBuilder &image)
    {
        const QString stored = root + QStringLiteral("profiles/demo/images/") + image.studyUidValue() + '/' +
                               image.instanceUidValue() + QStringLiteral(".dcm");
        return QTest::qWaitFor(
            [&] { return imageRows(image.instanceUidValue()) == 1 && QFile::exists(stored); }, kRegisterMs);
    }

    // A file sent with storescu, tried for up to `triesForMs` until it is taken.
    static bool send(const QString &file, const QString &calledAe, quint16 toPort, int triesForMs)
    {
        return QTest::qWaitFor(
            [&] {
                QProcess storescu;
                storescu.start(QStringLiteral("storescu"), {QStringLiteral("-aec"), calledAe,
                                                           QStringLiteral("127.0.0.1"), QString::number(toPort), file});
                return storescu.waitForFinished(20000) && storescu.exitStatus() == QProcess::NormalExit &&
                       storescu.exitCode() == 0;
            },
            triesForMs);
    }
    // Sent to the receiver, tried until it listens.
    bool sendToReceiver(const fixtures::DicomFixtureBuilder &image)
    {
        QTemporaryDir outgoing;
        return send(image.writeInto(outgoing.path()), QStringLiteral("QARVEL"), port, 10000);
    }

    TestProgramFolder m_folder;
    QString root;
    quint16 port = 0;
    RecordingMessageService *messages = nullptr;
};
