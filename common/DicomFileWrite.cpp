#include "DicomFileWrite.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace dicom {

namespace {
std::atomic<unsigned> g_tempCounter{0};
}

QString TemporaryPathBeside(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.%2-%3.tmp")
                                   .arg(info.fileName())
                                   .arg(::getpid())
                                   .arg(g_tempCounter.fetch_add(1)));
}

void ReplaceFileWith(const QString &temporary, const QString &path)
{
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
        return;
    const int error = errno;
    QFile::remove(temporary);
    const bool transient = error == ENOSPC || error == EIO || error == EBUSY;
    throw AppError(error == EACCES || error == EPERM ? ErrorNumber::PermissionDenied : ErrorNumber::FileIo,
                   QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                       .arg(temporary, path, QString::fromLocal8Bit(std::strerror(error))),
                   transient);
}

} // namespace dicom
