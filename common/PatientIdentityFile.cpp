/*
 * Rewrites a DICOM file's patient identity through a temporary file that is fsynced and then
 * renamed over the original, and copies files the same way. WritePatientIdentity loads the whole
 * file and chooses how the four texts become bytes from what they contain and the file's Specific
 * Character Set. It puts the texts in, saves beside the target and hands on to flushAndReplace.
 * Failures throw AppError, DiskFull when errno reports a full disc.
 */
#include "PatientIdentityFile.h"

#include <AppError.h>
#include <DicomFileWrite.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <QFile>
#include <QStringConverter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(int number, const QString &what, const QString &path, const OFCondition &status)
{
    throw AppError(number, QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLatin1(status.text())));
}

void flushToDisc(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    // A failed open and a failed fsync take the same path; errno is read before close can change
    // it.
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw AppError(error == ENOSPC ? ErrorNumber::DiskFull : ErrorNumber::FileIo,
                       QStringLiteral("Cannot flush \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(error))),
                       true);
    }
    ::close(fd);
}

// The finished temporary file, on disc, takes the place of `path`.
void flushAndReplace(const QString &temporary, const QString &path)
{
    try {
        flushToDisc(temporary);
    } catch (...) {
        // On a failed flush the temporary is removed and the original is left untouched.
        QFile::remove(temporary);
        throw;
    }
    dicom::ReplaceFileWith(temporary, path);
}

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

bool isLatin1(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

void WritePatientIdentity(const QString &path, const PatientIdentity &identity)
{
    DcmFileFormat file;
    OFCondition status = file.loadFile(OFFilename(QFile::encodeName(path).constData()));
    // Loading everything into memory means the data set no longer reads from the file it will
    // replace.
    if (status.good())
        status = file.loadAllDataIntoMemory();
    if (status.bad())
        fail(ErrorNumber::Dicom, QStringLiteral("Cannot read DICOM file"), path, status);
    DcmDataset *data = file.getDataset();

    const QString birth = identity.birthDate.isValid() ? identity.birthDate.toString(QStringLiteral("yyyyMMdd")) : QString();
    const QString values[] = {identity.patientId, identity.name, birth, identity.sex};
    bool ascii = true;
    bool latin1 = true;
    for (const QString &v : values) {
        ascii = ascii && isAscii(v);
        latin1 = latin1 && isLatin1(v);
    }

    OFString charsetValue;
    data->findAndGetOFStringArray(DCM_SpecificCharacterSet, charsetValue);
    const QString charset = QString::fromLatin1(charsetValue.c_str()).trimmed();
    // How the texts are turned into bytes for this file.
    bool asLatin1 = false;
    // For example, all-ASCII text is written as UTF-8 bytes with no charset change. "Müller" in a
    // file with no charset or ISO_IR 100 goes in as Latin-1, adding ISO_IR 100 when absent. A
    // Greek name, or Latin-1 text under another set, converts the whole data set to UTF-8 unless
    // it is already ISO_IR 192.
    if (ascii) {
        // Plain ASCII reads the same in every character set.
    } else if ((charset.isEmpty() || charset == QLatin1String("ISO_IR 100")) && latin1) {
        asLatin1 = true;
        if (charset.isEmpty())
            status = data->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    } else if (charset != QLatin1String("ISO_IR 192")) {
        status = data->convertToUTF8();
        if (status.bad())
            fail(ErrorNumber::Dicom, QStringLiteral("Cannot convert the names to UTF-8 in"), path, status);
    }
    // Only the insertion of ISO_IR 100 can leave status bad here; a failed conversion has already
    // thrown with its own text.
    if (status.bad())
        fail(ErrorNumber::Dicom, QStringLiteral("Cannot set the character set of"), path, status);

    const DcmTagKey tags[] = {DCM_PatientID, DCM_PatientName, DCM_PatientBirthDate, DCM_PatientSex};
    for (int k = 0; k < 4; ++k) {
        // An empty text, such as the birth date of an invalid QDate, is written as an empty value.
        const QByteArray bytes = asLatin1 ? values[k].toLatin1() : values[k].toUtf8();
        status = data->putAndInsertString(tags[k], bytes.constData(), static_cast<Uint32>(bytes.size()));
        if (status.bad())
            fail(ErrorNumber::Dicom, QStringLiteral("Cannot set the patient identity of"), path, status);
    }

    const QString temporary = dicom::TemporaryPathBeside(path);
    // A file without meta information gets a fresh one (EWM_fileformat); otherwise the existing
    // meta header is written unchanged.
    const bool hasMeta = file.getMetaInfo() && file.getMetaInfo()->card() > 0;
    // errno is cleared so that the value read after a failed save comes from the save.
    errno = 0;
    // The data set's own transfer syntax; the meta information as it was.
    status = file.saveFile(OFFilename(QFile::encodeName(temporary).constData()), EXS_Unknown, EET_UndefinedLength,
                           EGL_recalcGL, EPD_noChange, 0, 0, hasMeta ? EWM_dontUpdateMeta : EWM_fileformat);
    if (status.bad()) {
        const int error = errno;
        QFile::remove(temporary);
        throw AppError(error == ENOSPC ? ErrorNumber::DiskFull : ErrorNumber::FileIo,
                       QStringLiteral("Cannot write DICOM file \"%1\": %2").arg(path, QString::fromLatin1(status.text())),
                       error == ENOSPC || error == EIO);
    }
    flushAndReplace(temporary, path);
}

void CopyFileReplacing(const QString &source, const QString &target)
{
    const QString temporary = dicom::TemporaryPathBeside(target);
    // A leftover temporary from an earlier attempt is removed first, since QFile::copy does not
    // overwrite an existing file.
    QFile::remove(temporary);
    if (!QFile::copy(source, temporary)) {
        QFile::remove(temporary);
        throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(source, target));
    }
    flushAndReplace(temporary, target);
}
