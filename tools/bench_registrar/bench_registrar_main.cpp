// qarvel-bench-registrar [N] [threads]
//
// Registers N full-size mammograms (2560 x 3328, 16 bit) through the
// registration cycle and prints files per second and the peak memory of the
// registering process, for N/4 and N files (peak memory should not grow with
// N), next to the time DCMTK's dcmj2pnm takes to make the same previews with
// one process per file.
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "RegistrationCycle.h"
#include "StudyDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 3328;

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Child mode: register what lies in <folder>/temp into <folder>/profile.
int registerFolder(const QString &folder, int threads)
{
    const QString root = folder + '/';
    SetProgramFolderForTesting(root);
    SetErrorLogProgram(ErrorLogProgram::Sondrix);
    dicom::InitialiseDicomToolkit();
    SondrixConfig config;
    config.inboundPath = root + QStringLiteral("temp/");
    config.failedPath = root + QStringLiteral("temp/failed/");
    config.imageStorePath = root + QStringLiteral("profile/images/");
    config.databasePath = root + QStringLiteral("profile/qarveldat.mdb");
    QDir().mkpath(config.failedPath);
    QDir().mkpath(config.imageStorePath);
    StudyDatabase::WriteTemplate(config.databasePath);
    const int files = static_cast<int>(QDir(config.inboundPath).entryList(QDir::Files).size());

    CycleOptions options;
    options.workerThreads = threads;
    RegistrationCycle cycle(config, options);
    QElapsedTimer timer;
    timer.start();
    // The first cycle only sees the files; the next takes them.
    while (!QDir(config.inboundPath).entryList(QDir::Files).isEmpty() && timer.elapsed() < 600000)
        cycle.Timer1_Timer();
    const double seconds = timer.elapsed() / 1000.0;
    int stored = 0;   // images filed with their preview
    for (QDirIterator it(config.imageStorePath, {QStringLiteral("*.dcm")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString image = it.next();
        if (QFile::exists(image.left(image.size() - 4) + QStringLiteral(".jpg")))
            ++stored;
    }
    std::printf("%d %.3f %ld %d\n", files, seconds, peakRssKb(), stored);
    return 0;
}

void linkOrCopy(const QString &from, const QString &to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        QFile::copy(from, to);
}

// Files per second of one registration run; 0 on failure.
double runRegistration(const QString &self, const QStringList &sources, int count, int threads)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/temp"));
    for (int i = 0; i < count; ++i)
        linkOrCopy(sources[i], dir.path() + QStringLiteral("/temp/") + QFileInfo(sources[i]).fileName());
    QProcess child;
    child.start(self, {QStringLiteral("--register"), dir.path(), QString::number(threads)});
    if (!child.waitForFinished(900000) || child.exitCode() != 0) {
        std::fprintf(stderr, "registration run failed: %s\n", child.readAllStandardError().constData());
        return 0;
    }
    int files = 0, stored = 0;
    double seconds = 0;
    long rssKb = 0;
    std::sscanf(child.readAllStandardOutput().constData(), "%d %lf %ld %d", &files, &seconds, &rssKb, &stored);
    std::printf("sondrix cycle, %2d preview threads: %4d files in %7.2f s = %7.1f files/s, peak memory %6.1f MB\n",
                threads, files, seconds, files / seconds, rssKb / 1024.0);
    if (stored != count || files != count)
        std::printf("  (only %d of %d files were filed with a preview)\n", stored, count);
    std::fflush(stdout);
    return seconds > 0 ? files / seconds : 0;
}

double runDcmj2pnm(const QStringList &sources, int parallel)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    if (tool.isEmpty())
        return -1;
    QTemporaryDir out;
    QElapsedTimer timer;
    timer.start();
    QList<QProcess *> running;
    int next = 0;
    while (next < sources.size() || !running.isEmpty()) {
        while (next < sources.size() && running.size() < parallel) {
            auto *p = new QProcess;
            // Height 100 for these portrait images: the preview's longer side.
            p->start(tool, {QStringLiteral("+oj"), QStringLiteral("+Jq"), QStringLiteral("90"), QStringLiteral("+Syv"),
                            QStringLiteral("100"), sources[next],
                            out.path() + QStringLiteral("/%1.jpg").arg(next)});
            running << p;
            ++next;
        }
        running.front()->waitForFinished(60000);
        delete running.takeFirst();
    }
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--register"))
        return registerFolder(args[2], args[3].toInt());

    const int n = args.size() > 1 ? qMax(4, args[1].toInt()) : 200;
    const int threads = args.size() > 2 ? args[2].toInt() : qMax(1, QThread::idealThreadCount() - 1);

    QTemporaryDir sourceDir;
    std::printf("Making %d mammograms of %d x %d pixels...\n", n, kWidth, kHeight);
    std::fflush(stdout);
    fixtures::DicomFixtureBuilder series = fixtures::DicomFixtureBuilder()
                                               .size(kWidth, kHeight)
                                               .patient(QStringLiteral("BENCH1"), QStringLiteral("BENCH^MARK"));
    QList<fixtures::DicomFixtureBuilder> builders;
    for (int i = 0; i < n; ++i) {
        series.newInstance().seed(static_cast<quint32>(i + 1));
        builders << series;
    }
    QStringList sources;
    for (const auto &b : builders)
        sources << sourceDir.path() + '/' + b.instanceUidValue() + QStringLiteral(".dcm");
    QtConcurrent::blockingMap(builders, [&](const fixtures::DicomFixtureBuilder &b) {
        b.write(sourceDir.path() + '/' + b.instanceUidValue() + QStringLiteral(".dcm"));
    });

    const QString self = QCoreApplication::applicationFilePath();
    double rate = 0;
    if (runRegistration(self, sources, n / 4, threads) <= 0 || (rate = runRegistration(self, sources, n, threads)) <= 0
        || runRegistration(self, sources, n, 0) <= 0)
        return 1;

    const double serial = runDcmj2pnm(sources, 1);
    if (serial < 0) {
        std::printf("dcmj2pnm not found: no baseline\n");
        return 0;
    }
    std::printf("dcmj2pnm, one process per file:   %4d files in %7.2f s = %7.1f files/s\n", n, serial, n / serial);
    std::printf("registration with previews is %.1f times as fast as dcmj2pnm per file (goal: 3)\n", rate / (n / serial));
    const int cores = QThread::idealThreadCount();
    const double parallel = runDcmj2pnm(sources, cores);
    std::printf("dcmj2pnm, %d processes at a time:  %4d files in %7.2f s = %7.1f files/s\n", cores, n, parallel,
                n / parallel);
    return 0;
}
