#pragma once

#include "AppError.h"
#include "RegistrationBags.h"
#include "SopClassKind.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class InboundLease;

// What a worker learnt from one inbound image file: its UIDs and rows, its
// preview, or why it could not be read.
struct InboundRead
{
    std::optional<AppError> readError;
    std::optional<AppError> fillError;
    QString sopClassUid;   // empty when the file has none
    SopClassKind kind = SopClassKind::Other;
    QString studyUid, seriesUid, sopUid;
    RegistrationBags bags;
    QImage preview;   // null when it could not be made (logged)
    // Held from before the reading until the file is in the store; none
    // where leases are refused (the file is then copied).
    std::shared_ptr<InboundLease> lease;
};

// Reads the whole file; of an image, fills its rows, renders its preview and
// flushes the file's data to the disk (the pixel data is dropped again before
// the result goes back). Of any other object only its kind and UIDs. Runs on
// a worker.
InboundRead ReadAndRender(const QString &path);

// The rows of the patient only, read again from a file (after its identity
// was rewritten). Throws AppError.
void ReadPatientBag(const QString &path, c_db_reg_patients &bag);

// The exception being handled as an AppError (a toolkit exception becomes a
// DICOM error). Call only inside a catch block.
AppError CurrentAppError();
