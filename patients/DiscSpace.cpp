/*
 * Adds up the sizes of the files below a folder, hidden and system files included and symbolic
 * links skipped, and sets the total against the free space of its drive. Both figures are rounded
 * to whole gibibytes first, and the percentage is taken from those rounded figures.
 */
#include "DiscSpace.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <cmath>

qint64 WholeGiB(qint64 bytes)
{
    return static_cast<qint64>(std::llrint(double(bytes) / (1024.0 * 1024.0 * 1024.0)));
}

int UsedPercent(qint64 folderGiB, qint64 freeGiB)
{
    const qint64 total = folderGiB + freeGiB;
    if (total <= 0)
        return 0;
    // With 30 GiB of folder and 90 free, 3000 / 120 gives 25.
    return static_cast<int>(std::lrint(100.0 * double(folderGiB) / double(total)));
}

DiscFigures ComputeDiscFigures(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    DiscFigures figures;
    figures.folderGiB = WholeGiB(bytes);
    const QStorageInfo storage(folder);
    // Unreadable storage counts as no free space.
    figures.freeGiB = storage.isValid() ? WholeGiB(storage.bytesAvailable()) : 0;
    figures.percent = UsedPercent(figures.folderGiB, figures.freeGiB);
    return figures;
}
