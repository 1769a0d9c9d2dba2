#pragma once

#include "ChildProcess.h"
#include "DicomFixtureBuilder.h"
#include "IniFile.h"
#include "RegistrarTestSupport.h"
#include "SystemPrivileges.h"
#include "TestProgramFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

// An installed program folder with one user's profile (study database copied
// from the template, empty image store) named in qarvel.ini, as the
// workstation leaves it after a login.
class ProgramFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.ok()) << qPrintable(m_folder.error());
        ASSERT_TRUE(m_cycleCountFolder.isValid());
        ASSERT_TRUE(QFile::setPermissions(m_cycleCountFolder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                        | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                                        | QFileDevice::WriteOther | QFileDevice::ExeOther));
        root = m_folder.path();
        profile = root + QStringLiteral("profiles/test/");
        store = profile + QStringLiteral("images/");
        database = profile + QStringLiteral("qarveldat.mdb");
        inbound = root + QStringLiteral("temp/");
        failed = inbound + QStringLiteral("failed/");
        staging = root + QStringLiteral("staging/");
        log = root + QStringLiteral("Logs/sondrix_error.log");
        ASSERT_TRUE(QDir().mkpath(store));
        ASSERT_TRUE(QDir().mkpath(inbound));
        ASSERT_TRUE(QDir().mkpath(staging));
        ASSERT_TRUE(QFile::copy(root + QStringLiteral("database/database_default.mdb"), database));
        const QString ini = root + QStringLiteral("qarvel.ini");
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), profile, ini);
    }

    void startSondrix(ChildProcess &process)
    {
        ASSERT_TRUE(process.start(root + QStringLiteral("sondrix"), {}, root, sondrixEnvironment()))
            << qPrintable(process.error());
    }

    // What the tests give the installed registrar: the file it counts its
    // cycles in, and the quiet time for files without a lease, when a test
    // sets one (test-only seams of sondrix's main).
    QProcessEnvironment sondrixEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SONDRIX_TEST_CYCLE_COUNT"), cycleCountFile());
        if (quietMs > 0)
            environment.insert(QStringLiteral("SONDRIX_TEST_QUIET_MS"), QString::number(quietMs));
        return environment;
    }
    // Outside the program folder, whose new entries some tests judge; open
    // to a registrar run as another user.
    QString cycleCountFile() const { return m_cycleCountFolder.filePath(QStringLiteral("cycles")); }
    // The cycles the registrar ran so far (0 before the first).
    qint64 cyclesRun() const
    {
        QFile count(cycleCountFile());
        return count.open(QIODevice::ReadOnly) ? count.readAll().trimmed().toLongLong() : 0;
    }
    // Waits until the registrar has run `cycles` more cycles: what it has not
    // done by then it does not do at every cycle.
    bool waitForCycles(int cycles, int timeoutMs = 20000) const
    {
        const qint64 until = cyclesRun() + cycles;
        return WaitUntil([&] { return cyclesRun() >= until; }, timeoutMs);
    }

    // Gives the program folder (profile, store, inbound folder, log) to the
    // user "nobody", as whom startSondrixAsNobody runs the registrar: files
    // of root's are then another owner's to it, and it gets no lease on them.
    void giveProgramFolderToNobody()
    {
        ChildProcess chown;
        ASSERT_TRUE(chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), root}));
        ASSERT_TRUE(chown.waitForExit(10000));
        ASSERT_EQ(chown.exitCode(), 0) << qPrintable(chown.output());
    }
    // Starts the installed registrar as "nobody"; after the shell command
    // `mounts` in a mount namespace of its own when one is given (and waits
    // until the registrar runs there).
    void startSondrixAsNobody(ChildProcess &sondrix, const QString &mounts = {})
    {
        const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                   QStringLiteral("--clear-groups"), root + QStringLiteral("sondrix")};
        if (mounts.isEmpty()) {
            ASSERT_TRUE(sondrix.start(QStringLiteral("setpriv"), asNobody, root, sondrixEnvironment()))
                << qPrintable(sondrix.error());
            return;
        }
        startAfterMounts(sondrix, mounts, QStringLiteral("exec setpriv ") + asNobody.join(' '));
        ASSERT_TRUE(WaitUntil([&] {
            return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(sondrix.pid())).endsWith("/sondrix");
        }, 20000)) << qPrintable(sondrix.output());
    }

    // Starts the installed receiver and waits until it listens on `port`
    // (the LocalPort its qarvel.ini names).
    void startHaldune(ChildProcess &process, quint16 port)
    {
        ASSERT_TRUE(process.start(root + QStringLiteral("haldune"), {}, root)) << qPrintable(process.error());
        ASSERT_TRUE(WaitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        }, 10000)) << "haldune does not listen: " << qPrintable(process.output());
    }

    // Starts the installed registrar in a mount namespace of its own, after
    // the shell command `mounts` (a read-only bind mount, a small tmpfs):
    // tests run as root, so only a mount stops a write (a test that uses it
    // skips without Privilege::PrivateMounts).
    void startSondrixAfterMounts(ChildProcess &process, const QString &mounts)
    {
        startAfterMounts(process, mounts, QStringLiteral("exec '%1'").arg(root + QStringLiteral("sondrix")));
    }

    // Runs the shell command `command` in a mount namespace of its own, after
    // the shell command `mounts`.
    void startAfterMounts(ChildProcess &process, const QString &mounts, const QString &command)
    {
        ASSERT_TRUE(process.start(QStringLiteral("unshare"),
                                  {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                   QStringLiteral("sh"), QStringLiteral("-c"), mounts + QStringLiteral(" && ") + command},
                                  root, sondrixEnvironment()))
            << qPrintable(process.error());
    }

    // True when nobody holds the study database's write lock.
    bool databaseFree() const
    {
        try {
            DbConnection probe;
            probe.SetDatabasePath(database);
            probe.SetBusyTimeoutMs(0);
            probe.Open();
            probe.BeginImmediate();
            probe.Rollback();
            return true;
        } catch (const AppError &) {
            return false;
        }
    }

    // Holds the registrar still (SIGSTOP) at a moment when no file is on its
    // record, so none is half filed, it holds no rows uncommitted and `ready`
    // holds; runs `look` then and lets it go on. False when no such moment
    // came within `timeoutMs`.
    bool lookAtRest(ChildProcess &process, const std::function<bool()> &ready, const std::function<void()> &look,
                    int timeoutMs = 20000)
    {
        const QString record = inbound + QStringLiteral(".sondrix-parsing");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            ::kill(static_cast<pid_t>(process.pid()), SIGSTOP);
            WaitUntil([&] { return ProcessState(process.pid()) == 'T'; }, 5000);
            const bool atRest = !QFile::exists(record) && databaseFree() && ready();
            if (atRest)
                look();
            ::kill(static_cast<pid_t>(process.pid()), SIGCONT);
            if (atRest)
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    // The state letter of a process ('R', 'S', 'T'...), 0 when unknown.
    static char ProcessState(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        return close < 0 || close + 2 >= text.size() ? 0 : text.at(close + 2);
    }

    // Writes the image into the staging folder and delivers it by rename.
    QString drop(const fixtures::DicomFixtureBuilder &builder, QString name = {})
    {
        if (name.isEmpty())
            name = builder.instanceUidValue() + QStringLiteral(".dcm");
        builder.write(staging + name);
        Deliver(staging + name, inbound);
        return inbound + name;
    }

    QString storedPath(const QString &studyUid, const QString &sopUid, const QString &suffix = QStringLiteral(".dcm")) const
    {
        return store + studyUid + '/' + sopUid + suffix;
    }
    int count(const QString &sql, const QVariantList &params = {}) const
    {
        return QueryValue(database, sql, params).toInt();
    }
    int imageRows() const { return count(QStringLiteral("SELECT COUNT(*) FROM tblImages")); }
    // The image rows of one image.
    int rowsOf(const fixtures::DicomFixtureBuilder &image) const
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"), {image.instanceUidValue()});
    }
    // Image files in the inbound folder (not hidden).
    QStringList inboundFiles() const { return FilesIn(inbound); }

    // The quiet time for files without a lease the registrar is started
    // with; 0 for its own.
    qint64 quietMs = 0;
    TestProgramFolder m_folder;
    QTemporaryDir m_cycleCountFolder;
    QString root, profile, store, database, inbound, failed, staging, log;
};
