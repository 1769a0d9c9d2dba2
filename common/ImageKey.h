#pragma once

#include <QString>
#include <QStringList>

// The name by which windows pass one image of an open patient: the patient
// ID, the Study Instance UID and the SOP Instance UID, and on an image-strip
// button a fourth field, the view (laterality directly followed by view
// position), which receivers of a key ignore.
//
// As text the fields are joined by ";". A ";" or "\" inside a field is
// written "\;" or "\\", so a patient ID that holds a ";" never shifts the
// fields after it; keys without those characters read as plain
// "PatientID;StudyUID;SOPInstanceUID".
struct ImageKey
{
    QString patientId;
    QString studyUid;
    QString imageUid;
    QString view;
    bool hasView = false;   // the text has the fourth field (a strip tag)

    // The three-field key of an image.
    static ImageKey Of(const QString &patientId, const QString &studyUid, const QString &imageUid);
    // The four-field tag of a strip button.
    static ImageKey OfStripButton(const QString &patientId, const QString &studyUid, const QString &imageUid,
                                  const QString &view);

    // Reads a key or strip tag; missing fields are empty and fields after the
    // fourth are ignored.
    static ImageKey Parse(const QString &text);
    QString Text() const;

    // The fields present, in order (three, or four with the view).
    QStringList Fields() const;

    friend bool operator==(const ImageKey &, const ImageKey &) = default;
};
