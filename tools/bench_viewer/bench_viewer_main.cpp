// qarvel-bench-viewer [--keep DIR] [--jpeg] [--verbose]
//
// Writes four 3328 x 4096 mammograms (16-bit, 12 stored bits; --jpeg: JPEG
// lossless) into a temporary folder, reads them once so they sit in the page
// cache, and prints:
//   1. dcmj2pnm rendering the four files to PGM one after another (first
//      window of the file), against this viewer showing the four in a 2 x 2
//      grid of a 1920 x 2160 screen from a cold decoded-image cache
//      (attributes read, pixels decoded on worker threads, every cell drawn
//      at rest); median of several rounds;
//   2. the frame time of re-windowing one full-size image fitted into a
//      1920 x 2160 cell (window change and complete repaint of the viewer);
//   3. the memory each loaded image holds;
//   4. the frame time of showing one full-size image fitted into a
//      1920 x 2160 cell at rest (every screen pixel the area-weighted mean of
//      what it covers), at zooms that change every frame;
//   5. the resident memory after 40 patients of four images each have gone
//      through the decoded-image cache, against its budget.

#include "DecodedImageCache.h"
#include "DicomData.h"
#include "DicomViewer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool jpeg = args.contains(QStringLiteral("--jpeg"));
    const bool verbose = args.contains(QStringLiteral("--verbose"));
    QTemporaryDir temporary;
    QString folder = temporary.path();
    const int keep = int(args.indexOf(QStringLiteral("--keep")));
    if (keep > 0 && keep + 1 < args.size())
        folder = args[keep + 1];

    dicom::InitialiseDicomToolkit();
    DJEncoderRegistration::registerCodecs();
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        const QString path = folder + QStringLiteral("/mammo%1.dcm").arg(i + 1);
        if (!QFile::exists(path))
            writeMammogram(path, i, jpeg);
        files << path;
        QFile f(path);   // into the page cache
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }
    std::printf("four %d x %d 16-bit mammograms (%s) in %s\n", kColumns, kRows,
                jpeg ? "JPEG lossless" : "uncompressed", qPrintable(folder));
    const int rounds = 5;

    // 1a. dcmj2pnm, one file after another.
    const QString dcmj2pnm = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    std::vector<double> reference;
    for (int round = 0; round < rounds && !dcmj2pnm.isEmpty(); ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 4; ++i) {
            QProcess process;
            process.start(dcmj2pnm, {QStringLiteral("+Wi"), QStringLiteral("1"), files[i],
                                     folder + QStringLiteral("/out%1.pgm").arg(i + 1)});
            process.waitForFinished(120000);
        }
        reference.push_back(timer.nsecsElapsed() / 1e6);
    }

    // 1b. This viewer: a 2 x 2 step on a 1920 x 2160 screen, cold cache.
    viewer::DicomViewer view;
    view.resize(1920, 2160);
    QImage screen(view.size(), QImage::Format_RGB32);
    auto &cache = viewer::DecodedImageCache::Instance();
    std::vector<double> shown;
    for (int round = 0; round < rounds; ++round) {
        view.ClearImages();
        cache.Clear();
        QElapsedTimer timer;
        timer.start();
        view.SetGrid(2, 2);
        std::vector<std::shared_ptr<viewer::ViewerImage>> images;
        for (const QString &path : files)
            images.push_back(view.AddFile(path));
        const double added = timer.nsecsElapsed() / 1e6;
        for (;;) {
            const bool ready = std::all_of(images.begin(), images.end(), [](const auto &image) {
                return image->State() != viewer::ViewerImage::PixelState::Pending;
            });
            if (ready)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double decoded = timer.nsecsElapsed() / 1e6;
        drawViewer(view, screen);
        shown.push_back(timer.nsecsElapsed() / 1e6);
        if (verbose)
            std::printf("   round %d: attributes read %.1f ms, pixels decoded %.1f ms, drawn %.1f ms\n", round + 1,
                        added, decoded, shown.back());
    }
    const double ref = median(reference);
    const double ours = median(shown);
    if (ref > 0.0)
        std::printf("1. dcmj2pnm, 4 files one after another: median %.1f ms\n", ref);
    else
        std::printf("1. dcmj2pnm not found\n");
    std::printf("   viewer, 4 images shown in 2 x 2:     median %.1f ms", ours);
    if (ref > 0.0)
        std::printf("  = %.2f x dcmj2pnm (goal <= 0.5)", ours / ref);
    std::printf("\n");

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
    return 0;
}
