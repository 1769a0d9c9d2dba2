/*
 * Builds DICOM bytes by hand as explicit VR little endian. put16 and put32 append little-endian
 * integers, element wraps them into tagged, even-length elements, and dataSet, greyImageModule,
 * encapsulatedPixelData and nestedSequences combine elements into data set content. deflate turns
 * finished data set bytes into raw deflate, and file puts a preamble and meta information group
 * before whatever data set bytes it is given. newUid supplies fresh random UIDs for the instances.
 */
#include "RawDicom.h"

#include <QRandomGenerator>

#include <zlib.h>

namespace raw {

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

namespace {

// These VRs take two reserved bytes and a 32-bit length in explicit VR; all others take a 16-bit
// length.
bool longForm(const char *vr)
{
    const QByteArray v(vr);
    return v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT" || v == "UC" || v == "UR";
}

} // namespace

QByteArray element(quint16 group, quint16 elem, const char *vr, const QByteArray &value)
{
    QByteArray padded = value;
    // Odd values get one pad byte: NUL for UI, a space for any other VR, so "MONOCHROME2" (11
    // bytes) is written as 12.
    if (padded.size() % 2)
        padded.append(QByteArray(vr) == "UI" ? '\0' : ' ');
    QByteArray out;
    put16(out, group);
    put16(out, elem);
    out.append(vr, 2);
    if (longForm(vr)) {
        put16(out, 0);
        put32(out, quint32(padded.size()));
    } else {
        put16(out, quint16(padded.size()));
    }
    return out + padded;
}

QByteArray nestedSequences(int depth)
{
    QByteArray open, close;
    // Each level opens an undefined-length (0040,A730) SQ (12 bytes) and an undefined-length item
    // (8 bytes); each level is then closed by an item delimiter and a sequence delimiter (16
    // bytes), so depth 2 gives 40 + 32 = 72 bytes and depth 0 an empty array.
    for (int i = 0; i < depth; ++i) {
        put16(open, 0x0040);
        put16(open, 0xA730);
        open.append("SQ", 2);
        put16(open, 0);
        put32(open, 0xFFFFFFFFu);
        put16(open, 0xFFFE);
        put16(open, 0xE000);
        put32(open, 0xFFFFFFFFu);
    }
    for (int i = 0; i < depth; ++i) {
        put16(close, 0xFFFE);
        put16(close, 0xE00D);
        put32(close, 0);
        put16(close, 0xFFFE);
        put16(close, 0xE0DD);
        put32(close, 0);
    }
    return open + close;
}

Instance greyImage(int rows, int columns)
{
    Instance image;
    image.sopInstance = newUid();
    image.study = newUid();
    image.series = newUid();
    image.extra = greyImageModule(rows, columns);
    // Two bytes per pixel, matching the 16 bits allocated in greyImageModule; 64 x 80 gives 10240
    // bytes.
    image.pixelBytes = rows * columns * 2;
    return image;
}

QByteArray greyImageModule(int rows, int columns)
{
    auto us = [](quint16 value) {
        QByteArray bytes;
        put16(bytes, value);
        return bytes;
    };
    QByteArray out;
    // Samples per pixel 1, MONOCHROME2, rows, columns, 16 bits allocated, 12 stored, high bit 11,
    // unsigned pixel representation; rows and columns are cut to 16 bits.
    out += element(0x0028, 0x0002, "US", us(1));
    out += element(0x0028, 0x0004, "CS", "MONOCHROME2");
    out += element(0x0028, 0x0010, "US", us(quint16(rows)));
    out += element(0x0028, 0x0011, "US", us(quint16(columns)));
    out += element(0x0028, 0x0100, "US", us(16));
    out += element(0x0028, 0x0101, "US", us(12));
    out += element(0x0028, 0x0102, "US", us(11));
    out += element(0x0028, 0x0103, "US", us(0));
    return out;
}

QByteArray dataSet(const Instance &instance)
{
    QByteArray out;
    // Elements go in ascending tag order, so the order holds only while extra holds tags between
    // (0020,000E) and (7FE0,0010).
    out += element(0x0008, 0x0016, "UI", instance.sopClass.toLatin1());
    out += element(0x0008, 0x0018, "UI", instance.sopInstance.toLatin1());
    out += element(0x0008, 0x0060, "CS", "MG");
    out += element(0x0010, 0x0010, "PN", "RAW^TEST");
    out += element(0x0010, 0x0020, "LO", "RAW1");
    out += element(0x0020, 0x000D, "UI", instance.study.toLatin1());
    out += element(0x0020, 0x000E, "UI", instance.series.toLatin1());
    out += instance.extra;
    if (instance.pixelBytes > 0)
        out += element(0x7FE0, 0x0010, "OW", QByteArray(instance.pixelBytes, '\x11'));
    return out;
}

QByteArray encapsulatedPixelData(const QList<QByteArray> &fragments)
{
    QByteArray out;
    put16(out, 0x7FE0);
    put16(out, 0x0010);
    out.append("OB", 2);
    put16(out, 0);
    put32(out, 0xFFFFFFFFu);
    auto item = [&out](const QByteArray &value) {
        QByteArray padded = value;
        if (padded.size() % 2)
            padded.append('\0');
        put16(out, 0xFFFE);
        put16(out, 0xE000);
        put32(out, quint32(padded.size()));
        out += padded;
    };
    // The first item is the empty Basic Offset Table; each fragment is padded to even length with
    // NUL before its length is written.
    item(QByteArray());
    for (const QByteArray &fragment : fragments)
        item(fragment);
    put16(out, 0xFFFE);
    put16(out, 0xE0DD);
    put32(out, 0);
    return out;
}

QByteArray deflate(const QByteArray &bytes)
{
    z_stream zs{};
    // Negative window bits produce raw deflate with no zlib header or trailer, at level 9 with
    // memory level 9.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound plus 16 bytes of slack lets a single Z_FINISH call write the whole stream; the
    // array is then cut to total_out.
    QByteArray out(int(deflateBound(&zs, uLong(bytes.size()))) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    ::deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    // The result is padded to even length with a NUL.
    if (out.size() % 2)
        out.append('\0');
    return out;
}

QByteArray file(const Instance &instance, const QByteArray &dataSetBytes, const char *transferSyntax)
{
    QByteArray meta;
    // File meta version bytes 00 01; these elements are what the group length computed next
    // counts.
    meta += element(0x0002, 0x0001, "OB", QByteArray("\0\1", 2));
    meta += element(0x0002, 0x0002, "UI", instance.sopClass.toLatin1());
    meta += element(0x0002, 0x0003, "UI", instance.sopInstance.toLatin1());
    meta += element(0x0002, 0x0010, "UI", transferSyntax);
    QByteArray groupLength;
    put32(groupLength, quint32(meta.size()));
    // 128-byte zero preamble and the DICM prefix, then (0002,0000) holding the meta size. The data
    // set bytes are appended as given, so they must already be in transferSyntax, e.g. deflated
    // for kDeflated.
    QByteArray out(128, '\0');
    out += "DICM";
    out += element(0x0002, 0x0000, "UL", groupLength);
    return out + meta + dataSetBytes;
}

QString newUid()
{
    // Two random numbers written in decimal one after the other; shifting b by 8 bits keeps it to
    // at most 17 digits, so the UID has at most 5 + 20 + 17 = 42 characters, within the 64 a UID
    // may have.
    const quint64 a = QRandomGenerator::global()->generate64();
    const quint64 b = QRandomGenerator::global()->generate64() >> 8;
    return QStringLiteral("2.25.%1%2").arg(a).arg(b);
}

} // namespace raw
