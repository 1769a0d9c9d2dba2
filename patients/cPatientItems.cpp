/*
 * Holds the global collection of open patients, made on first use, and finds patients by a linear
 * search on PatientID.
 */
#include "cPatientItems.h"

std::shared_ptr<cPatientItems> gPatients;

cPatientItems &Patients()
{
    // Made on demand, so callers of Patients() always get a collection.
    if (!gPatients)
        gPatients = std::make_shared<cPatientItems>();
    return *gPatients;
}

bool cPatientItems::Exists(const QString &patientID) const
{
    return PositionOf(patientID) > 0;
}

int cPatientItems::PositionOf(const QString &patientID) const
{
    // Counting starts at 1 so that 0 can mean no match.
    int position = 1;
    for (const auto &patient : m_items) {
        if (patient->PatientID() == patientID)
            return position;
        ++position;
    }
    return 0;
}

std::shared_ptr<cPatientItem> cPatientItems::Add(const QString &PatientID, const QString &PatientName,
                                                 const QString &sKey)
{
    auto patient = std::make_shared<cPatientItem>();
    patient->SetPatientID(PatientID);
    patient->SetPatientName(PatientName);
    return m_items.AddNew(patient, sKey);
}
