/*
 * Keeps one replaceable supplier of the current step's images, held by whoever installed it last,
 * and orders patient files so that the step's images decode first.
 */
#include "DecodeAhead.h"

#include <QSet>

#include <utility>

namespace {

struct InstalledSource
{
    const void *owner = nullptr;
    StepImagesSource source;
};

InstalledSource &installed()
{
    static InstalledSource source;
    return source;
}

} // namespace

void SetStepImagesAheadSource(const void *owner, StepImagesSource source)
{
    installed() = InstalledSource{owner, std::move(source)};
}

void ClearStepImagesAheadSource(const void *owner)
{
    // A clear from an owner other than the current one leaves the newer source in place.
    if (installed().owner == owner)
        installed() = InstalledSource{};
}

QStringList StepImagesAhead()
{
    const StepImagesSource &source = installed().source;
    return source ? source() : QStringList();
}

QStringList DecodeAheadOrder(const QStringList &stepFiles, const QStringList &patientFiles)
{
    const QSet<QString> patients(patientFiles.cbegin(), patientFiles.cend());
    QSet<QString> placed;
    QStringList order;
    order.reserve(patientFiles.size());
    // Step files [c, x, c] and patient files [a, b, c] give [c, a, b]: x is not a patient file,
    // and the second c is a duplicate.
    for (const QString &file : stepFiles)
        if (patients.contains(file) && !placed.contains(file)) {
            placed.insert(file);
            order << file;
        }
    for (const QString &file : patientFiles)
        if (!placed.contains(file)) {
            placed.insert(file);
            order << file;
        }
    return order;
}
