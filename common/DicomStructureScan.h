#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Walks the element structure of a DICOM file without building it in memory:
// tags, lengths, sequences and items, skipping values. It never recurses, so a
// file whose sequences nest thousands of levels deep (which makes the
// toolkit's parser overflow its stack) is recognised and refused before it is
// parsed. Deflated data sets are inflated on the fly up to a bound.
//
// On the way it picks up the few top-level values a receiver checks before
// it keeps a file: SOP Class, SOP Instance, Study and Series Instance UIDs,
// the Image Pixel values that size the pixels, the Number of Frames, and how
// the Pixel Data are stored: their length when native, the entries of the
// offset table and where their fragments lie when encapsulated.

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

// Where the value of one pixel data fragment lies in the scanned file.
struct DicomFragmentPlace
{
    qint64 offset = 0;
    quint32 length = 0;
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
    // Top-level Samples per Pixel, Rows, Columns, Bits Allocated; -1 when absent.
    int samplesPerPixel = -1;
    int rows = -1;
    int columns = -1;
    int bitsAllocated = -1;
    // Top-level Photometric Interpretation, trailing padding removed.
    QString photometric;
    // Top-level Number of Frames: -1 when absent (one frame), 0 when its
    // value is no whole number above 0.
    int numberOfFrames = -1;
    // Top-level Pixel Data (7FE0,0010).
    DicomPixelData pixelData = DicomPixelData::Absent;
    quint32 nativeBytes = 0;             // the length of native pixel data
    int offsetTableEntries = 0;          // of the Basic Offset Table (0: empty)
    int fragments = 0;                   // after the offset table
    quint32 firstFragmentLength = 0;
    // The first kMaxFragmentPlaces fragments after the offset table (none
    // in a deflated data set, whose bytes are not where the file has them).
    std::vector<DicomFragmentPlace> fragmentPlaces;
    // Where the second frame begins, from the start of the first fragment's
    // item, as the Basic Offset Table says; 0 when it does not say.
    quint32 secondFrameOffset = 0;

    static constexpr int kMaxFragmentPlaces = 16384;
};

// Reads `n` bytes of the scanned file from `offset` into `into`; false when
// they cannot all be read.
using DicomFileRead = std::function<bool(qint64 offset, void *into, qint64 n)>;

DicomStructure ScanDicomStructure(const QString &path, const DicomStructureLimits &limits = {});
// The same for a file open for reading at `fd` of `size` bytes (read with
// pread, so the file's own offset does not move).
DicomStructure ScanDicomStructure(int fd, qint64 size, const DicomStructureLimits &limits = {});

// For readers of files from outside (the registrar): throws AppError (Dicom)
// when the file nests deeper than the default bound or inflates beyond it.
// Other faults are left to the parser, which reports them in its own words.
void RequireSaneDicomStructure(const QString &path);
