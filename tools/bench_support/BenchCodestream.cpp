/*
 * Loads a DICOM file with DCMTK, takes its pixel data in the encapsulated form of the file's own
 * transfer syntax, and writes the bytes of every fragment after the offset table, in order, to the
 * target file. It returns false at the first step that fails.
 */
#include "BenchCodestream.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <QFile>

bool ExtractJpeg2000Codestream(const QString &dicomPath, const QString &target)
{
    DcmFileFormat file;
    if (file.loadFile(OFFilename(QFile::encodeName(dicomPath).constData())).bad())
        return false;
    DcmDataset *data = file.getDataset();
    DcmElement *element = nullptr;
    if (data->findAndGetElement(DCM_PixelData, element).bad())
        return false;
    auto *pixels = dynamic_cast<DcmPixelData *>(element);
    DcmPixelSequence *sequence = nullptr;
    // Fails when the pixel element is not a DcmPixelData, or when it has no encapsulated sequence
    // in the original transfer syntax.
    if (!pixels || pixels->getEncapsulatedRepresentation(data->getOriginalXfer(), nullptr, sequence).bad() || !sequence)
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Item 0 is the offset table; the fragments after it are the codestream.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem *fragment = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(fragment, i).bad() || fragment->getUint8Array(bytes).bad() || !bytes)
            return false;
        // A short write fails the whole extraction, and the target keeps whatever was written
        // before it.
        if (out.write(reinterpret_cast<const char *>(bytes), fragment->getLength()) != qint64(fragment->getLength()))
            return false;
    }
    return true;
}
