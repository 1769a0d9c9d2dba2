// qarvel-bench-viewer [--keep DIR] [--jpeg] [--rounds N] [--busy-threads-beside N] [--cases LIST]
//
// Writes four 3328 x 4096 mammograms (16-bit, 12 stored bits; --jpeg: JPEG
// lossless) and eight lossless JPEG 2000 ones (two exams of four views) into
// a temporary folder (or DIR, made when missing, where files already written
// are used again), reads them once so they sit in the page cache, and prints,
// each case in N interleaved rounds (default 5, at least 3) that start with
// the machine's 1-minute load and alternate which side goes first, the
// medians and ranges of both sides:
//   1. grids of 1 x 1, 2 x 2 and 4 x 4 cells of a 1920 x 2160 screen filled
//      with full-size images (the four files under 16 names), shown from a
//      cold decoded-image cache (after a first, untimed 4 x 4 step, so that
//      pixel buffers are used again as in a session) until every cell is
//      drawn, against as many
//      dcmj2pnm processes at once rendering the same files to PGM at the
//      cells' height (goal: the ratio of the medians at 4 x 4 at most 1.1 x
//      that at 2 x 2; at 2 x 2 at most 0.5);
//   2. the frame time of re-windowing one full-size image fitted into a
//      1920 x 2160 cell (window change and complete repaint of the viewer);
//   3. the memory each loaded image holds;
//   4. the frame time of showing one full-size image fitted into a
//      1920 x 2160 cell at rest (every screen pixel the area-weighted mean of
//      what it covers), at zooms that change every frame;
//   5. the resident memory after 40 patients of four images each have gone
//      through the decoded-image cache, against its budget;
//   6. JPEG 2000, a step of four in 2 x 2 from a cold cache: the first
//      picture of every cell (a lower resolution level R of the codestream,
//      as the cells show the images at about a quarter of their size) against
//      four opj_decompress -threads 2 -r R at once, and the full-resolution
//      pixels in every cell against four opj_decompress -threads 2 at once,
//      OpenJPEG's outputs written as PGM to a memory file system (goal: first
//      picture at most 1.0 x);
//   7. JPEG 2000, opening a patient of eight images (the two exams): the
//      images handed ahead in the order the protocol's steps need them (CC
//      views of both exams, then MLO views) and the protocol's next step (the
//      CC views) performed 2 s after the opening. On the machine as it is:
//      the time from the press until the step shows exact pixels (goal: under
//      200 ms); then beside another process keeping N threads busy (default
//      8): the time from the opening until the step shows exact pixels,
//      against four opj_decompress -threads 2 of the step's four codestreams
//      (the images the step waits for, decoded as in case 6) started at once
//      at the opening (goal: at most 1.2 x); both for information also with
//      the images handed newest exam first;
//   and whether the decoded JPEG 2000 pixels equal the uncompressed twin's.

#include "BenchCodestream.h"
#include "BenchCommandLine.h"
#include "BenchRounds.h"
#include "BusyLoad.h"
#include "CodeBufferPool.h"
#include "DecodeAhead.h"
#include "DecodedImageCache.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "DicomViewer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kColumns = 3328;
constexpr int kRows = 4096;

// A breast against the chest wall on the image's left or right edge, with
// texture, on a dark background; 12 stored bits.
void writeMammogram(const QString &path, int index, bool jpeg)
{
    DcmFileFormat file;
    DcmDataset *ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_DigitalMammographyXRayImageStorageForPresentation);
    ds->putAndInsertString(DCM_SOPInstanceUID, dicom::NewUID().toLatin1().constData());
    ds->putAndInsertString(DCM_StudyInstanceUID, dicom::NewUID().toLatin1().constData());
    ds->putAndInsertString(DCM_SeriesInstanceUID, dicom::NewUID().toLatin1().constData());
    ds->putAndInsertString(DCM_PatientID, "BENCH");
    ds->putAndInsertString(DCM_Modality, "MG");
    const bool right = index % 2 == 0;
    ds->putAndInsertString(DCM_ImageLaterality, right ? "R" : "L");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, kRows);
    ds->putAndInsertUint16(DCM_Columns, kColumns);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_WindowCenter, "2200");
    ds->putAndInsertString(DCM_WindowWidth, "2600");

    std::vector<Uint16> pixels(size_t(kColumns) * kRows);
    quint32 noise = 12345u + quint32(index) * 7919u;
    for (int y = 0; y < kRows; ++y) {
        const double dy = (y - kRows / 2.0) / (kRows * 0.45);
        for (int x = 0; x < kColumns; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double fromWall = (right ? x : kColumns - 1 - x) / (kColumns * 0.8);
            const double r = fromWall * fromWall + dy * dy;
            double value = 60.0 + (noise >> 27);
            if (r < 1.0) {
                const double tissue = 1400.0 + 1600.0 * (1.0 - r) + 250.0 * std::sin(x * 0.013 + index) * std::cos(y * 0.011);
                value = tissue + double(noise >> 24);
            }
            pixels[size_t(y) * kColumns + x] = Uint16(std::clamp(value, 0.0, 4095.0));
        }
    }
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    if (jpeg) {
        syntax = EXS_JPEGProcess14SV1;
        DJ_RPLossless parameters;
        ds->chooseRepresentation(syntax, &parameters);
    }
    if (file.saveFile(OFFilename(QFile::encodeName(path).constData()), syntax).bad()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void drawViewer(viewer::DicomViewer &view, QImage &screen)
{
    QPainter painter(&screen);
    view.render(&painter);
}

// Runs the commands all at once; the milliseconds until the last has ended.
double runAtOnce(const std::vector<QStringList> &commands)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> running;
    for (QStringList command : commands) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->setProcessChannelMode(QProcess::MergedChannels);
        running.back()->start(command.takeFirst(), command);
    }
    for (auto &process : running) {
        process->waitForFinished(120000);
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(process->program()), process->readAll().constData());
    }
    return timer.nsecsElapsed() / 1e6;
}

// Reads a file through so that it sits in the page cache.
void warm(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        while (!f.read(1 << 20).isEmpty()) {
        }
}


// A folder on a memory file system for the reference programs' outputs, so
// that writing them costs no disk; the temporary folder when there is none.
QString memoryFolder(const QString &fallback)
{
    static QTemporaryDir shm(QStringLiteral("/dev/shm/qarvel-bench-XXXXXX"));
    return shm.isValid() ? shm.path() : fallback;
}

// What one showing of files in a grid took, from the first file added.
struct Shown
{
    double firstMs = 0;     // every cell had a first picture drawn (coarse or exact)
    double decodedMs = 0;   // every image had its full pixels
    double drawnMs = 0;     // ... and the whole viewer was drawn with them
    int reduction = -1;     // the coarse pictures' resolution level (-1: none came)
};

// Shows the files in a grid of the shown viewer and waits until every cell
// has its pixels and the whole viewer is drawn. Cells are painted as their
// pixels come in, as on a monitor.
Shown showStep(viewer::DicomViewer &view, const QStringList &files, int columns, int rows)
{
    view.ClearImages();
    QElapsedTimer timer;
    timer.start();
    view.SetGrid(rows, columns);
    std::vector<std::shared_ptr<viewer::ViewerImage>> images;
    for (const QString &path : files)
        images.push_back(view.AddFile(path));
    auto pending = [](const auto &image) { return image->State() == viewer::ViewerImage::PixelState::Pending; };
    Shown shown;
    bool firstShown = false;
    for (;;) {
        if (std::none_of(images.begin(), images.end(), pending))
            break;
        if (!firstShown && std::all_of(images.begin(), images.end(), [&](const auto &image) {
                return !pending(image) || image->HasCoarsePicture();
            })) {
            view.repaint();
            shown.firstMs = timer.nsecsElapsed() / 1e6;
            firstShown = true;
            for (const auto &image : images)
                if (image->HasCoarsePicture())
                    shown.reduction = std::max(shown.reduction, image->Coarse().reduction);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    shown.decodedMs = timer.nsecsElapsed() / 1e6;
    view.repaint();
    shown.drawnMs = timer.nsecsElapsed() / 1e6;
    if (!firstShown)
        shown.firstMs = shown.drawnMs;
    return shown;
}

// Opening a patient: `handed` given to the cache ahead, and `pressMs` after
// the opening the reader performs the protocol's next step, `step`. Returns
// the time from the opening, and in `afterPress` from the press, until the
// step shows exact pixels.
double openAndPerform(viewer::DicomViewer &view, const QStringList &handed, const QStringList &step, int pressMs,
                      double *afterPress = nullptr)
{
    auto &cache = viewer::DecodedImageCache::Instance();
    view.ClearImages();
    cache.Clear();
    QElapsedTimer opened;
    opened.start();
    cache.Prefetch(handed);
    while (opened.elapsed() < pressMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double pressed = opened.nsecsElapsed() / 1e6;
    showStep(view, step, 2, 2);
    const double exact = opened.nsecsElapsed() / 1e6;
    if (afterPress)
        *afterPress = exact - pressed;
    return exact;
}

// A line of a summary: both sides' medians and ranges and the ratio of the
// medians.
void printSides(const char *what, const std::vector<double> &ours, const char *reference,
                const std::vector<double> &theirs, const char *goal)
{
    std::printf("   %s: %s\n   %s: %s\n   ratio of the medians %.2f %s\n", what, qPrintable(SpreadText(SpreadOf(ours))),
                reference, qPrintable(SpreadText(SpreadOf(theirs))), RatioOfMedians(ours, theirs), goal);
}

} // namespace

int main(int argc, char **argv)
{
    BusyLoad::RunIfAsked(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times the viewer showing grids of 3328 x 4096 mammograms against dcmj2pnm, JPEG 2000 steps against "
        "opj_decompress at the same resolution, opening a JPEG 2000 patient with its images decoded ahead on a "
        "quiet and a loaded machine against opj_decompress, re-windowing, memory per image and the cache over "
        "many patients."));
    line.AddOption(QStringLiteral("keep"),
                   QStringLiteral("Write the mammograms into DIR (made when missing) and keep them; files already "
                                  "there are used again."),
                   QStringLiteral("DIR"));
    line.AddOption(QStringLiteral("jpeg"), QStringLiteral("The first four as JPEG lossless instead of uncompressed."));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Rounds of each timing (default 5, at least 3)."),
                   QStringLiteral("N"));
    line.AddOption(QStringLiteral("busy-threads-beside"),
                   QStringLiteral("Busy threads of the other process in the loaded case (default 8)."),
                   QStringLiteral("N"));
    line.AddCasesOption(7);
    line.Process(app.arguments());
    auto wanted = [&line](int number) { return line.Wants(number); };
    const bool jpeg = line.IsSet(QStringLiteral("jpeg"));
    const int rounds = line.Number(QStringLiteral("rounds"), 5, 3);
    const int busyThreads = line.Number(QStringLiteral("busy-threads-beside"), 8, 1);
    QTemporaryDir temporary;
    const QString kept = line.Folder(QStringLiteral("keep"));
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    const QString outputs = memoryFolder(folder);

    dicom::InitialiseDicomToolkit();
    DJEncoderRegistration::registerCodecs();
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        const QString path = folder + QStringLiteral("/mammo%1.dcm").arg(i + 1);
        if (!QFile::exists(path))
            writeMammogram(path, i, jpeg);
        files << path;
        warm(path);
    }
    std::printf("four %d x %d 16-bit mammograms (%s) in %s; reference outputs in %s\n", kColumns, kRows,
                jpeg ? "JPEG lossless" : "uncompressed", qPrintable(folder), qPrintable(outputs));
    auto roundLine = [&](const char *what, int round) {
        std::printf("   %s round %d (%s)\n", what, round, qPrintable(LoadText()));
    };

    viewer::DicomViewer view;
    view.resize(1920, 2160);
    view.show();
    QCoreApplication::processEvents();
    QImage screen(view.size(), QImage::Format_RGB32);
    auto &cache = viewer::DecodedImageCache::Instance();

    if (wanted(1)) {
        // 1. Grids of 1, 4 and 16 full-size images; the four files under 16
        // names, so that each cell is an image of its own to the cache.
        const QString dcmj2pnm = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
        QStringList gridFiles;
        for (int k = 0; k < 16; ++k) {
            const QString name = folder + QStringLiteral("/grid%1.dcm").arg(k + 1);
            if (!QFile::exists(name) && !QFile::link(files[k % 4], name) && !QFile::copy(files[k % 4], name))
                std::fprintf(stderr, "cannot make %s\n", qPrintable(name));
            gridFiles << name;
        }
        const int grids[] = {1, 2, 4};
        // The session's first step: afterwards the pixel buffers of the
        // images let go are used again, as in any step after the first.
        view.ClearImages();
        cache.Clear();
        const double firstEver = showStep(view, gridFiles, 4, 4).drawnMs;
        std::printf("   the process's first 4 x 4 step (new memory for every image): %.1f ms\n", firstEver);
        std::vector<double> gridOurs[3], gridTheirs[3];
        std::printf("1. grids on a 1920 x 2160 screen, cold cache, against dcmj2pnm +Wi 1 +Syv <cell height> of the "
                    "same files, all at once%s\n",
                    dcmj2pnm.isEmpty() ? " (dcmj2pnm not found: Debian package dcmtk)" : "");
        for (int round = 1; round <= rounds; ++round) {
            roundLine("grids", round);
            for (int g = 0; g < 3; ++g) {
                const int k = round % 2 ? g : 2 - g;
                const int n = grids[k];
                const QStringList shownFiles = gridFiles.mid(0, n * n);
                const int cellHeight = 2160 / n;
                auto reference = [&] {
                    std::vector<QStringList> commands;
                    for (int i = 0; i < n * n; ++i)
                        commands.push_back({dcmj2pnm, QStringLiteral("+Wi"), QStringLiteral("1"), QStringLiteral("+Syv"),
                                            QString::number(cellHeight), shownFiles[i],
                                            outputs + QStringLiteral("/grid%1.pgm").arg(i + 1)});
                    gridTheirs[k].push_back(dcmj2pnm.isEmpty() ? 0.0 : runAtOnce(commands));
                };
                auto ours = [&] {
                    view.ClearImages();
                    cache.Clear();
                    gridOurs[k].push_back(showStep(view, shownFiles, n, n).drawnMs);
                };
                RunInTurn(round, reference, ours);
                std::printf("      %d x %d: viewer %.1f ms, dcmj2pnm x %d %.1f ms\n", n, n, gridOurs[k].back(), n * n,
                            gridTheirs[k].back());
            }
        }
        double ratios[3];
        for (int k = 0; k < 3; ++k) {
            const int n = grids[k];
            ratios[k] = RatioOfMedians(gridOurs[k], gridTheirs[k]);
            std::printf("   %d x %d (%2d images, cells %d px high): viewer %s; dcmj2pnm x %d %s; ratio of the medians "
                        "%.2f%s\n",
                        n, n, n * n, 2160 / n, qPrintable(SpreadText(SpreadOf(gridOurs[k]))), n * n,
                        qPrintable(SpreadText(SpreadOf(gridTheirs[k]))), ratios[k], n == 2 ? " (goal <= 0.5)" : "");
        }
        std::printf("   ratio of the medians at 4 x 4 against that at 2 x 2: %.2f (goal <= 1.1)\n",
                    ratios[1] > 0 ? ratios[2] / ratios[1] : 0.0);
        std::fflush(stdout);
    }

    if (wanted(2) || wanted(4)) {
        // 2. Re-windowing one full-size image in a 1920 x 2160 cell.
        view.ClearImages();
        view.SetGrid(1, 1);
        auto image = view.AddFile(files[0]);
        image->WaitForPixels();
        drawViewer(view, screen);
        std::vector<double> frames;
        const int frameCount = 200;
        for (int frame = 0; frame < frameCount; ++frame) {
            QElapsedTimer timer;
            timer.start();
            image->SetWindow(2200 + (frame % 50) * 8, 2600 - (frame % 30) * 20);
            drawViewer(view, screen);
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        std::printf("2. re-window, 1920 x 2160 cell, %d frames: median %.2f ms, 90th %.2f ms, max %.2f ms (goal median < 8)\n",
                    frameCount, Median(frames), sorted[size_t(frameCount * 9 / 10)], sorted.back());
        image->SetQuality(viewer::DisplayQuality::Interactive);
        std::vector<double> pans;
        for (int frame = 0; frame < 50; ++frame) {
            QElapsedTimer timer;
            timer.start();
            image->SetFitToCell(false);
            image->SetZoom(0.6);
            image->SetScrollX(frame * 7.0);
            image->SetScrollY(frame * 5.0);
            drawViewer(view, screen);
            pans.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("   pan while dragging (nearest pixel), zoom 0.6: median %.2f ms\n", Median(pans));

        // 4. Fitted at rest, a new zoom every frame: the area-weighted pass.
        image->SetQuality(viewer::DisplayQuality::Rest);
        image->SetScrollX(0);
        image->SetScrollY(0);
        std::vector<double> fitted;
        for (int frame = 0; frame < 40; ++frame) {
            QElapsedTimer timer;
            timer.start();
            image->SetZoom(2160.0 / kRows - frame * 0.0007);
            drawViewer(view, screen);
            fitted.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("4. fitted at rest, new zoom each frame, 1920 x 2160 cell: median %.2f ms\n", Median(fitted));
    }

    if (wanted(3)) {
        // 3. Memory per loaded image.
        view.ClearImages();
        QCoreApplication::processEvents();
        // Freed blocks and kept buffers go back to the system first, so the
        // growth is what the loaded images hold, not what decoding passed
        // through.
        cache.ReleaseMemory();
        const qint64 before = residentKiB();
        for (const QString &path : files)
            cache.Get(path);
        malloc_trim(0);
        const qint64 after = residentKiB();
        const double pixels = double(kColumns) * kRows;
        std::printf("3. memory per loaded image: %.2f bytes/pixel held (%.1f MB), resident growth %.2f bytes/pixel "
                    "(goal <= 2.5); cache budget %lld MB\n",
                    double(cache.HeldBytes()) / 4.0 / pixels, double(cache.HeldBytes()) / 4.0 / 1e6,
                    double(after - before) * 1024.0 / 4.0 / pixels, cache.BudgetBytes() / (1024 * 1024));
    }

    if (wanted(5)) {
        // 5. Many patients through the cache: every patient's four images are
        // new files to it (hard links under new names), decoded on the worker
        // threads as a reading session would.
        const int patients = 40;
        for (int patient = 0; patient < patients; ++patient) {
            QStringList names;
            for (int i = 0; i < 4; ++i) {
                const QString name = folder + QStringLiteral("/p%1-%2.dcm").arg(patient).arg(i);
                QFile::remove(name);
                if (!QFile::link(files[i], name) && !QFile::copy(files[i], name))
                    std::fprintf(stderr, "cannot make %s\n", qPrintable(name));
                names << name;
            }
            cache.Prefetch(names);
            cache.WaitForAll();
            QCoreApplication::processEvents();
            for (const QString &name : names)
                QFile::remove(name);
        }
        std::printf("5. after %d patients of 4 images: resident %.0f MB, cache holds %.0f MB and keeps %.0f MB of "
                    "buffers for the next images, of a %lld MB budget\n",
                    patients, residentKiB() / 1024.0, cache.HeldBytes() / 1048576.0,
                    viewer::CodeBufferPool::Instance().KeptBytes() / 1048576.0, cache.BudgetBytes() / (1024 * 1024));
    }

    if (!wanted(6) && !wanted(7))
        return 0;

    // 6. JPEG 2000: the first step against OpenJPEG's own program at the
    // same resolution level, and the full pixels against its full decode.
    const QString opjDecompress = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    QStringList j2k, codestreams;
    {
        std::vector<std::function<void()>> writers;
        for (int i = 0; i < 8; ++i) {
            j2k << folder + QStringLiteral("/j2k%1.dcm").arg(i + 1);
            if (QFile::exists(j2k.last()))
                continue;
            static const char *const views[4][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
            fixtures::DicomFixtureBuilder builder;
            builder.size(kColumns, kRows)
                .patient(QStringLiteral("BENCH2"), QStringLiteral("BENCH^J2K"))
                .view(QString::fromLatin1(views[i % 4][0]), QString::fromLatin1(views[i % 4][1]))
                .seed(quint32(i + 1))
                .compression(fixtures::Compression::Jpeg2000Lossless);
            const QString target = j2k.last();
            writers.push_back([builder, target] { builder.write(target); });
        }
        std::vector<std::unique_ptr<QThread>> threads;
        for (auto &write : writers) {
            threads.emplace_back(QThread::create(write));
            threads.back()->start();
        }
        for (auto &thread : threads)
            thread->wait();
    }
    for (int i = 0; i < 8; ++i) {
        warm(j2k[i]);
        codestreams << folder + QStringLiteral("/j2k%1.j2k").arg(i + 1);
        if (!QFile::exists(codestreams.last()) && !ExtractJpeg2000Codestream(j2k[i], codestreams.last()))
            std::fprintf(stderr, "cannot take the codestream out of %s\n", qPrintable(j2k[i]));
        warm(codestreams.last());
    }
    // opj_decompress of the codestreams at once, each with `threads`
    // threads, at resolution level `reduction`; PGM into memory.
    auto opjAtOnce = [&](const QStringList &streams, int threads, int reduction) {
        if (opjDecompress.isEmpty())
            return 0.0;
        std::vector<QStringList> commands;
        for (int i = 0; i < streams.size(); ++i) {
            QStringList command{opjDecompress, QStringLiteral("-threads"), QString::number(threads)};
            if (reduction > 0)
                command << QStringLiteral("-r") << QString::number(reduction);
            command << QStringLiteral("-i") << streams[i] << QStringLiteral("-o")
                    << outputs + QStringLiteral("/j2k%1.pgm").arg(i + 1);
            commands.push_back(command);
        }
        return runAtOnce(commands);
    };
    // OpenJPEG's program decodes a step's four codestreams at once, two
    // threads each, in both JPEG 2000 cases.
    constexpr int kStepThreads = 2;
    // CC views of the newest exam (1, 2) and the prior one (5, 6), then MLO.
    const QStringList firstStep{j2k[0], j2k[1], j2k[4], j2k[5]}, nextStep{j2k[2], j2k[3], j2k[6], j2k[7]};
    const QStringList firstStreams{codestreams[0], codestreams[1], codestreams[4], codestreams[5]};
    if (wanted(6)) {
        view.ClearImages();
        cache.Clear();
        const int reduction = showStep(view, firstStep, 2, 2).reduction;   // the level the cells ask for
        std::printf("6. JPEG 2000, a step of 4 in 2 x 2, cold cache; the cells' first pictures are resolution level %d\n",
                    reduction);
        if (opjDecompress.isEmpty())
            std::printf("   opj_decompress not found (Debian package libopenjp2-tools)\n");
        std::vector<double> opjReduced, opjFull, first, full;
        for (int round = 1; round <= rounds; ++round) {
            roundLine("JPEG 2000 step", round);
            auto reference = [&] {
                opjReduced.push_back(opjAtOnce(firstStreams, kStepThreads, reduction));
                opjFull.push_back(opjAtOnce(firstStreams, kStepThreads, 0));
            };
            auto ours = [&] {
                view.ClearImages();
                cache.Clear();
                const Shown shown = showStep(view, firstStep, 2, 2);
                first.push_back(shown.firstMs);
                full.push_back(shown.drawnMs);
            };
            RunInTurn(round, reference, ours);
            std::printf("      viewer first picture %.1f ms, full pixels shown %.1f ms; opj_decompress -r %d %.1f ms, "
                        "full %.1f ms\n",
                        first.back(), full.back(), reduction, opjReduced.back(), opjFull.back());
        }
        printSides("viewer, first picture in all four cells", first,
                   qPrintable(QStringLiteral("opj_decompress -threads %1 -r %2, 4 at once")
                                  .arg(kStepThreads)
                                  .arg(reduction)),
                   opjReduced, "(goal <= 1.0)");
        printSides("viewer, full-resolution pixels shown in all four cells", full,
                   qPrintable(QStringLiteral("opj_decompress -threads %1, 4 at once").arg(kStepThreads)), opjFull,
                   "(for information)");
        std::fflush(stdout);
    }

    if (wanted(7)) {
        // 7. Opening the patient of eight images: handed ahead as the opener
        // hands them (the protocol's steps' images first, in step order; for
        // information newest exam first, as before), and the protocol's next
        // step performed 2 s after the opening. The reference decodes the
        // step's four images, the ones whose exact pixels stop our clock,
        // started at the opening as our clock is.
        QStringList newestFirst;
        for (int i : {3, 2, 1, 0, 7, 6, 5, 4})
            newestFirst << j2k[i];
        const QStringList stepOrder = DecodeAheadOrder(firstStep + nextStep, newestFirst);
        constexpr int kPressMs = 2000;
        std::printf("7. JPEG 2000, opening a patient of 8 images and performing the next step (CC views of both exams, "
                    "2 x 2) %d ms after the opening\n",
                    kPressMs);
        auto openingCase = [&](const char *what, std::vector<double> *theirs, std::vector<double> &ours,
                               std::vector<double> &oursAfterPress, std::vector<double> &newest,
                               std::vector<double> &loads) {
            for (int round = 1; round <= rounds; ++round) {
                loads.push_back(LoadAverage());
                roundLine(what, round);
                auto reference = [&] {
                    if (theirs)
                        theirs->push_back(opjAtOnce(firstStreams, kStepThreads, 0));
                };
                auto viewer = [&] {
                    double afterPress = 0;
                    ours.push_back(openAndPerform(view, stepOrder, firstStep, kPressMs, &afterPress));
                    oursAfterPress.push_back(afterPress);
                    newest.push_back(openAndPerform(view, newestFirst, firstStep, kPressMs));
                };
                RunInTurn(round, reference, viewer);
                std::printf("      viewer %.1f ms from the opening, %.1f ms after the press (handed newest exam first "
                            "%.1f ms)%s\n",
                            ours.back(), oursAfterPress.back(), newest.back(),
                            theirs ? qPrintable(QStringLiteral("; opj_decompress x 4 %1 ms").arg(theirs->back(), 0, 'f', 1))
                                   : "");
            }
        };
        auto loadsText = [](const std::vector<double> &loads) {
            QStringList texts;
            for (double load : loads)
                texts << QString::number(load, 'f', 2);
            return texts.join(QStringLiteral(", "));
        };
        {
            std::vector<double> ours, afterPress, newest, loads;
            openingCase("opening, machine as it is", nullptr, ours, afterPress, newest, loads);
            std::printf("   machine as it is (load at the rounds' starts: %s):\n", qPrintable(loadsText(loads)));
            std::printf("   viewer, the step's exact pixels after the press: %s (goal < 200 ms)\n",
                        qPrintable(SpreadText(SpreadOf(afterPress))));
            std::printf("   for information, the same with the images handed newest exam first: %s after the opening, "
                        "against %s\n",
                        qPrintable(SpreadText(SpreadOf(newest))), qPrintable(SpreadText(SpreadOf(ours))));
        }
        std::fflush(stdout);
        BusyLoad busy;
        if (!busy.Start(busyThreads)) {
            std::printf("   loaded case: the busy process did not start\n");
        } else {
            std::vector<double> ours, afterPress, newest, loads, theirs;
            openingCase("opening beside a busy process", &theirs, ours, afterPress, newest, loads);
            busy.Stop();
            std::printf("   beside another process keeping %d threads busy (load at the rounds' starts: %s):\n",
                        busyThreads, qPrintable(loadsText(loads)));
            printSides("viewer, opening to the step's exact pixels", ours,
                       qPrintable(QStringLiteral("opj_decompress -threads %1 of the step's 4 codestreams, all started "
                                                 "at the opening")
                                      .arg(kStepThreads)),
                       theirs, "(goal <= 1.2)");
            std::printf("   for information, the same with the images handed newest exam first: %s\n",
                        qPrintable(SpreadText(SpreadOf(newest))));
        }
        std::fflush(stdout);
    }

    view.ClearImages();
    cache.Clear();
    const QString twin = folder + QStringLiteral("/j2k1-twin.dcm");
    {
        fixtures::DicomFixtureBuilder builder;
        builder.size(kColumns, kRows)
            .patient(QStringLiteral("BENCH2"), QStringLiteral("BENCH^J2K"))
            .view(QStringLiteral("R"), QStringLiteral("CC"))
            .seed(1);
        if (!QFile::exists(twin))
            builder.write(twin);
    }
    const auto decoded = cache.Get(j2k[0]);
    const auto plain = viewer::DecodedImage::Decode(twin);
    bool equal = decoded->Columns() == plain->Columns() && decoded->Rows() == plain->Rows();
    for (int y = 0; equal && y < decoded->Rows(); ++y)
        for (int x = 0; equal && x < decoded->Columns(); ++x)
            equal = decoded->ValueOfCode(decoded->Code(x, y)) == plain->ValueOfCode(plain->Code(x, y));
    std::printf("   pixels equal to the uncompressed twin: %s; %.2f bytes a pixel held\n", equal ? "yes" : "NO",
                double(decoded->MemoryBytes()) / (double(kColumns) * kRows));
    return 0;
}
