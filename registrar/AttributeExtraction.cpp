/*
 * Maps the attributes of one DICOM image that has been read onto the patient, study, series and
 * image bags. Text values are copied only when present. Dates, times and integers go through
 * assignValue, which logs a BadValue conversion under the cycle source and leaves the field
 * untouched, while any other error is rethrown. Image attributes that have an alternative tag fall
 * back to it. The view position tries a mammography view code, then View Position, then Modality.
 */
#include "AttributeExtraction.h"

#include "AppError.h"
#include "DicomData.h"
#include "ErrorLog.h"

#include <QHash>

namespace {

// Source name under which failed conversions are logged.
const QString kCycleSource = QStringLiteral("Timer1_Timer");

QDateTime dateValue(const QDate &date)
{
    // A date alone is stored as midnight UTC of that day.
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

// A time of day alone sits on the zero date, as the database keeps times.
QDateTime timeValue(const QTime &time)
{
    return QDateTime(QDate(1899, 12, 30), time, Qt::UTC);
}

// Formats a tag as the log messages show it; for example, group 0x0008 with element 0x0022 gives
// "(0008,0022)", and the upper-casing affects only the hex digits.
QString tagText(quint16 group, quint16 element)
{
    return QStringLiteral("(%1,%2)")
        .arg(group, 4, 16, QLatin1Char('0'))
        .arg(element, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// Runs one read-and-assign. A value that does not convert counts as missing:
// it is logged and the field keeps its initial value. Other errors go on to
// the caller.
template <typename Read, typename Assign>
void assignValue(const QString &what, Read read, Assign assign)
{
    try {
        // An empty optional from read leaves the field as it was, and nothing is logged.
        if (auto value = read())
            assign(*value);
    } catch (const AppError &error) {
        // Only BadValue is swallowed; the bare throw rethrows the original exception unchanged.
        if (error.number() != ErrorNumber::BadValue)
            throw;
        LogError(error.number(), error.description() + QStringLiteral(" in ") + what, kCycleSource);
    }
}

void assignDate(QDateTime &field, const dicom::DicomAttribute &attribute, const QString &what)
{
    assignValue(what, [&] { return attribute.DateValue(); }, [&](const QDate &d) { field = dateValue(d); });
}

void assignTime(QDateTime &field, const dicom::DicomAttribute &attribute, const QString &what)
{
    assignValue(what, [&] { return attribute.TimeValue(); }, [&](const QTime &t) { field = timeValue(t); });
}

void assignInteger(qint32 &field, const dicom::DicomAttribute &attribute, const QString &what)
{
    assignValue(what, [&] { return attribute.IntegerValue(); }, [&](qint32 v) { field = v; });
}

void assignText(QString &field, const std::optional<QString> &value)
{
    if (value)
        field = *value;
}

// The first of two alternative attributes that is present.
dicom::DicomAttribute firstPresent(const dicom::DicomImage &image, quint16 group, quint16 element,
                                   quint16 fallbackGroup, quint16 fallbackElement)
{
    const dicom::DicomAttribute first = image.Attribute(group, element);
    // Falls back only when the first tag is absent, not when it is present but empty or
    // unreadable.
    return first.Exists() ? first : image.Attribute(fallbackGroup, fallbackElement);
}

} // namespace

void SplitPatientName(const QString &name, QString &lastName, QString &firstName, QString &middleName)
{
    // Example: "A^B^C^D" gives A, B and C, while "A" alone sets only lastName and leaves the other
    // two as passed in. Because split always returns at least one part, lastName is always set.
    const QStringList parts = name.split(QLatin1Char('^'));
    if (parts.size() > 0)
        lastName = parts[0];
    if (parts.size() > 1)
        firstName = parts[1];
    if (parts.size() > 2)
        middleName = parts[2];
}

void FillPatientBag(const dicom::DicomImage &image, c_db_reg_patients &bag)
{
    assignText(bag.PatientID, image.PatientID());
    if (const auto name = image.PatientName()) {
        SplitPatientName(*name, bag.LastName, bag.FirstName, bag.MiddleName);
        // WholeName keeps the raw name, carets included.
        bag.WholeName = *name;
    }
    assignValue(QStringLiteral("Patient's Birth Date (0010,0030)"), [&] { return image.DateOfBirth(); },
                [&](const QDate &d) { bag.DateOfBirth = dateValue(d); });
    assignText(bag.Gender, image.Sex());
}

void FillStudyBag(const dicom::DicomImage &image, c_db_reg_study &bag)
{
    assignText(bag.StudyUID, image.StudyUID());
    // Status and protection start at zero for every study row, whatever the image holds.
    bag.FKeyStatusID = 0;
    bag.isProtected = 0;
    assignText(bag.AccessionNumber, image.AccessionNumber());
    assignText(bag.StudyDescription, image.StudyDescription());
    assignDate(bag.StudyDate, image.Attribute(0x0008, 0x0020), QStringLiteral("Study Date (0008,0020)"));
    assignTime(bag.StudyTime, image.Attribute(0x0008, 0x0030), QStringLiteral("Study Time (0008,0030)"));
    assignText(bag.InstitutionName, image.Attribute(0x0008, 0x0080).Value());
    assignText(bag.RefPhyName, image.Attribute(0x0008, 0x0090).Value());
}

void FillSeriesBag(const dicom::DicomImage &image, c_db_reg_series &bag)
{
    assignText(bag.Modality, image.Attribute(0x0008, 0x0060).Value());
    assignText(bag.BodypartExamined, image.Attribute(0x0018, 0x0015).Value());
    assignText(bag.Manufacturer, image.Attribute(0x0008, 0x0070).Value());
    assignDate(bag.SeriesDate, image.Attribute(0x0008, 0x0021), QStringLiteral("Series Date (0008,0021)"));
    assignTime(bag.SeriesTime, image.Attribute(0x0008, 0x0031), QStringLiteral("Series Time (0008,0031)"));
    assignInteger(bag.SeriesNumber, image.Attribute(0x0020, 0x0011), QStringLiteral("Series Number (0020,0011)"));
    assignText(bag.SeriesDescription, image.SeriesDescription());
    assignText(bag.SeriesUID, image.SeriesUID());
}

void FillImageBag(const dicom::DicomImage &image, c_db_reg_image &bag)
{
    const auto date = firstPresent(image, 0x0008, 0x0022, 0x0008, 0x0023);
    // The logged tag is the one firstPresent picked: (0008,0022) when it exists, else (0008,0023).
    assignDate(bag.ImageDate, date, QStringLiteral("image date ") + tagText(0x0008, date.Exists() ? 0x0022 : 0x0023));
    const auto time = firstPresent(image, 0x0008, 0x0032, 0x0008, 0x0033);
    assignTime(bag.ImageTime, time, QStringLiteral("image time ") + tagText(0x0008, time.Exists() ? 0x0032 : 0x0033));
    const auto number = firstPresent(image, 0x0020, 0x0012, 0x0020, 0x0013);
    // Unlike the date and time labels, this label names no tag, so the log does not tell whether
    // (0020,0012) or (0020,0013) failed.
    assignInteger(bag.ImageNumber, number, QStringLiteral("image number"));
    assignText(bag.ImageUID, image.InstanceUID());

    // Laterality falls back also when (0020,0060) is present but empty.
    if (const auto laterality = image.Attribute(0x0020, 0x0060).Value())
        bag.Laterality = *laterality;
    else
        assignText(bag.Laterality, image.Attribute(0x0020, 0x0062).Value());

    // Errors while reading the view position are logged inside GetViewPosition and give empty text
    // instead of reaching this caller.
    bag.ViewPosition = GetViewPosition(image);
}

QString ViewCodeToPosition(const QString &codeValue)
{
    // An unknown code gives an empty string, which sends GetViewPosition on to its next fallback.
    static const QHash<QString, QString> table = {
        {QStringLiteral("R-10224"), QStringLiteral("ML")},
        {QStringLiteral("R-10226"), QStringLiteral("MLO")},
        {QStringLiteral("R-10228"), QStringLiteral("LM")},
        {QStringLiteral("R-10230"), QStringLiteral("LMO")},
        {QStringLiteral("R-10242"), QStringLiteral("CC")},
        {QStringLiteral("R-10244"), QStringLiteral("FB")},
        {QStringLiteral("R-102D0"), QStringLiteral("SIO")},
        {QStringLiteral("R-102CF"), QStringLiteral("XCC")},
        {QStringLiteral("R-1024A"), QStringLiteral("XCCL")},
        {QStringLiteral("R-1024B"), QStringLiteral("XCCM")},
        {QStringLiteral("R-102D2"), QStringLiteral("CV")},
    };
    return table.value(codeValue);
}

QString GetViewPosition(const dicom::DicomImage &image)
{
    QString result;
    const bool read = RunLogged(QStringLiteral("MainForm GetViewPosition"), [&] {
        const dicom::DicomAttribute codes = image.Attribute(0x0054, 0x0220);
        if (codes.Exists()) {
            const auto items = codes.Items();
            // A sequence that exists but has no item is a bad value. The throw ends the lambda, so
            // RunLogged logs it and the function returns empty even when View Position or Modality
            // is present.
            if (items.empty())
                throw AppError(ErrorNumber::BadValue, QStringLiteral("View Code Sequence (0054,0220) has no item"));
            // Only the Code Value (0008,0100) of the first item is looked at.
            const dicom::DicomAttribute code = items.front().Attribute(0x0008, 0x0100);
            if (code.Exists())
                result = ViewCodeToPosition(code.Value().value_or(QString()));
        }
        if (result.isEmpty()) {
            // Each fallback runs only while result is still empty, so an unmatched view code goes
            // on to View Position.
            if (const auto view = image.Attribute(0x0018, 0x5101).Value())
                result = *view;
        }
        if (result.isEmpty()) {
            // Last fallback: the Modality value itself becomes the position text.
            if (const auto modality = image.Attribute(0x0008, 0x0060).Value())
                result = *modality;
        }
    });
    return read ? result : QString();
}
