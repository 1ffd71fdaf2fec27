#pragma once
// Whole-file copies of SQLite databases through the backup API, never a file
// copy of a database that may be open.
#include "MaintenanceService.h"

namespace DatabaseCopy {

// Copies source into dest (written beside it and renamed into place).
void copy(const QString& source, const QString& dest, const ProgressFn& progress = {});

// Replaces the content of target with source. When target opens as a
// database the pages are copied into it in one SQLite transaction, so target
// is either all old or all new; a missing or unreadable target is written
// anew. Nothing else may hold target open (the caller has closed every port
// and the main connection); a lock that stays held fails the copy.
void replace(const QString& source, const QString& target, const ProgressFn& progress = {});

} // namespace DatabaseCopy
