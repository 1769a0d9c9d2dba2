#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Stored passwords are salted SHA-1 digests written as eight groups of five
// upper-case hexadecimal digits joined by '-' (47 characters). The salt is
// 63 letters and digits, made at random once per installation and kept in a
// file beside the users database that only the installing user can read.
constexpr int PasswordSaltLength = 63;

// SHA-1 of the bytes as 40 upper-case hexadecimal digits.
QString SecureHash(const QByteArray &message);
// '-' after every fifth character, none at the end.
QString GroupInFives(const QString &text);
// GroupInFives(SecureHash(UTF-8 of password followed by salt)).
QString HashPasswordWithSalt(const QString &password, const QByteArray &salt);
// The same with this installation's salt. Throws AppError when the salt file
// is missing or damaged.
QString HashPassword(const QString &password);
// True when the typed password hashes to the stored text exactly. A missing
// (null) stored password never matches.
bool VerifyPassword(const QString &typed, const std::optional<QString> &stored);

// "<program folder>/database/password.salt".
QString PasswordSaltPath();
// Reads and checks a salt file. Throws AppError.
QByteArray ReadPasswordSalt(const QString &path);
// 63 letters and digits from the system's cryptographic random source.
QByteArray GeneratePasswordSalt();
// Writes a new salt to `path` (mode 0600) unless the file exists; true when
// it wrote one. Throws AppError when it cannot.
bool CreatePasswordSaltFile(const QString &path);
// Tests hash with their own salt; an empty one returns to the salt file.
void SetPasswordSaltForTesting(const QByteArray &salt);
