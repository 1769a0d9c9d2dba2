#include "InboundRead.h"

#include "AtomicFile.h"
#include "AttributeExtraction.h"
#include "DicomData.h"
#include "DicomStructureScan.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "PreviewImage.h"

AppError CurrentAppError()
{
    try {
        throw;
    } catch (const AppError &error) {
        return error;
    } catch (const std::exception &error) {
        return AppError(ErrorNumber::Dicom, QString::fromLocal8Bit(error.what()));
    }
}

InboundRead ReadAndRender(const QString &path)
{
    InboundRead read;
    dicom::DicomImage image;
    try {
        RequireSaneDicomStructure(path);   // before the parser, which a hostile nesting crashes
        image = dicom::ReadDicomImage(path);
    } catch (...) {
        read.readError = CurrentAppError();
        return read;
    }
    read.sopClassUid = image.Attribute(0x0008, 0x0016).Value().value_or(QString());
    read.kind = KindOfSopClass(read.sopClassUid);
    read.studyUid = image.StudyUID().value_or(QString());
    read.seriesUid = image.SeriesUID().value_or(QString());
    read.sopUid = image.InstanceUID().value_or(QString());
    if (read.kind != SopClassKind::Image)
        return read;
    if (!IsValidDicomUid(read.studyUid) || !IsValidDicomUid(read.seriesUid) || !IsValidDicomUid(read.sopUid))
        return read;
    try {
        FillPatientBag(image, read.bags.patient);
        FillStudyBag(image, read.bags.study);
        FillSeriesBag(image, read.bags.series);
        FillImageBag(image, read.bags.image);
    } catch (...) {
        read.fillError = CurrentAppError();
        return read;
    }
    RunLogged(PreviewLogSource(), [&] { read.preview = RenderPreview(image); });
    // The file's data goes to the disk here, on the worker, so that the flush
    // before its move into the store (inside the batch's transaction, which
    // holds the database's write lock) finds nothing left to write.
    try {
        SyncFile(path);
    } catch (const AppError &) {
        // The flush before the move tells.
    }
    return read;
}

void ReadPatientBag(const QString &path, c_db_reg_patients &bag)
{
    try {
        RequireSaneDicomStructure(path);
        bag = c_db_reg_patients();
        FillPatientBag(dicom::ReadDicomImage(path), bag);
    } catch (...) {
        throw CurrentAppError();
    }
}
