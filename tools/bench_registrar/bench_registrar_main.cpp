// qarvel-bench-registrar [--files N] [--jpeg2000 M] [--fragmented K] [--rounds R] [--cases LIST] [--keep DIR]
//
// The real registrar at work: full-size mammograms (2560 x 3328, 16 bit,
// with a window) are dropped into the inbound folder of sondrix installed
// from this build tree into a temporary program folder, as the receiver
// delivers them: files of their own on the disk already, then renamed into
// the folder. Every filing prints its clocks until the inbound folder is
// empty and every file's rows are in (a batch's rows are committed after its
// files have left the folder; the study list shows them then): from the drop
// (what a reader waits for, and what the references are measured against:
// their clocks too start with the files on the disk and nothing yet done; it
// holds the wait for the second sighting of the files), from the pick-up
// (the first inbound file opened: the work itself, for information), and
// from the drop to the first file taken out of the folder; the peak resident
// memory; and the most threads sondrix ran at once.
//   1. N/4 files once and N files (default 200) in R interleaved rounds
//      (default 3; the load at each round's start printed, which side goes
//      first alternating), to show that peak memory does not grow with N
//      (goal: within 10 % from N/4 = 200 on); next to DCMTK's dcmj2pnm making
//      the same previews (first window of the file, 100 pixels high, JPEG
//      quality 90) eight processes at a time and one process per file;
//      medians and ranges; speeds as the ratio of the medians from the drop
//      (goals: at least 1.2 against eight at a time, 8 against one per file).
//   2. M lossless JPEG 2000 files (default 200) in R interleaved rounds:
//      sondrix, eight opj_decompress processes at a time decoding the same
//      codestreams at the reduction the previews use, each picture then
//      resized to the preview and written as JPEG (goal: sondrix at least as
//      fast, the ratio of the medians from the drop), and sondrix on their
//      uncompressed twins (goal: at most 2x from the drop); medians and
//      ranges; peak memory (goal: at most 300 MB); decoding them in full for
//      information.
//   3. Frames cut into many fragments (FragmentedFiling.h): K files of each
//      kind (default 8), JPEG lossless against dcmj2pnm and against one
//      fragment per frame, JPEG 2000 against one fragment.
// --cases picks some of them (2 makes the files of 1 too).
// A reference running processes "eight at a time" starts the next as soon
// as any one ends, and does its own work between them (resizing, writing
// JPEG) on a pool of threads beside them, so no slot stands idle. A goal is
// "not judged" when one of its rounds started with the 1-minute load above
// the machine's core count; its figures are printed all the same.
#include "BenchCodestream.h"
#include "BenchCommandLine.h"
#include "BenchRounds.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "FragmentedFiling.h"
#include "SondrixFiling.h"
#include "Jpeg2000Decoder.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 3328;
constexpr int kPreviewWidth = 77;    // the preview of a 2560 x 3328 image
constexpr int kPreviewHeight = 100;
constexpr int kParallel = 8;
constexpr double kGoalParallel = 1.2;
constexpr double kGoalSerial = 8.0;
constexpr double kGoalJpeg2000Ratio = 2.0;
constexpr double kGoalPeakMb = 300.0;
constexpr double kGoalPeakGrowth = 0.10;   // peak at N against N/4
constexpr int kGoalPeakFrom = 200;         // ... when N/4 is at least this

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times the installed sondrix filing full-size mammograms (2560 x 3328) dropped into its inbound folder, in "
        "interleaved rounds with medians and ranges: uncompressed against DCMTK's dcmj2pnm making the same previews, "
        "and lossless JPEG 2000 against their uncompressed twins and against opj_decompress, the references (eight "
        "processes kept busy) against sondrix's clock from the drop; goals not judged when a round starts with the "
        "load above the core count. Prints three clocks of every filing (from the drop, from the pick-up, the drop "
        "to the first file taken), peak memory and threads; and frames cut into many fragments against one fragment "
        "per frame and against dcmj2pnm."));
    line.AddOption(QStringLiteral("files"), QStringLiteral("Uncompressed files (default 200, at least 8)."),
                   QStringLiteral("N"));
    line.AddOption(QStringLiteral("jpeg2000"),
                   QStringLiteral("JPEG 2000 files and their twins (default 200, at most N; 0: none)."),
                   QStringLiteral("M"));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Interleaved rounds of each case (default 3)."),
                   QStringLiteral("R"));
    line.AddOption(QStringLiteral("keep"),
                   QStringLiteral("Write the made files into DIR (made when missing) and leave them there."),
                   QStringLiteral("DIR"));
    line.AddOption(QStringLiteral("fragmented"),
                   QStringLiteral("Files of each kind of the fragmented cases (default 8, at least 1)."),
                   QStringLiteral("K"));
    line.AddCasesOption(3, QStringLiteral("2 makes the files of 1"));
    line.AddPositional(QStringLiteral("N"), QStringLiteral("Same as --files N."), QStringLiteral("[N]"));
    line.Process(app.arguments());
    auto wanted = [&line](int number) { return line.Wants(number); };
    const int fragmented = line.Number(QStringLiteral("fragmented"), 8, 1);
    const int n = line.Number(QStringLiteral("files"), line.PositionalNumber(0, 200, 8), 8);
    const int m = wanted(2) ? std::min(n, line.Number(QStringLiteral("jpeg2000"), 200, 0)) : 0;
    const int rounds = line.Number(QStringLiteral("rounds"), 3, 1);

    const QString dcmj2pnm = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    if (dcmj2pnm.isEmpty()) {
        std::fprintf(stderr, "dcmj2pnm not found (Debian package dcmtk)\n");
        return 1;
    }
    const QString opjDecompress = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    if (m > 0 && opjDecompress.isEmpty()) {
        std::fprintf(stderr, "opj_decompress not found (Debian package libopenjp2-tools)\n");
        return 1;
    }
    dicom::InitialiseDicomToolkit();

    QTemporaryDir temporary;
    const QString kept = line.Folder(QStringLiteral("keep"));
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    // 1 and 2 share the whole-image files.
    const auto wholeImageCases = [&]() -> int {
        std::printf("%d processor threads here; the references run %d processes at a time\n", QThread::idealThreadCount(),
                    kParallel);
        std::printf("Making %d mammograms of %d x %d pixels and %d lossless JPEG 2000 twins in %s...\n", n, kWidth,
                    kHeight, m, qPrintable(folder));
        std::fflush(stdout);
        fixtures::DicomFixtureBuilder series = fixtures::DicomFixtureBuilder()
                                                   .size(kWidth, kHeight)
                                                   .patient(QStringLiteral("BENCH1"), QStringLiteral("BENCH^MARK"));
        QList<fixtures::DicomFixtureBuilder> builders;
        for (int i = 0; i < n; ++i) {
            series.newInstance().seed(static_cast<quint32>(i + 1));
            builders << series;
        }
        QList<int> indexes;
        for (int i = 0; i < n; ++i)
            indexes << i;
        QStringList sources, jpeg2000;
        for (const auto &b : builders)
            sources << folder + '/' + b.instanceUidValue() + QStringLiteral(".dcm");
        for (int i = 0; i < m; ++i)
            jpeg2000 << folder + QStringLiteral("/j2k-") + builders[i].instanceUidValue() + QStringLiteral(".dcm");
        QtConcurrent::blockingMap(indexes, [&](int i) {
            builders[i].write(sources[i]);
            if (i < m)
                fixtures::DicomFixtureBuilder(builders[i])
                    .compression(fixtures::Compression::Jpeg2000Lossless)
                    .write(jpeg2000[i]);
        });

        const QTemporaryDir out;
        const auto range = [](const std::vector<double> &values) { return "median " + MedianAndRange(values); };
        if (wanted(1)) {
            // 1. Uncompressed: N/4 once, for the peak memory, then N in interleaved
            // rounds against dcmj2pnm making the same previews.
            std::printf("%s; files of %.1f MB (%d x %d, 16 bit)\n", qPrintable(LoadText()),
                        QFileInfo(sources.first()).size() / 1048576.0, kWidth, kHeight);
            const std::optional<Filing> quarter = FileWithSondrix(sources.mid(0, n / 4));
            if (!quarter)
                return 1;
            PrintFiling("uncompressed,", n / 4, *quarter);
            auto previewCommand = [&](int i) {
                return Dcmj2pnmPreview(dcmj2pnm, sources[i], out.path() + QStringLiteral("/%1.jpg").arg(i));
            };
            std::vector<double> loads, fromDrop, fromPickUp, eightAtOnce, onePerFile;
            long peakKb = 0;
            for (int round = 1; round <= rounds; ++round) {
                loads.push_back(LoadAverage());
                std::printf("round %d (load %.2f at its start):\n", round, loads.back());
                std::fflush(stdout);
                std::optional<Filing> filing;
                double parallel = 0;
                double serial = 0;
                RunInTurn(
                    round,
                    [&] {
                        parallel = RunEach(n, kParallel, previewCommand);
                        serial = RunEach(n, 1, previewCommand);
                    },
                    [&] { filing = FileWithSondrix(sources); });
                if (!filing)
                    return 1;
                PrintFiling("uncompressed,", n, *filing);
                std::printf("dcmj2pnm +Wi 1 +Syv %d, %d at a time:  %4d files in %7.2f s = %6.1f files/s\n", kPreviewHeight,
                            kParallel, n, parallel, n / parallel);
                std::printf("dcmj2pnm +Wi 1 +Syv %d, one per file:  %4d files in %7.2f s = %6.1f files/s\n", kPreviewHeight, n,
                            serial, n / serial);
                std::fflush(stdout);
                fromDrop.push_back(filing->secondsFromDrop);
                fromPickUp.push_back(filing->secondsFromPickUp);
                eightAtOnce.push_back(parallel);
                onePerFile.push_back(serial);
                peakKb = std::max(peakKb, filing->peakKb);
            }
            std::printf("uncompressed, %d files over %d rounds, seconds: sondrix from the drop %s, from the pick-up %s; "
                        "dcmj2pnm %d at a time %s, one per file %s\n",
                        n, rounds, qPrintable(range(fromDrop)), qPrintable(range(fromPickUp)), kParallel,
                        qPrintable(range(eightAtOnce)), qPrintable(range(onePerFile)));
            // Below 200 files fewer files are in flight at once: the goal holds from
            // 200 files on (--files 800).
            std::printf("peak memory at %d files (the most of the rounds) against %d files: %+.1f %% (%s); %s now\n", n, n / 4,
                        100.0 * (peakKb - quarter->peakKb) / std::max(1L, quarter->peakKb),
                        n / 4 >= kGoalPeakFrom ? qPrintable(QStringLiteral("goal within %1 %").arg(100 * kGoalPeakGrowth))
                                               : "for information; the goal is for 200 against 800 files",
                        qPrintable(LoadText()));
            // Speeds: a reference's median time over sondrix's, both clocks starting
            // with the files on the disk and nothing done; from the pick-up for
            // information.
            const double againstEight = RatioOfMedians(eightAtOnce, fromDrop);
            const double againstOne = RatioOfMedians(onePerFile, fromDrop);
            std::printf("sondrix (from the drop) / dcmj2pnm %d at a time, speed, ratio of the medians: %5.2f (goal >= %.1f: "
                        "%s); from the pick-up %5.2f\n",
                        kParallel, againstEight, kGoalParallel, qPrintable(Verdict(againstEight >= kGoalParallel, loads)),
                        RatioOfMedians(eightAtOnce, fromPickUp));
            std::printf("sondrix (from the drop) / dcmj2pnm one per file, speed, ratio of the medians: %5.2f (goal >= %.1f: "
                        "%s); from the pick-up %5.2f\n",
                        againstOne, kGoalSerial, qPrintable(Verdict(againstOne >= kGoalSerial, loads)),
                        RatioOfMedians(onePerFile, fromPickUp));
            std::fflush(stdout);
        }
        if (m == 0)
            return 0;

        // 2. JPEG 2000 against opj_decompress and the uncompressed twins, in
        // interleaved rounds.
        QStringList codestreams;
        for (int i = 0; i < m; ++i) {
            codestreams << out.path() + QStringLiteral("/%1.j2k").arg(i);
            if (!ExtractJpeg2000Codestream(jpeg2000[i], codestreams.last())) {
                std::fprintf(stderr, "cannot take the codestream out of %s\n", qPrintable(jpeg2000[i]));
                return 1;
            }
        }
        // The reduction the previews use, from the codestream itself: one level
        // finer than the coarsest that still covers the preview.
        int reduction = 0;
        try {
            const auto reduced = dicom::DecodeJpeg2000Reduced(dicom::ReadDicomImage(jpeg2000[0]).item(), 0,
                                                              2 * kPreviewWidth, 2 * kPreviewHeight);
            reduction = reduced ? reduced->reduction : 0;
        } catch (const AppError &error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.description()));
            return 1;
        }
        auto decodeCommand = [&](int r) {
            return [&, r](int i) {
                // The full decode is written as TIFF, the format opj_decompress
                // writes fastest (its PGM writer goes pixel by pixel).
                QStringList command{opjDecompress, QStringLiteral("-i"), codestreams[i], QStringLiteral("-o"),
                                    out.path() + QStringLiteral("/%1-r%2.%3").arg(i).arg(r).arg(r > 0 ? "pgm" : "tif")};
                if (r > 0)
                    command << QStringLiteral("-r") << QString::number(r);
                return command;
            };
        };
        std::atomic<int> resized = 0;   // on the pool's threads
        const auto reference = [&] {
            return RunEach(m, kParallel, decodeCommand(reduction), [&](int i) {
                const QImage picture(out.path() + QStringLiteral("/%1-r%2.pgm").arg(i).arg(reduction));
                const QImage preview = picture.scaled(kPreviewWidth, kPreviewHeight, Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation)
                                           .convertToFormat(QImage::Format_Grayscale8);
                if (!picture.isNull() && preview.save(out.path() + QStringLiteral("/%1-r.jpg").arg(i), "jpeg", 90))
                    ++resized;
            });
        };
        std::printf("JPEG 2000: %d lossless files of %.1f MB on average, %d rounds; the reference is opj_decompress -r %d "
                    "+ resize + JPEG, %d at a time\n",
                    m, [&] {
                        double bytes = 0;
                        for (const QString &path : jpeg2000)
                            bytes += QFileInfo(path).size();
                        return bytes / m / 1048576.0;
                    }(),
                    rounds, reduction, kParallel);
        std::vector<double> j2kLoads, oursFromDrop, oursFromPickUp, firstTaken, referenceSeconds, twinsFromDrop;
        long j2kPeakKb = 0;
        for (int round = 1; round <= rounds; ++round) {
            j2kLoads.push_back(LoadAverage());
            std::optional<Filing> compressed;
            double referenceRound = 0;
            RunInTurn(
                round, [&] { referenceRound = reference(); }, [&] { compressed = FileWithSondrix(jpeg2000); });
            const std::optional<Filing> twins = FileWithSondrix(sources.mid(0, m));
            if (!compressed || !twins)
                return 1;
            std::printf("round %d (load %.2f at its start):\n", round, j2kLoads.back());
            PrintFiling("JPEG 2000,", m, *compressed);
            PrintFiling("uncompressed twins,", m, *twins);
            std::printf("opj_decompress -r %d + resize + JPEG, %d at a time: %7.2f s = %6.1f files/s%s\n", reduction,
                        kParallel, referenceRound, m / referenceRound,
                        resized == m * round ? "" : "  (some pictures could not be resized)");
            std::fflush(stdout);
            oursFromDrop.push_back(compressed->secondsFromDrop);
            oursFromPickUp.push_back(compressed->secondsFromPickUp);
            firstTaken.push_back(compressed->secondsToFirstTaken);
            referenceSeconds.push_back(referenceRound);
            twinsFromDrop.push_back(twins->secondsFromDrop);
            j2kPeakKb = std::max(j2kPeakKb, compressed->peakKb);
        }
        std::printf("JPEG 2000 over %d rounds, seconds: sondrix from the drop %s, from the pick-up %s; first file taken "
                    "after the drop %s; opj_decompress -r %d %s; twins from the drop %s\n",
                    rounds, qPrintable(range(oursFromDrop)), qPrintable(range(oursFromPickUp)),
                    qPrintable(range(firstTaken)), reduction, qPrintable(range(referenceSeconds)),
                    qPrintable(range(twinsFromDrop)));
        // Speeds: the reference's median time over ours, both from the moment
        // the files lie on the disk with nothing done.
        const double againstOpj = RatioOfMedians(referenceSeconds, oursFromDrop);
        const double againstTwins = RatioOfMedians(oursFromDrop, twinsFromDrop);
        std::printf("sondrix JPEG 2000 (from the drop) / opj_decompress -r %d, speed, ratio of the medians: %.2f (goal >= "
                    "1.0: %s); from the pick-up %.2f\n",
                    reduction, againstOpj, qPrintable(Verdict(againstOpj >= 1.0, j2kLoads)),
                    RatioOfMedians(referenceSeconds, oursFromPickUp));
        std::printf("JPEG 2000 / uncompressed twins, from the drop, ratio of the medians: %.2f (goal <= %.1f: %s); peak "
                    "memory %.1f MB (goal <= %.0f)\n",
                    againstTwins, kGoalJpeg2000Ratio, qPrintable(Verdict(againstTwins <= kGoalJpeg2000Ratio, j2kLoads)),
                    j2kPeakKb / 1024.0, kGoalPeakMb);
        const double fullSeconds = RunEach(m, kParallel, decodeCommand(0));
        std::printf("opj_decompress in full, %d at a time (for information): %4d files in %7.2f s = %6.1f files/s; "
                    "sondrix from the drop / it, speed: %.2f\n",
                    kParallel, m, fullSeconds, m / fullSeconds, RatioOfMedians({fullSeconds}, oursFromDrop));
        return 0;
    };
    if (wanted(1) || wanted(2)) {
        if (const int status = wholeImageCases())
            return status;
    }
    // 3. Fragmented JPEG and JPEG 2000 against one fragment per frame.
    if (wanted(3))
        return RunFragmentedCases(fragmented, rounds, folder, dcmj2pnm);
    return 0;
}
