#include "StudyDatabase.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "DbConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace StudyDatabase {

namespace {

// The study list's view; also made anew by the upgrade of older databases.
QString ViewExamsDdl()
{
    return QStringLiteral(R"SQL(
CREATE VIEW view_exams AS
SELECT DISTINCT
    tblStudies.ID AS ID,
    tblPatients.WholeName AS WholeName,
    tblPatients.LastName AS LastName,
    tblPatients.FirstName AS FirstName,
    tblPatients.MiddleName AS MiddleName,
    COALESCE(tblSeries.Modality, '') AS Modality,
    tblPatients.PatientID AS PatientID,
    tblStudies.StudyDate AS StudyDate,
    tblStudies.StudyTime AS StudyTime,
    tblStudies.StudyDescription AS StudyDescription,
    tblStudies.StudyUID AS StudyUID,
    tblStudies.AccessionNumber AS AccessionNumber,
    tblStudies.RefPhyName AS RefPhyName,
    COALESCE(tblStatus.StatusValue, '') AS StatusValue,
    tblStudies.FKeyStatusID AS FKeyStatusID,
    tblStudies.tblPatientsID AS tblPatientsID,
    tblStudies.ChangeSerial AS ChangeSerial
FROM tblStudies
JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID
LEFT JOIN tblSeries ON tblSeries.tblStudiesID = tblStudies.ID
LEFT JOIN tblStatus ON tblStatus.ID = tblStudies.FKeyStatusID;
)SQL");
}

// The record of merged studies (see MergedStudies.h); also made by the
// upgrade of older databases.
QString MergedStudiesDdl()
{
    return QStringLiteral(R"SQL(
CREATE TABLE tblMergedStudies (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    StudyUID TEXT NOT NULL,
    OldPatientID TEXT NOT NULL DEFAULT '',
    OldName TEXT NOT NULL DEFAULT '',
    OldBirthDate TEXT NOT NULL DEFAULT '',
    OldSex TEXT NOT NULL DEFAULT '',
    NewPatientID TEXT NOT NULL DEFAULT '',
    NewName TEXT NOT NULL DEFAULT '',
    NewBirthDate TEXT NOT NULL DEFAULT '',
    NewSex TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ixMergedStudiesStudyUID ON tblMergedStudies (StudyUID);
)SQL");
}

} // namespace

QString SchemaScript()
{
    // Notes for readers of this schema:
    // - Dates and times are text "YYYY-MM-DD HH:MM:SS"; a missing one is the
    //   zero date 1899-12-30 00:00:00 (never NULL). A time of day alone
    //   (StudyTime, SeriesTime, ImageTime) sits on the zero date.
    // - Patient names compare without regard to ASCII letter case (COLLATE
    //   NOCASE), as the study list's look-ups expect. Patient IDs compare
    //   exactly: "ab1" and "AB1" are different DICOM values and different
    //   patients.
    // - view_images has two keys named ID in its tables; it names them
    //   ImageID (tblImages.ID) and StudyID (tblStudies.ID). Select those
    //   instead of "tblImages.ID" / "tblStudies.ID".
    // - view_exams has one row per study and modality of its series; a study
    //   without series shows with an empty Modality.
    // - StatusValue is the text of FKeyStatusID from tblStatus.
    // - tblMergedStudies keeps the identities as DICOM writes them (names
    //   with '^', birth dates YYYYMMDD or empty), not in the forms above.
    return QStringLiteral(R"SQL(
CREATE TABLE tblPatients (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    PatientID TEXT NOT NULL DEFAULT '',
    LastName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
    FirstName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
    MiddleName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
    WholeName TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
    DateOfBirth TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    Gender TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ixPatientsKey ON tblPatients (PatientID, WholeName, DateOfBirth);

CREATE TABLE tblStatus (
    ID INTEGER PRIMARY KEY,
    StatusValue TEXT NOT NULL
);
INSERT INTO tblStatus (ID, StatusValue) VALUES (0, 'UNREAD');
INSERT INTO tblStatus (ID, StatusValue) VALUES (1, 'READ');
INSERT INTO tblStatus (ID, StatusValue) VALUES (2, 'VERIFIED');

CREATE TABLE tblStudies (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    tblPatientsID INTEGER NOT NULL REFERENCES tblPatients (ID),
    StudyDate TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    StudyTime TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    StudyUID TEXT NOT NULL,
    StudyDescription TEXT NOT NULL DEFAULT '',
    AccessionNumber TEXT NOT NULL DEFAULT '',
    InstitutionName TEXT NOT NULL DEFAULT '',
    RefPhyName TEXT NOT NULL DEFAULT '',
    FKeyStatusID INTEGER NOT NULL DEFAULT 0,
    ChangeSerial INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixStudiesStudyUID ON tblStudies (StudyUID);
CREATE INDEX ixStudiesPatient ON tblStudies (tblPatientsID);

CREATE TABLE tblSeries (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    tblStudiesID INTEGER NOT NULL REFERENCES tblStudies (ID),
    SeriesDate TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    SeriesTime TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    SeriesUID TEXT NOT NULL,
    SeriesDescription TEXT NOT NULL DEFAULT '',
    Modality TEXT NOT NULL DEFAULT '',
    SeriesNumber INTEGER NOT NULL DEFAULT 0,
    BodypartExamined TEXT NOT NULL DEFAULT '',
    Manufacturer TEXT NOT NULL DEFAULT '',
    PreviewInstanceUID TEXT NOT NULL DEFAULT '',
    Protected INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixSeriesSeriesUID ON tblSeries (SeriesUID);
CREATE INDEX ixSeriesStudy ON tblSeries (tblStudiesID);

CREATE TABLE tblImages (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    tblSeriesID INTEGER NOT NULL REFERENCES tblSeries (ID),
    ImageNumber INTEGER NOT NULL DEFAULT 0,
    ImageUID TEXT NOT NULL,
    Laterality TEXT NOT NULL DEFAULT '',
    ImageDate TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    ImageTime TEXT NOT NULL DEFAULT '1899-12-30 00:00:00',
    ViewPosition TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX ixImagesImageUID ON tblImages (ImageUID);
CREATE INDEX ixImagesSeries ON tblImages (tblSeriesID);

CREATE TABLE tblUpdate (
    ID INTEGER PRIMARY KEY CHECK (ID = 1),
    StudyListUpdate INTEGER NOT NULL DEFAULT 0,
    ChangeSerial INTEGER NOT NULL DEFAULT 0
);
INSERT INTO tblUpdate (ID, StudyListUpdate) VALUES (1, 0);
CREATE INDEX ixStudiesChangeSerial ON tblStudies (ChangeSerial);
)SQL") + MergedStudiesDdl() + ViewExamsDdl() + QStringLiteral(R"SQL(
CREATE VIEW view_series AS
SELECT
    tblSeries.ID AS ID,
    tblSeries.SeriesNumber AS SeriesNumber,
    tblSeries.SeriesDescription AS SeriesDescription,
    tblSeries.Protected AS Protected,
    tblSeries.Modality AS Modality,
    tblSeries.Manufacturer AS Manufacturer,
    (SELECT COUNT(*) FROM tblImages WHERE tblImages.tblSeriesID = tblSeries.ID) AS ImageCount,
    tblSeries.PreviewInstanceUID AS PreviewInstanceUID,
    tblSeries.tblStudiesID AS tblStudiesID,
    tblSeries.SeriesUID AS SeriesUID
FROM tblSeries;

CREATE VIEW view_images AS
SELECT
    tblImages.ID AS ImageID,
    tblImages.tblSeriesID AS tblSeriesID,
    tblImages.ImageNumber AS ImageNumber,
    tblImages.ImageUID AS ImageUID,
    tblStudies.StudyDate AS StudyDate,
    tblImages.ImageDate AS ImageDate,
    tblImages.ImageTime AS ImageTime,
    tblImages.Laterality AS Laterality,
    tblSeries.Modality AS Modality,
    tblImages.ViewPosition AS ViewPosition,
    tblStudies.ID AS StudyID,
    tblStudies.StudyUID AS StudyUID,
    tblStudies.FKeyStatusID AS FKeyStatusID,
    tblSeries.SeriesUID AS SeriesUID
FROM tblImages
JOIN tblSeries ON tblSeries.ID = tblImages.tblSeriesID
JOIN tblStudies ON tblStudies.ID = tblSeries.tblStudiesID
)SQL");
}

void CreateSchema(DbConnection &connection)
{
    DbTransaction transaction(connection);
    connection.ExecuteScript(SchemaScript());
    connection.ExecuteNonQuery(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    transaction.Commit();
}

void Upgrade(DbConnection &connection)
{
    connection.EnsureOpen();
    const auto schemaVersion = [&] {
        return connection.Scalar(QStringLiteral("PRAGMA user_version")).value_or(0).toInt();
    };
    if (schemaVersion() >= SchemaVersion)
        return;
    if (!connection.Scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'tblStudies'")))
        throw AppError(ErrorNumber::Database,
                       QStringLiteral("%1 is not a study database (it has no tblStudies)").arg(connection.DatabasePath()));
    DbTransaction transaction(connection);
    // The workstation and the registrar may both come here for one file: the
    // one that waited for the other's transaction finds the work done.
    const int version = schemaVersion();
    if (version >= SchemaVersion)
        return;
    if (version < 2) {
        // The record of changed studies beside the change flag, and the
        // status words as the study list shows them.
        connection.ExecuteScript(QStringLiteral(
            "ALTER TABLE tblUpdate ADD COLUMN ChangeSerial INTEGER NOT NULL DEFAULT 0;"
            "ALTER TABLE tblStudies ADD COLUMN ChangeSerial INTEGER NOT NULL DEFAULT 0;"
            "CREATE INDEX IF NOT EXISTS ixStudiesChangeSerial ON tblStudies (ChangeSerial);"
            "UPDATE tblStatus SET StatusValue = 'UNREAD' WHERE ID = 0;"
            "UPDATE tblStatus SET StatusValue = 'READ' WHERE ID = 1;"
            "UPDATE tblStatus SET StatusValue = 'VERIFIED' WHERE ID = 2;"
            "DROP VIEW IF EXISTS view_exams;")
            + ViewExamsDdl());
    }
    if (version < 3)
        connection.ExecuteScript(MergedStudiesDdl());
    connection.ExecuteNonQuery(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    transaction.Commit();
}

void WriteTemplate(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Built under a temporary name, so a reader never finds half a template.
    AtomicFile target(path);
    const QString building = target.TemporaryPath();
    {
        DbConnection connection;
        connection.SetDatabasePath(building);
        connection.OpenOrCreate();
        CreateSchema(connection);
        // A template is copied as one file: fold the WAL back in.
        connection.Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        connection.Execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        connection.Close();
    }
    target.Commit();
}

} // namespace StudyDatabase
