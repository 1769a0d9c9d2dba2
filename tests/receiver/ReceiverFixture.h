#pragma once

#include "ChildProcess.h"
#include "DicomFixtureBuilder.h"
#include "IniFile.h"
#include "RawAssociation.h"
#include "RawDicom.h"
#include "TestProgramFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <gtest/gtest.h>

// An installed program folder whose haldune listens on a free port as
// "QARVEL", with a user's image store named in qarvel.ini.
class ReceiverFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.ok()) << qPrintable(m_folder.error());
        root = m_folder.path();
        inbound = root + QStringLiteral("temp/");
        profile = root + QStringLiteral("profiles/test/");
        store = profile + QStringLiteral("images/");
        staging = root + QStringLiteral("staging/");
        log = root + QStringLiteral("Logs/haldune_error.log");
        ini = root + QStringLiteral("qarvel.ini");
        ASSERT_TRUE(QDir().mkpath(store));
        ASSERT_TRUE(QDir().mkpath(inbound));
        ASSERT_TRUE(QDir().mkpath(staging));
        port = FreeLocalPort();
        setting(QStringLiteral("LocalAET"), QStringLiteral("QARVEL"));
        setting(QStringLiteral("LocalPort"), QString::number(port));
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), profile, ini);
    }

    void setting(const QString &key, const QString &value)
    {
        WritePrivateProfileString(QStringLiteral("DICOM"), key, value, ini);
    }

    // Starts the installed haldune (through `wrapper`, e.g. unshare, when given).
    void startHaldune(const QStringList &wrapper = {})
    {
        const QString program = root + QStringLiteral("haldune");
        const bool started = wrapper.isEmpty() ? haldune.start(program, {}, root)
                                               : haldune.start(wrapper.first(), wrapper.mid(1) << program, root);
        ASSERT_TRUE(started) << qPrintable(haldune.error());
        ASSERT_TRUE(WaitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        }, 10000)) << "haldune does not listen: " << qPrintable(haldune.output()) << qPrintable(logText());
    }

    raw::Instance newInstance(int pixelBytes = 64)
    {
        raw::Instance i;
        i.sopInstance = raw::newUid();
        i.study = raw::newUid();
        i.series = raw::newUid();
        i.pixelBytes = pixelBytes;
        return i;
    }

    // An association for the image class (and any more), accepted.
    void associate(RawAssociation &association, QStringList classes = {}, const QString &called = QStringLiteral("QARVEL"),
                   const QString &transferSyntax = QString::fromLatin1(raw::kExplicitLittle))
    {
        if (classes.isEmpty())
            classes << QString::fromLatin1(raw::kImageClass);
        ASSERT_TRUE(association.connect(port));
        const auto outcome = association.associate(called, classes, transferSyntax);
        ASSERT_EQ(outcome.kind, RawAssociation::Negotiation::Accepted);
    }

    // `count` fresh images of `rows` x `columns` in the staging folder, their
    // SOP Instance UIDs added to `sent`.
    QStringList stagedImages(int count, int rows = 64, int columns = 80)
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            fixtures::DicomFixtureBuilder builder;
            builder.size(rows, columns);
            files << builder.writeInto(staging);
            sent << builder.instanceUidValue();
        }
        return files;
    }

    // storescu sends `files` to `toPort` (haldune's port when 0); its exit
    // code, what it printed in `output` and the time it took in `ms`.
    int runStorescu(const QStringList &files, QString *output = nullptr, qint64 *ms = nullptr, quint16 toPort = 0,
                    int timeoutMs = 60000)
    {
        const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
        EXPECT_FALSE(storescu.isEmpty()) << "DCMTK's storescu is needed";
        QProcess send;
        PrepareDicomTool(send);
        QElapsedTimer timer;
        timer.start();
        send.start(storescu, QStringList{QStringLiteral("-aec"), QStringLiteral("QARVEL"), QStringLiteral("127.0.0.1"),
                                         QString::number(toPort ? toPort : port)}
                                 + files);
        EXPECT_TRUE(send.waitForFinished(timeoutMs));
        if (output)
            *output = QString::fromLocal8Bit(send.readAll());
        if (ms)
            *ms = timer.elapsed();
        return send.exitStatus() == QProcess::NormalExit ? send.exitCode() : -1;
    }

    // An honest sender: storescu with `count` fresh images; the time it took.
    qint64 sendWithStorescu(int count, QString *output = nullptr)
    {
        QString text;
        qint64 ms = 0;
        EXPECT_EQ(runStorescu(stagedImages(count), &text, &ms), 0) << qPrintable(text);
        if (output)
            *output = text;
        return ms;
    }

    QString logText() const
    {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool logSays(const QString &text) const { return logText().contains(text); }
    // Files visible in the inbound folder (hidden part files left out).
    QStringList inboundFiles() const { return QDir(inbound).entryList(QDir::Files, QDir::Name); }
    QStringList partFiles() const
    {
        return QDir(inbound).entryList({QStringLiteral(".*part")}, QDir::Files | QDir::Hidden, QDir::Name);
    }

    TestProgramFolder m_folder;
    ChildProcess haldune;
    QString root, inbound, profile, store, staging, log, ini;
    QStringList sent;   // SOP Instance UIDs sent by storescu
    quint16 port = 0;
};
