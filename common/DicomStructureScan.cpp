/*
 * Walks the element structure of a DICOM file without building a data set, so that faults and a
 * few key values are known before the file is parsed in full. ScanDicomStructure peeks at the
 * file, decides between Part 10 meta information and a bare data set, and hands a ByteSource to a
 * Scanner. The Scanner reads the meta group, then walks the data set with an explicit stack of
 * sequences, items and fragment lists. ByteSource supplies bytes straight from the file by pread,
 * or through zlib once a deflated data set begins, counting inflated bytes against a limit. All
 * findings, faults and values alike, go into the one DicomStructure returned;
 * RequireSaneDicomStructure turns only the depth and inflation faults into an AppError.
 */
#include "DicomStructureScan.h"

#include "AppError.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The length field value that DICOM uses for an undefined length, closed later by a delimitation
// item.
constexpr quint32 kUndefinedLength = 0xFFFFFFFFu;
// Size of both the raw file buffer and the inflated output buffer.
constexpr size_t kBufferSize = 64 * 1024;

// Bytes of the file in order: read straight from the file, or, once the
// deflated part begins, through an inflater. Values are skipped by seeking
// where the bytes come straight from the file, so a large pixel data element
// costs one seek.
class ByteSource
{
public:
    // Both buffers are allocated once here; reading starts at file offset 0, whatever the offset
    // of `fd` is, because every read is a pread at an explicit offset.
    ByteSource(int fd, qint64 fileSize) : m_fd(fd), m_fileSize(fileSize), m_in(kBufferSize), m_out(kBufferSize) {}
    ~ByteSource()
    {
        // The zlib stream is initialised only by startInflating, so it is released only when that
        // happened.
        if (m_inflating)
            inflateEnd(&m_zs);
    }

    // While inflating, positions count bytes of the inflated stream starting at 0, not file
    // offsets: inflated total minus the output still unread.
    qint64 position() const { return m_inflating ? m_inflated - qint64(m_outEnd - m_outPos) : m_filePos; }
    bool overLimit() const { return m_overLimit; }
    bool ioError() const { return m_ioError; }
    bool inflating() const { return m_inflating; }

    bool atEnd()
    {
        // Reading straight from the file, the end is known from the size taken at construction.
        if (!m_inflating)
            return m_filePos >= m_fileSize;
        // An inflated stream has no known size, so the end is found by trying to produce more
        // output; this returns true also when inflation fails or passes the limit, which callers
        // tell apart through overLimit and ioError.
        return m_outPos == m_outEnd && !fillOut();
    }

    bool read(void *out, size_t n)
    {
        auto *dst = static_cast<unsigned char *>(out);
        // Loops because one take yields at most what one buffer holds; a zero take means end of
        // data or a fault, and the bytes already copied stay consumed.
        while (n > 0) {
            const size_t got = m_inflating ? takeInflated(dst, n) : takeFile(dst, n);
            if (got == 0)
                return false;
            // A null `dst` discards the bytes, which is how skip works while inflating.
            if (dst)
                dst += got;
            n -= got;
        }
        return true;
    }

    bool skip(quint64 n)
    {
        if (!m_inflating) {
            // A skip past the end of the file fails at once without reading, so a length field
            // larger than the rest of the file is caught here.
            if (qint64(n) > m_fileSize - m_filePos)
                return false;
            const size_t buffered = m_inEnd - m_inPos;
            // Within the buffer only the read position moves; otherwise the buffer is dropped and
            // the next pread starts after the skipped bytes, so skipping a gigabyte of pixel data
            // costs no reading.
            if (n <= buffered) {
                m_inPos += n;
            } else {
                m_inPos = m_inEnd = 0;
                m_fileOffset = m_filePos + qint64(n);
            }
            m_filePos += qint64(n);
            return true;
        }
        // Deflated bytes cannot be skipped by seeking: they are inflated and dropped in steps of
        // at most one buffer, each step counting against the inflation limit.
        while (n > 0) {
            const size_t step = n < kBufferSize ? size_t(n) : kBufferSize;
            if (!read(nullptr, step))
                return false;
            n -= step;
        }
        return true;
    }

    // From here on the bytes are a raw deflate stream.
    bool startInflating(qint64 limit)
    {
        // Zeroed fields give zlib its default allocator; the negative window bits select a raw
        // deflate stream with no zlib header.
        std::memset(&m_zs, 0, sizeof m_zs);
        if (inflateInit2(&m_zs, -MAX_WBITS) != Z_OK)
            return false;
        m_inflating = true;
        m_limit = limit;
        // Raw bytes already buffered in m_in past the meta information are not dropped: fillOut
        // feeds the inflater from m_inPos, so they become the start of the deflate stream.
        m_outPos = m_outEnd = 0;
        return true;
    }

private:
    // Up to `n` buffered bytes into `dst` (nullptr: dropped).
    static size_t take(const std::vector<unsigned char> &buffer, size_t &pos, size_t end, unsigned char *dst, size_t n)
    {
        // Takes whatever is buffered, up to `n`; the caller refills and asks again for the rest.
        const size_t got = std::min(n, end - pos);
        if (dst)
            std::memcpy(dst, buffer.data() + pos, got);
        pos += got;
        return got;
    }

    size_t takeFile(unsigned char *dst, size_t n)
    {
        // Refills only when the buffer is spent; a refill of zero bytes ends the read.
        if (m_inPos == m_inEnd && !fillIn())
            return 0;
        const size_t got = take(m_in, m_inPos, m_inEnd, dst, n);
        // m_filePos is the logical position and can lag m_fileOffset by the buffered bytes not yet
        // taken.
        m_filePos += qint64(got);
        return got;
    }

    bool fillIn()
    {
        m_inPos = m_inEnd = 0;
        ssize_t r;
        // Retries a pread interrupted by a signal; any other error is kept in m_ioError.
        do
            r = ::pread(m_fd, m_in.data(), m_in.size(), m_fileOffset);
        while (r < 0 && errno == EINTR);
        if (r < 0)
            m_ioError = true;
        // Zero bytes read is the end of the file, which is not an error.
        if (r <= 0)
            return false;
        m_fileOffset += r;
        m_inEnd = size_t(r);
        return true;
    }

    size_t takeInflated(unsigned char *dst, size_t n)
    {
        if (m_outPos == m_outEnd && !fillOut())
            return 0;
        return take(m_out, m_outPos, m_outEnd, dst, n);
    }

    bool fillOut()
    {
        m_outPos = m_outEnd = 0;
        // Loops until some output exists, since inflate can consume a whole input buffer without
        // yielding a byte; after the end of the stream nothing more is produced.
        while (!m_streamEnd && m_outEnd == 0) {
            if (m_zs.avail_in == 0) {
                // All remaining buffered input is handed to zlib at once, so m_filePos jumps by
                // the whole buffer, counting raw bytes consumed.
                if (m_inPos == m_inEnd && !fillIn())
                    return false;
                m_zs.next_in = m_in.data() + m_inPos;
                m_zs.avail_in = uInt(m_inEnd - m_inPos);
                m_filePos += qint64(m_inEnd - m_inPos);
                m_inPos = m_inEnd;
            }
            m_zs.next_out = m_out.data();
            m_zs.avail_out = uInt(m_out.size());
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only says no progress was possible this call and is not treated as a
            // failure; any other code besides Z_OK ends reading.
            if (rc == Z_STREAM_END)
                m_streamEnd = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            m_outEnd = m_out.size() - m_zs.avail_out;
            m_inflated += qint64(m_outEnd);
            // The limit counts all output so far; the block that crosses it is dropped whole, e.g.
            // with a limit of 100 bytes a first block of 120 bytes sets overLimit and returns none
            // of them.
            if (m_inflated > m_limit) {
                m_overLimit = true;
                m_outEnd = 0;
                return false;
            }
        }
        // False here means the stream ended with no further output.
        return m_outEnd > 0;
    }

    // The descriptor is borrowed: ByteSource never closes it.
    int m_fd;
    qint64 m_fileSize;
    qint64 m_filePos = 0;     // logical position in the file
    qint64 m_fileOffset = 0;  // where the next read of the file starts
    std::vector<unsigned char> m_in;
    size_t m_inPos = 0, m_inEnd = 0;
    bool m_ioError = false;

    bool m_inflating = false;
    bool m_streamEnd = false;
    bool m_overLimit = false;
    z_stream m_zs{};
    qint64 m_limit = 0;
    qint64 m_inflated = 0;
    std::vector<unsigned char> m_out;
    size_t m_outPos = 0, m_outEnd = 0;
};

// How the elements of one level are encoded; nested levels may differ, as inside an
// undefined-length UN.
struct Encoding
{
    bool explicitVr = true;
    bool bigEndian = false;
};

// Reads two bytes in the given byte order, e.g. bytes 10 00 give 0x0010 little endian and 0x1000
// big endian.
quint16 u16(const unsigned char *p, bool big)
{
    return big ? quint16(p[0] << 8 | p[1]) : quint16(p[1] << 8 | p[0]);
}

quint32 u32(const unsigned char *p, bool big)
{
    return big ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
               : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
}

// Tells whether two bytes are one of the VR codes the scanner knows; used to reject explicit VR
// headers and to guess whether a bare data set is explicit.
bool isVrText(const unsigned char *vr)
{
    static const char *const known[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                        "LT", "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ",
                                        "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (const char *k : known)
        if (vr[0] == k[0] && vr[1] == k[1])
            return true;
    return false;
}

// The VRs whose explicit header has two reserved bytes and a 32-bit length instead of a 16-bit
// one.
bool hasLongLength(const unsigned char *vr)
{
    static const char *const longForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT", "SV", "UV"};
    for (const char *k : longForms)
        if (vr[0] == k[0] && vr[1] == k[1])
            return true;
    return false;
}

bool dictionarySaysSequence(quint16 group, quint16 element)
{
    // The DCMTK global dictionary is locked for reading around the lookup and unlocked before the
    // result is returned; the lookup names no private creator.
    const DcmDataDictionary &dictionary = dcmDataDict.rdlock();
    const DcmDictEntry *entry = dictionary.findEntry(DcmTagKey(group, element), nullptr);
    const bool sequence = entry && entry->getEVR() == EVR_SQ;
    dcmDataDict.rdunlock();
    return sequence;
}

QString uidText(const QByteArray &bytes)
{
    QByteArray text = bytes;
    // Strips the trailing NUL or space padding that DICOM adds to reach an even length.
    while (!text.isEmpty() && (text.endsWith('\0') || text.endsWith(' ')))
        text.chop(1);
    return QString::fromLatin1(text);
}

E_TransferSyntax syntaxOf(const QString &uid)
{
    // Any UID the toolkit does not know yields a syntax that none of the three special cases in
    // readPreambleAndMeta matches.
    return DcmXfer(uid.toLatin1().constData()).getXfer();
}

// Holds the reading state over one ByteSource: bytes taken back (pushback) are served first, and
// every result or fault is written into the caller's DicomStructure.
class Scanner
{
public:
    Scanner(ByteSource &source, const DicomStructureLimits &limits, DicomStructure &result)
        : m_src(source), m_limits(limits), m_result(result)
    {
    }

    // The meta information (explicit VR little endian, group 0002) after the
    // preamble; picks the transfer syntax of the data set. Its group length
    // tells where it ends, which matters before a deflated data set.
    bool readPreambleAndMeta(Encoding &encoding)
    {
        // The 128-byte preamble and the "DICM" mark, which ScanDicomStructure has already checked.
        unsigned char head[132];
        if (!m_src.read(head, sizeof head))
            return malformed(QStringLiteral("the file is too short to be DICOM"));
        qint64 metaEnd = -1;
        for (;;) {
            // With a group length the meta ends exactly there; without one, at the first element
            // of another group or at the end of the file.
            if (metaEnd >= 0 ? m_src.position() >= metaEnd : m_src.atEnd())
                break;
            unsigned char tag[8];
            const qint64 start = m_src.position();
            if (!m_src.read(tag, 8))
                return malformed(QStringLiteral("the file meta information ends early"));
            // The first element outside group 0002 belongs to the data set: its 8 bytes are kept
            // for the walk, unless the group length promised more meta, which is a fault.
            if (u16(tag, false) != 0x0002) {
                if (metaEnd >= 0)
                    return malformed(QStringLiteral("the file meta information has a wrong group length"));
                m_pushback.assign(tag, tag + 8);
                break;
            }
            quint32 length;
            if (hasLongLength(tag + 4)) {
                unsigned char l[4];
                if (!m_src.read(l, 4))
                    return malformed(QStringLiteral("the file meta information ends early"));
                length = u32(l, false);
            } else {
                length = u16(tag + 6, false);
            }
            // Meta values are read whole into memory, so an undefined or huge length is refused
            // instead.
            if (length == kUndefinedLength || length > 1024 * 1024)
                return malformed(QStringLiteral("a file meta element at byte %1 has length %2").arg(start).arg(length));
            QByteArray value(int(length), '\0');
            if (!m_src.read(value.data(), length))
                return malformed(QStringLiteral("the file meta information ends early"));
            const quint16 element = u16(tag + 2, false);
            // Only the first four-byte group length counts; the end is measured from the byte
            // after its value, e.g. a value of 180 read ending at byte 144 puts the end at byte
            // 324.
            if (element == 0x0000 && length == 4 && metaEnd < 0)
                metaEnd = m_src.position() + u32(reinterpret_cast<const unsigned char *>(value.constData()), false);
            else if (element == 0x0010)
                m_result.transferSyntaxUid = uidText(value);
        }
        encoding = Encoding{};
        const E_TransferSyntax xfer = syntaxOf(m_result.transferSyntaxUid);
        // Every syntax other than these three, including an absent or unknown UID, keeps explicit
        // VR little endian.
        if (xfer == EXS_LittleEndianImplicit) {
            encoding.explicitVr = false;
        } else if (xfer == EXS_BigEndianExplicit) {
            encoding.bigEndian = true;
        } else if (xfer == EXS_DeflatedLittleEndianExplicit) {
            // Pushed-back bytes came raw from the file and cannot go through the inflater, so a
            // deflated data set must start exactly at the group length's end.
            if (!m_pushback.empty() || !m_src.startInflating(m_limits.maxInflatedBytes))
                return malformed(QStringLiteral("the deflated data set cannot be read"));
        }
        return true;
    }

    // A bare data set: the bytes already taken to guess its encoding.
    void prepareBare(const unsigned char *first, size_t n) { m_pushback.assign(first, first + n); }

    bool walk(Encoding top)
    {
        // One open level of nesting; a defined-length level closes by position, an undefined one
        // by a delimitation item.
        struct Frame
        {
            bool sequence;       // else an item (or the fragments of pixel data)
            bool fragments;
            qint64 end;          // -1: undefined length
            Encoding encoding;   // of the elements inside
            bool topPixelData = false;   // the fragments of the top-level Pixel Data
            int items = 0;               // fragments seen, the offset table first
        };
        // An explicit stack instead of recursion, so the nesting depth is bounded only by the
        // depth limit.
        std::vector<Frame> stack;
        int sequences = 0;
        // For a deflated data set this is 0, the start of the inflated stream.
        m_dataStart = position();

        for (;;) {
            // Closes every defined-length level the position has reached, innermost first, before
            // the next tag is read.
            while (!stack.empty() && stack.back().end >= 0 && position() >= stack.back().end) {
                // Overshooting an end means an element inside claimed more bytes than its
                // container holds.
                if (position() > stack.back().end)
                    return malformed(QStringLiteral("an element runs past the end of its %1 at byte %2")
                                         .arg(stack.back().sequence ? QStringLiteral("sequence") : QStringLiteral("item"))
                                         .arg(stack.back().end));
                // Fragment lists are sequence frames but do not count toward nesting depth.
                if (stack.back().sequence && !stack.back().fragments)
                    --sequences;
                stack.pop_back();
            }
            // Also true when the byte source failed; the check after the loop tells that from a
            // real end.
            if (atEnd())
                break;
            // Elements take the encoding of the level that holds them.
            const Encoding enc = stack.empty() ? top : stack.back().encoding;
            unsigned char tag[4];
            if (!read(tag, 4))
                return ended(QStringLiteral("a tag"));
            const quint16 group = u16(tag, enc.bigEndian);
            const quint16 element = u16(tag + 2, enc.bigEndian);

            // Item and delimitation tags always carry a 4-byte length directly after the tag, in
            // either VR form.
            if (group == 0xFFFE) {
                unsigned char l[4];
                if (!read(l, 4))
                    return ended(QStringLiteral("an item"));
                const quint32 length = u32(l, enc.bigEndian);
                const bool inSequence = !stack.empty() && stack.back().sequence;
                if (element == 0xE000) {
                    if (!inSequence)
                        return malformed(QStringLiteral("an item outside a sequence at byte %1").arg(position() - 8));
                    if (stack.back().fragments) {
                        Frame &pixels = stack.back();
                        if (length == kUndefinedLength)
                            return ended(QStringLiteral("a pixel data fragment"));
                        // The first item of a fragment list is the Basic Offset Table, the rest
                        // are fragments.
                        const bool offsetTable = pixels.items++ == 0;
                        if (pixels.topPixelData && (offsetTable ? !readOffsetTable(length) : !placeFragment(length)))
                            return ended(QStringLiteral("a pixel data fragment"));
                        // Fragments of any encapsulated value other than the top-level Pixel Data
                        // are only skipped.
                        if (!pixels.topPixelData && !skip(length))
                            return ended(QStringLiteral("a pixel data fragment"));
                    } else {
                        // An item opens a frame that keeps the sequence's encoding; an undefined
                        // length waits for an item delimiter.
                        stack.push_back({false, false, length == kUndefinedLength ? -1 : position() + qint64(length), enc});
                    }
                } else if (element == 0xE00D) {
                    // An item delimiter may close only an undefined-length item.
                    if (stack.empty() || stack.back().sequence || stack.back().end >= 0)
                        return malformed(QStringLiteral("a stray item delimiter at byte %1").arg(position() - 8));
                    stack.pop_back();
                } else if (element == 0xE0DD) {
                    // A sequence delimiter closes an undefined-length sequence or a fragment list.
                    if (!inSequence || stack.back().end >= 0)
                        return malformed(QStringLiteral("a stray sequence delimiter at byte %1").arg(position() - 8));
                    if (!stack.back().fragments)
                        --sequences;
                    stack.pop_back();
                } else {
                    return malformed(QStringLiteral("an unknown delimitation tag at byte %1").arg(position() - 8));
                }
                continue;
            }
            // Inside a sequence only items are allowed, so any data element here is out of place.
            if (!stack.empty() && stack.back().sequence)
                return malformed(QStringLiteral("an element where a sequence item belongs at byte %1").arg(position() - 4));

            quint32 length = 0;
            bool sequence = false, fragments = false, unknownSequence = false;
            if (enc.explicitVr) {
                unsigned char vr[4];
                if (!read(vr, 4))
                    return ended(QStringLiteral("an element header"));
                if (!isVrText(vr))
                    return malformed(QStringLiteral("an element (%1,%2) without a valid VR at byte %3")
                                         .arg(group, 4, 16, QLatin1Char('0'))
                                         .arg(element, 4, 16, QLatin1Char('0'))
                                         .arg(position() - 8));
                if (hasLongLength(vr)) {
                    unsigned char l[4];
                    if (!read(l, 4))
                        return ended(QStringLiteral("an element header"));
                    length = u32(l, enc.bigEndian);
                } else {
                    length = u16(vr + 2, enc.bigEndian);
                }
                // With explicit VR an undefined length is a sequence for SQ, a nested implicit
                // data set for UN, and otherwise taken as a fragment list.
                const bool undefined = length == kUndefinedLength;
                sequence = vr[0] == 'S' && vr[1] == 'Q';
                unknownSequence = undefined && vr[0] == 'U' && vr[1] == 'N';
                fragments = undefined && !sequence && !unknownSequence;
            } else {
                // Implicit VR gives no VR: an undefined length is encapsulated pixel data only for
                // (7FE0,0010); otherwise a sequence, as is any element the dictionary lists as SQ.
                unsigned char l[4];
                if (!read(l, 4))
                    return ended(QStringLiteral("an element header"));
                length = u32(l, enc.bigEndian);
                const bool undefined = length == kUndefinedLength;
                fragments = undefined && group == 0x7FE0 && element == 0x0010;
                sequence = !fragments && (undefined || dictionarySaysSequence(group, element));
            }

            if (sequence || unknownSequence) {
                ++sequences;
                // Depth records the deepest nesting reached, even when the walk then stops for it.
                if (sequences > m_result.depth)
                    m_result.depth = sequences;
                if (sequences > m_limits.maxDepth) {
                    m_result.fault = DicomStructureFault::TooDeep;
                    m_result.faultText = QStringLiteral("sequences nested deeper than %1 levels").arg(m_limits.maxDepth);
                    return false;
                }
                // An undefined-length UN holds implicit VR little endian elements, whatever the
                // outer encoding.
                Encoding inner = enc;
                if (unknownSequence)
                    inner = Encoding{false, false};
                // A defined-length sequence ends at the byte after its value; its items are then
                // walked like any other.
                stack.push_back({true, false, length == kUndefinedLength ? -1 : position() + qint64(length), inner});
                continue;
            }
            // Only Pixel Data at the top level describes the image; nested pixel data is skipped.
            const bool topPixelData = stack.empty() && group == 0x7FE0 && element == 0x0010;
            if (fragments) {
                stack.push_back({true, true, -1, enc, topPixelData});
                if (topPixelData)
                    m_result.pixelData = DicomPixelData::Encapsulated;
                continue;
            }
            if (topPixelData) {
                m_result.pixelData = DicomPixelData::Native;
                // For native pixel data only its length is kept and its bytes are skipped below.
                m_result.nativeBytes = length;
            }
            // Rows, Columns, Samples per Pixel and Bits Allocated are read only as two-byte values
            // at the top level; any other length falls through to be skipped.
            if (int *value = stack.empty() ? imagePixelValue(group, element) : nullptr; value && length == 2) {
                unsigned char v[2];
                if (!read(v, 2))
                    return ended(QStringLiteral("a value"));
                *value = u16(v, enc.bigEndian);
            } else if (stack.empty() && group == 0x0028 && element == 0x0008) {
                // An IS value of at most 12 characters; a longer one counts as unreadable.
                QByteArray value(int(std::min<quint32>(length, 64)), '\0');
                // At most 64 bytes are read and the rest skipped, so an oversized Number of Frames
                // costs no memory.
                if (!read(value.data(), size_t(value.size())) || !skip(length - quint32(value.size())))
                    return ended(QStringLiteral("a value"));
                bool whole = false;
                const int frames = value.replace('\0', ' ').trimmed().toInt(&whole);
                // Anything but a positive whole number, or a value longer than 64 bytes, gives 0,
                // e.g. "3 " gives 3 and "2.5" gives 0.
                m_result.numberOfFrames = whole && frames > 0 && length <= 64 ? frames : 0;
            } else if (stack.empty() && group == 0x0028 && element == 0x0004 && length <= 64) {
                // Values past the length caps here and below are skipped unread, leaving the field
                // as it was.
                if (!readValue(length, m_result.photometric))
                    return ended(QStringLiteral("a value"));
            } else if (stack.empty() && group == 0x0008 && (element == 0x0016 || element == 0x0018) && length <= 256) {
                if (!readValue(length, element == 0x0016 ? m_result.sopClassUid : m_result.sopInstanceUid))
                    return ended(QStringLiteral("a value"));
            } else if (stack.empty() && group == 0x0020 && (element == 0x000D || element == 0x000E) && length <= 256) {
                if (!readValue(length, element == 0x000D ? m_result.studyUid : m_result.seriesUid))
                    return ended(QStringLiteral("a value"));
            } else if (!skip(length)) {
                return ended(QStringLiteral("the value of (%1,%2)")
                                 .arg(group, 4, 16, QLatin1Char('0'))
                                 .arg(element, 4, 16, QLatin1Char('0')));
            }
        }
        // The loop also ends on a failed read of the source, which must not count as a clean end.
        if (m_src.overLimit() || m_src.ioError())
            return ended(QStringLiteral("the data set"));
        // Undefined-length levels still open at the end are tolerated; only a defined length left
        // unreached is a fault.
        for (const Frame &frame : stack)
            if (frame.end >= 0)
                return malformed(QStringLiteral("the data set ends inside a sequence"));
        // For a deflated data set this counts inflated bytes.
        m_result.dataSetBytes = position() - m_dataStart;
        return true;
    }

private:
    // Pushed-back bytes not yet served lie before the source's position.
    qint64 position() const { return m_src.position() - qint64(m_pushback.size() - m_pushbackPos); }

    bool atEnd() { return m_pushbackPos == m_pushback.size() && m_src.atEnd(); }

    // Pushed-back bytes come first; only the rest is asked of the source.
    bool read(void *out, size_t n)
    {
        auto *dst = static_cast<unsigned char *>(out);
        while (n > 0 && m_pushbackPos < m_pushback.size()) {
            if (dst)
                *dst++ = m_pushback[m_pushbackPos];
            ++m_pushbackPos;
            --n;
        }
        return n == 0 || m_src.read(dst, n);
    }

    bool skip(quint64 n)
    {
        // Skips through the pushback before the source, so a skip over the pushed-back header
        // works too.
        const size_t fromPushback = size_t(std::min<quint64>(n, m_pushback.size() - m_pushbackPos));
        m_pushbackPos += fromPushback;
        return m_src.skip(n - fromPushback);
    }

    // The Image Pixel values a check of the pixel data compares with.
    int *imagePixelValue(quint16 group, quint16 element)
    {
        // Only these four top-level elements are read as numbers.
        if (group != 0x0028)
            return nullptr;
        switch (element) {
        case 0x0002: return &m_result.samplesPerPixel;
        case 0x0010: return &m_result.rows;
        case 0x0011: return &m_result.columns;
        case 0x0100: return &m_result.bitsAllocated;
        default: return nullptr;
        }
    }

    // The Basic Offset Table: its entries are counted, and only where the
    // second frame begins is kept.
    bool readOffsetTable(quint32 length)
    {
        // Each entry is four bytes; with fewer than two entries there is no second-frame offset to
        // keep.
        m_result.offsetTableEntries = int(length / 4);
        if (length < 8)
            return skip(length);
        unsigned char entries[8];
        if (!read(entries, sizeof entries))
            return false;
        // Offsets are read as little endian whatever the outer encoding.
        m_result.secondFrameOffset = u32(entries + 4, false);
        return skip(length - 8);
    }

    // A fragment after the offset table: where it lies is noted, its bytes skipped.
    bool placeFragment(quint32 length)
    {
        // Every fragment is counted, the first one's length kept.
        if (++m_result.fragments == 1)
            m_result.firstFragmentLength = length;
        // Places are noted only when reading straight from the file, where positions are file
        // offsets, and only up to the cap.
        if (!m_src.inflating() && m_result.fragmentPlaces.size() < size_t(DicomStructure::kMaxFragmentPlaces))
            m_result.fragmentPlaces.push_back({position(), length});
        return skip(length);
    }

    // Trailing padding is dropped, so the photometric text comes back without its trailing space
    // as well.
    bool readValue(quint32 length, QString &into)
    {
        QByteArray value(int(length), '\0');
        if (!read(value.data(), length))
            return false;
        into = uidText(value);
        return true;
    }

    // Turns a failed read into the fault behind it: the inflation limit first, then an I/O error,
    // else a truncated data set.
    bool ended(const QString &what)
    {
        if (m_src.overLimit()) {
            m_result.fault = DicomStructureFault::InflatesTooFar;
            m_result.faultText = QStringLiteral("the deflated data set inflates beyond %1 MB")
                                     .arg(m_limits.maxInflatedBytes / (1024 * 1024));
            return false;
        }
        if (m_src.ioError()) {
            m_result.fault = DicomStructureFault::Unreadable;
            // errno at this point is taken to be what the failed pread left.
            m_result.faultText = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return malformed(QStringLiteral("the data set ends inside %1").arg(what));
    }

    bool malformed(const QString &text)
    {
        m_result.fault = DicomStructureFault::Malformed;
        m_result.faultText = text;
        return false;
    }

    ByteSource &m_src;
    const DicomStructureLimits &m_limits;
    DicomStructure &m_result;
    // Bytes taken before the walk (a bare data set's head, or the first data set element after the
    // meta) and replayed to it.
    std::vector<unsigned char> m_pushback;
    size_t m_pushbackPos = 0;
    qint64 m_dataStart = 0;
};

// Closes the descriptor when the scan returns, whichever way.
struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

DicomStructure ScanDicomStructure(const QString &path, const DicomStructureLimits &limits)
{
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor from leaking into programs started meanwhile.
    const FileCloser file{::open(name.constData(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    // A file that cannot be opened or stat'ed gives an Unreadable result instead of a throw.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        DicomStructure result;
        result.fault = DicomStructureFault::Unreadable;
        result.faultText = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    return ScanDicomStructure(file.fd, qint64(info.st_size), limits);
}

// Works on a descriptor the caller keeps open; `size` bounds the raw reads and skips.
DicomStructure ScanDicomStructure(int fd, qint64 size, const DicomStructureLimits &limits)
{
    DicomStructure result;
    // Peek at the start to tell a file with meta information from a bare data set.
    unsigned char first[132] = {};
    // This pread does not move the descriptor's offset, and ByteSource reads again from byte 0
    // itself.
    const ssize_t got = ::pread(fd, first, sizeof first, 0);
    if (got < 0) {
        result.fault = DicomStructureFault::Unreadable;
        result.faultText = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    // A preamble needs all 132 bytes with "DICM" at offset 128; anything else is treated as a bare
    // data set.
    const bool hasPreamble = got == ssize_t(sizeof first) && std::memcmp(first + 128, "DICM", 4) == 0;

    ByteSource source(fd, size);
    Scanner scanner(source, limits, result);
    Encoding encoding;
    if (!hasPreamble) {
        unsigned char head[6] = {};
        // The first six bytes are a tag and, in explicit VR, its two VR letters; they are pushed
        // back so the walk reads them again.
        const bool enough = source.read(head, sizeof head);
        scanner.prepareBare(head, enough ? sizeof head : 0);
        if (!enough) {
            result.fault = DicomStructureFault::Malformed;
            result.faultText = QStringLiteral("the file is too short to be DICOM");
            return result;
        }
        // In implicit VR those two bytes are the low bytes of a length, e.g. length 10 gives 0A
        // 00, which is no VR code; a bare data set is never taken as big endian.
        encoding.explicitVr = isVrText(head + 4);
    } else if (!scanner.readPreambleAndMeta(encoding)) {
        return result;
    }
    // The walk's result is already written into `result`, so its return value is not needed.
    scanner.walk(encoding);
    return result;
}

// Scans with the default limits and throws only for nesting too deep or inflation too far; other
// faults, malformed or unreadable, pass without a throw here.
void RequireSaneDicomStructure(const QString &path)
{
    const DicomStructure structure = ScanDicomStructure(path);
    if (structure.fault == DicomStructureFault::TooDeep || structure.fault == DicomStructureFault::InflatesTooFar)
        throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" is refused unread: %2").arg(path, structure.faultText));
}
