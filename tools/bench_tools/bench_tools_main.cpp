// qarvel-bench-tools
//
// Writes one 3328 x 4096 mammogram (16-bit, 12 stored bits) into a
// temporary folder, shows it fitted in a 1920 x 2160 screen and prints the
// median time from each mouse move to a repainted frame of the screen for a
// windowing drag, a pan drag and the magnifier, and the time of the region
// statistics of a 1000 x 1000 pixel ellipse on it.

#include "BenchRounds.h"
#include "DicomFixtureBuilder.h"

#include "DicomViewer.h"
#include "LabelMeasures.h"
#include "MeasurementLabels.h"
#include "ScreenMouseTools.h"
#include "ViewerImage.h"
#include "ViewerScreens.h"

#include <AppState.h>
#include <MouseTools.h>
#include <cUser.h>

#include "BenchCommandLine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() * 9 / 10];
}

// Runs a drag of `tool` over the screen: for each move, the tool's handler
// and a complete repaint of the screen; returns the frame times in ms.
std::vector<double> dragFrames(ScreenMouseTools &tools, viewer::DicomViewer &view, QImage &frame, int tool,
                               int moves)
{
    gCurrentUser->SetMouseFunction(qint16(tool));
    const QPoint start = view.rect().center();
    tools.MouseDown(0, Qt::LeftButton, Qt::NoModifier, start);
    {
        QPainter painter(&frame);
        view.render(&painter);
    }
    std::vector<double> times;
    for (int i = 1; i <= moves; ++i) {
        // A circle of 300 pixels radius, as a hand moves.
        const QPoint p = start + QPoint(int(300 * std::sin(i * 0.05)), int(300 * std::cos(i * 0.07)) - 300);
        QElapsedTimer timer;
        timer.start();
        tools.MouseMove(0, Qt::LeftButton, Qt::NoModifier, p);
        QPainter painter(&frame);
        view.render(&painter);
        painter.end();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    tools.MouseUp(0, Qt::LeftButton, Qt::NoModifier, start);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times windowing, pan and magnifier drags on a 3328 x 4096 mammogram fitted into a 1920 x 2160 screen, and "
        "the region statistics of a large ellipse."));
    line.Process(app.arguments());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mammogram.dcm"));
    fixtures::DicomFixtureBuilder().view("L", "CC").size(3328, 4096).pixelSpacing(0.07, 0.07).window(2000, 4000).write(path);

    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->SetDefaultWindowing(2);
    gCurrentUser->SetMagnifierSize(0);
    viewer::DicomViewer left, right;
    left.resize(1920, 2160);
    right.resize(1920, 2160);
    ViewerScreens screens(&left, &right);
    ScreenMouseTools tools(screens, nullptr);
    const auto image = left.AddFile(path);
    image->WaitForPixels();
    screens.FitImage(*image);
    QImage frame(left.size(), QImage::Format_RGB32);

    // Rendering runs on every core: the figures depend on what else runs.
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadAverage = load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0) : "?";
    std::printf("one 3328 x 4096 mammogram fitted in a 1920 x 2160 cell (zoom %.3f), 300 moves each; "
                "load average %s on %d threads\n",
                image->ActualZoom(), loadAverage.constData(), QThread::idealThreadCount());
    const auto windowing = dragFrames(tools, left, frame, MouseTool::Windowing, 300);
    std::printf("1. windowing drag, move to repainted frame: median %.2f ms, 90th %.2f ms (goal median < 8)\n",
                Median(windowing), percentile90(windowing));
    const auto pan = dragFrames(tools, left, frame, MouseTool::Pan, 300);
    std::printf("2. pan drag, move to repainted frame:       median %.2f ms, 90th %.2f ms (goal median < 8)\n",
                Median(pan), percentile90(pan));
    const auto magnifier = dragFrames(tools, left, frame, MouseTool::Magnifier, 300);
    std::printf("3. magnifier following the pointer:         median %.2f ms, 90th %.2f ms (goal median < 8)\n",
                Median(magnifier), percentile90(magnifier));

    auto ellipse = viewer::MakeDrawingLabel(MouseTool::EllipseRegion);
    ellipse->SetLeft(1000);
    ellipse->SetTop(1500);
    ellipse->SetWidth(1000);
    ellipse->SetHeight(1000);
    ellipse->SetImageTied(true);
    std::vector<double> statistics;
    int pixels = 0;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto s = viewer::MeasureRegion(*image, *ellipse);
        statistics.push_back(timer.nsecsElapsed() / 1e6);
        pixels = s ? s->pixelCount : 0;
    }
    std::printf("4. statistics of a 1000 x 1000 ellipse (%d pixels): median %.2f ms (goal < 10)\n", pixels,
                Median(statistics));
    left.ClearImages();
    gCurrentUser.reset();
    return 0;
}
