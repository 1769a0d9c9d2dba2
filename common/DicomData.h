#pragma once

// The DICOM layer over DCMTK: what the registrar, the core and the patient
// manager ask of DICOM files and data sets. Everything lives in namespace
// `dicom` because DCMTK's own rendering class is the global ::DicomImage.
//
// Text values come back as UTF-8 (files are converted from their Specific
// Character Set when read). An absent or empty value is std::nullopt; a value
// present but not convertible (a date "2024-13-45") throws AppError(BadValue).

#include "AppError.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>
#include <optional>
#include <vector>

class DcmItem;
class DcmFileFormat;

namespace dicom {

class DicomDataSet;

class DicomAttribute
{
public:
    DicomAttribute() = default;
    // `source` names where the data came from (a file path) in error texts.
    DicomAttribute(std::shared_ptr<DcmFileFormat> owner, DcmItem *item, quint16 group, quint16 element,
                   QString source = {});

    bool Exists() const;
    // The whole value as text (several values joined by '\'), trailing blanks
    // dropped; nullopt when absent or empty.
    std::optional<QString> Value() const;
    int VM() const;
    bool IsMultiValued() const { return VM() > 1; }
    // 1-based position; nullopt when there is no such value.
    std::optional<QString> ValueByIndex(int position) const;
    // Items of a sequence attribute (empty for none or for a non-sequence).
    std::vector<DicomDataSet> Items() const;

    // The first value converted; nullopt when absent or empty, AppError(BadValue)
    // when it does not convert.
    std::optional<QDate> DateValue() const;     // DA "YYYYMMDD" (also "YYYY.MM.DD")
    std::optional<QTime> TimeValue() const;     // TM "HH[MM[SS[.f]]]" (also "HH:MM:SS")
    std::optional<qint32> IntegerValue() const; // IS, US, SS, UL, SL

    quint16 Group() const { return m_group; }
    quint16 Element() const { return m_element; }

private:
    std::shared_ptr<DcmFileFormat> m_owner;  // keeps the data alive
    DcmItem *m_item = nullptr;
    quint16 m_group = 0;
    quint16 m_element = 0;
    QString m_source;
};

class DicomDataSet
{
public:
    DicomDataSet();   // an empty data set of its own
    DicomDataSet(std::shared_ptr<DcmFileFormat> owner, DcmItem *item, QString source = {});

    DicomAttribute Attribute(quint16 group, quint16 element) const;

    std::optional<QString> PatientID() const;
    std::optional<QString> PatientName() const;    // components separated by '^'
    std::optional<QString> Sex() const;
    std::optional<QDate> DateOfBirth() const;
    std::optional<QString> StudyUID() const;
    std::optional<QString> StudyDescription() const;
    std::optional<QString> AccessionNumber() const;
    std::optional<QString> SeriesUID() const;
    std::optional<QString> SeriesDescription() const;
    std::optional<QString> InstanceUID() const;    // SOP Instance UID
    std::optional<QString> Modality() const;

    void SetPatientID(const QString &value);
    void SetPatientName(const QString &value);
    void SetSex(const QString &value);
    void SetDateOfBirth(const QDate &value);
    // Sets any text attribute (UTF-8; the data set is marked ISO_IR 192 when
    // the text is not plain ASCII). Throws AppError.
    void SetText(quint16 group, quint16 element, const QString &value);

    // The underlying DCMTK item, for layers that need more (rendering,
    // networking, presentation states).
    DcmItem *item() const { return m_item; }
    std::shared_ptr<DcmFileFormat> owner() const { return m_owner; }

protected:
    std::shared_ptr<DcmFileFormat> m_owner;
    DcmItem *m_item = nullptr;
    QString m_source;   // the file, for error texts
};

// One image read from a file.
class DicomImage : public DicomDataSet
{
public:
    DicomImage() = default;
    DicomImage(std::shared_ptr<DcmFileFormat> file, QString path);

    QString FilePath() const { return m_path; }
    int PixelWidth() const;   // Columns, 0 when absent
    int PixelHeight() const;  // Rows, 0 when absent
    int FrameCount() const;

    // Writes the data set as a DICOM file through a temporary name and a rename.
    void WriteFile(const QString &path) const;

private:
    QString m_path;
};

// Reads a DICOM file (Part 10 or a bare data set) wholly into memory, its
// texts converted to UTF-8. Throws AppError naming the file when it is
// missing, unreadable or not DICOM.
DicomImage ReadDicomImage(const QString &path);

// A collection of images: ReadFile appends, positions are 1-based.
class DicomImages
{
public:
    // Reads a DICOM file (Part 10 or a bare data set) and appends its image.
    // Throws AppError for a file that is missing, unreadable or not DICOM.
    void ReadFile(const QString &path);
    void Add(const DicomImage &image) { m_images.push_back(image); }
    DicomImage Item(int position) const;   // throws AppError for a bad position
    int Count() const { return static_cast<int>(m_images.size()); }
    void Remove(int position);
    void Clear() { m_images.clear(); }

private:
    std::vector<DicomImage> m_images;
};

// A new, unique DICOM UID (UUID-derived, root "2.25", at most 44 characters).
QString NewUID();

// Registers the JPEG, JPEG-LS, RLE and JPEG 2000 decoders and turns DCMTK's
// own logging down to errors. Call once at program start; further calls do nothing.
void InitialiseDicomToolkit();

// The UIDs of the transfer syntaxes whose pixel data this layer decodes:
// the uncompressed ones first, then every compressed one with a registered
// decoder (JPEG lossless and lossy, JPEG-LS, RLE, JPEG 2000). What the
// receiver accepts, so that every image taken in can also be shown.
QStringList DecodableTransferSyntaxes();

} // namespace dicom
