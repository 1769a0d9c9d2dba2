/*
 * Turns passwords into salted digests: the UTF-8 password with the salt appended is hashed with
 * SHA-1, written as uppercase hex and split into groups of five. The salt is read from
 * database/password.salt under the program folder on every hash, unless a test salt was set. A
 * salt holds exactly PasswordSaltLength letters or digits; its file is created only when none
 * exists, with owner-only permissions.
 */
#include "PasswordHash.h"

#include <AppError.h>
#include <ProgramFolder.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
QByteArray &saltOverride()
{
    static QByteArray salt;
    return salt;
}

const char kSaltAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isValidSalt(const QByteArray &salt)
{
    // strchr also matches the string's ending zero, so a zero byte is refused separately.
    if (salt.size() != PasswordSaltLength)
        return false;
    for (char c : salt)
        if (!std::strchr(kSaltAlphabet, c) || c == '\0')
            return false;
    return true;
}
}

QString SecureHash(const QByteArray &message)
{
    return QString::fromLatin1(QCryptographicHash::hash(message, QCryptographicHash::Sha1).toHex().toUpper());
}

// Example: "ABCDEFGHIJKL" becomes "ABCDE-FGHIJ-KL"; a 40-digit SHA-1 hex text gives eight groups
// and seven dashes, the dash after the last full group being chopped.
QString GroupInFives(const QString &text)
{
    QString result;
    result.reserve(text.size() + text.size() / 5);
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text.at(i);
        if ((i + 1) % 5 == 0)
            result += QLatin1Char('-');
    }
    if (result.endsWith(QLatin1Char('-')))
        result.chop(1);
    return result;
}

QString HashPasswordWithSalt(const QString &password, const QByteArray &salt)
{
    return GroupInFives(SecureHash(password.toUtf8() + salt));
}

QString HashPassword(const QString &password)
{
    const QByteArray salt = saltOverride().isEmpty() ? ReadPasswordSalt(PasswordSaltPath()) : saltOverride();
    return HashPasswordWithSalt(password, salt);
}

// With no stored digest the answer is false, whatever is typed.
bool VerifyPassword(const QString &typed, const std::optional<QString> &stored)
{
    if (!stored)
        return false;
    return HashPassword(typed) == *stored;
}

QString PasswordSaltPath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("database/password.salt"));
}

QByteArray ReadPasswordSalt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(file.exists() ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound,
                       QStringLiteral("Cannot read the password salt %1: %2").arg(path, file.errorString()));
    // Three bytes beyond the salt leave room for a line ending, which trimmed removes; any other
    // extra text makes the size wrong.
    const QByteArray salt = file.read(PasswordSaltLength + 3).trimmed();
    if (!isValidSalt(salt))
        throw AppError(ErrorNumber::BadValue, QStringLiteral("The password salt %1 is damaged").arg(path));
    return salt;
}

QByteArray GeneratePasswordSalt()
{
    QByteArray salt;
    salt.reserve(PasswordSaltLength);
    QRandomGenerator *random = QRandomGenerator::system();
    const int alphabet = static_cast<int>(sizeof(kSaltAlphabet) - 1);
    for (int i = 0; i < PasswordSaltLength; ++i)
        salt += kSaltAlphabet[random->bounded(alphabet)];
    return salt;
}

bool CreatePasswordSaltFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the open fail when the file exists, which returns false, so an existing salt is
    // never replaced.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw AppError(ErrorNumber::PathNotFound,
                       QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QByteArray salt = GeneratePasswordSalt() + '\n';
    qsizetype written = 0;
    // Partial writes are continued and EINTR is retried; any other failure closes and unlinks the
    // file so no half-written salt remains.
    while (written < salt.size()) {
        const ssize_t n = ::write(fd, salt.constData() + written, static_cast<size_t>(salt.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(native.constData());
            throw AppError(ErrorNumber::FileIo,
                           QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        written += n;
    }
    // The data is flushed to disk before success is reported; a failed flush or close also removes
    // the file.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        ::unlink(native.constData());
        throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot write %1").arg(path));
    }
    return true;
}

void SetPasswordSaltForTesting(const QByteArray &salt)
{
    saltOverride() = salt;
}
