#pragma once

#include "AppError.h"

#include <QString>

class QSqlError;

// How a failure of SQLite becomes an AppError: the SQLite result code as the
// number where the driver reports one, and whether it may pass by itself
// (busy, locked, full, I/O and cannot-open are transient).

// True for SQLite failures that may pass by themselves.
bool IsTransientDbError(const QSqlError &error);
// True for the SQLite result codes busy, locked, out of memory, I/O error,
// disk full, cannot open and lock protocol (extended codes included).
bool IsTransientDbErrorCode(int sqliteCode);
// The AppError for a failed open or statement: the SQLite result code when the
// driver reports one (else ErrorNumber::Database, or ErrorNumber::DatabaseBusy
// for a busy/locked text without a code), the driver's text and the start of
// the statement (never its bound values).
AppError MakeDbError(const QSqlError &error, const QString &statement);
// The same from SQLite's own result code and message.
AppError MakeDbError(int sqliteCode, const QString &message, const QString &statement);
// The start of a statement as an error names it: one line, at most 200 characters.
QString DbStatementExcerpt(const QString &statement);
