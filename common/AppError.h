#pragma once

#include <QString>
#include <stdexcept>

// The error every platform layer (files, INI, DICOM, database, processes)
// throws: a number and a description, as the error handlers log them.
// `transient` marks failures that may pass by themselves (database busy or
// locked, disk full, I/O trouble, a store that is not there yet); callers that
// retry tell them apart from faults in the data.
class AppError : public std::runtime_error
{
public:
    AppError(int number, const QString &description, bool transient = false)
        : std::runtime_error(description.toStdString()),
          m_number(number), m_description(description), m_transient(transient)
    {
    }

    int number() const { return m_number; }
    QString description() const { return m_description; }
    bool isTransient() const { return m_transient; }

private:
    int m_number;
    QString m_description;
    bool m_transient;
};

// Error numbers of our own layers. Each is fixed: callers and the error log
// tell faults apart by number (53 a file not found, 61 a full disk...), so a
// number never changes its meaning.
namespace ErrorNumber {
constexpr int InvalidUseOfNull = 94;
constexpr int FileNotFound = 53;
constexpr int PathNotFound = 76;
constexpr int PermissionDenied = 70;
constexpr int DiskFull = 61;
constexpr int FileIo = 75;
constexpr int FileExists = 58;
constexpr int Database = 3000;      // generic database failure
constexpr int DatabaseBusy = 3001;  // busy or locked (transient)
constexpr int Dicom = 4000;         // generic DICOM toolkit failure
constexpr int DicomNetwork = 4001;  // association or DIMSE failure
constexpr int InvalidUid = 4002;    // a UID that may not become a path or key
constexpr int BadValue = 13;        // type mismatch: a value that does not convert
}
