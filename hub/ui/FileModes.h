#pragma once
// Who may read the files memberhub makes: the account set, its copies and
// backups, the failure logs. Owner only by default; with the setting
// FileGroup (ServerLimits) also that group, for desks on the same machine
// that run as other users of the group.
#include <QString>

namespace FileModes {

// The process's file-creation mask for that policy: 077, or 027 with a group.
unsigned creationMask(const QString& fileGroup);

// Sets the mask and narrows the files already there (account set with its
// journal files, the logs, DataBackup) that others could read, and gives them
// the group when one is set and exists. Failures are logged, never fatal.
void apply(const QString& programFolder, const QString& fileGroup);

} // namespace FileModes
