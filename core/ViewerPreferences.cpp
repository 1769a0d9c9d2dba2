#include "ViewerPreferences.h"

#include "UsersDatabase.h"
#include "cUser.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>

namespace {

constexpr qint32 bit(int k) { return qint32(1) << k; }

const QString kSource = QStringLiteral("ViewerPrefsForm Form_Load");

} // namespace

qint32 AnnotationMaskForCategory(int category, qint32 customValue, qint32 screenMask)
{
    using A = cScreenAnnotations;
    switch (category) {
    case 0:   // Full
        return A::AllCategoriesMask;
    case 1:   // Partial
        return bit(A::PatientBit) | bit(A::PatientIDBit) | bit(A::ExamDateBit) | bit(A::WindowingBit);
    case 2:   // Minimum
        return bit(A::PatientBit) | bit(A::PatientIDBit) | bit(A::WindowingBit);
    case 3:   // Custom
        return customValue & A::AllCategoriesMask;
    case 4:   // Same As Screen
        return screenMask;
    default:
        return 0;
    }
}

void ApplyViewingRecord(cUser &user, const ViewingRecord &row)
{
    user.SetMagnifierSize(row.MagnifierSize);
    user.SetDefaultWindowing(row.DefaultWindowing);
    user.SetRulers(row.Rulers);

    user.SetScreenAnnotationsCat(row.ScreenAnnotationsCat);
    user.SetDarkAnnotationsCat(row.DarkAnnotationsCat);
    user.SetPrintAnnotationsCat(row.PrintAnnotationsCat);
    user.ScreenAnnotations()->SetCustomValue(row.ScreenAnnotations);
    user.DarkAnnotations()->SetCustomValue(row.DarkAnnotations);
    user.PrintAnnotations()->SetCustomValue(row.PrintAnnotations);

    const qint32 screen = AnnotationMaskForCategory(row.ScreenAnnotationsCat, row.ScreenAnnotations, 0);
    user.ScreenAnnotations()->SetFlagsFromMask(screen);
    user.DarkAnnotations()->SetFlagsFromMask(
        AnnotationMaskForCategory(row.DarkAnnotationsCat, row.DarkAnnotations, screen));
    user.PrintAnnotations()->SetFlagsFromMask(
        AnnotationMaskForCategory(row.PrintAnnotationsCat, row.PrintAnnotations, screen));
}

bool LoadViewerPreferences(cUser &user, DbConnection &users)
{
    try {
        users.EnsureOpen();
        const std::optional<ViewingRecord> row = SelectViewing(users, user.UserID());
        users.Close();
        if (!row) {
            LogError(ErrorNumber::InvalidUseOfNull,
                     QStringLiteral("No viewing preferences for user %1").arg(user.UserID()), kSource);
            return false;
        }
        ApplyViewingRecord(user, *row);
        return true;
    } catch (const AppError &e) {
        users.Close();
        LogError(e.number(), e.description(), kSource);
        return false;
    }
}
