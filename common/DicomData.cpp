/*
 * Reads, queries, edits and writes DICOM files through DCMTK. ReadDicomImage() loads a whole file
 * into a shared DcmFileFormat and converts its text to UTF-8. DicomImage, DicomDataSet and
 * DicomAttribute are light views that hold that shared owner plus a pointer to one item, so even a
 * nested sequence item keeps its file alive. Attribute readers decode, trim and parse DICOM date,
 * time and integer strings, and throw AppError naming the tag and file for malformed values.
 * SetText() writes UTF-8 and marks the data set when the text is not ASCII.
 * InitialiseDicomToolkit() registers the decoders once per process, and the reading functions call
 * it first.
 */
#include "DicomData.h"
#include "AtomicFile.h"
#include "Jpeg2000Decoder.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace dicom {

namespace {

// Formats the tag as four-digit upper-case hex pairs, so group 0x10 and element 0x20 give
// "(0010,0020)", followed by the dictionary name when the dictionary knows the tag. toUpper() runs
// before the name is added, so the name keeps its own case.
QString tagText(quint16 group, quint16 element)
{
    DcmTag tag(group, element);
    QString text = QStringLiteral("(%1,%2)")
                       .arg(group, 4, 16, QLatin1Char('0'))
                       .arg(element, 4, 16, QLatin1Char('0'))
                       .toUpper();
    const char *name = tag.getTagName();
    if (name && std::strcmp(name, DcmTag_ERROR_TagName) != 0)
        text += QLatin1Char(' ') + QString::fromLatin1(name);
    return text;
}

QString fromSource(const QString &source)
{
    // Gives an empty suffix when the data set has no source path, so messages for such data sets
    // simply leave the file out.
    return source.isEmpty() ? QString() : QStringLiteral(" in \"%1\"").arg(source);
}

// Values are UTF-8 once the file is converted at read time; a file whose
// character set could not be converted keeps its own bytes, which are most
// often Latin-1, so those are not turned into replacement characters.
QString decodeText(const OFString &bytes)
{
    // The decoder is stateless and judges the whole value at once. A single invalid UTF-8 sequence
    // sends the entire value to Latin-1, not just the bad bytes.
    const QByteArrayView view(bytes.c_str(), static_cast<qsizetype>(bytes.length()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    if (utf8.hasError())
        text = QString::fromLatin1(view);
    return text;
}

QString trimTrailing(QString text)
{
    qsizetype end = text.size();
    // DICOM pads values with trailing spaces or NUL bytes. Leading spaces stay, and a value made
    // only of padding becomes empty, which the callers report as missing.
    while (end > 0 && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QChar(0)))
        --end;
    text.truncate(end);
    return text;
}

// Digits only, exactly `count` of them, from `text` at `pos`.
bool readDigits(const QString &text, qsizetype pos, int count, int &value)
{
    // A count of zero succeeds with value 0, which parseTime() relies on for a lone trailing '.'.
    // At most six digits are ever read here, so the int cannot overflow.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

std::optional<QDate> parseDate(const QString &text)
{
    int y = 0, m = 0, d = 0;
    bool ok = false;
    // Only YYYYMMDD and the older YYYY.MM.DD form are accepted. QDate then rejects impossible
    // dates such as month 13 or February 30.
    if (text.size() == 8)
        ok = readDigits(text, 0, 4, y) && readDigits(text, 4, 2, m) && readDigits(text, 6, 2, d);
    else if (text.size() == 10 && text.at(4) == QLatin1Char('.') && text.at(7) == QLatin1Char('.'))
        ok = readDigits(text, 0, 4, y) && readDigits(text, 5, 2, m) && readDigits(text, 8, 2, d);
    if (!ok)
        return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> parseTime(const QString &text)
{
    // HH, HHMM, HHMMSS, HHMMSS.F{1,6}; the older HH:MM:SS form as well.
    QString t = text;
    // Colons are removed first, so "12:34:56" becomes "123456" and "12:34" becomes "1234". Both
    // then take the same path as the plain forms.
    if (t.size() >= 5 && t.at(2) == QLatin1Char(':')) {
        t.remove(2, 1);
        if (t.size() >= 5 && t.at(4) == QLatin1Char(':'))
            t.remove(4, 1);
    }
    int h = 0, m = 0, s = 0, ms = 0;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? t : t.left(dot);
    // The whole part must hold hours; hours and minutes; or hours, minutes and seconds. Omitted
    // minutes and seconds stay zero.
    if (whole.size() != 2 && whole.size() != 4 && whole.size() != 6)
        return std::nullopt;
    if (!readDigits(whole, 0, 2, h))
        return std::nullopt;
    if (whole.size() >= 4 && !readDigits(whole, 2, 2, m))
        return std::nullopt;
    if (whole.size() == 6 && !readDigits(whole, 4, 2, s))
        return std::nullopt;
    if (dot >= 0) {
        // Some units end the seconds with a lone '.'; that is no fraction.
        const QString fraction = t.mid(dot + 1);
        // A fraction is allowed only after full seconds, and to at most microsecond precision.
        if (whole.size() != 6 || fraction.size() > 6)
            return std::nullopt;
        int f = 0;
        if (!readDigits(fraction, 0, static_cast<int>(fraction.size()), f))
            return std::nullopt;
        // The fraction is scaled to microseconds, then truncated to milliseconds. ".5" becomes
        // 500000, hence 500 ms, and ".123456" gives 123 ms.
        for (qsizetype i = fraction.size(); i < 6; ++i)
            f *= 10;
        ms = f / 1000;
    }
    if (s == 60)   // a leap second
        s = 59;
    // QTime rejects hours above 23 and minutes or seconds above 59, so such text is not a time.
    const QTime time(h, m, s, ms);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Guards the one-time decoder registration in InitialiseDicomToolkit().
std::once_flag g_initialised;

} // namespace

// ---------------------------------------------------------------- attribute

DicomAttribute::DicomAttribute(std::shared_ptr<DcmFileFormat> owner, DcmItem *item, quint16 group,
                               quint16 element, QString source)
    : m_owner(std::move(owner)), m_item(item), m_group(group), m_element(element),
      m_source(std::move(source))
{
}

// Searches only this item, without descending into sequences. It gives null when there is no item,
// or when the element is missing.
static DcmElement *findElement(DcmItem *item, quint16 group, quint16 element)
{
    if (!item)
        return nullptr;
    DcmElement *found = nullptr;
    if (item->findAndGetElement(DcmTagKey(group, element), found, OFFalse).bad())
        return nullptr;
    return found;
}

bool DicomAttribute::Exists() const
{
    // Like findElement(), this searches only this item, so a tag inside a nested sequence does not
    // count.
    return m_item && m_item->tagExists(DcmTagKey(m_group, m_element), OFFalse);
}

std::optional<QString> DicomAttribute::Value() const
{
    DcmElement *element = findElement(m_item, m_group, m_element);
    // Sequences have no text value, and an empty element reads as missing. getOFStringArray()
    // returns all values of a multi-valued element in one backslash-separated string.
    if (!element || element->ident() == EVR_SQ || element->getLength() == 0)
        return std::nullopt;
    OFString bytes;
    if (element->getOFStringArray(bytes, OFTrue).bad())
        return std::nullopt;
    const QString text = trimTrailing(decodeText(bytes));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

int DicomAttribute::VM() const
{
    DcmElement *element = findElement(m_item, m_group, m_element);
    if (!element)
        return 0;
    // An empty non-sequence element counts as having no values. A sequence skips this check and
    // reports the element's own multiplicity.
    if (element->ident() != EVR_SQ && element->getLength() == 0)
        return 0;
    return static_cast<int>(element->getVM());
}

std::optional<QString> DicomAttribute::ValueByIndex(int position) const
{
    DcmElement *element = findElement(m_item, m_group, m_element);
    // Positions are 1-based and bounded by VM(), so an empty element or position 0 gives nullopt.
    // DCMTK's index is position - 1.
    if (!element || element->ident() == EVR_SQ || position < 1 || position > VM())
        return std::nullopt;
    OFString bytes;
    if (element->getOFString(bytes, static_cast<unsigned long>(position - 1), OFTrue).bad())
        return std::nullopt;
    const QString text = trimTrailing(decodeText(bytes));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::vector<DicomDataSet> DicomAttribute::Items() const
{
    std::vector<DicomDataSet> items;
    DcmElement *element = findElement(m_item, m_group, m_element);
    if (!element || element->ident() != EVR_SQ)
        return items;
    // Each item becomes a DicomDataSet that shares m_owner. The items therefore stay valid while
    // any of them is held, even after the parent view is gone.
    auto *sequence = static_cast<DcmSequenceOfItems *>(element);
    const unsigned long count = sequence->card();
    items.reserve(count);
    for (unsigned long i = 0; i < count; ++i)
        items.emplace_back(m_owner, sequence->getItem(i), m_source);
    return items;
}

std::optional<QDate> DicomAttribute::DateValue() const
{
    // Only the first value is read. A missing or empty value gives nullopt, but text that is
    // present and not a date throws, naming the tag and the file.
    const std::optional<QString> text = ValueByIndex(1);
    if (!text)
        return std::nullopt;
    const std::optional<QDate> date = parseDate(text->trimmed());
    if (!date)
        throw AppError(ErrorNumber::BadValue,
                       QStringLiteral("%1%2: \"%3\" is not a date")
                           .arg(tagText(m_group, m_element), fromSource(m_source), *text));
    return date;
}

std::optional<QTime> DicomAttribute::TimeValue() const
{
    // As in DateValue(), a missing value gives nullopt and malformed text throws.
    const std::optional<QString> text = ValueByIndex(1);
    if (!text)
        return std::nullopt;
    const std::optional<QTime> time = parseTime(text->trimmed());
    if (!time)
        throw AppError(ErrorNumber::BadValue,
                       QStringLiteral("%1%2: \"%3\" is not a time")
                           .arg(tagText(m_group, m_element), fromSource(m_source), *text));
    return time;
}

std::optional<qint32> DicomAttribute::IntegerValue() const
{
    const std::optional<QString> text = ValueByIndex(1);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The text is parsed as 64-bit first, so out-of-range input is caught instead of wrapped:
    // "3000000000" throws rather than turning negative.
    const qlonglong value = text->trimmed().toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw AppError(ErrorNumber::BadValue,
                       QStringLiteral("%1%2: \"%3\" is not a whole number")
                           .arg(tagText(m_group, m_element), fromSource(m_source), *text));
    return static_cast<qint32>(value);
}

// ---------------------------------------------------------------- data set

DicomDataSet::DicomDataSet()
    : m_owner(std::make_shared<DcmFileFormat>()), m_item(m_owner->getDataset())
{
}

DicomDataSet::DicomDataSet(std::shared_ptr<DcmFileFormat> owner, DcmItem *item, QString source)
    : m_owner(std::move(owner)), m_item(item), m_source(std::move(source))
{
}

DicomAttribute DicomDataSet::Attribute(quint16 group, quint16 element) const
{
    // The attribute points at this set's own owner and item, so it reads current data, including
    // values set after it was made.
    return DicomAttribute(m_owner, m_item, group, element, m_source);
}

std::optional<QString> DicomDataSet::PatientID() const
{
    return Attribute(0x0010, 0x0020).Value();
}

std::optional<QString> DicomDataSet::PatientName() const
{
    return Attribute(0x0010, 0x0010).Value();
}

std::optional<QString> DicomDataSet::Sex() const
{
    return Attribute(0x0010, 0x0040).Value();
}

std::optional<QDate> DicomDataSet::DateOfBirth() const
{
    return Attribute(0x0010, 0x0030).DateValue();
}

std::optional<QString> DicomDataSet::StudyUID() const
{
    return Attribute(0x0020, 0x000D).Value();
}

std::optional<QString> DicomDataSet::StudyDescription() const
{
    return Attribute(0x0008, 0x1030).Value();
}

std::optional<QString> DicomDataSet::AccessionNumber() const
{
    return Attribute(0x0008, 0x0050).Value();
}

std::optional<QString> DicomDataSet::SeriesUID() const
{
    return Attribute(0x0020, 0x000E).Value();
}

std::optional<QString> DicomDataSet::SeriesDescription() const
{
    return Attribute(0x0008, 0x103E).Value();
}

std::optional<QString> DicomDataSet::InstanceUID() const
{
    return Attribute(0x0008, 0x0018).Value();
}

std::optional<QString> DicomDataSet::Modality() const
{
    return Attribute(0x0008, 0x0060).Value();
}

void DicomDataSet::SetPatientID(const QString &value)
{
    SetText(0x0010, 0x0020, value);
}

void DicomDataSet::SetPatientName(const QString &value)
{
    SetText(0x0010, 0x0010, value);
}

void DicomDataSet::SetSex(const QString &value)
{
    SetText(0x0010, 0x0040, value);
}

void DicomDataSet::SetDateOfBirth(const QDate &value)
{
    // An invalid date writes an empty value, which Value() and DateValue() later read as missing.
    // A valid date is written in DICOM YYYYMMDD form.
    SetText(0x0010, 0x0030, value.isValid() ? value.toString(QStringLiteral("yyyyMMdd")) : QString());
}

void DicomDataSet::SetText(quint16 group, quint16 element, const QString &value)
{
    if (!m_item)
        throw AppError(ErrorNumber::Dicom, QStringLiteral("No data set to set %1 in").arg(tagText(group, element)));
    // The character set mark is written only for non-ASCII text. Pure ASCII leaves whatever
    // character set the file already names.
    bool ascii = true;
    for (QChar c : value) {
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    }
    const QByteArray bytes = value.toUtf8();
    // The value goes in as UTF-8 bytes, matching the conversion done at read time.
    // putAndInsertString() replaces an existing element or adds a new one.
    OFCondition status = m_item->putAndInsertString(DcmTag(group, element), bytes.constData(),
                                                    static_cast<Uint32>(bytes.size()));
    if (status.good() && !ascii && m_owner) {
        // The whole file is UTF-8 once read, so the mark belongs to the top
        // data set, whichever item the text went into.
        status = m_owner->getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    }
    // One check covers both writes above. The message carries DCMTK's condition text.
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("Cannot set %1%2: %3")
                                               .arg(tagText(group, element), fromSource(m_source),
                                                    QString::fromLatin1(status.text())));
}

// ---------------------------------------------------------------- image

DicomImage::DicomImage(std::shared_ptr<DcmFileFormat> file, QString path)
    : DicomDataSet(file, file ? file->getDataset() : nullptr, path), m_path(std::move(path))
{
}

int DicomImage::PixelWidth() const
{
    Uint16 value = 0;
    // Missing Columns or Rows, or a view without data, reads as 0 rather than throwing.
    if (!m_item || m_item->findAndGetUint16(DCM_Columns, value).bad())
        return 0;
    return value;
}

int DicomImage::PixelHeight() const
{
    Uint16 value = 0;
    if (!m_item || m_item->findAndGetUint16(DCM_Rows, value).bad())
        return 0;
    return value;
}

int DicomImage::FrameCount() const
{
    Sint32 value = 0;
    // A missing, unreadable or non-positive frame count reads as one frame.
    if (!m_item || m_item->findAndGetSint32(DCM_NumberOfFrames, value).bad() || value < 1)
        return 1;
    return value;
}

void DicomImage::WriteFile(const QString &path) const
{
    if (!m_owner)
        throw AppError(ErrorNumber::Dicom, QStringLiteral("Cannot write \"%1\": no data").arg(path));
    const QFileInfo info(path);
    // The folder is checked first, so a missing folder is reported as PathNotFound instead of as a
    // general write failure.
    if (!info.dir().exists())
        throw AppError(ErrorNumber::PathNotFound,
                       QStringLiteral("Cannot write \"%1\": the folder does not exist").arg(path));
    // The data is saved to the AtomicFile's temporary path, and Commit() is reached only after
    // that save succeeded.
    AtomicFile target(path);
    const QString temporary = target.TemporaryPath();
    // Keep the transfer syntax the data came in, so compressed files stay
    // compressed; the file meta information follows the data set's UIDs.
    const E_TransferSyntax original = m_owner->getDataset()->getOriginalXfer();
    // errno is cleared so that only an error set during saveFile() decides the error number below.
    errno = 0;
    // EXS_Unknown asks DCMTK to keep the data set's original transfer syntax. A data set built in
    // memory has none, so it is written as explicit little endian.
    const OFCondition status = m_owner->saveFile(OFFilename(QFile::encodeName(temporary).constData()),
                                                 original == EXS_Unknown ? EXS_LittleEndianExplicit : EXS_Unknown);
    if (status.bad()) {
        const int error = errno;
        // Only a full disk or an I/O error is marked transient. ENOSPC alone maps to DiskFull, and
        // every other failure maps to FileIo.
        const bool transient = error == ENOSPC || error == EIO;
        throw AppError(error == ENOSPC ? ErrorNumber::DiskFull : ErrorNumber::FileIo,
                       QStringLiteral("Cannot write DICOM file \"%1\": %2")
                           .arg(path, QString::fromLatin1(status.text())),
                       transient);
    }
    target.Commit();
}

// ---------------------------------------------------------------- reading

DicomImage ReadDicomImage(const QString &path)
{
    // Runs first, so decoders are registered and a missing dictionary is reported before any file
    // work starts.
    InitialiseDicomToolkit();
    const QFileInfo info(path);
    // Separate checks give callers distinct error numbers for a missing path, a path that is not a
    // file, and a file that cannot be read.
    if (!info.exists())
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("DICOM file \"%1\" not found").arg(path));
    if (!info.isFile())
        throw AppError(ErrorNumber::FileIo, QStringLiteral("\"%1\" is not a file").arg(path));
    if (!info.isReadable())
        throw AppError(ErrorNumber::PermissionDenied, QStringLiteral("DICOM file \"%1\" cannot be read").arg(path));

    auto file = std::make_shared<DcmFileFormat>();
    // QFile::encodeName() gives the path in the file system's 8-bit encoding, which DCMTK's file
    // name expects.
    const OFFilename name(QFile::encodeName(path).constData());
    // Everything is read into memory now: the file may be moved or replaced
    // right after reading, and values must not be fetched from it later.
    OFCondition status = file->loadFile(name, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect);
    if (status.good())
        status = file->loadAllDataIntoMemory();
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" is not a readable DICOM file: %2")
                                               .arg(path, QString::fromLatin1(status.text())));

    // A file without the DICM preamble is read as a bare data set; anything
    // parses as one, so it must at least look like a DICOM data set.
    DcmDataset *dataset = file->getDataset();
    DcmMetaInfo *meta = file->getMetaInfo();
    // A non-empty meta header is enough. Without one, at least one of the four identifying tags
    // must be present.
    const bool hasMeta = meta && meta->card() > 0;
    if (!hasMeta) {
        const bool plausible = dataset->tagExists(DCM_SOPClassUID) || dataset->tagExists(DCM_SOPInstanceUID)
                               || dataset->tagExists(DCM_PatientID) || dataset->tagExists(DCM_StudyInstanceUID);
        if (!plausible)
            throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" is not a DICOM file").arg(path));
    }

    // Texts become UTF-8 now, so every reader sees one encoding. A file whose
    // character set cannot be converted keeps its bytes, and decodeText()
    // reads those that are not UTF-8 as Latin-1; such a file is still worth
    // registering, so the failure is not an error.
    static_cast<void>(file->convertToUTF8());
    // The path serves both as the image's path and as the source named in value errors.
    return DicomImage(file, path);
}

void DicomImages::ReadFile(const QString &path)
{
    // A read error propagates before push_back, so the collection is left unchanged.
    m_images.push_back(ReadDicomImage(path));
}

DicomImage DicomImages::Item(int position) const
{
    // Positions are 1-based: with three images, 1 to 3 are valid, while 0 and 4 throw.
    if (position < 1 || position > Count())
        throw AppError(ErrorNumber::Dicom,
                       QStringLiteral("No image at position %1 (the collection holds %2)").arg(position).arg(Count()));
    return m_images[static_cast<size_t>(position - 1)];
}

void DicomImages::Remove(int position)
{
    if (position < 1 || position > Count())
        throw AppError(ErrorNumber::Dicom,
                       QStringLiteral("No image at position %1 (the collection holds %2)").arg(position).arg(Count()));
    // Erasing shifts every later image down by one position.
    m_images.erase(m_images.begin() + (position - 1));
}

// ---------------------------------------------------------------- toolkit

QString NewUID()
{
    // A UUID-derived UID under the root "2.25" (a random 128-bit number in
    // decimal). Unlike a host-based UID it needs no host name look-up, which on
    // a machine whose own name does not resolve costs a DNS time-out per UID.
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    // The 16 UUID bytes are folded, most significant first, into one 128-bit number.
    unsigned __int128 value = 0;
    for (const char byte : bytes)
        value = (value << 8) | static_cast<unsigned char>(byte);
    // 2^128 - 1 has 39 decimal digits, so 40 characters always suffice. Digits come out least
    // significant first and are appended in reverse below.
    char digits[40];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    // The result is at most 5 + 39 = 44 characters, within the 64-character limit for a DICOM UID.
    QString uid = QStringLiteral("2.25.");
    while (n > 0)
        uid += QLatin1Char(digits[--n]);
    return uid;
}

void InitialiseDicomToolkit()
{
    std::call_once(g_initialised, [] {
        // DCMTK logging is limited to errors.
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        RegisterJpeg2000Decoder();
    });
    // This check runs on every call, not just the first, so each caller fails for as long as the
    // dictionary is missing.
    if (!dcmDataDict.isDictionaryLoaded())
        throw AppError(ErrorNumber::Dicom,
                       QStringLiteral("The DICOM data dictionary is not loaded (check DCMDICTPATH)"));
}

QStringList DecodableTransferSyntaxes()
{
    InitialiseDicomToolkit();
    // Uncompressed first: a sender that offers both then need not compress.
    static const E_TransferSyntax candidates[] = {
        EXS_LittleEndianExplicit, EXS_LittleEndianImplicit, EXS_BigEndianExplicit, EXS_DeflatedLittleEndianExplicit,
        EXS_JPEGProcess14SV1,     EXS_JPEGProcess14,        EXS_JPEGProcess1,     EXS_JPEGProcess2_4,
        EXS_JPEGLSLossless,       EXS_JPEGLSLossy,          EXS_RLELossless,      EXS_JPEG2000LosslessOnly,
        EXS_JPEG2000};
    QStringList uids;
    for (const E_TransferSyntax syntax : candidates) {
        const DcmXfer xfer(syntax);
        // Native syntaxes, including the non-encapsulated deflated one, are always listed. An
        // encapsulated syntax is listed only when a registered codec can turn it into explicit
        // little endian, so a missing codec drops its syntax from the offer.
        if (!xfer.isEncapsulated() || DcmCodecList::canChangeCoding(syntax, EXS_LittleEndianExplicit))
            uids << QString::fromLatin1(xfer.getXferID());
    }
    return uids;
}

} // namespace dicom
