#pragma once

#include <QString>
#include <QStringList>

// A Study, Series or SOP Instance UID read from a file or a peer becomes part of
// a path, a database key or a file name only after this test: digits in
// dot-separated components, at most 64 characters.
bool IsValidDicomUid(const QString &uid);

// Throws AppError(InvalidUid) naming `what` ("Study Instance UID", ...) when
// `uid` is not valid.
void RequireValidDicomUid(const QString &uid, const QString &what);

// Joins one plain name (no separator, not "." or "..", not empty, no control
// characters) below a folder; throws AppError otherwise. The folder may or may
// not end with '/'; the result has no trailing '/'.
QString JoinPathComponent(const QString &folder, const QString &name);

// True when `name` could be used by JoinPathComponent.
bool IsPlainPathComponent(const QString &name);
