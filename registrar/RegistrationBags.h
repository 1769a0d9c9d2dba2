#pragma once

#include "DbConnection.h"

#include <QDateTime>
#include <QString>

// The four property bags of one registration: plain holders, created fresh for
// every file, with the initial values empty text, 0 and the zero date. A value
// the file lacks leaves its field at that initial value.

class c_db_reg_patients
{
public:
    QDateTime DateOfBirth = ZeroDateTime();
    QString FirstName;
    QString Gender;
    QString LastName;
    QString MiddleName;
    QString PatientID;
    QString WholeName;
};

class c_db_reg_study
{
public:
    qint32 FKeyStatusID = 0;
    qint16 isProtected = 0;
    qint32 tblPatientsID = 0;
    QDateTime StudyDate = ZeroDateTime();
    QDateTime StudyTime = ZeroDateTime();
    QString StudyUID;
    QString StudyDescription;
    QString AccessionNumber;
    QString InstitutionName;
    QString RefPhyName;
    QString Modality;   // never set or read by the registration
};

class c_db_reg_series
{
public:
    QString PreviewInstanceUID;
    qint32 tblStudiesID = 0;
    QString SeriesUID;
    QDateTime SeriesDate = ZeroDateTime();
    QDateTime SeriesTime = ZeroDateTime();
    QString SeriesDescription;
    QString Modality;
    qint32 SeriesNumber = 0;
    QString BodypartExamined;
    QString Manufacturer;
};

class c_db_reg_image
{
public:
    qint32 tblSeriesID = 0;
    qint32 ImageNumber = 0;
    QString ImageUID;
    QDateTime ImageDate = ZeroDateTime();
    QDateTime ImageTime = ZeroDateTime();
    QString Laterality;
    QString ViewPosition;
};

// All four bags of one file.
struct RegistrationBags
{
    c_db_reg_patients patient;
    c_db_reg_study study;
    c_db_reg_series series;
    c_db_reg_image image;
};
