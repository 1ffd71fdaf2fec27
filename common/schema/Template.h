#pragma once
// The files that come with an installation, generated from the schema
// catalogue and the seed tables: the account-set template, the branding file,
// the desk's local file, the sender's contacts file and the column maps.
#include <QString>
#include <QStringList>

namespace Schema {

// First system operator of a new account set (its password is changed with
// "修改密码..." after the first login).
QString firstOperatorId();
QString firstOperatorName();
QString firstPassword();

// Each builder writes a new file and refuses to replace an existing one.
void buildTemplate(const QString& path);           // template/QXTemplate
void buildTempDb(const QString& path);             // tmp/Temp.db: branding
// The same with the rebuild's table list (UpGradeTable) in the order given:
// the hub's copy, which must name every table of an account set.
void buildHubTempDb(const QString& path, const QStringList& rebuildTables);
void buildDitDb(const QString& path);              // Report/dit.mdb
void buildMobileDb(const QString& path);           // Data/Mobile.db
// An empty column map (INTMP.mdb) when table is empty, else the ready map
// Exel/<table>.zxl of one importable table.
void buildColumnMap(const QString& path, const QString& table = QString());
// Tables for which a ready column map is shipped.
QStringList columnMapTables();

// A new account set is a copy of the template; an existing destination is
// never replaced (throws SchemaError).
void createAccountSet(const QString& templatePath, const QString& destPath);

} // namespace Schema
