/*
 * Downgrades a database in one script. It drops the merged-studies table and the view and index
 * that name ChangeSerial, then the ChangeSerial columns. It writes mixed-case status words into
 * rows 0 to 2, recreates view_exams without any dropped column, and sets user_version to 1. Study
 * rows are left as they are.
 */
#include "OldStudyDatabase.h"

#include <DbConnection.h>

void DowngradeToFirstStudySchema(const QString &databasePath)
{
    DbConnection old;
    old.SetDatabasePath(databasePath);
    // The view and the index go before the columns because SQLite refuses to drop a column that an
    // index or a view still names.
    old.ExecuteScript(QStringLiteral(
        "DROP TABLE IF EXISTS tblMergedStudies;"
        "DROP VIEW view_exams;"
        "DROP INDEX ixStudiesChangeSerial;"
        "ALTER TABLE tblStudies DROP COLUMN ChangeSerial;"
        "ALTER TABLE tblUpdate DROP COLUMN ChangeSerial;"
        "UPDATE tblStatus SET StatusValue = 'Unread' WHERE ID = 0;"
        "UPDATE tblStatus SET StatusValue = 'Read' WHERE ID = 1;"
        "UPDATE tblStatus SET StatusValue = 'Verified' WHERE ID = 2;"
        "CREATE VIEW view_exams AS SELECT DISTINCT tblStudies.ID AS ID, tblPatients.WholeName AS WholeName, "
        "tblPatients.LastName AS LastName, tblPatients.FirstName AS FirstName, tblPatients.MiddleName AS MiddleName, "
        "COALESCE(tblSeries.Modality, '') AS Modality, tblPatients.PatientID AS PatientID, "
        "tblStudies.StudyDate AS StudyDate, tblStudies.StudyTime AS StudyTime, "
        "tblStudies.StudyDescription AS StudyDescription, tblStudies.StudyUID AS StudyUID, "
        "tblStudies.AccessionNumber AS AccessionNumber, tblStudies.RefPhyName AS RefPhyName, "
        "COALESCE(tblStatus.StatusValue, '') AS StatusValue, tblStudies.FKeyStatusID AS FKeyStatusID, "
        "tblStudies.tblPatientsID AS tblPatientsID "
        "FROM tblStudies JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID "
        "LEFT JOIN tblSeries ON tblSeries.tblStudiesID = tblStudies.ID "
        "LEFT JOIN tblStatus ON tblStatus.ID = tblStudies.FKeyStatusID;"
        "PRAGMA user_version = 1"));
    // The script's last statement has no trailing semicolon.
    old.Close();
}
