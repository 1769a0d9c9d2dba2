#pragma once

#include <QString>

// Initialisation files of sections and key=value lines, with the semantics of
// the classic profile-file functions: a missing file, section or key yields the
// default; section and key names compare without regard to case; blanks around
// a value and one pair of enclosing quotes are dropped; the first matching
// section and key win. Unlike the classic functions no value is ever cut to a
// buffer size: a long program-folder path must come back whole.
QString ReadIniString(const QString &section, const QString &key,
                      const QString &defaultValue, const QString &file);

// Sets key=value in section, creating the file and the section when missing and
// keeping every other line as it was. The file is replaced atomically (written
// to a temporary name, then renamed). Throws AppError when the file cannot be
// written.
void WritePrivateProfileString(const QString &section, const QString &key,
                               const QString &value, const QString &file);
