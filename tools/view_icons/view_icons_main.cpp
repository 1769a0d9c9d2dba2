// Draws the view icons of the library of views into the folder given as the
// only argument: 100.bmp to 120.bmp for the view codes 0 to 20, 998.bmp and
// 999.bmp. Runs without a screen (offscreen platform).
#include "ViewIconPainter.h"

#include <DicomUtils.h>

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QList<int> codes;
    for (int code = ViewCode::First; code <= ViewCode::Last; ++code)
        codes.append(code);
    codes << ViewCode::NewViews << ViewCode::Capture;
    for (const int code : codes) {
        const QString path = folder.filePath(ViewIconFileName(code));
        if (!PaintViewIcon(code).save(path, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return EXIT_SUCCESS;
}
