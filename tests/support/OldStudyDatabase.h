#pragma once

#include <QString>

// Turns a study database of the current schema back into one as the first
// version made it (user_version 1): no record of changed studies, the status
// words in mixed case. Its rows are kept. Throws AppError.
void DowngradeToFirstStudySchema(const QString &databasePath);
