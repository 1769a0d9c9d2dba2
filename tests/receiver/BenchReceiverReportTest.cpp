// qarvel-bench-receiver reports what a site meets: each case with storescu as
// shipped (Nagle's algorithm on) and with TCP_NODELAY=1, and judges only what
// docs/benchmarks.md says it judges. A few images, for the report's shape:
// its figures say nothing here, and no speed is asserted.
#include "ChildProcess.h"
#include "TestProgramFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <sys/types.h>

namespace {

// The processes `pid` started, and theirs, from /proc.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<pid_t> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            const pid_t c = child.trimmed().toInt();
            if (c <= 0)
                continue;
            found.push_back(c);
            const std::vector<pid_t> below = descendants(c);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

QByteArray file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(BenchReceiverReport, EachCaseIsSentAsShippedAndWithTcpNodelayAndJudgedAsItsPageSays)
{
    const QString bench = TestBuildDir() + QStringLiteral("/bin/qarvel-bench-receiver");
    if (!QFileInfo::exists(bench))
        GTEST_SKIP() << "qarvel-bench-receiver is not built";
    if (QStandardPaths::findExecutable(QStringLiteral("storescu")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("storescp")).isEmpty())
        GTEST_SKIP() << "DCMTK's storescu and storescp are needed";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    // The test's own environment sets TCP_NODELAY=1 for DCMTK tools; the
    // benchmark must still send as shipped in its first row.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    // Two free ports below the range outgoing connections draw on: the
    // benchmark takes the free ones of the range.
    const quint16 one = FreeLocalPort(), other = FreeLocalPort();
    ASSERT_TRUE(one != 0 && other != 0 && one != other);
    const QString ports = QStringLiteral("%1-%2").arg(std::min(one, other)).arg(std::max(one, other));
    ChildProcess run;
    ASSERT_TRUE(run.start(bench,
                          {QStringLiteral("--small"), QStringLiteral("4"), QStringLiteral("--full"), QStringLiteral("1"),
                           QStringLiteral("--rounds"), QStringLiteral("1"), QStringLiteral("--no-memory"),
                           QStringLiteral("--work"), work.path(), QStringLiteral("--ports"), ports},
                          QString(), environment))
        << qPrintable(run.error());
    // Meanwhile, how each storescu it starts is set to send.
    int asShipped = 0, withNoDelay = 0;
    std::set<pid_t> seen;
    QElapsedTimer timer;
    timer.start();
    while (!run.waitForExit(2)) {
        if (timer.elapsed() > 240000) {
            // Its receivers and senders go by their own ids before it does.
            for (const pid_t pid : descendants(pid_t(run.pid())))
                ::kill(pid, SIGKILL);
            run.kill();
            FAIL() << "the benchmark did not end within 240 s: " << qPrintable(run.output());
        }
        for (const pid_t pid : descendants(pid_t(run.pid()))) {
            if (seen.count(pid) || file(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() != "storescu")
                continue;
            seen.insert(pid);
            const QList<QByteArray> variables = file(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
            if (variables.contains("TCP_NODELAY=1"))
                ++withNoDelay;
            else if (!std::any_of(variables.begin(), variables.end(),
                                  [](const QByteArray &v) { return v.startsWith("TCP_NODELAY="); }))
                ++asShipped;
        }
    }
    EXPECT_GT(asShipped, 0) << "no storescu ran as shipped";
    EXPECT_GT(withNoDelay, 0) << "no storescu ran with TCP_NODELAY=1";
    const QString report = run.output();
    ASSERT_EQ(run.exitCode(), 0) << qPrintable(report);

    for (const char *name : {"small, 1 sender", "small, 8 senders", "full size, 1 sender", "full size, 8 senders"}) {
        for (const char *how : {"as shipped", "TCP_NODELAY=1"}) {
            const QString row = QStringLiteral("^%1 +%2 +\\d").arg(QRegularExpression::escape(QLatin1String(name)),
                                                                  QRegularExpression::escape(QLatin1String(how)));
            EXPECT_TRUE(QRegularExpression(row, QRegularExpression::MultilineOption).match(report).hasMatch())
                << "no row for " << name << ", " << how << ":\n"
                << qPrintable(report);
        }
        // Haldune as shipped against haldune with TCP_NODELAY=1.
        const QString shipped = QStringLiteral("^%1 +\\d+\\.\\d\\d$").arg(QRegularExpression::escape(QLatin1String(name)));
        EXPECT_TRUE(QRegularExpression(shipped, QRegularExpression::MultilineOption).match(report).hasMatch())
            << "no ratio as shipped against TCP_NODELAY=1 for " << name << ":\n"
            << qPrintable(report);
    }
    // Small images from one sender are outside the goal against storescp,
    // in both rows, and marked so.
    const QRegularExpression outside(QStringLiteral("^small, 1 sender .*\\d\\*   "), QRegularExpression::MultilineOption);
    EXPECT_EQ(report.count(outside), 2) << qPrintable(report);
    EXPECT_EQ(report.count(QRegularExpression(QStringLiteral("\\d\\*   "))), 2) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral(
        "goal: haldune within 1.2x of storescp + landing flush in every case but *, every image arrived: ")))
        << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral(
        "goal: haldune with senders as shipped within 1.5x of the same with TCP_NODELAY=1 in every case: ")))
        << qPrintable(report);
}

} // namespace
