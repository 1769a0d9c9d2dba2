#pragma once

#include "cPatientItem.h"

#include <KeyedCollection.h>

#include <memory>

// The open patients, keyed by patient ID. Patient IDs differing only in
// letter case are different patients, so the keys compare case-sensitively;
// a study without a patient ID is filed under the empty ID, which is a key
// like any other, so its patient is found again by it.
class cPatientItems
{
public:
    using Collection = KeyedCollection<cPatientItem, KeyCase::Sensitive, EmptyKey::IsKey>;

    bool Exists(const QString &patientID) const;
    // A new patient with an empty StudyItems and its own view pane.
    std::shared_ptr<cPatientItem> Add(const QString &PatientID, const QString &PatientName, const QString &sKey);
    std::shared_ptr<cPatientItem> Item(int position) const { return m_items.Item(position); }
    std::shared_ptr<cPatientItem> Item(const QString &key) const { return m_items.Item(key); }
    int Count() const { return m_items.Count(); }
    void Remove(int position) { m_items.Remove(position); }
    void Remove(const QString &key) { m_items.Remove(key); }
    // 1-based position of the first patient with exactly this PatientID, 0 for none.
    int PositionOf(const QString &patientID) const;

    Collection::Iterator begin() const { return m_items.begin(); }
    Collection::Iterator end() const { return m_items.end(); }

private:
    Collection m_items;
};

// The open patients of the logged-in user: null until the first patient is
// opened, released at log-off.
extern std::shared_ptr<cPatientItems> gPatients;
// gPatients, made when there is none.
cPatientItems &Patients();
