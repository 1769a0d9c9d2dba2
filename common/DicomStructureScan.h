#pragma once

#include <QByteArray>
#include <QString>

// Walks the element structure of a DICOM file without building it in memory:
// tags, lengths, sequences and items, skipping values. It never recurses, so a
// file whose sequences nest thousands of levels deep (which makes the
// toolkit's parser overflow its stack) is recognised and refused before it is
// parsed. Deflated data sets are inflated on the fly up to a bound.
//
// On the way it picks up the few top-level values a receiver checks before
// it keeps a file: SOP Class, SOP Instance, Study and Series Instance UIDs,
// and how the Pixel Data are stored, with the first bytes of the first
// fragment after the offset table when they are encapsulated.

enum class DicomStructureFault {
    None,
    Unreadable,      // the file cannot be opened or read
    TooDeep,         // sequences nested deeper than the bound
    InflatesTooFar,  // a deflated data set larger than the bound when inflated
    Malformed        // lengths that run past their end, stray delimiters, bad VRs
};

struct DicomStructureLimits
{
    int maxDepth = 64;                                   // nested sequences
    qint64 maxInflatedBytes = qint64(512) * 1024 * 1024; // deflated data sets only
};

enum class DicomPixelData {
    Absent,
    Native,        // one value of a defined length
    Encapsulated   // fragments: the Basic Offset Table, then the compressed data
};

struct DicomStructure
{
    DicomStructureFault fault = DicomStructureFault::None;
    QString faultText;        // what is wrong, for a log line
    QString transferSyntaxUid;
    int depth = 0;            // deepest nesting seen
    qint64 dataSetBytes = 0;  // bytes of the data set (inflated for deflate)
    // Top-level values, trailing padding removed; empty when absent.
    QString sopClassUid;
    QString sopInstanceUid;
    QString studyUid;
    QString seriesUid;
    // Top-level Pixel Data (7FE0,0010).
    DicomPixelData pixelData = DicomPixelData::Absent;
    int fragments = 0;                   // after the offset table
    quint32 firstFragmentLength = 0;
    QByteArray firstFragmentHead;        // its first bytes, at most kFragmentHeadBytes

    static constexpr int kFragmentHeadBytes = 4096;
};

DicomStructure ScanDicomStructure(const QString &path, const DicomStructureLimits &limits = {});
// The same for a file open for reading at `fd` of `size` bytes (read with
// pread, so the file's own offset does not move).
DicomStructure ScanDicomStructure(int fd, qint64 size, const DicomStructureLimits &limits = {});

// For readers of files from outside (the registrar): throws AppError (Dicom)
// when the file nests deeper than the default bound or inflates beyond it.
// Other faults are left to the parser, which reports them in its own words.
void RequireSaneDicomStructure(const QString &path);
