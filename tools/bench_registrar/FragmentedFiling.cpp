/*
 * Builds six sets of test files and times how sondrix files each set, round after round, comparing
 * it with dcmj2pnm for the JPEG sets. makeFiles writes the files in parallel. The JPEG lossless
 * files are made by dcmcjpeg from one multi-frame picture, once per frame and at two fragment
 * sizes. The JPEG 2000 files are written whole and then cut into 512 and 256 byte fragments.
 * RunFragmentedCases then records a time per round into each FileSet, prints a table, and checks
 * two goals. Both goals pick their sets by position, so the order of the sets in makeFiles
 * matters.
 */
#include "FragmentedFiling.h"

#include "AppError.h"
#include "BenchRounds.h"
#include "DicomFixtureBuilder.h"
#include "FragmentedJpeg.h"
#include "SondrixFiling.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 3328;
constexpr int kFrames = 4;
// How many dcmj2pnm processes RunEach keeps running at once for each JPEG set.
constexpr int kParallel = 8;
// The upper bound on the ratio of the medians, sondrix over dcmj2pnm, for the 1 KB fragment JPEG
// set.
constexpr double kGoalAgainstDcmj2pnm = 1.5;

// One kind of file. The paths are indexed by file number, and sondrix and dcmj2pnm gain one time
// each per round; dcmj2pnm stays empty unless jpeg is set.
struct FileSet
{
    QString name;
    bool jpeg = false;   // dcmj2pnm makes its previews too
    QStringList paths;
    long fragments = 0;   // per file, on average
    std::vector<double> sondrix, dcmj2pnm;
};

// The fragments after the offset table of a file; 0 when it cannot be read.
long fragmentsOf(const QString &path)
{
    DcmFileFormat file;
    DcmElement *element = nullptr;
    DcmPixelSequence *sequence = nullptr;
    if (file.loadFile(OFFilename(QFile::encodeName(path).constData())).bad()
        || file.getDataset()->findAndGetElement(DCM_PixelData, element).bad())
        return 0;
    // findAndGetElement yields a generic element, so a pixel element of any other type counts as
    // unreadable and gives 0.
    auto *pixels = dynamic_cast<DcmPixelData *>(element);
    if (!pixels || pixels->getEncapsulatedRepresentation(file.getDataset()->getOriginalXfer(), nullptr, sequence).bad()
        || !sequence)
        return 0;
    // card counts every item, including the leading basic offset table item, so a four-frame file
    // with one fragment per frame has 5 items and gives 4.
    return long(sequence->card()) - 1;
}

// The sets of files, made in `folder`; empty when they cannot be made.
std::vector<FileSet> makeFiles(int files, const QString &folder)
{
    // Without dcmcjpeg no set is made at all, not even the JPEG 2000 ones.
    const QString dcmcjpeg = QStandardPaths::findExecutable(QStringLiteral("dcmcjpeg"));
    if (dcmcjpeg.isEmpty()) {
        std::fprintf(stderr, "dcmcjpeg not found (Debian package dcmtk)\n");
        return {};
    }
    // Indexes 0 to 2 are the JPEG sets and 3 to 5 the JPEG 2000 sets, each from fewest to most
    // fragments. stems below follows the same order, and RunFragmentedCases reads sets[2] and the
    // two triples by these positions.
    std::vector<FileSet> sets{
        {QStringLiteral("JPEG lossless, a fragment per frame"), true, {}, 0, {}, {}},
        {QStringLiteral("JPEG lossless, +fs 2 -ot"), true, {}, 0, {}, {}},
        {QStringLiteral("JPEG lossless, +fs 1 -ot"), true, {}, 0, {}, {}},
        {QStringLiteral("JPEG 2000 lossless, one fragment"), false, {}, 0, {}, {}},
        {QStringLiteral("JPEG 2000 lossless, 512 B fragments"), false, {}, 0, {}, {}},
        {QStringLiteral("JPEG 2000 lossless, 256 B fragments"), false, {}, 0, {}, {}},
    };
    const char *const stems[] = {"jpeg-one", "jpeg-fs2", "jpeg-fs1", "j2k-one", "j2k-512", "j2k-256"};
    const QDir dir(folder);
    // All paths exist before the parallel work starts, so the workers only read the lists and
    // never resize them.
    for (int i = 0; i < files; ++i)
        for (size_t s = 0; s < sets.size(); ++s)
            sets[s].paths << dir.filePath(QStringLiteral("%1-%2.dcm").arg(QLatin1String(stems[s])).arg(i));

    // Each file gets a new instance seeded with i + 1, so the pictures differ from file to file
    // yet come out the same on every run. builders holds a copy per file, so each worker uses its
    // own.
    fixtures::DicomFixtureBuilder series = fixtures::DicomFixtureBuilder()
                                               .size(kWidth, kHeight)
                                               .patient(QStringLiteral("BENCH3"), QStringLiteral("BENCH^FRAGMENTS"));
    QList<fixtures::DicomFixtureBuilder> builders;
    QList<int> indexes;
    for (int i = 0; i < files; ++i) {
        series.newInstance().seed(static_cast<quint32>(i + 1));
        builders << series;
        indexes << i;
    }
    // Atomic because any of the pool's threads may set it.
    std::atomic<bool> failed = false;
    // blockingMap runs the lambda for each index on the global thread pool and returns only when
    // all have finished. The catch inside keeps an AppError from leaving a worker, and it fails
    // the whole batch through failed.
    QtConcurrent::blockingMap(indexes, [&](int i) {
        try {
            const QString multi = dir.filePath(QStringLiteral("multi-%1.dcm").arg(i));
            fixtures::writeMultiFrame(builders[i], kFrames, multi);
            // All three JPEG variants come from the same uncompressed multi-frame file, which is
            // deleted once they exist.
            fixtures::runDcmtkCompressor(dcmcjpeg, {}, multi, sets[0].paths[i]);
            fixtures::runDcmtkCompressor(dcmcjpeg, {QStringLiteral("+fs"), QStringLiteral("2"), QStringLiteral("-ot")},
                                         multi, sets[1].paths[i]);
            fixtures::runDcmtkCompressor(dcmcjpeg, {QStringLiteral("+fs"), QStringLiteral("1"), QStringLiteral("-ot")},
                                         multi, sets[2].paths[i]);
            QFile::remove(multi);
            // A temporary copy carries the compression setting, so builders[i] itself stays
            // unchanged.
            fixtures::DicomFixtureBuilder(builders[i])
                .compression(fixtures::Compression::Jpeg2000Lossless)
                .write(sets[3].paths[i]);
            // The picture compresses far better than a mammogram, so its
            // fragments are smaller for as many as a real one's 1 KB give.
            fixtures::writeInFragmentsOf(sets[3].paths[i], 512, false, sets[4].paths[i]);
            // Both cut versions are read from the one-fragment JPEG 2000 file, so that file must
            // be written first.
            fixtures::writeInFragmentsOf(sets[3].paths[i], 256, false, sets[5].paths[i]);
        } catch (const AppError &error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.description()));
            failed = true;
        }
    });
    if (failed)
        return {};
    // Counted after all files exist, and an unreadable file adds 0. For example, totals of 26 001
    // fragments over 2 files give 13 000, because integer division truncates.
    for (FileSet &set : sets) {
        long all = 0;
        for (const QString &path : set.paths)
            all += fragmentsOf(path);
        // max keeps a files value of 0 from dividing by zero.
        set.fragments = all / std::max(1, files);
    }
    return sets;
}

// The median of `set` above that of `base`.
double extraOver(const FileSet &set, const FileSet &base)
{
    // Positive when the set took longer than the one-fragment set.
    return Median(set.sondrix) - Median(base.sondrix);
}

// How far the rounds of one fragment spread: differences below it are the
// machine's, not the fragments'.
double noiseOf(const FileSet &one)
{
    const Spread spread = SpreadOf(one.sondrix);
    return spread.high - spread.low;
}

// Twice the fragments at most twice the time above one fragment.
void printGrowth(const char *kind, const FileSet &one, const FileSet &half, const FileSet &full,
                 const std::vector<double> &loads)
{
    const double extraHalf = extraOver(half, one);
    const double extraFull = extraOver(full, one);
    const double noise = noiseOf(one);
    // For example, extras of 0.4 s at the half step and 0.9 s at the full step, with a noise of
    // 0.15 s, pass because 0.9 <= 0.8 + 0.15.
    const bool met = extraFull <= 2 * extraHalf + noise;
    std::printf("%s, time above one fragment: %+.3f s at %ld fragments, %+.3f s at %ld; goal: at most twice the "
                "first (%.3f s), with the spread of the one-fragment rounds (%.3f s) allowed: %s\n",
                kind, extraHalf, half.fragments, extraFull, full.fragments, 2 * extraHalf, noise,
                qPrintable(Verdict(met, loads)));
}

} // namespace

int RunFragmentedCases(int files, int rounds, const QString &folder, const QString &dcmj2pnm)
{
    // The made files stay in this subfolder after the run, since only the preview output lives in
    // a temporary folder.
    const QString made = QDir(folder).filePath(QStringLiteral("fragmented"));
    QDir().mkpath(made);
    std::printf("Making %d files of each kind (2560 x 3328, 16 bit; JPEG %d frames) in %s...\n", files, kFrames,
                qPrintable(made));
    std::fflush(stdout);
    std::vector<FileSet> sets = makeFiles(files, made);
    if (sets.empty())
        return 1;
    // The dcmj2pnm previews go here. Each round overwrites them, and they are removed when out is
    // destroyed.
    const QTemporaryDir out;
    std::vector<double> loads;
    for (int round = 1; round <= rounds; ++round) {
        // The load is sampled at the start of each round, and all samples go to Verdict.
        loads.push_back(LoadAverage());
        std::printf("fragmented, round %d (load %.2f at its start):\n", round, loads.back());
        std::fflush(stdout);
        for (FileSet &set : sets) {
            std::optional<Filing> filing;
            double reference = 0;
            // Each call installs and runs sondrix afresh, so every round starts from an empty
            // store.
            const auto ours = [&] { filing = FileWithSondrix(set.paths); };
            // Only the JPEG sets have a dcmj2pnm reference. RunInTurn gets the round number along
            // with both timed runs, while the JPEG 2000 sets time sondrix alone.
            if (set.jpeg)
                RunInTurn(
                    round,
                    [&] {
                        // RunEach returns the wall time for all the files, with up to kParallel
                        // previews running at once.
                        reference = RunEach(int(set.paths.size()), kParallel, [&](int i) {
                            return Dcmj2pnmPreview(dcmj2pnm, set.paths[i],
                                                   out.path() + QStringLiteral("/%1.jpg").arg(i));
                        });
                    },
                    ours);
            else
                ours();
            // One run that cannot be set up ends the whole benchmark with status 1, and nothing
            // gathered so far is printed.
            if (!filing)
                return 1;
            PrintFiling(qPrintable(set.name + QLatin1Char(',')), int(set.paths.size()), *filing);
            set.sondrix.push_back(filing->secondsFromDrop);
            if (set.jpeg) {
                std::printf("dcmj2pnm +Wi 1 +Syv 100, %d at a time: %7.2f s\n", kParallel, reference);
                set.dcmj2pnm.push_back(reference);
            }
            std::fflush(stdout);
        }
    }

    std::printf("\nfragmented, %d files each, %d rounds, seconds (median and range):\n", files, rounds);
    std::printf("| %-37s | %9s | %-22s | %-22s | %s |\n", "files", "fragments", "sondrix from the drop",
                "dcmj2pnm, 8 at a time", "ratio");
    for (const FileSet &set : sets) {
        const QString reference = set.jpeg ? MedianAndRange(set.dcmj2pnm) : QStringLiteral("-");
        const QString ratio =
            set.jpeg ? QString::number(RatioOfMedians(set.sondrix, set.dcmj2pnm), 'f', 2) : QStringLiteral("-");
        std::printf("| %-37s | %9ld | %-22s | %-22s | %5s |\n", qPrintable(set.name), set.fragments,
                    qPrintable(MedianAndRange(set.sondrix)), qPrintable(reference), qPrintable(ratio));
    }
    // sets[2] holds the +fs 1 files, which have 1 KB fragments.
    const double againstDcmj2pnm = RatioOfMedians(sets[2].sondrix, sets[2].dcmj2pnm);
    std::printf("sondrix / dcmj2pnm %d at a time at 1 KB fragments, ratio of the medians: %.2f (goal <= %.1f: %s)\n",
                kParallel, againstDcmj2pnm, kGoalAgainstDcmj2pnm,
                qPrintable(Verdict(againstDcmj2pnm <= kGoalAgainstDcmj2pnm, loads)));
    // The arguments are the one-fragment set, then the set with about twice the fragments, then
    // about four times.
    printGrowth("JPEG", sets[0], sets[1], sets[2], loads);
    printGrowth("JPEG 2000", sets[3], sets[4], sets[5], loads);
    std::fflush(stdout);
    return 0;
}
