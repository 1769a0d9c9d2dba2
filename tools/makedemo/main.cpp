// qarvel-make-demo-studies <outdir> [--patients N] [--width W --height H] [--seed S]
//                          [--compression none|jpeg|jpegls|rle|jpeg2000|jpeg2000-lossy]
// Writes demo mammography studies as "<SOP Instance UID>.dcm" into <outdir>,
// ready to be dropped into the registrar's inbound folder.

#include "AppError.h"
#include "DemoStudyPlan.h"
#include "DicomData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Prints the problem and the whole help text, then exits with code 2. It never returns, so callers
// can use it where a return would go.
[[noreturn]] void usage(const QCommandLineParser &parser, const QString &problem)
{
    std::fprintf(stderr, "%s\n\n%s", qPrintable(problem), qPrintable(parser.helpText()));
    std::exit(2);
}

// Returns fallback when the option is absent. A value that is not an integer, or is zero or
// negative, ends the program through usage; both --patients 0 and --patients x exit with code 2.
int positiveNumber(const QCommandLineParser &parser, const QString &name, int fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value <= 0)
        usage(parser, QStringLiteral("--%1 wants a positive whole number").arg(name));
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qarvel-make-demo-studies"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes demo mammography studies (RCC, LCC, RMLO, LMLO) "
                                                    "as <SOP Instance UID>.dcm files into <outdir>."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("outdir"), QStringLiteral("Folder for the files (made when missing)."));
    parser.addOption({QStringLiteral("patients"), QStringLiteral("Number of patients (default 6)."), QStringLiteral("N")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("Image width in pixels (default 2560)."), QStringLiteral("W")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("Image height in pixels (default 3328)."), QStringLiteral("H")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Seed of names, dates and pictures (default 1)."), QStringLiteral("S")});
    parser.addOption({QStringLiteral("compression"),
                      QStringLiteral("none (default), jpeg (lossless), jpegls, rle, jpeg2000 (lossless) "
                                     "or jpeg2000-lossy."),
                      QStringLiteral("C")});
    // process handles --help itself and stops on unknown options before any value is read here.
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 1)
        usage(parser, QStringLiteral("Give exactly one output folder."));
    const QString outdir = arguments.first();

    DemoOptions options;
    options.patients = positiveNumber(parser, QStringLiteral("patients"), options.patients);
    options.width = positiveNumber(parser, QStringLiteral("width"), options.width);
    options.height = positiveNumber(parser, QStringLiteral("height"), options.height);
    // 65535 is the largest value a 16-bit unsigned field holds, which is the type of the DICOM
    // Rows and Columns.
    if (options.width > 65535 || options.height > 65535)
        usage(parser, QStringLiteral("Width and height are at most 65535."));
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        // toUInt accepts the whole unsigned range, including 0; unlike the sizes, zero is a valid
        // seed.
        options.seed = parser.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok)
            usage(parser, QStringLiteral("--seed wants a whole number"));
    }
    // An absent option gives an empty string, which, like "none", keeps Compression::None. toLower
    // makes the match case-insensitive.
    const QString compression = parser.value(QStringLiteral("compression")).toLower();
    if (compression == QLatin1String("jpeg"))
        options.compression = fixtures::Compression::JpegLossless;
    else if (compression == QLatin1String("jpegls"))
        options.compression = fixtures::Compression::JpegLs;
    else if (compression == QLatin1String("rle"))
        options.compression = fixtures::Compression::Rle;
    else if (compression == QLatin1String("jpeg2000"))
        options.compression = fixtures::Compression::Jpeg2000Lossless;
    else if (compression == QLatin1String("jpeg2000-lossy"))
        options.compression = fixtures::Compression::Jpeg2000Lossy;
    else if (!compression.isEmpty() && compression != QLatin1String("none"))
        usage(parser, QStringLiteral("Unknown compression \"%1\".").arg(compression));

    if (!QDir().mkpath(outdir)) {
        std::fprintf(stderr, "Cannot make the folder %s\n", qPrintable(outdir));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    try {
        // Initialised once, on the main thread, before MakeDemoPlan draws UIDs and before any
        // worker writes.
        dicom::InitialiseDicomToolkit();
    } catch (const AppError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description()));
        return 1;
    }
    const DemoPlan plan = MakeDemoPlan(options);

    // Drawing and writing a full-size mammogram takes a good part of a
    // second, so the images are shared out among the processor's cores.
    std::atomic<size_t> next{0};
    // Set by the first failure. Workers check it before taking each new image, so they stop taking
    // work, but images already being written still finish.
    std::atomic<bool> failed{false};
    // Guards firstError. The exchange inside the lock means only the first failing worker records
    // its message.
    std::mutex errorMutex;
    QString firstError;
    // The thread count is the core count, capped by the image count and at least 1, since
    // hardware_concurrency may return 0. For example, 8 cores and 24 images give 8 threads, while
    // 8 cores and 3 images give 3.
    const unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                             static_cast<unsigned>(plan.images.size())));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        // The lambda captures locals by reference; the joins below keep them alive for as long as
        // the threads run.
        workers.emplace_back([&] {
            // The atomic post-increment hands each index to exactly one thread, so the work
            // balances itself. Indexes past the end end that thread's loop.
            for (size_t i = next++; i < plan.images.size() && !failed; i = next++) {
                try {
                    plan.images[i].writeInto(outdir);
                } catch (const AppError &error) {
                    std::lock_guard<std::mutex> lock(errorMutex);
                    if (!failed.exchange(true))
                        firstError = error.description();
                }
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    if (failed) {
        std::fprintf(stderr, "%s\n", qPrintable(firstError));
        return 1;
    }
    // elapsed() is in milliseconds. The time covers toolkit setup, planning and writing, but not
    // creating the folder.
    std::printf("Wrote %zu images of %d patients (%d studies) to %s in %.1f s\n", plan.images.size(), plan.patients,
                plan.studies, qPrintable(QDir(outdir).absolutePath()), timer.elapsed() / 1000.0);
    return 0;
}
