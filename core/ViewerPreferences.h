#pragma once

#include <QtGlobal>

class cUser;
class DbConnection;
struct ViewingRecord;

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

// Reads the user's tblViewing row and applies it. False (logged as
// "ViewerPrefsForm Form_Load") when the row is missing or cannot be read: the
// user keeps the values it had.
bool LoadViewerPreferences(cUser &user, DbConnection &users);
