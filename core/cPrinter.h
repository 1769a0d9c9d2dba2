/*
 * Holds one printer's connection data and film settings, with plain getters and setters and no
 * checks. The number fields start at 0, IsDefault at false and the strings empty; cPrinters::Add
 * fills the connection data and then passes the printer to ApplyDefaultFilmSettings.
 */
#pragma once

#include <QString>

// One DICOM printer: a remote node of type "DICOM Printer" with its
// connection data and its film settings, each setting an index into its
// value list (PrinterValueLists.h). A plain value holder: nothing is checked.
class cPrinter
{
public:
    QString AET() const { return m_aet; }
    void SetAET(const QString &v) { m_aet = v; }
    qint32 Port() const { return m_port; }
    void SetPort(qint32 v) { m_port = v; }
    QString IPaddress() const { return m_ipAddress; }
    void SetIPaddress(const QString &v) { m_ipAddress = v; }
    // cPrinters::MakeSoleDefault sets this on one printer and clears it on all the others;
    // GetDefaultPrinter returns the first one marked.
    bool IsDefault() const { return m_isDefault; }
    void SetIsDefault(bool v) { m_isDefault = v; }
    QString ConfigInfo() const { return m_configInfo; }
    void SetConfigInfo(const QString &v) { m_configInfo = v; }
    qint32 FilmDestination() const { return m_filmDestination; }
    void SetFilmDestination(qint32 v) { m_filmDestination = v; }
    qint32 EmptyImageDensity() const { return m_emptyImageDensity; }
    void SetEmptyImageDensity(qint32 v) { m_emptyImageDensity = v; }
    qint32 Priority() const { return m_priority; }
    void SetPriority(qint32 v) { m_priority = v; }
    qint32 Trim() const { return m_trim; }
    void SetTrim(qint32 v) { m_trim = v; }
    qint32 SmoothType() const { return m_smoothType; }
    void SetSmoothType(qint32 v) { m_smoothType = v; }
    qint32 MagnificationType() const { return m_magnificationType; }
    void SetMagnificationType(qint32 v) { m_magnificationType = v; }
    qint32 FilmOrientation() const { return m_filmOrientation; }
    void SetFilmOrientation(qint32 v) { m_filmOrientation = v; }
    qint32 FilmSizeID() const { return m_filmSizeId; }
    void SetFilmSizeID(qint32 v) { m_filmSizeId = v; }
    qint32 MediumType() const { return m_mediumType; }
    void SetMediumType(qint32 v) { m_mediumType = v; }
    // GetPrinterByRemoteID compares this exactly and returns the first match.
    qint32 RemoteID() const { return m_remoteId; }
    void SetRemoteID(qint32 v) { m_remoteId = v; }
    QString AliasName() const { return m_aliasName; }
    void SetAliasName(const QString &v) { m_aliasName = v; }

private:
    QString m_aliasName;
    qint32 m_remoteId = 0;
    qint32 m_mediumType = 0;
    qint32 m_filmSizeId = 0;
    qint32 m_filmOrientation = 0;
    qint32 m_magnificationType = 0;
    qint32 m_smoothType = 0;
    qint32 m_trim = 0;
    qint32 m_priority = 0;
    qint32 m_emptyImageDensity = 0;
    qint32 m_filmDestination = 0;
    QString m_configInfo;
    bool m_isDefault = false;
    QString m_ipAddress;
    qint32 m_port = 0;
    QString m_aet;
};
