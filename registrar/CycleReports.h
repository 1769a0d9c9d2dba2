#pragma once

#include <QString>

struct UnremovedSource;

// What the parts of a registration cycle (batch filing, recovery, taking
// files) tell the cycle, which keeps the notes once per file and per
// episode and sets files aside. RegistrationCycle implements it; a test of a
// part alone gives its own.
class CycleReports
{
public:
    virtual ~CycleReports() = default;

    // Where a fault was met.
    enum class FaultOf { Database, Store };

    // A problem of one file that leaves it in place: logged once per file.
    virtual void NoteRetry(const QString &name, int number, const QString &description) = 0;
    // A file that is filed in `folder`, but whose inbound file cannot be
    // removed (`why`): it stays, is logged once per file and run, and is not
    // read again until it changes. Its trouble is its own: nothing else
    // waits for it.
    virtual void NoteLeftInbound(const QString &name, const QString &folder, const UnremovedSource &why) = 0;
    // The file was filed: a retry noted for it is forgotten.
    virtual void NoteSettled(const QString &name) = 0;
    // A fault of the database or of the store met by this attempt: logged
    // when it begins an episode.
    virtual void NoteFault(int number, const QString &description, FaultOf where) = 0;
    // Files were filed: an episode that was on ends, and says so.
    virtual void NoteFaultGone() = 0;
    // Moves an inbound file into the failed folder; `sopUid`, when given,
    // names an older copy there, which this one replaces. Returns the name
    // the file has there, empty when it stays inbound (logged).
    virtual QString SendToFailed(const QString &path, const QString &name, const QString &sopUid) = 0;
    // A fixed point of a file's handling (the kill tests stop there).
    virtual void Checkpoint(const QString &point, const QString &name) = 0;
};
