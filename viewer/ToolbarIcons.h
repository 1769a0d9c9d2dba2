#pragma once

#include <QIcon>

// The 48 x 48 icons of the navigation toolbar, one per command id, drawn
// here in yellow and grey on a transparent ground.
QIcon ToolbarIcon(int id);
