#pragma once

#include "cModalityPresets.h"
#include "cProtocolItems.h"
#include "cScreenAnnotations.h"

#include <QString>

#include <memory>

// The logged-in user: identity, profile folder, viewer preferences, the three
// annotation sets (screen, dark mode, film), the hanging protocols, the
// window presets per modality, the two mouse tools and the daily SMPTE flag.
// Member objects are shared: a getter hands out the held object itself.
class cUser
{
public:
    bool PatternChecked() const { return m_patternChecked; }
    void SetPatternChecked(bool v) { m_patternChecked = v; }
    qint16 PrintAnnotationsCat() const { return m_printAnnotationsCat; }   // 0..3, 4 same as screen
    void SetPrintAnnotationsCat(qint16 v) { m_printAnnotationsCat = v; }
    qint16 DarkAnnotationsCat() const { return m_darkAnnotationsCat; }
    void SetDarkAnnotationsCat(qint16 v) { m_darkAnnotationsCat = v; }
    std::shared_ptr<cScreenAnnotations> PrintAnnotations() const { return m_printAnnotations; }
    void SetPrintAnnotations(std::shared_ptr<cScreenAnnotations> v) { m_printAnnotations = std::move(v); }
    std::shared_ptr<cScreenAnnotations> DarkAnnotations() const { return m_darkAnnotations; }
    void SetDarkAnnotations(std::shared_ptr<cScreenAnnotations> v) { m_darkAnnotations = std::move(v); }
    qint16 MiddleMouseFunction() const { return m_middleMouseFunction; }
    void SetMiddleMouseFunction(qint16 v) { m_middleMouseFunction = v; }
    // Never null: an empty collection is made on first read.
    std::shared_ptr<cModalityPresets> ModalityPresets();
    void SetModalityPresets(std::shared_ptr<cModalityPresets> v) { m_modalityPresets = std::move(v); }
    bool Rulers() const { return m_rulers; }
    void SetRulers(bool v) { m_rulers = v; }
    qint16 MouseFunction() const { return m_mouseFunction; }
    void SetMouseFunction(qint16 v) { m_mouseFunction = v; }
    std::shared_ptr<cProtocolItems> Protocols() const { return m_protocols; }
    void SetProtocols(std::shared_ptr<cProtocolItems> v) { m_protocols = std::move(v); }
    qint16 ScreenAnnotationsCat() const { return m_screenAnnotationsCat; }  // 0 Full, 1 Partial, 2 Minimum, 3 Custom
    void SetScreenAnnotationsCat(qint16 v) { m_screenAnnotationsCat = v; }
    qint16 DefaultWindowing() const { return m_defaultWindowing; }  // 0 User, 1 High, 2 Standard, 3 Low
    void SetDefaultWindowing(qint16 v) { m_defaultWindowing = v; }
    qint16 MagnifierSize() const { return m_magnifierSize; }        // 0 Large, 1 Medium, 2 Small
    void SetMagnifierSize(qint16 v) { m_magnifierSize = v; }
    std::shared_ptr<cScreenAnnotations> ScreenAnnotations() const { return m_screenAnnotations; }
    void SetScreenAnnotations(std::shared_ptr<cScreenAnnotations> v) { m_screenAnnotations = std::move(v); }

    // Clears the identity (names, UserDir, UserID); preferences, sets,
    // protocols, presets, mouse tools and PatternChecked stay.
    void Logout();

    // The profile folder, always with a trailing '/'.
    QString UserDir() const { return m_userDir; }
    void SetUserDir(const QString &v) { m_userDir = v; }
    QString NameSuffix() const { return m_nameSuffix; }
    void SetNameSuffix(const QString &v) { m_nameSuffix = v; }
    QString NamePrefix() const { return m_namePrefix; }
    void SetNamePrefix(const QString &v) { m_namePrefix = v; }
    QString MiddleName() const { return m_middleName; }
    void SetMiddleName(const QString &v) { m_middleName = v; }
    QString GivenName() const { return m_givenName; }
    void SetGivenName(const QString &v) { m_givenName = v; }
    QString FamilyName() const { return m_familyName; }
    void SetFamilyName(const QString &v) { m_familyName = v; }
    qint32 UserID() const { return m_userId; }
    void SetUserID(qint32 v) { m_userId = v; }
    QString UserName() const { return m_userName; }
    void SetUserName(const QString &v) { m_userName = v; }

private:
    QString m_userName;
    qint32 m_userId = 0;
    QString m_familyName;
    QString m_givenName;
    QString m_middleName;
    QString m_namePrefix;
    QString m_nameSuffix;
    QString m_userDir;
    qint16 m_magnifierSize = 0;
    qint16 m_defaultWindowing = 0;
    std::shared_ptr<cScreenAnnotations> m_screenAnnotations = std::make_shared<cScreenAnnotations>();
    qint16 m_screenAnnotationsCat = 0;
    std::shared_ptr<cProtocolItems> m_protocols = std::make_shared<cProtocolItems>();
    qint16 m_mouseFunction = 0;
    bool m_rulers = false;
    std::shared_ptr<cModalityPresets> m_modalityPresets;
    qint16 m_middleMouseFunction = 0;
    std::shared_ptr<cScreenAnnotations> m_darkAnnotations = std::make_shared<cScreenAnnotations>();
    std::shared_ptr<cScreenAnnotations> m_printAnnotations = std::make_shared<cScreenAnnotations>();
    qint16 m_darkAnnotationsCat = 0;
    qint16 m_printAnnotationsCat = 0;
    bool m_patternChecked = false;
};
