#pragma once

#include "PatientIdentityFile.h"

#include <QList>
#include <QString>

#include <optional>

class DbConnection;

// The record of merged studies in a user's study database (tblMergedStudies):
// for each study a patient merge moved to another patient, the identity its
// files carried before (Patient ID, Patient's Name, Birth Date, Sex) and the
// identity they carry since. An image of such a study that arrives later (a
// late image from the modality, a retrieve) still carries the old identity;
// the registrar finds it here and writes the new one into the file before it
// files it.
namespace StudyDatabase {

struct MergedStudy
{
    QString studyUid;
    PatientIdentity oldIdentity;
    PatientIdentity newIdentity;
};

// Records that the study's files, which carried `oldIdentity`, now carry
// `newIdentity`. Called by the merge inside its re-link transaction, so the
// record stands or falls with the re-link. A study merged again keeps its
// earlier records, which then lead to the newest identity too. Needs schema 3
// (Upgrade). Throws AppError.
void RecordMergedStudy(DbConnection &db, const QString &studyUid, const PatientIdentity &oldIdentity,
                       const PatientIdentity &newIdentity);

// The identity a file of `studyUid` that carries `carried` is to carry, when a
// merge moved the study away from that identity; nullopt otherwise. Patient
// ID and birth date must be equal; names compare without regard to letter case
// and trailing empty components; sex is not compared (modalities often leave
// it out). Throws AppError.
std::optional<PatientIdentity> MergedIdentityFor(DbConnection &db, const QString &studyUid,
                                                 const PatientIdentity &carried);

// Every record of the study, oldest first. Throws AppError.
QList<MergedStudy> MergedStudyRecords(DbConnection &db, const QString &studyUid);

// True when the two identities name the same patient as MergedIdentityFor
// compares them.
bool SameCarriedIdentity(const PatientIdentity &a, const PatientIdentity &b);

} // namespace StudyDatabase
