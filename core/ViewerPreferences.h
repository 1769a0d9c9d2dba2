#pragma once

#include "UsersDatabase.h"

#include <QtGlobal>

class cUser;
class DbConnection;

// The viewer preferences of a user as the preferences dialog loads them: the
// user's tblViewing row read into the current user, and each annotation set's
// flags made from its category. The login's timer loads them for every login,
// so the viewer draws the user's annotations before the dialog is ever shown.

// The mask that an annotation category stands for: 0 Full, 1 Partial,
// 2 Minimum, 3 Custom (the stored mask), 4 Same As Screen (film only: the
// screen set's mask). Another category gives no categories at all.
qint32 AnnotationMaskForCategory(int category, qint32 customValue, qint32 screenMask);

// Applies a tblViewing row to the user: magnifier size, windowing speed,
// rulers, the three sets' stored masks and categories, and their flags.
void ApplyViewingRecord(cUser &user, const ViewingRecord &row);

// The values of a new user's row (the users database's column defaults): full
// annotations on screen, minimum in dark mode, film the same as screen,
// medium magnifier, standard windowing, no rulers.
ViewingRecord DefaultViewingRecord();

// The row with every value that names no choice of the dialog (a category,
// magnifier size or windowing speed out of range) replaced by its default,
// and masks without bits beyond the ten categories.
ViewingRecord ValidViewingRecord(const ViewingRecord &stored);

// The user's preferences as a row (what the dialog's Close stores).
ViewingRecord ViewingRecordOf(const cUser &user);

// Reads the user's tblViewing row and applies it; a user without a row gets
// the defaults and invalid stored values read as their defaults. False
// (logged as "ViewerPrefsForm Form_Load") when the row cannot be read: the
// user gets the defaults too.
bool LoadViewerPreferences(cUser &user, DbConnection &users);

// Stores the user's preferences in its row, adding the row when the user has
// none. Throws AppError.
void SaveViewerPreferences(const cUser &user, DbConnection &users);
