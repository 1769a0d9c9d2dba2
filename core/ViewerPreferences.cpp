/*
 * Converts between a user's tblViewing row and the user's in-memory viewer settings, including the
 * flags of the screen, dark and film annotation sets derived from each set's category. Loading
 * reads the row, replaces out-of-range values with defaults and applies the result; on a database
 * error it logs and applies the defaults instead. Saving builds a row from the user and writes it
 * through SaveViewing, which adds the row when it is missing.
 */
#include "ViewerPreferences.h"

#include "UsersDatabase.h"
#include "cUser.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>

namespace {

// A mask with only bit k set; bit(3) is 8.
constexpr qint32 bit(int k) { return qint32(1) << k; }

// The source name under which LoadViewerPreferences logs its failures.
const QString kSource = QStringLiteral("ViewerPrefsForm Form_Load");

} // namespace

// screenMask matters only for category 4, so callers computing the screen set itself pass 0.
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
        // Bits of the stored value outside AllCategoriesMask are dropped.
        return customValue & A::AllCategoriesMask;
    case 4:   // Same As Screen
        return screenMask;
    default:
        // Any other value gives an empty mask, so no annotation flag is set.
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
    // Each set keeps its stored custom mask whatever its category, so the dialog can show it when
    // Custom is chosen later.
    user.ScreenAnnotations()->SetCustomValue(row.ScreenAnnotations);
    user.DarkAnnotations()->SetCustomValue(row.DarkAnnotations);
    user.PrintAnnotations()->SetCustomValue(row.PrintAnnotations);

    // The screen mask is computed first because the dark and film sets take it when their category
    // is 4 (Same As Screen).
    const qint32 screen = AnnotationMaskForCategory(row.ScreenAnnotationsCat, row.ScreenAnnotations, 0);
    user.ScreenAnnotations()->SetFlagsFromMask(screen);
    user.DarkAnnotations()->SetFlagsFromMask(
        AnnotationMaskForCategory(row.DarkAnnotationsCat, row.DarkAnnotations, screen));
    user.PrintAnnotations()->SetFlagsFromMask(
        AnnotationMaskForCategory(row.PrintAnnotationsCat, row.PrintAnnotations, screen));
}

ViewingRecord DefaultViewingRecord()
{
    ViewingRecord row;
    row.ScreenAnnotationsCat = 0;
    row.DarkAnnotationsCat = 2;
    row.PrintAnnotationsCat = 4;
    row.MagnifierSize = 1;
    row.DefaultWindowing = 2;
    row.Rulers = false;
    return row;
}

ViewingRecord ValidViewingRecord(const ViewingRecord &stored)
{
    const ViewingRecord defaults = DefaultViewingRecord();
    ViewingRecord row = stored;
    // Keeps a value in 0..last, else the fallback: a stored PrintAnnotationsCat of 7 becomes 4,
    // and a MagnifierSize of -1 becomes 1.
    const auto within = [](qint16 value, int last, qint16 fallback) {
        return value >= 0 && value <= last ? value : fallback;
    };
    // Screen and dark accept 0..3 only; Same As Screen (4) is a choice for film alone.
    row.ScreenAnnotationsCat = within(stored.ScreenAnnotationsCat, 3, defaults.ScreenAnnotationsCat);
    row.DarkAnnotationsCat = within(stored.DarkAnnotationsCat, 3, defaults.DarkAnnotationsCat);
    row.PrintAnnotationsCat = within(stored.PrintAnnotationsCat, 4, defaults.PrintAnnotationsCat);
    row.MagnifierSize = within(stored.MagnifierSize, 2, defaults.MagnifierSize);
    row.DefaultWindowing = within(stored.DefaultWindowing, 3, defaults.DefaultWindowing);
    row.ScreenAnnotations = stored.ScreenAnnotations & cScreenAnnotations::AllCategoriesMask;
    row.DarkAnnotations = stored.DarkAnnotations & cScreenAnnotations::AllCategoriesMask;
    row.PrintAnnotations = stored.PrintAnnotations & cScreenAnnotations::AllCategoriesMask;
    return row;
}

ViewingRecord ViewingRecordOf(const cUser &user)
{
    ViewingRecord row;
    row.ScreenAnnotationsCat = user.ScreenAnnotationsCat();
    row.ScreenAnnotations = user.ScreenAnnotations()->CustomValue();
    row.DarkAnnotationsCat = user.DarkAnnotationsCat();
    row.DarkAnnotations = user.DarkAnnotations()->CustomValue();
    row.PrintAnnotationsCat = user.PrintAnnotationsCat();
    row.PrintAnnotations = user.PrintAnnotations()->CustomValue();
    row.MagnifierSize = user.MagnifierSize();
    row.DefaultWindowing = user.DefaultWindowing();
    row.Rulers = user.Rulers();
    return row;
}

void SaveViewerPreferences(const cUser &user, DbConnection &users)
{
    // The connection is left open after the save; the dialog's Close handler closes it afterwards.
    users.EnsureOpen();
    SaveViewing(users, user.UserID(), ViewingRecordOf(user));
}

bool LoadViewerPreferences(cUser &user, DbConnection &users)
{
    try {
        users.EnsureOpen();
        const std::optional<ViewingRecord> row = SelectViewing(users, user.UserID());
        // Closed here on success and again in the catch block, so the connection is not left open
        // either way.
        users.Close();
        // A user without a row sees what a new user sees; Close adds the row.
        ApplyViewingRecord(user, ValidViewingRecord(row.value_or(DefaultViewingRecord())));
        return true;
    } catch (const AppError &e) {
        users.Close();
        LogError(e.number(), e.description(), kSource);
        // Never sets without categories: a film would print without the
        // patient's name.
        ApplyViewingRecord(user, DefaultViewingRecord());
        return false;
    }
}
