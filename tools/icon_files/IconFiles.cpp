/*
 * Runs a whole icon generator. It selects Qt's offscreen platform unless one is already set, then
 * requires exactly one output-folder argument and creates that folder. It then asks paint for each
 * name in turn and saves the image, with QImage::save choosing the format from the name's suffix.
 * The first failed save stops the loop with exit code 1.
 */
#include "IconFiles.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int WriteIconFiles(int argc, char *argv[], const QStringList &names,
                   const std::function<QImage(const QString &name)> &paint)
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
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        if (!paint(name).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return EXIT_SUCCESS;
}
