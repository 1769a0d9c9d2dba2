#pragma once

#include <QString>

// The image store of the logged-in user, [DATABASE] img_store_dir of
// `iniFile`. The file is read again only when it has changed (one stat per
// look), since the store changes with each login.
QString ImageStoreSetting(const QString &iniFile);
