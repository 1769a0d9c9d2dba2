/*
 * Builds DICOM test images from a Spec. Make fills an in-memory mammography dataset with fresh
 * UIDs, optional rescale, window and VOI LUT, and pixel data cut to the stored bits. Write starts
 * from Make, then adds padding, re-encodes or substitutes damaged encapsulated pixels for the
 * chosen Encoding, and saves. Codes and CodesOf convert between plain code vectors and
 * DecodedImage without any DICOM file.
 */
#include "TestImages.h"

#include "AppError.h"
#include "DicomData.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <QFile>

#include <mutex>

namespace testimages {

namespace {

void registerEncoders()
{
    // call_once registers each codec family once, however many times or from however many threads
    // Write runs. The codecs must be registered before chooseRepresentation can encode.
    static std::once_flag once;
    std::call_once(once, [] {
        DJEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
        DcmRLEEncoderRegistration::registerCodecs();
    });
}

} // namespace

std::unique_ptr<DcmFileFormat> Make(const Spec &spec)
{
    dicom::InitialiseDicomToolkit();
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset *ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_DigitalMammographyXRayImageStorageForPresentation);
    ds->putAndInsertString(DCM_SOPInstanceUID, dicom::NewUID().toLatin1().constData());
    ds->putAndInsertString(DCM_StudyInstanceUID, dicom::NewUID().toLatin1().constData());
    ds->putAndInsertString(DCM_SeriesInstanceUID, dicom::NewUID().toLatin1().constData());
    ds->putAndInsertString(DCM_PatientID, "VIEWER1");
    ds->putAndInsertString(DCM_PatientName, "TEST^VIEWER");
    ds->putAndInsertString(DCM_Modality, "MG");
    if (!spec.laterality.isEmpty())
        ds->putAndInsertString(DCM_ImageLaterality, spec.laterality.toLatin1().constData());
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, spec.photometric.toLatin1().constData());
    ds->putAndInsertUint16(DCM_Rows, Uint16(spec.rows));
    ds->putAndInsertUint16(DCM_Columns, Uint16(spec.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, Uint16(spec.bitsAllocated));
    ds->putAndInsertUint16(DCM_BitsStored, Uint16(spec.bitsStored));
    // HighBit is the top stored bit, for example 11 when 12 bits are stored.
    ds->putAndInsertUint16(DCM_HighBit, Uint16(spec.bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, spec.signedPixels ? 1 : 0);
    if (spec.rescale) {
        ds->putAndInsertString(DCM_RescaleSlope, QByteArray::number(spec.slope).constData());
        ds->putAndInsertString(DCM_RescaleIntercept, QByteArray::number(spec.intercept).constData());
    }
    if (spec.window) {
        ds->putAndInsertString(DCM_WindowCenter, QByteArray::number(spec.windowCentre).constData());
        ds->putAndInsertString(DCM_WindowWidth, QByteArray::number(spec.windowWidth).constData());
    }
    if (!spec.voiLut.empty()) {
        DcmItem *table = nullptr;
        if (ds->findOrCreateSequenceItem(DCM_VOILUTSequence, table, 0).bad() || !table)
            throw AppError(ErrorNumber::Dicom, QStringLiteral("test image: no VOI LUT item"));
        // The LUT descriptor holds the entry count, the first mapped value and the bits per entry.
        // A count of 65536 does not fit a Uint16, so it is written as 0.
        const Uint16 descriptor[3] = {Uint16(spec.voiLut.size() == 65536 ? 0 : spec.voiLut.size()),
                                      Uint16(spec.voiLutFirst), Uint16(spec.voiLutBits)};
        DcmElement *element = nullptr;
        // The descriptor is one multi-valued element: value 0 is inserted first, then values 1 and
        // 2 are put into the same element.
        if (table->putAndInsertUint16(DCM_LUTDescriptor, descriptor[0]).bad()
            || table->findAndGetElement(DCM_LUTDescriptor, element).bad() || element->putUint16(descriptor[1], 1).bad()
            || element->putUint16(descriptor[2], 2).bad())
            throw AppError(ErrorNumber::Dicom, QStringLiteral("test image: no LUT descriptor"));
        std::vector<Uint16> entries(spec.voiLut.begin(), spec.voiLut.end());
        table->putAndInsertUint16Array(DCM_LUTData, entries.data(), entries.size());
    }
    if (!spec.voiFunction.isEmpty())
        ds->putAndInsertString(DCM_VOILUTFunction, spec.voiFunction.toLatin1().constData());

    const size_t count = size_t(spec.columns) * size_t(spec.rows);
    // With no values given, the image is a ramp 0..count-1; a 3 x 2 image gets 0..5.
    std::vector<int> values = spec.values;
    if (values.empty())
        for (size_t i = 0; i < count; ++i)
            values.push_back(int(i));
    // A values list of the wrong length throws rather than leaving pixels unset.
    if (values.size() != count)
        throw AppError(ErrorNumber::BadValue, QStringLiteral("test image: wrong number of values"));
    // Only the low bitsStored bits are kept. With 12 bits the mask is 4095, so 5000 becomes 904,
    // and negative values keep their two's-complement low bits.
    const int mask = (1 << spec.bitsStored) - 1;
    if (spec.bitsAllocated == 8) {
        // 8-bit pixel data is padded with a zero byte to an even length, for example 9 bytes
        // become 10.
        std::vector<Uint8> bytes(count + (count & 1), 0);
        for (size_t i = 0; i < count; ++i)
            bytes[i] = Uint8(values[i] & mask);
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
    } else {
        std::vector<Uint16> words(count);
        for (size_t i = 0; i < count; ++i)
            words[i] = Uint16(values[i] & mask);
        ds->putAndInsertUint16Array(DCM_PixelData, words.data(), count);
    }
    return file;
}

void Write(const Spec &spec, const QString &path, Encoding encoding)
{
    registerEncoders();
    auto file = Make(spec);
    DcmDataset *ds = file->getDataset();
    // Uncompressed output and the padding case keep explicit little endian.
    E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    OFCondition status = EC_Normal;
    switch (encoding) {
    case Encoding::Uncompressed:
        break;
    case Encoding::ImplicitVr:
        syntax = EXS_LittleEndianImplicit;
        break;
    case Encoding::TrailingPadding: {
        const Uint8 padding[4] = {0, 0, 0, 0};
        ds->putAndInsertUint8Array(DCM_DataSetTrailingPadding, padding, sizeof padding);
        break;
    }
    case Encoding::JpegLossless: {
        syntax = EXS_JPEGProcess14SV1;
        DJ_RPLossless parameters;
        // chooseRepresentation re-encodes the pixel data with the registered codec. A bad status
        // skips saving and ends in the throw below.
        status = ds->chooseRepresentation(syntax, &parameters);
        break;
    }
    case Encoding::JpegLs: {
        syntax = EXS_JPEGLSLossless;
        DJLSRepresentationParameter parameters;
        status = ds->chooseRepresentation(syntax, &parameters);
        break;
    }
    case Encoding::Rle:
        syntax = EXS_RLELossless;
        // RLE is chosen with no representation parameters.
        status = ds->chooseRepresentation(syntax, nullptr);
        break;
    case Encoding::DamagedJpeg2000: {
        syntax = EXS_JPEG2000LosslessOnly;
        // The encapsulated pixel data is built by hand: an empty offset-table item, then one
        // 8-byte fragment, far too short to hold the image. The dataset takes ownership and
        // replaces the existing PixelData.
        auto *sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
        sequence->insert(new DcmPixelItem(DCM_PixelItemTag));   // offset table
        auto *fragment = new DcmPixelItem(DCM_PixelItemTag);
        const Uint8 junk[8] = {0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0};
        fragment->putUint8Array(junk, sizeof junk);
        sequence->insert(fragment);
        auto *pixels = new DcmPixelData(DCM_PixelData);
        pixels->putOriginalRepresentation(syntax, nullptr, sequence);
        ds->insert(pixels, true);
        break;
    }
    }
    // The file is saved only if encoding succeeded, and always in the syntax chosen above.
    if (status.good())
        status = file->saveFile(OFFilename(QFile::encodeName(path).constData()), syntax);
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("test image not written: %1").arg(status.text()));
}

std::vector<quint16> CodesOf(const viewer::DecodedImage &image)
{
    // Copies Columns x Rows codes, so Codes() must point to at least that many.
    return std::vector<quint16>(image.Codes(), image.Codes() + size_t(image.Columns()) * size_t(image.Rows()));
}

std::shared_ptr<const viewer::DecodedImage> Codes(int columns, int rows, std::vector<quint16> codes)
{
    viewer::DisplayAttributes attributes;
    attributes.photometric = QStringLiteral("MONOCHROME2");
    // The image is MONOCHROME2 with the fixed rescale arguments 0.0 and 1.0; the code vector is
    // moved, not copied.
    return viewer::DecodedImage::FromCodes(columns, rows, std::move(codes), 0.0, 1.0, attributes);
}

} // namespace testimages
