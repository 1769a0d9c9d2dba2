// qarvel-bench-viewer [--keep DIR] [--jpeg] [--rounds N] [--verbose]
//
// Writes four 3328 x 4096 mammograms (16-bit, 12 stored bits; --jpeg: JPEG
// lossless) and eight lossless JPEG 2000 ones into a temporary folder (or
// DIR, made when missing, where files already written are used again),
// reads them once so they sit in the page cache, and prints:
//   1. four dcmj2pnm processes at once rendering the four files to PGM at
//      the cells' height (first window of the file), against this viewer
//      showing the four in a 2 x 2 grid of a 1920 x 2160 screen from a cold
//      decoded-image cache (attributes read, pixels decoded on worker
//      threads, the viewer shown on the offscreen platform painting each cell
//      at rest as its pixels come in, until the whole viewer is drawn);
//      median of N rounds (default 5);
//   2. the frame time of re-windowing one full-size image fitted into a
//      1920 x 2160 cell (window change and complete repaint of the viewer);
//   3. the memory each loaded image holds;
//   4. the frame time of showing one full-size image fitted into a
//      1920 x 2160 cell at rest (every screen pixel the area-weighted mean of
//      what it covers), at zooms that change every frame;
//   5. the resident memory after 40 patients of four images each have gone
//      through the decoded-image cache, against its budget;
//   6. JPEG 2000: four opj_decompress -threads 2 at once decoding the four
//      codestreams of a step (written as TIFF, its fastest writer), against
//      the viewer showing the step from a cold cache: when every cell has its
//      first picture drawn (a coarse one from a lower resolution level of the
//      codestream, as the cells show the images at about a quarter of their
//      size) and when every cell shows the full-resolution pixels; then,
//      with the eight images of two steps handed to the cache ahead as
//      opening a patient does, the first step's two figures again and the
//      second step shown after the first was on screen for 2 s;
//      whether the decoded pixels equal the uncompressed twin's, and the
//      bytes a pixel held.

#include "BenchCodestream.h"
#include "BenchCommandLine.h"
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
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


// Shows the files as a 2 x 2 step on the shown viewer and waits until every
// cell has its pixels and the whole viewer is drawn; the milliseconds from
// the first file added. Cells are painted as their pixels come in, as on a
// monitor. `firstMs`, when given, gets the time at which every cell had a
// first picture drawn (a coarse one, or its pixels), `decodedMs` the time at
// which every image had its full pixels (before the last drawing).
double showStep(viewer::DicomViewer &view, const QStringList &files, double *decodedMs = nullptr,
                double *firstMs = nullptr)
{
    view.ClearImages();
    QElapsedTimer timer;
    timer.start();
    view.SetGrid(2, 2);
    std::vector<std::shared_ptr<viewer::ViewerImage>> images;
    for (const QString &path : files)
        images.push_back(view.AddFile(path));
    auto pending = [](const auto &image) { return image->State() == viewer::ViewerImage::PixelState::Pending; };
    bool firstShown = false;
    for (;;) {
        if (std::none_of(images.begin(), images.end(), pending))
            break;
        if (firstMs && !firstShown
            && std::all_of(images.begin(), images.end(),
                           [&](const auto &image) { return !pending(image) || image->HasCoarsePicture(); })) {
            view.repaint();
            *firstMs = timer.nsecsElapsed() / 1e6;
            firstShown = true;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (decodedMs)
        *decodedMs = timer.nsecsElapsed() / 1e6;
    view.repaint();
    const double shown = timer.nsecsElapsed() / 1e6;
    if (firstMs && !firstShown)
        *firstMs = shown;
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times the viewer showing a 2 x 2 step of 3328 x 4096 mammograms (uncompressed or JPEG lossless, and JPEG "
        "2000) against dcmj2pnm and opj_decompress, re-windowing, memory per image and the cache over many "
        "patients."));
    line.AddOption(QStringLiteral("keep"),
                   QStringLiteral("Write the mammograms into DIR (made when missing) and keep them; files already "
                                  "there are used again."),
                   QStringLiteral("DIR"));
    line.AddOption(QStringLiteral("jpeg"), QStringLiteral("The first four as JPEG lossless instead of uncompressed."));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Rounds of each timing (default 5)."), QStringLiteral("N"));
    line.AddOption(QStringLiteral("verbose"), QStringLiteral("Print every round."));
    line.Process(app.arguments());
    const bool jpeg = line.IsSet(QStringLiteral("jpeg"));
    const bool verbose = line.IsSet(QStringLiteral("verbose"));
    const int rounds = line.Number(QStringLiteral("rounds"), 5, 1);
    QTemporaryDir temporary;
    const QString kept = line.Folder(QStringLiteral("keep"));
    const QString folder = kept.isEmpty() ? temporary.path() : kept;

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
    std::printf("four %d x %d 16-bit mammograms (%s) in %s\n", kColumns, kRows,
                jpeg ? "JPEG lossless" : "uncompressed", qPrintable(folder));

    // 1. A 2 x 2 step on a 1920 x 2160 screen, cold cache, against four
    // dcmj2pnm at once rendering at the cells' height, round by round.
    const int cellHeight = 2160 / 2;
    const QString dcmj2pnm = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    viewer::DicomViewer view;
    view.resize(1920, 2160);
    view.show();
    QCoreApplication::processEvents();
    QImage screen(view.size(), QImage::Format_RGB32);
    auto &cache = viewer::DecodedImageCache::Instance();
    std::vector<double> reference, shown;
    for (int round = 0; round < rounds; ++round) {
        if (!dcmj2pnm.isEmpty()) {
            std::vector<QStringList> commands;
            for (int i = 0; i < 4; ++i)
                commands.push_back({dcmj2pnm, QStringLiteral("+Wi"), QStringLiteral("1"), QStringLiteral("+Syv"),
                                    QString::number(cellHeight), files[i],
                                    folder + QStringLiteral("/out%1.pgm").arg(i + 1)});
            reference.push_back(runAtOnce(commands));
        }
        view.ClearImages();
        cache.Clear();
        double decoded = 0;
        shown.push_back(showStep(view, files, &decoded));
        if (verbose)
            std::printf("   round %d: dcmj2pnm %.1f ms; viewer pixels decoded %.1f ms, drawn %.1f ms\n", round + 1,
                        reference.empty() ? 0.0 : reference.back(), decoded, shown.back());
    }
    const double ref = median(reference);
    const double ours = median(shown);
    if (ref > 0.0)
        std::printf("1. dcmj2pnm +Wi 1 +Syv %d, 4 files at once: median %.1f ms\n", cellHeight, ref);
    else
        std::printf("1. dcmj2pnm not found\n");
    std::printf("   viewer, 4 images shown in 2 x 2:          median %.1f ms", ours);
    if (ref > 0.0)
        std::printf("  = %.2f x dcmj2pnm (goal <= 0.5)", ours / ref);
    std::printf("\n");
    std::fflush(stdout);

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
                frameCount, median(frames), sorted[size_t(frameCount * 9 / 10)], sorted.back());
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
    std::printf("   pan while dragging (nearest pixel), zoom 0.6: median %.2f ms\n", median(pans));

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
    std::printf("4. fitted at rest, new zoom each frame, 1920 x 2160 cell: median %.2f ms\n", median(fitted));

    // 3. Memory per loaded image.
    view.ClearImages();
    cache.Clear();
    // Freed blocks go back to the system first, so the growth is what the
    // loaded images hold, not what decoding passed through.
    malloc_trim(0);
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
    std::printf("5. after %d patients of 4 images: resident %.0f MB, cache holds %.0f MB of a %lld MB budget\n", patients,
                residentKiB() / 1024.0, cache.HeldBytes() / 1048576.0, cache.BudgetBytes() / (1024 * 1024));

    // 6. JPEG 2000: the first step against opj_decompress, the next step
    // after the first was on screen for 2 s, the pixels.
    const QString opjDecompress = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    QStringList j2k;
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
    for (const QString &path : j2k)
        warm(path);
    const QStringList firstStep = j2k.mid(0, 4), secondStep = j2k.mid(4, 4);
    std::vector<double> opj, first, full;
    for (int round = 0; round < rounds; ++round) {
        if (!opjDecompress.isEmpty()) {
            std::vector<QStringList> commands;
            for (int i = 0; i < 4; ++i) {
                const QString codestream = folder + QStringLiteral("/j2k%1.j2k").arg(i + 1);
                if (!QFile::exists(codestream) && !ExtractJpeg2000Codestream(firstStep[i], codestream))
                    std::fprintf(stderr, "cannot take the codestream out of %s\n", qPrintable(firstStep[i]));
                warm(codestream);
                commands.push_back({opjDecompress, QStringLiteral("-threads"), QStringLiteral("2"),
                                    QStringLiteral("-i"), codestream, QStringLiteral("-o"),
                                    folder + QStringLiteral("/j2k%1.tif").arg(i + 1)});
            }
            opj.push_back(runAtOnce(commands));
        }
        view.ClearImages();
        cache.Clear();
        double decoded = 0, firstPicture = 0;
        full.push_back(showStep(view, firstStep, &decoded, &firstPicture));
        first.push_back(firstPicture);
        if (verbose)
            std::printf("   round %d: opj_decompress %.1f ms; viewer first picture of all four cells %.1f ms, "
                        "full-resolution pixels decoded %.1f ms, shown %.1f ms\n",
                        round + 1, opj.empty() ? 0.0 : opj.back(), first.back(), decoded, full.back());
    }
    if (opj.empty())
        std::printf("6. opj_decompress not found (Debian package libopenjp2-tools)\n");
    else
        std::printf("6. JPEG 2000: opj_decompress -threads 2, 4 codestreams at once: median %.1f ms\n", median(opj));
    std::printf("   viewer, first step of 4 in 2 x 2 (cold cache), first picture of all four cells: median %.1f ms",
                median(first));
    if (!opj.empty())
        std::printf("  = %.2f x opj_decompress (goal <= 0.8)", median(first) / median(opj));
    std::printf("\n   viewer, the same step, full-resolution pixels shown in all four cells: median %.1f ms",
                median(full));
    if (!opj.empty())
        std::printf("  = %.2f x opj_decompress (for information)", median(full) / median(opj));
    std::printf("\n");
    std::fflush(stdout);

    std::vector<double> next, handedFirst, handedFull;
    for (int round = 0; round < rounds; ++round) {
        view.ClearImages();
        cache.Clear();
        cache.Prefetch(j2k);   // as opening the patient hands its images ahead
        handedFirst.push_back(0.0);
        handedFull.push_back(showStep(view, firstStep, nullptr, &handedFirst.back()));
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        next.push_back(showStep(view, secondStep));
    }
    std::printf("   viewer, first step right after the patient's 8 images were handed ahead (as opening a patient "
                "does): first picture of all four cells median %.1f ms, full-resolution pixels median %.1f ms\n",
                median(handedFirst), median(handedFull));
    std::printf("   viewer, next step after 2 s on screen: median %.1f ms, slowest %.1f ms (goal <= 200)\n",
                median(next), *std::max_element(next.begin(), next.end()));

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
