// qarvel-bench-receiver [small-per-sender] [full-size-count]
//
// Installs the build tree into a temporary program folder, starts its haldune
// on a free port and measures, with DCMTK's storescu as the sender
// (TCP_NODELAY=1):
//   1. small images per second from 16 senders at once (goal: 900 or more);
//   2. full-size mammograms (2560 x 3328, 16 bit) from one sender, in MB/s,
//      next to a plain write (write + fsync per file) of the same bytes;
//   3. haldune's peak resident memory after one object of about 400 MB
//      (goal: under 64 MB, independent of the object's size).
#include "DicomFixtureBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

long residentPeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs storescu processes at once, one per list of files; the wall time in ms.
qint64 sendAll(const QString &storescu, quint16 port, const std::vector<QStringList> &batches)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    std::vector<std::unique_ptr<QProcess>> senders;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &files : batches) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProcessEnvironment(environment);
        process->start(storescu, QStringList{QStringLiteral("-aec"), QStringLiteral("BENCH"), QStringLiteral("127.0.0.1"),
                                             QString::number(port)}
                                     + files);
        senders.push_back(std::move(process));
    }
    for (auto &process : senders) {
        process->waitForFinished(-1);
        if (process->exitCode() != 0)
            std::fprintf(stderr, "storescu failed: %s\n", process->readAll().constData());
    }
    return timer.elapsed();
}

// Writes the bytes of every file anew into `folder`, each fsynced: the rate
// a disk gives without any DICOM in between.
qint64 plainWrite(const QStringList &files, const QString &folder)
{
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    for (const QString &path : files) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/copy%1").arg(n++));
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (w <= 0)
                break;
            done += w;
        }
        ::fsync(fd);
        ::close(fd);
    }
    return timer.elapsed();
}

qint64 totalBytes(const QStringList &files)
{
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int smallPerSender = argc > 1 ? std::atoi(argv[1]) : 64;
    const int fullCount = argc > 2 ? std::atoi(argv[2]) : 20;
    constexpr int kSenders = 16;

    const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
    if (storescu.isEmpty()) {
        std::fprintf(stderr, "DCMTK's storescu is needed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QARVEL_BUILD_DIR),
                                            QStringLiteral("--prefix"), dir.path()});
    if (!install.waitForFinished(120000) || install.exitCode() != 0) {
        std::fprintf(stderr, "cmake --install failed\n");
        return 1;
    }
    const quint16 port = freePort();
    QFile ini(root + QStringLiteral("qarvel.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[DICOM]\nLocalAET=BENCH\nLocalPort=%1\n").arg(port).toLatin1());
    ini.close();
    const QString staging = root + QStringLiteral("staging/");
    QDir().mkpath(staging);
    QDir().mkpath(root + QStringLiteral("temp"));

    std::printf("making the images...\n");
    std::fflush(stdout);
    std::vector<QStringList> smallBatches(kSenders);
    for (int s = 0; s < kSenders; ++s)
        for (int i = 0; i < smallPerSender; ++i) {
            fixtures::DicomFixtureBuilder image;
            image.size(64, 80).seed(quint32(s * 1000 + i + 1));
            smallBatches[size_t(s)] << image.writeInto(staging);
        }
    QStringList full;
    for (int i = 0; i < fullCount; ++i) {
        fixtures::DicomFixtureBuilder image;
        image.size(2560, 3328).seed(quint32(i + 1));
        full << image.writeInto(staging);
    }
    fixtures::DicomFixtureBuilder huge;
    huge.size(10240, 20480).flat(1000);   // 400 MB of pixels
    const QString hugePath = huge.writeInto(staging);

    QProcess haldune;
    haldune.setProcessChannelMode(QProcess::ForwardedChannels);
    haldune.setWorkingDirectory(root);
    haldune.start(root + QStringLiteral("haldune"), {});
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            break;
        QThread::msleep(100);
    }

    const int smallTotal = kSenders * smallPerSender;
    const qint64 smallMs = sendAll(storescu, port, smallBatches);
    std::printf("small images: %d from %d senders in %.2f s = %.0f images/s (goal: 900 or more)\n", smallTotal, kSenders,
                smallMs / 1000.0, smallTotal * 1000.0 / std::max<qint64>(smallMs, 1));

    const double fullMb = totalBytes(full) / (1024.0 * 1024.0);
    const qint64 fullMs = sendAll(storescu, port, {full});
    const qint64 plainMs = plainWrite(full, root + QStringLiteral("plain"));
    std::printf("full size: %d images, %.0f MB in %.2f s = %.0f MB/s; a plain write of the same bytes: %.0f MB/s "
                "(ratio %.2f, goal about 1)\n",
                fullCount, fullMb, fullMs / 1000.0, fullMb * 1000.0 / std::max<qint64>(fullMs, 1),
                fullMb * 1000.0 / std::max<qint64>(plainMs, 1), double(plainMs) / std::max<qint64>(fullMs, 1));

    const long beforeKb = residentPeakKb(haldune.processId());
    const qint64 hugeMs = sendAll(storescu, port, {{hugePath}});
    const long afterKb = residentPeakKb(haldune.processId());
    std::printf("one object of %.0f MB in %.2f s; haldune's peak memory %.1f MB before it, %.1f MB after it "
                "(goal: under 64 MB)\n",
                QFileInfo(hugePath).size() / (1024.0 * 1024.0), hugeMs / 1000.0, beforeKb / 1024.0, afterKb / 1024.0);

    haldune.terminate();
    haldune.waitForFinished(5000);
    return 0;
}
