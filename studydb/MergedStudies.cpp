/*
 * Reads and writes tblMergedStudies through DbConnection. RecordMergedStudy points every record of
 * a study at the newest identity, then adds one for the old identity unless an equal one is there.
 * MergedIdentityFor looks up the identity a late file is to carry. Both compare identities with
 * SameCarriedIdentity, and birth dates are stored as yyyyMMdd text, an invalid date as empty text.
 */
#include "MergedStudies.h"

#include "DbConnection.h"
#include "DbResult.h"

namespace StudyDatabase {

namespace {

// Birth dates as DICOM writes them (YYYYMMDD), empty when there is none.
QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : QString();
}

QDate dateOf(const QString &text)
{
    return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
}

// Trims, strips trailing carets and spaces, then upper-cases, so "ABC^DEF^^" and "abc^def "
// compare equal; inner empty components stay, so "ABC^^DEF" and "ABC^DEF" differ.
QString comparableName(const QString &name)
{
    QString n = name.trimmed();
    while (n.endsWith(QLatin1Char('^')) || n.endsWith(QLatin1Char(' ')))
        n.chop(1);
    return n.toUpper();
}

// Reads the four columns named with the prefix (Old or New); a value Text gives none for becomes
// empty, and birth text not in yyyyMMdd form gives an invalid date.
PatientIdentity identityOf(const DbResult &row, const QString &prefix)
{
    PatientIdentity identity;
    identity.patientId = row.Text(prefix + QStringLiteral("PatientID")).value_or(QString());
    identity.name = row.Text(prefix + QStringLiteral("Name")).value_or(QString());
    identity.birthDate = dateOf(row.Text(prefix + QStringLiteral("BirthDate")).value_or(QString()));
    identity.sex = row.Text(prefix + QStringLiteral("Sex")).value_or(QString());
    return identity;
}

} // namespace

bool SameCarriedIdentity(const PatientIdentity &a, const PatientIdentity &b)
{
    // Sex is left out; birth dates compare as text, so two invalid dates count as equal.
    return a.patientId.trimmed() == b.patientId.trimmed() && comparableName(a.name) == comparableName(b.name)
        && dateText(a.birthDate) == dateText(b.birthDate);
}

void RecordMergedStudy(DbConnection &db, const QString &studyUid, const PatientIdentity &oldIdentity,
                       const PatientIdentity &newIdentity)
{
    const QVariantList newFields{newIdentity.patientId, newIdentity.name, dateText(newIdentity.birthDate),
                                 newIdentity.sex};
    // Earlier merges of the study lead to the newest identity.
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblMergedStudies SET NewPatientID = ?, NewName = ?, NewBirthDate = ?, "
                                      "NewSex = ? WHERE StudyUID = ?"),
                       newFields + QVariantList{studyUid});
    // One record per study and carried identity.
    for (const MergedStudy &earlier : MergedStudyRecords(db, studyUid))
        if (SameCarriedIdentity(earlier.oldIdentity, oldIdentity))
            return;
    // Reached only when no record of the study carries an equal old identity; the new fields are
    // the ones the UPDATE just wrote into every earlier record.
    db.Insert(QStringLiteral("INSERT INTO tblMergedStudies (StudyUID, OldPatientID, OldName, OldBirthDate, OldSex, "
                             "NewPatientID, NewName, NewBirthDate, NewSex) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              QVariantList{studyUid, oldIdentity.patientId, oldIdentity.name, dateText(oldIdentity.birthDate),
                           oldIdentity.sex}
                  + newFields);
}

QList<MergedStudy> MergedStudyRecords(DbConnection &db, const QString &studyUid)
{
    QList<MergedStudy> records;
    DbResult rows = db.Execute(QStringLiteral("SELECT * FROM tblMergedStudies WHERE StudyUID = ? ORDER BY ID"),
                               {studyUid});
    // Rows come in ID order, which the AUTOINCREMENT key makes the order of insertion.
    for (; !rows.EndOfData(); rows.MoveNext())
        records << MergedStudy{studyUid, identityOf(rows, QStringLiteral("Old")), identityOf(rows, QStringLiteral("New"))};
    return records;
}

std::optional<PatientIdentity> MergedIdentityFor(DbConnection &db, const QString &studyUid,
                                                 const PatientIdentity &carried)
{
    // The second test skips a record whose new identity equals the carried one, so a file already
    // carrying the merged identity gets nullopt. Since every record of a study points at the
    // newest identity, the first match gives the same answer as any other.
    for (const MergedStudy &record : MergedStudyRecords(db, studyUid))
        if (SameCarriedIdentity(record.oldIdentity, carried) && !SameCarriedIdentity(record.newIdentity, carried))
            return record.newIdentity;
    return std::nullopt;
}

} // namespace StudyDatabase
