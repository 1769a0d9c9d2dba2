#pragma once

// DCMTK's command-line tools as witnesses: run one with bounded time, and
// read the PGM pictures dcmp2pgm makes.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cctype>
#include <optional>

namespace dcmtktools {

// Runs one of DCMTK's command-line tools; its output, and the exit code in `code`.
inline QString runTool(const QString &program, const QStringList &arguments, int &code)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        code = -1;
        return QStringLiteral("timed out");
    }
    code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

// A P5 picture: "P5", width, height and the largest value apart by white
// space, one white-space byte, then one byte a pixel.
struct Pgm
{
    int columns = 0, rows = 0;
    QByteArray pixels;
    int grey(int x, int y) const { return int(quint8(pixels[y * columns + x])); }
};

inline std::optional<Pgm> readPgm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QList<QByteArray> fields;
    int offset = 0;
    while (fields.size() < 4 && offset < bytes.size()) {
        while (offset < bytes.size() && std::isspace(uchar(bytes[offset])))
            ++offset;
        int end = offset;
        while (end < bytes.size() && !std::isspace(uchar(bytes[end])))
            ++end;
        fields << bytes.mid(offset, end - offset);
        offset = end;
    }
    ++offset;
    if (fields.size() != 4 || fields[0] != "P5" || fields[3] != "255")
        return std::nullopt;
    Pgm pgm{fields[1].toInt(), fields[2].toInt(), bytes.mid(offset)};
    if (pgm.pixels.size() != qsizetype(pgm.columns) * pgm.rows)
        return std::nullopt;
    return pgm;
}

} // namespace dcmtktools
