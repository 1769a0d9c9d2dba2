// qarvel-bench-print [--verbose] [--ports FIRST-LAST]
//
// Prints:
//   1. the time to save the presentation state of an image with 20 labels
//      (median of 50 saves);
//   2. the time to dress an image for the screen with and without a saved
//      state of 20 labels beside it (median of 50 each) and the difference;
//   3. the time to print a 2 x 2 screen of four 3328 x 4096 mammograms to a
//      dcmprscp on 127.0.0.1 (pictures made and sent), next to DCMTK's own
//      route for the same four files: dcmpsprt making the print job, then
//      dcmprscu sending it (median of 3 rounds each); dcmprscp listens on a
//      free port, within FIRST-LAST when given.

#include "AppState.h"
#include "BenchCommandLine.h"
#include "BenchRounds.h"
#include "DicomFixtureBuilder.h"
#include "DicomPrintJob.h"
#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImageStorePath.h"
#include "PrintPictures.h"
#include "SavedPresentationState.h"
#include "ViewerImage.h"
#include "cUser.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace viewer;

namespace {

// Set once from --verbose in main; read by run and by the print loop to decide whether to show
// child output and per-round timings.
bool verbose = false;

// Times a single call of work with a monotonic clock and turns nanoseconds into milliseconds, e.g.
// 2 500 000 ns gives 2.5 ms.
double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Every label gets the same 120 x 80 box and is tied to the image; only kind, position, tag and
// text vary.
std::shared_ptr<ViewerLabel> labelOf(int kind, double left, double top, const QString &tag, const QString &text)
{
    auto label = std::make_shared<ViewerLabel>();
    label->SetLabelType(kind);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetWidth(120);
    label->SetHeight(80);
    label->SetTag(tag);
    label->SetText(text);
    label->SetImageTied(true);
    return label;
}

// Twenty labels: five each of notes, arrows, distances with their numbers.
void addTwentyLabels(ViewerImage &image)
{
    // Each pass adds four labels at left = 100 + 200 * i, so lefts run 100, 300, 500, 700, 900.
    // For i = 2 the distance line sits at (500, 800) with the text "(3) 144 px", and its number
    // label sits at (630, 880) with that same text as its tag.
    for (int i = 0; i < 5; ++i) {
        image.AddLabel(labelOf(LabelKind::Text, 100 + 200 * i, 300, "TEXT", QStringLiteral("note %1").arg(i)));
        image.AddLabel(labelOf(LabelKind::Arrow, 100 + 200 * i, 500, "ARROW", QString()));
        const QString number = QStringLiteral("(%1) 144 px").arg(i + 1);
        image.AddLabel(labelOf(LabelKind::Line, 100 + 200 * i, 800, QStringLiteral("109;20;%1").arg(i + 1), number));
        image.AddLabel(labelOf(LabelKind::Text, 230 + 200 * i, 880, number, QString::number(i + 1)));
    }
}

// Polls until something accepts a connection on the local port: 200 tries, each waiting up to 50
// ms and then sleeping 25 ms, so it gives up after roughly 15 seconds.
bool waitForPort(quint16 port)
{
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(50))
            return true;
        QThread::msleep(25);
    }
    return false;
}

// The printer's capabilities, as both configurations list them.
const char *const kCapabilities =
    "DisplayFormat = 1,1\\1,2\\2,1\\2,2\\3,3\n"
    "EmptyImageDensity = BLACK\\WHITE\nBorderDensity = BLACK\\WHITE\n"
    "FilmDestination = MAGAZINE\\PROCESSOR\n"
    "FilmSizeID = 8INX10IN\\10INX12IN\\14INX17IN\\24CMX30CM\n"
    "MagnificationType = NONE\\BILINEAR\\CUBIC\\REPLICATE\n"
    "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
    "SmoothingType = SMOOTH\n"
    "MaxDensity = 320\nMinDensity = 20\nMaxPDU = 65536\nImplicitOnly = false\nDisableNewVRs = false\n"
    "OmitSOPClassUIDFromCreateResponse = false\nPresentationLUTMatchRequired = false\n"
    "PresentationLUTinFilmSession = false\nSupports12Bit = true\nSupportsDecimateCrop = false\n"
    "SupportsImageSize = false\nSupportsPresentationLUT = false\nSupportsTrim = true\n";

// Both the printer and the client configuration come from here. Directory, spool and database
// paths are relative, so they resolve against the working directory the program is started in, scp
// or client. Only the type distinguishes the two files, LOCALPRINTER or PRINTER; both use the same
// port.
void writeConfig(const QString &path, const QString &database, const QString &type, quint16 port)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Text);
    QTextStream(&file) << "[[GENERAL]]\n[PRINT]\nDirectory = spool\nDetailedLog = false\nBinaryLog = false\n"
                          "DeletePrintJobs = true\nMinPrintResolution = 256\\256\nMaxPrintResolution = 8192\\8192\n"
                          "[DATABASE]\nDirectory = "
                       << database << "\n[NETWORK]\naetitle = QARVEL\n[[COMMUNICATION]]\n[PRINTSCP]\n"
                       << "Aetitle = PRINTSCP\nDescription = bench printer\nHostname = 127.0.0.1\nPort = " << port
                       << "\nType = " << type << "\n" << kCapabilities;
}

// Runs a program to completion, waiting at most 300 000 ms (five minutes). Output and errors are
// merged into one channel, so on failure or with --verbose the whole transcript reaches stderr.
// The exit code is returned.
int run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(300000);
    if (verbose || process.exitCode() != 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), process.readAll().constData());
    return process.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless the caller already chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times saving a presentation state of 20 labels, dressing an image with and without one, and printing a 2 "
        "x 2 screen of full-size mammograms to a local dcmprscp next to dcmpsprt and dcmprscu."));
    line.AddOption(QStringLiteral("verbose"), QStringLiteral("Print every round."));
    line.AddPortsOption();
    line.Process(app.arguments());
    verbose = line.IsSet(QStringLiteral("verbose"));
    // The third argument 0 keeps any existing value. The variable is inherited by the dcmprscp,
    // dcmpsprt and dcmprscu processes started later.
    setenv("TCP_NODELAY", "1", 0);
    // Everything the benchmark writes lives under this folder, which is deleted when main returns.
    QTemporaryDir folder;
    const QString root = folder.path();

    // --- presentation states
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->SetUserDir(root + QStringLiteral("/user/"));
    // Any image lookup gets the same fixed date, laterality and view.
    SetOpenImageLookup([](const QString &, const QString &, const QString &) {
        return std::optional<OpenImageFacts>(OpenImageFacts{QDate(2024, 1, 2), QStringLiteral("L"), QStringLiteral("CC")});
    });
    fixtures::DicomFixtureBuilder small;
    small.patient(QStringLiteral("BENCH"), QStringLiteral("BENCH^STATE")).view(QStringLiteral("L"), QStringLiteral("CC")).size(3328, 4096);
    std::shared_ptr<ViewerImage> image = ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(small.build()));
    // Makes the study's folder in the image store under the user directory before the first save.
    QDir().mkpath(StudyFolderInStore(ImageStoreFolder(gCurrentUser->UserDir()), small.studyUidValue()));
    const QSize cell(960, 1080);
    // Dresses the image once before the twenty labels are added, as the viewer would before the
    // user draws.
    CreateImageAnnotations(*image, false, cell);
    addTwentyLabels(*image);
    std::vector<double> saves;
    for (int i = 0; i < 50; ++i)
        saves.push_back(millisecondsOf([&] { SavePresentationState(*image, gCurrentUser->UserDir()); }));
    std::printf("Saving a presentation state with 20 labels: %.2f ms (median of 50)\n", Median(saves));

    std::vector<double> with, without;
    const QString state = UserPresentationStatePath(gCurrentUser->UserDir(), small.studyUidValue(), small.instanceUidValue());
    // Keeps a copy of the saved state. Each round then deletes the live file before the timing
    // without it and copies the kept one back before the timing with it. QFile::copy does not
    // overwrite an existing file, so the removal on the line before also lets the restore succeed.
    // A fresh ViewerImage is built each time, so no round reuses another's annotations.
    QFile::copy(state, state + QStringLiteral(".kept"));
    for (int i = 0; i < 50; ++i) {
        auto fresh = ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(small.build()));
        QFile::remove(state);
        without.push_back(millisecondsOf([&] { CreateImageAnnotations(*fresh, false, cell); }));
        auto again = ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(small.build()));
        QFile::copy(state + QStringLiteral(".kept"), state);
        with.push_back(millisecondsOf([&] { CreateImageAnnotations(*again, false, cell); }));
    }
    std::printf("Dressing an image for the screen: %.2f ms without a saved state, %.2f ms with one of 20 labels "
                "(adds %.2f ms; median of 50)\n",
                Median(without), Median(with), Median(with) - Median(without));

    // --- print
    const quint16 port = line.NextPort();
    QDir(root).mkpath(QStringLiteral("scp/db"));
    QDir(root).mkpath(QStringLiteral("scp/spool"));
    QDir(root).mkpath(QStringLiteral("client/db"));
    QDir(root).mkpath(QStringLiteral("client/spool"));
    QDir(root).mkpath(QStringLiteral("images"));
    writeConfig(root + QStringLiteral("/scp/printer.cfg"), QStringLiteral("db"), QStringLiteral("LOCALPRINTER"), port);
    writeConfig(root + QStringLiteral("/client/client.cfg"), QStringLiteral("db"), QStringLiteral("PRINTER"), port);
    QStringList files;
    // i = 0..3 gives R CC, L CC, R MLO, L MLO. Each image gets its own seed, so the four carry
    // different pixels.
    for (int i = 0; i < 4; ++i) {
        fixtures::DicomFixtureBuilder mammogram;
        mammogram.patient(QStringLiteral("BENCH"), QStringLiteral("BENCH^PRINT"))
            .view(i % 2 ? QStringLiteral("L") : QStringLiteral("R"), i < 2 ? QStringLiteral("CC") : QStringLiteral("MLO"))
            .size(3328, 4096)
            .seed(quint32(i + 1));
        files << mammogram.writeInto(root + QStringLiteral("/images"));
    }

    // Standard output goes to the null device and errors are forwarded, so only problems show.
    QProcess scp;
    scp.setWorkingDirectory(root + QStringLiteral("/scp"));
    scp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scp.setStandardOutputFile(QProcess::nullDevice());
    scp.start(QStringLiteral("dcmprscp"), {QStringLiteral("-c"), QStringLiteral("printer.cfg")});
    // Stops with status 1 if dcmprscp does not start or nothing listens on the port within the
    // waitForPort limit.
    if (!scp.waitForStarted() || !waitForPort(port)) {
        std::fprintf(stderr, "dcmprscp does not listen on %u\n", port);
        return 1;
    }

    // A 1920 x 2160 viewer gives each of the four cells 960 x 1080. Waiting for pixels keeps image
    // loading out of the print timings.
    DicomViewer viewer;
    viewer.resize(1920, 2160);
    viewer.SetGrid(2, 2);
    for (const QString &file : files)
        viewer.AddFile(file)->WaitForPixels();
    FilmSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.calledAet = QStringLiteral("PRINTSCP");
    settings.callingAet = QStringLiteral("QARVEL");
    settings.filmSize = QStringLiteral("14INX17IN");
    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
        FilmPictures film;
        // The display format reported by the film has to reach the settings before PrintFilm sends
        // the pictures.
        const double making = millisecondsOf([&] { film = ScreenForPrint(viewer); });
        settings.displayFormat = film.displayFormat;
        const double sending = millisecondsOf([&] { PrintFilm(settings, film.pictures); });
        ours.push_back(making + sending);
        if (verbose)
            std::fprintf(stderr, "pictures %.0f ms (%dx%d), sending %.0f ms\n", making, film.pictures[0].width(),
                         film.pictures[0].height(), sending);
        // DCMTK's timing covers both programs, the directory scan and the cleanup, just as ours
        // covers making and sending.
        theirs.push_back(millisecondsOf([&] {
            const QString client = root + QStringLiteral("/client");
            run(QStringLiteral("dcmpsprt"), QStringList{QStringLiteral("-c"), QStringLiteral("client.cfg"),
                                                        QStringLiteral("--filmsize"), QStringLiteral("14INX17IN")}
                                                + files,
                client);
            // Collects the print jobs dcmpsprt stored as SP_*.dcm in client/db, hands them to
            // dcmprscu, then deletes them so the next round sends only its own.
            QStringList jobs;
            QDirIterator it(client + QStringLiteral("/db"), {QStringLiteral("SP_*.dcm")}, QDir::Files);
            while (it.hasNext())
                jobs << it.next();
            run(QStringLiteral("dcmprscu"), QStringList{QStringLiteral("-c"), QStringLiteral("client.cfg")} + jobs, client);
            for (const QString &job : jobs)
                QFile::remove(job);
        }));
    }
    // Stops the printer and waits up to 5 seconds for it to exit.
    scp.terminate();
    scp.waitForFinished(5000);
    // The ratio is our median over DCMTK's; it is reported as 0 when DCMTK's median is 0, so there
    // is no division by zero.
    std::printf("Printing a 2 x 2 screen of four 3328 x 4096 mammograms to dcmprscp: %.0f ms; "
                "dcmpsprt + dcmprscu for the same files: %.0f ms (ratio %.2f; median of 3)\n",
                Median(ours), Median(theirs), Median(theirs) > 0 ? Median(ours) / Median(theirs) : 0.0);
    return 0;
}
