#pragma once

// The installed sondrix at work, for the registrar's benchmarks: a program
// folder installed from this build tree, a user's profile logged in, files
// dropped into the inbound folder as the receiver delivers them, and the
// clocks until every file's rows are in; and the references' processes run
// a few at a time.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs `program` to its end; false (and why on stderr) when it fails.
bool RunToEnd(const QString &program, const QStringList &arguments, int timeoutMs = 120000);

struct Filing
{
    double secondsFromDrop = 0;   // the drop to the folder empty and every row in
    double secondsFromPickUp = 0; // the first inbound file opened to the same end
    double secondsRowsAfterEmpty = 0;   // the folder empty to every row in
    double secondsToFirstTaken = 0;   // the drop to the first file out of the inbound folder
    long peakKb = 0;
    long threads = 0;   // most threads seen at once
    int filed = 0;      // images in the store
    int previews = 0;   // previews beside them
    int rows = 0;       // images with rows
};

// Installs the program folder, logs a user's profile in as the workstation
// does, starts sondrix and drops the files into its inbound folder (each a
// copy of its own on the disk first, then renamed in); nullopt when it
// cannot be set up.
std::optional<Filing> FileWithSondrix(const QStringList &sources);

// "sondrix, <what> <count> files: ..." with every clock of the filing, and
// what was not filed.
void PrintFiling(const char *what, int count, const Filing &filing);

// DCMTK's dcmj2pnm making a preview as sondrix does: the first window of
// the file, 100 pixels high, JPEG of quality 90.
QStringList Dcmj2pnmPreview(const QString &dcmj2pnm, const QString &source, const QString &target);

// Runs one command per file, `parallel` processes at a time, each next one
// started as soon as any one ends, so that no slot stands idle while files
// are left; `after` runs for each file once its command has ended, on a pool
// of `parallel` threads beside the processes, never between launches. The
// seconds until every command and every `after` have ended.
double RunEach(int count, int parallel, const std::function<QStringList(int)> &command,
               const std::function<void(int)> &after = {});
