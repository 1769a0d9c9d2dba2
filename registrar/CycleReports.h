#pragma once

#include <QString>

// What the parts of a registration cycle (batch filing, recovery, taking
// files) tell the cycle, which keeps the notes once per file and per
// episode and sets files aside. RegistrationCycle implements it; a test of a
// part alone gives its own.
class CycleReports
{
public:
    virtual ~CycleReports() = default;

    // A problem of one file that leaves it in place: logged once per file.
    virtual void NoteRetry(const QString &name, int number, const QString &description) = 0;
    // The file was filed: a retry noted for it is forgotten.
    virtual void NoteSettled(const QString &name) = 0;
    // A fault of the database (`database`) or of the store met by this
    // attempt: logged when it begins an episode.
    virtual void NoteFault(int number, const QString &description, bool database) = 0;
    // Files were filed: an episode that was on ends, and says so.
    virtual void NoteFaultGone() = 0;
    // Moves an inbound file into the failed folder; `sopUid`, when given,
    // names an older copy there that goes first.
    virtual void SendToFailed(const QString &path, const QString &name, const QString &sopUid) = 0;
    // A fixed point of a file's handling (the kill tests stop there).
    virtual void Checkpoint(const QString &point, const QString &name) = 0;
};
