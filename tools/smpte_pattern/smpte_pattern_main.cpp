// qarvel-smpte-pattern <output file>: writes the display test pattern that
// the workstation shows for the daily check, as a DICOM Secondary Capture
// image (MONOCHROME2, 12 bits stored, sized for a 5 MP mammography display).
#include "SmptePattern.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qarvel-smpte-pattern <output file>\n");
        return 2;
    }
    const smpte::Layout layout =
        smpte::MakeLayout(smpte::DefaultWidth, smpte::DefaultHeight, smpte::DefaultBitsStored);
    const std::vector<std::uint16_t> pixels = smpte::Draw(layout);

    DcmFileFormat file;
    DcmDataset *data = file.getDataset();
    char uid[100];
    const auto text = [&](const DcmTagKey &tag, const std::string &value) {
        return data->putAndInsertString(tag, value.c_str()).good();
    };
    const auto number = [&](const DcmTagKey &tag, Uint16 value) { return data->putAndInsertUint16(tag, value).good(); };
    bool ok = text(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage) &&
              text(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)) &&
              text(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT)) &&
              text(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT)) &&
              text(DCM_PatientName, "SMPTE^PATTERN") && text(DCM_PatientID, "SMPTE") &&
              text(DCM_PatientBirthDate, "") && text(DCM_PatientSex, "") && text(DCM_StudyDate, "") &&
              text(DCM_StudyTime, "") && text(DCM_ReferringPhysicianName, "") && text(DCM_StudyID, "SMPTE") &&
              text(DCM_AccessionNumber, "") && text(DCM_StudyDescription, "Display test pattern") &&
              text(DCM_Modality, "OT") && text(DCM_SeriesNumber, "1") && text(DCM_InstanceNumber, "1") &&
              text(DCM_ConversionType, "WSD") && text(DCM_PatientOrientation, "") &&
              text(DCM_Manufacturer, "") && number(DCM_SamplesPerPixel, 1) &&
              text(DCM_PhotometricInterpretation, "MONOCHROME2") &&
              number(DCM_Rows, static_cast<Uint16>(layout.height)) &&
              number(DCM_Columns, static_cast<Uint16>(layout.width)) && number(DCM_BitsAllocated, 16) &&
              number(DCM_BitsStored, static_cast<Uint16>(layout.bitsStored)) &&
              number(DCM_HighBit, static_cast<Uint16>(layout.bitsStored - 1)) &&
              number(DCM_PixelRepresentation, 0) &&
              // Full scale maps straight onto the display.
              text(DCM_WindowCenter, std::to_string((layout.maximum + 1) / 2)) &&
              text(DCM_WindowWidth, std::to_string(layout.maximum + 1)) &&
              data->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()))
                  .good();
    if (!ok) {
        std::fprintf(stderr, "qarvel-smpte-pattern: cannot build the data set\n");
        return 1;
    }
    const OFCondition saved = file.saveFile(argv[1], EXS_LittleEndianExplicit);
    if (saved.bad()) {
        std::fprintf(stderr, "qarvel-smpte-pattern: cannot write %s: %s\n", argv[1], saved.text());
        return 1;
    }
    return 0;
}
