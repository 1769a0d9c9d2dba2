#pragma once

#include <QDate>
#include <QString>

// The patient identity a merge writes into image files: Patient ID, Patient's
// Name, Birth Date and Sex.
struct PatientIdentity
{
    QString patientId;
    QString name;        // DICOM person name, components separated by '^'
    QDate birthDate;     // invalid: no birth date (written empty)
    QString sex;
};

// Writes the identity into the DICOM file at `path`: the file is read as it
// is, changed, written to a hidden temporary name in its own folder, flushed
// to disc and renamed over the original, so the file is at every moment
// either wholly the old or wholly the new one. The transfer syntax and the
// file meta information are kept. Texts go in the file's own character set
// when they can be written in it; otherwise the data set is converted to
// UTF-8 (ISO_IR 192) first, so no other name in it changes. Throws AppError.
void WritePatientIdentity(const QString &path, const PatientIdentity &identity);

// Copies a file through a temporary name beside `target` and a rename,
// flushed to disc first. Throws AppError.
void CopyFileReplacing(const QString &source, const QString &target);
