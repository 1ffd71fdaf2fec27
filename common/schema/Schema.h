#pragma once
// The one catalogue of every database file of the system: the account set
// (Data/QXData.db and its template), the branding file tmp/Temp.db, the desk's
// Report/dit.mdb, the sender's Data/Mobile.db and the spreadsheet column maps
// (Exel/<table>.zxl, made from INTMP.mdb). The DDL of each file is generated
// from it, and the server takes field types, keys and widths from it.
#include "Value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

class SqliteDb;

struct ColumnDef {
    QString name;
    FieldType type = FieldType::Unknown;
    int width = 0;          // Text(n): n; 0 for every other type
    bool key = false;       // the column that identifies a row in update batches
    QString defaultSql;     // SQL literal of the column default, empty for none
    QString checkSql;       // extra condition on the column's value, empty for none
};

// A plain (not unique) index on one column, in the column's own collation,
// so that case-insensitive "=" and "LIKE 'abc%'" on a text column can use it.
// Indexes change no result; they spare the desk a scan of a growing table for
// every card, code or bill-number lookup.
struct IndexDef {
    QString name;
    QString column;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;
    // Added to a file that lacks it when memberhub opens it (a table newer
    // than the file, holding memberhub's own rows, not the site's).
    bool addedOnOpen = false;

    // Name of the key column, empty when the table has none.
    QString keyColumn() const;
    const ColumnDef* column(const QString& name) const;   // case-insensitive
    QStringList columnNames() const;
};

class SchemaError : public std::runtime_error {
public:
    explicit SchemaError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

namespace Schema {

// Name of the Jet catalogue view present in every file.
inline constexpr const char* CatalogueView = "MSysObjects";

// Schema kind of the live account-set layout (S_Sys.IIT).
inline constexpr int SchemaKind = 6;

// The catalogues, tables in file order, columns in layout order.
const QList<TableDef>& accountSet();   // Data/QXData.db, template/QXTemplate
const QList<TableDef>& tempDb();       // tmp/Temp.db (DBOEM, UpGradeTable)
const QList<TableDef>& ditDb();        // Report/dit.mdb
const QList<TableDef>& mobileDb();     // Data/Mobile.db
const QList<TableDef>& zxlFile();      // INTMP.mdb and every Exel/<table>.zxl

// Table of that name (case-insensitive), or nullptr.
const TableDef* find(const QList<TableDef>& tables, const QString& name);

// Column definition as it stands in CREATE TABLE, e.g.
// "P_VIP" VARCHAR(20) COLLATE NOCASE CHECK(length("P_VIP") <= 20).
QString columnSql(const ColumnDef& c);
QString createTableSql(const TableDef& t);
// The view MSysObjects(Name, Type, Flags) over sqlite_master.
QString createCatalogueViewSql();

// CREATE INDEX IF NOT EXISTS "ix_..." ON "table" ("column").
QString createIndexSql(const TableDef& t, const IndexDef& i);
// Names of every index the catalogue declares for the tables of the list.
QStringList indexNames(const QList<TableDef>& tables);
// The declared indexes that the file lacks, in catalogue order; an index whose
// table or column the file does not have is not counted (the repair brings
// the table, and the index with it).
QStringList missingIndexes(SqliteDb& db, const QList<TableDef>& tables);
// Creates the missing indexes in one transaction (no row changes) and returns
// their names; an empty list when the file already has them all.
QStringList ensureIndexes(SqliteDb& db, const QList<TableDef>& tables);

// Creates the tables marked addedOnOpen that the file lacks, and the columns
// such a table of the file lacks, with their indexes, in one transaction;
// returns their names ("table", "table.column"; empty when none).
QStringList ensureAddedTables(SqliteDb& db, const QList<TableDef>& tables);

// The account set's identity table and its one column.
inline constexpr const char* SetIdTable = "S_SetID";
// Draws the account set's identity (32 hex digits) when the file has the
// table S_SetID and no row in it, in one transaction; returns it, empty when
// the file already had one (or lacks the table). An identity is never changed.
QString ensureSetId(SqliteDb& db);
// The account set's identity, empty when it has none yet.
QString setId(SqliteDb& db);

// Creates every table of the list, its indexes and the catalogue view in one
// transaction.
void createAll(SqliteDb& db, const QList<TableDef>& tables);

// Creates a new database file at path (refuses an existing file) with the
// tables of the list; the returned connection is open on it.
SqliteDb createFile(const QString& path, const QList<TableDef>& tables);

} // namespace Schema
