#pragma once

#include <QString>

class DbConnection;

// The study database of one user (qarveldat.mdb, a SQLite file whose name
// the program folder's layout fixes): patients, studies, series, images, the single-row change
// flag tblUpdate and the three views the patient manager reads. The template
// database/database_default.mdb is generated from this DDL at build time.
namespace StudyDatabase {

// Version of the schema below, kept in PRAGMA user_version.
// 2: tblUpdate.ChangeSerial and tblStudies.ChangeSerial (the record of
//    changed studies), view_exams.ChangeSerial, upper-case status words.
// 3: tblMergedStudies, the identities of merged studies (MergedStudies.h).
constexpr int SchemaVersion = 3;

// The whole DDL (tables, indexes, views, the tblStatus texts and the one
// tblUpdate row) as a script of ';'-separated statements.
QString SchemaScript();

// Creates the schema in an empty, open database and sets user_version.
// Throws AppError.
void CreateSchema(DbConnection &connection);

// Brings a study database made by an older version up to this schema (a
// newer or current one is left alone). Both programs call it before they use
// a user's database (the workstation at login, the registrar at its start),
// also at the same time. Throws AppError (also for a file without the tables).
void Upgrade(DbConnection &connection);

// Writes a fresh template database file at `path` (replacing one that is
// there). Throws AppError.
void WriteTemplate(const QString &path);

} // namespace StudyDatabase
