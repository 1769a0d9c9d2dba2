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
#include <QImage>
#include <QString>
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

    // The region (left, top, width, height) of the image scaled by `zoom`,
    // rendered with the file's default window (its first window, else its VOI
    // lookup table, else the pixel range), MONOCHROME1 shown as a radiologist
    // expects, as an 8-bit grey image of width x height pixels. The region is
    // given in scaled pixels: output pixel (x, y) shows image point
    // ((left + x) / zoom, (top + y) / zoom); what lies outside the image is
    // black. Colour images come out in grey. `frame` is 1-based. Throws
    // AppError (for example for pixel data that cannot be decoded).
    // Different images may be rendered on different threads at the same time;
    // one image (or copies of it, which share the data) on one thread at a time.
    QImage RenderRegion(int left, int top, int width, int height, float zoom, int frame = 1) const;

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

// Writes an image as a JPEG file of the given quality (1..100) through a
// temporary name and a rename. Throws AppError.
void ExportJpeg(const QImage &image, const QString &path, int quality);

// A new, unique DICOM UID (UUID-derived, root "2.25", at most 44 characters).
QString NewUID();

// Registers the JPEG, JPEG-LS and RLE decoders and turns DCMTK's own logging
// down to errors. Call once at program start; further calls do nothing.
void InitialiseDicomToolkit();

} // namespace dicom
