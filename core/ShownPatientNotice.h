#pragma once

#include <QObject>

// Tells the windows whose state belongs to the patient the viewer shows that
// another patient is shown now: one was opened, or the reader switched to
// another open patient. The code that does either calls Announce.
class ShownPatientNotice : public QObject
{
    Q_OBJECT

public:
    static ShownPatientNotice &Instance();
    static void Announce() { emit Instance().PatientChanged(); }

signals:
    void PatientChanged();

private:
    ShownPatientNotice() = default;
};
