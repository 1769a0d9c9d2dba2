#pragma once

#include <QObject>

// Tells whoever shows the patient-merge flag (the patient bar's "PM+"
// button stays pressed while it is on) that it changed.
class MergeModeNotifier : public QObject
{
    Q_OBJECT

signals:
    void changed(bool on);
};

MergeModeNotifier &MergeModeSignal();

// Sets gMergeMode and tells the notifier.
void SetMergeMode(bool on);
