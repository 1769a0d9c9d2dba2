#pragma once

// DICOM bytes made by hand, for inputs that no well-behaved toolkit writes:
// sequences nested thousands deep, deflate bombs, lengths that lie.

#include <QByteArray>
#include <QList>
#include <QString>

namespace raw {

constexpr char kImageClass[] = "1.2.840.10008.5.1.4.1.1.1.2";           // digital mammography, for presentation
constexpr char kStateClass[] = "1.2.840.10008.5.1.4.1.1.11.1";          // grayscale softcopy presentation state
constexpr char kFindClass[] = "1.2.840.10008.5.1.4.1.2.2.1";            // study root query
constexpr char kExplicitLittle[] = "1.2.840.10008.1.2.1";
constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";

// One explicit VR little endian element; the value is padded to even length.
QByteArray element(quint16 group, quint16 element, const char *vr, const QByteArray &value);

// (0040,A730) sequences nested `depth` deep, each in one item, with undefined lengths.
QByteArray nestedSequences(int depth);

struct Instance
{
    QString sopClass = QString::fromLatin1(kImageClass);
    QString sopInstance;
    QString study;
    QString series;
    QByteArray extra;        // elements after the series UID (tags above (0020,000E))
    int pixelBytes = 0;      // a (7FE0,0010) OW element of this many bytes
};

// The image pixel module of a 16-bit grey image (group 0028), for
// Instance::extra; its pixel data are rows x columns x 2 bytes.
QByteArray greyImageModule(int rows, int columns);
// A new 16-bit grey image of `rows` x `columns`, of a study and series of
// its own.
Instance greyImage(int rows, int columns);

// The data set, explicit VR little endian, elements in tag order.
QByteArray dataSet(const Instance &instance);

// (7FE0,0010) encapsulated: an empty Basic Offset Table, `fragments` (each
// padded to even length), the sequence delimiter.
QByteArray encapsulatedPixelData(const QList<QByteArray> &fragments);

// Raw deflate (no zlib header), as the deflated transfer syntax carries it.
QByteArray deflate(const QByteArray &bytes);

// A whole file: preamble, meta information for `transferSyntax`, data set.
QByteArray file(const Instance &instance, const QByteArray &dataSetBytes, const char *transferSyntax = kExplicitLittle);

// Little endian integers appended to `out`.
void put16(QByteArray &out, quint16 value);
void put32(QByteArray &out, quint32 value);

// A fresh UID under 2.25.
QString newUid();

} // namespace raw
