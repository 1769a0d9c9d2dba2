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
#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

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
        port = ReceiverPort();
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
    // A free port for the receiver that nothing else is handed until it
    // listens: below the kernel's range of ephemeral ports, from which every
    // port-0 bind and every outgoing connection draws (a port found free that
    // way could be taken again before the login starts the receiver), and
    // started from the test's process id, so tests running at once try
    // different ones.
    static quint16 ReceiverPort()
    {
        constexpr int first = 10000;
        int ephemeral = 32768;
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (range.open(QIODevice::ReadOnly))
            ephemeral = std::max(first + 1000, range.readAll().simplified().split(' ').value(0).toInt());
        const int count = ephemeral - first;
        for (int k = 0; k < count; ++k) {
            const auto candidate = static_cast<quint16>(first + (QCoreApplication::applicationPid() + k) % count);
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, candidate))
                return candidate;
        }
        return 0;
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
