#pragma once

#include "cStudyItems.h"

#include <QPointer>
#include <QString>

#include <memory>

#include <ViewsForm.h>

// One open patient: its studies and its own view pane, made with the patient
// and released with it.
class cPatientItem
{
public:
    cPatientItem();
    ~cPatientItem();
    cPatientItem(const cPatientItem &) = delete;
    cPatientItem &operator=(const cPatientItem &) = delete;

    // Takes the study (or, with `imageUID`, one of its images) off the view pane.
    void RemoveFromViewPane(const QString &studyUID, const QString &imageUID);
    // Hands the distinct study dates, newest first, to the comparison chooser.
    void UpdateComparsionDates();
    // Files the study's images on the strip of its date (made on first use).
    void UpdateViewPane(const cStudyItem &sitem);

    ViewsForm *ViewPane() const { return m_viewPane; }
    QString PatientName() const { return m_name; }
    void SetPatientName(const QString &v) { m_name = v; }
    std::shared_ptr<cStudyItems> StudyItems() const { return m_studies; }
    void SetStudyItems(std::shared_ptr<cStudyItems> v) { m_studies = std::move(v); }
    QString PatientID() const { return m_id; }
    void SetPatientID(const QString &v) { m_id = v; }

    // The caption of a strip button: laterality and view, a line break, the
    // image time.
    static QString ButtonCaption(const cImageItem &image);

private:
    QPointer<ViewsForm> m_viewPane;
    QString m_name;
    std::shared_ptr<cStudyItems> m_studies;
    QString m_id;
};
