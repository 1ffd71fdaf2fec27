#pragma once
// What the main window's hidden entries "帐套管理" and "编号管理" open: the
// connection to the PostgreSQL server that holds the account sets, the
// rebuild's table list from the branding file, and the two windows.
#include "AccountSetPrompts.h"
#include "PgConn.h"

#include <QStringList>

class QWidget;
class SettingsStore;

namespace AccountSetEntries {

// Where the connection values are kept in the settings store.
inline const QString SettingsKey = QStringLiteral("HKLM\\SOFTWARE\\Stelcor\\Socket Server\\AccountSets");

// libpq values from the settings store: host, port, user, the password
// (stored protected) and the catalogue database (default "RVWAccount"). With
// nothing set it is the local server over its socket as the program's own
// operating-system user (peer authentication, no password stored).
PgConn::Params connectionParams(const SettingsStore& store);

// The rebuild's tables: `Name` of UpGradeTable in tmp/Temp.db, in `ordernum` order.
QStringList rebuildTables(const QString& programFolder);

// "帐套管理" and "编号管理"; failures go to prompts.log.
void openManager(const QString& programFolder, const AccountSetPrompts& prompts, QWidget* parent);
void openBillNumbers(const QString& programFolder, const AccountSetPrompts& prompts, QWidget* parent);

} // namespace AccountSetEntries
