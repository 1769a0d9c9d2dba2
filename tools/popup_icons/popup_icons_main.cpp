// Draws the icons of the viewer's middle-button popup into the folder given
// as the only argument (contrast.bmp, mag-glass.bmp, roaming.bmp). Runs
// without a screen (offscreen platform).
#include "PopupIconPainter.h"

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
    for (const QString &name : PopupIconFileNames()) {
        const QString path = folder.filePath(name);
        if (!PaintPopupIcon(name).save(path, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return EXIT_SUCCESS;
}
