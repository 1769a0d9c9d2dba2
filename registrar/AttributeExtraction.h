#pragma once

#include "RegistrationBags.h"

#include <QString>

namespace dicom {
class DicomImage;
}

// Turns the image just read into the property bags: which DICOM value feeds
// which column, with the fallbacks between alternative attributes, the split
// of the patient name and the view position of a mammogram.
//
// A missing value leaves its field at the initial value. A date, time or
// number that is present but cannot be converted counts as missing: it is
// written to the error log (source "Timer1_Timer") and the registration goes on.

void FillPatientBag(const dicom::DicomImage &image, c_db_reg_patients &bag);
void FillStudyBag(const dicom::DicomImage &image, c_db_reg_study &bag);
void FillSeriesBag(const dicom::DicomImage &image, c_db_reg_series &bag);
void FillImageBag(const dicom::DicomImage &image, c_db_reg_image &bag);

// Splits a "^"-separated person name: component 1 is the last name, 2 the
// first, 3 the middle name; further components are ignored.
void SplitPatientName(const QString &name, QString &lastName, QString &firstName, QString &middleName);

// The view position of one image: the view code of (0054,0220), else
// (0018,5101) View Position, else (0008,0060) Modality; empty when none.
// Errors are logged ("MainForm GetViewPosition") and give the empty text.
QString GetViewPosition(const dicom::DicomImage &image);

// The mammography view codes of the DICOM view code set, matched exactly.
QString ViewCodeToPosition(const QString &codeValue);
