#pragma once
// The PostgreSQL form of the catalogue's account-set tables, for the account
// sets kept on the PostgreSQL server. Names are quoted in lower case, which
// is what unquoted names fold to, so statements may name them either way.
#include "Schema.h"

namespace PgSchema {

// Column definition in CREATE TABLE (inNewTable) or ALTER TABLE ADD COLUMN.
QString columnSql(const ColumnDef& c, bool inNewTable = true);
QString createTableSql(const TableDef& t);

// The template of an account set on the PostgreSQL server: the hand-written
// script (tables and routines of the set's own) followed by every account-set
// table of the catalogue with its indexes; a table the script creates already
// gets the catalogue's columns it lacks.
QString accountSetTemplate(const QString& script);
// Reads the script from scriptPath and writes the template to path.
void writeAccountSetTemplate(const QString& scriptPath, const QString& path);
// Every table the template creates, the script's first, in the order created:
// the table list a rebuild of a set copies.
QStringList accountSetTables(const QString& script);
// The script at scriptPath (throws SchemaError when it cannot be read).
QString readScript(const QString& scriptPath);

} // namespace PgSchema
