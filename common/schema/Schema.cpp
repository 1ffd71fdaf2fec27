/*
 * Turns catalogue definitions into SQLite DDL and brings database files into line with them. The
 * SQL builders only return text; the functions that take a SqliteDb run it, and a new file gets
 * tables, indexes and catalogue view together. On an existing file each ensure function first
 * looks for gaps without a transaction, then repeats the test under one before writing, so a file
 * that is already complete is only read. Added tables and columns are limited to tables marked
 * addedOnOpen, while missing indexes are built for whichever listed tables have the column.
 */
#include "Schema.h"

#include "SqliteDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

QString TableDef::keyColumn() const
{
    for (const ColumnDef& c : columns)
        if (c.key)
            return c.name;
    return QString();
}

// The pointer leads into this table's own list, so it holds only while the TableDef lives and its
// columns are not changed.
const ColumnDef* TableDef::column(const QString& columnName) const
{
    for (const ColumnDef& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QStringList TableDef::columnNames() const
{
    QStringList names;
    for (const ColumnDef& c : columns)
        names << c.name;
    return names;
}

namespace Schema {

namespace {

// Identifiers cannot be bound as parameters, so they are quoted into the text. An inner quote is
// doubled: a"b becomes "a""b".
QString quoted(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

} // namespace

const TableDef* find(const QList<TableDef>& tables, const QString& name)
{
    for (const TableDef& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Clause order is type, key, default, checks. With the iLen column of Dit_BillID the result is
// "iLen" INTEGER DEFAULT 0 CHECK("iLen" <= 10).
QString columnSql(const ColumnDef& c)
{
    const QString n = quoted(c.name);
    QString sql = n + u' ';
    switch (c.type) {
    // Returns at once, so key, default and checks are not applied. autoNo() sets key as well, and
    // falling through would write PRIMARY KEY twice.
    case FieldType::AutoInc:
        // AUTOINCREMENT: a deleted last row's number is never handed out again.
        return sql + QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case FieldType::Integer:
        sql += QStringLiteral("INTEGER");
        break;
    case FieldType::Double:
        sql += QStringLiteral("DOUBLE");
        break;
    case FieldType::Currency:
        sql += QStringLiteral("CURRENCY");
        break;
    case FieldType::Text:
        if (c.width <= 0)
            throw SchemaError(QStringLiteral("text column %1 without a width").arg(c.name));
        sql += QStringLiteral("VARCHAR(%1) COLLATE NOCASE").arg(c.width);
        break;
    case FieldType::Memo:
        sql += QStringLiteral("TEXT");
        break;
    case FieldType::DateTime:
        sql += QStringLiteral("DATETIME");
        break;
    case FieldType::Boolean:
        sql += QStringLiteral("BOOLEAN NOT NULL");
        break;
    case FieldType::Blob:
        sql += QStringLiteral("BLOB");
        break;
    case FieldType::Unknown:
        throw SchemaError(QStringLiteral("column %1 without a type").arg(c.name));
    }
    // NOT NULL is spelled out because SQLite otherwise accepts NULL in a primary key that is not
    // an INTEGER one.
    if (c.key)
        sql += QStringLiteral(" NOT NULL PRIMARY KEY");
    // A given default wins; a Boolean without one gets 0, since its NOT NULL would otherwise
    // reject an insert that leaves the column out.
    if (!c.defaultSql.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + c.defaultSql;
    else if (c.type == FieldType::Boolean)
        sql += QStringLiteral(" DEFAULT 0");
    // SQLite does not enforce the n of VARCHAR(n), so this check does. NULL still passes, because
    // a CHECK fails only on a false result.
    if (c.type == FieldType::Text)
        // Jet refuses a text longer than its field: the record fails.
        sql += QStringLiteral(" CHECK(length(%1) <= %2)").arg(n).arg(c.width);
    if (c.type == FieldType::Boolean)
        sql += QStringLiteral(" CHECK(%1 IN (0, 1))").arg(n);
    if (!c.checkSql.isEmpty())
        sql += QStringLiteral(" CHECK(%1)").arg(c.checkSql);
    return sql;
}

QString createTableSql(const TableDef& t)
{
    QStringList cols;
    for (const ColumnDef& c : t.columns)
        cols << columnSql(c);
    // Both values go into one arg() call, so a percent sign inside a name, default or check is not
    // taken for a placeholder.
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(quoted(t.name), cols.join(QStringLiteral(",\n  ")));
}

// In LIKE a bare underscore matches any character, hence the escape: sqlite_sequence is left out,
// but a table named sqliteX would be listed.
QString createCatalogueViewSql()
{
    // Jet's catalogue: Type 1 for a local table, 5 for a query; Flags 0 for a
    // user object. SQLite's own tables and the view itself are not listed.
    return QStringLiteral(
        "CREATE VIEW MSysObjects (Name, Type, Flags) AS "
        "SELECT name COLLATE NOCASE, CASE type WHEN 'table' THEN 1 ELSE 5 END, 0 "
        "FROM sqlite_master "
        "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite~_%' ESCAPE '~' "
        "AND name <> 'MSysObjects'");
}

// IF NOT EXISTS looks at the index name alone; an index of that name on another column is kept as
// it is.
QString createIndexSql(const TableDef& t, const IndexDef& i)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(quoted(i.name), quoted(t.name), quoted(i.column));
}

QStringList indexNames(const QList<TableDef>& tables)
{
    QStringList names;
    for (const TableDef& t : tables)
        for (const IndexDef& i : t.indexes)
            names << i.name;
    return names;
}

namespace {

// Both pointers lead into the caller's table list, which must outlive the result.
struct PendingIndex {
    const TableDef* table;
    const IndexDef* index;
};

// Declared indexes absent from the file whose table and column it has.
QList<PendingIndex> pendingIndexes(SqliteDb& db, const QList<TableDef>& tables)
{
    // Names are lowered on both sides because SQLite ignores their case and QSet does not.
    QSet<QString> present;
    {
        SqliteStatement st = db.prepare(QStringLiteral("select name from sqlite_master where type = 'index'"));
        while (st.step())
            present.insert(st.value(0).toString().toLower());
    }
    QList<PendingIndex> out;
    for (const TableDef& t : tables) {
        if (t.indexes.isEmpty())
            continue;
        QSet<QString> columns;
        // For a table the file lacks, table_info gives no rows, so the set stays empty and its
        // indexes are passed over. Field 1 of each row is the column name.
        SqliteStatement st = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(t.name)));
        while (st.step())
            columns.insert(st.value(1).toString().toLower());
        for (const IndexDef& i : t.indexes)
            if (!present.contains(i.name.toLower()) && columns.contains(i.column.toLower()))
                out.append({&t, &i});
    }
    return out;
}

} // namespace

QStringList missingIndexes(SqliteDb& db, const QList<TableDef>& tables)
{
    QStringList names;
    for (const PendingIndex& p : pendingIndexes(db, tables))
        names << p.index->name;
    return names;
}

QStringList ensureIndexes(SqliteDb& db, const QList<TableDef>& tables)
{
    // The usual case ends here, without opening a transaction.
    if (pendingIndexes(db, tables).isEmpty())
        return {};
    // Asked again inside the write transaction: another process may have
    // built them meanwhile.
    SqliteTransaction tx(db);
    QStringList made;
    for (const PendingIndex& p : pendingIndexes(db, tables)) {
        db.exec(createIndexSql(*p.table, *p.index));
        made << p.index->name;
    }
    tx.commit();
    return made;
}

namespace {

// Counts real tables only; a view of the same name does not match.
bool tableIn(SqliteDb& db, const QString& name)
{
    return db.scalar(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ? collate nocase"),
                     {Value(name)})
               .toInt()
        != 0;
}

QList<const TableDef*> absentAddedTables(SqliteDb& db, const QList<TableDef>& tables)
{
    QList<const TableDef*> out;
    for (const TableDef& t : tables)
        if (t.addedOnOpen && !tableIn(db, t.name))
            out.append(&t);
    return out;
}

struct AbsentColumn {
    const TableDef* table;
    const ColumnDef* column;
};

// The columns that a table memberhub added to the file once lacks since it grew.
QList<AbsentColumn> absentAddedColumns(SqliteDb& db, const QList<TableDef>& tables)
{
    QList<AbsentColumn> out;
    for (const TableDef& t : tables) {
        // A table that is wholly absent belongs to absentAddedTables; listing its columns here
        // would lead to ALTER TABLE on a table that does not exist.
        if (!t.addedOnOpen || !tableIn(db, t.name))
            continue;
        QSet<QString> present;
        SqliteStatement st = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(t.name)));
        while (st.step())
            present.insert(st.value(1).toString().toLower());
        for (const ColumnDef& c : t.columns)
            if (!present.contains(c.name.toLower()))
                out.append({&t, &c});
    }
    return out;
}

} // namespace

// Tables come before columns: one just created already has its full layout, so the second loop
// finds nothing to add to it. A file whose S_Attempt lacks AttemptNo yields "S_Attempt.AttemptNo",
// and its old rows read 0 there.
QStringList ensureAddedTables(SqliteDb& db, const QList<TableDef>& tables)
{
    if (absentAddedTables(db, tables).isEmpty() && absentAddedColumns(db, tables).isEmpty())
        return {};
    // Asked again inside the write transaction: another process may have
    // made them meanwhile.
    SqliteTransaction tx(db);
    QStringList made;
    for (const TableDef* t : absentAddedTables(db, tables)) {
        db.exec(createTableSql(*t));
        for (const IndexDef& i : t->indexes)
            db.exec(createIndexSql(*t, i));
        made << t->name;
    }
    for (const AbsentColumn& a : absentAddedColumns(db, tables)) {
        // SQLite refuses to add a PRIMARY KEY column, or a NOT NULL one without a non-null
        // default. A column added later to an addedOnOpen table therefore cannot be its key; a
        // Boolean works through its default.
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(a.table->name), columnSql(*a.column)));
        // Only indexes on the new column are built here; others the table lacks are left to
        // ensureIndexes.
        for (const IndexDef& i : a.table->indexes)
            if (i.column.compare(a.column->name, Qt::CaseInsensitive) == 0)
                db.exec(createIndexSql(*a.table, i));
        made << a.table->name + u'.' + a.column->name;
    }
    tx.commit();
    return made;
}

QString ensureSetId(SqliteDb& db)
{
    if (!tableIn(db, QLatin1String(SetIdTable)) || !setId(db).isEmpty())
        return {};
    // 16 random bytes from the system generator give 32 hex digits, which fit the Text(64) column.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString id = QString::fromLatin1(bytes.toHex());
    // Asked again inside the write transaction: another process may have drawn one meanwhile.
    SqliteTransaction tx(db);
    // The test and the insert are one statement. If another process has stored its row first,
    // nothing is inserted, made is 0 and the id drawn here is dropped; the caller gets an empty
    // string and can read the stored one with setId.
    const int made = db.execute(QStringLiteral("insert into S_SetID (SetID, MadeTime) select ?, ? "
                                               "where not exists (select 1 from S_SetID)"),
                                {Value(id), Value(QDateTime::currentDateTime())});
    tx.commit();
    return made == 1 ? id : QString();
}

QString setId(SqliteDb& db)
{
    if (!tableIn(db, QLatin1String(SetIdTable)))
        return {};
    // The ordering makes the answer the same on each call even if the table held several rows.
    const Value v = db.scalar(QStringLiteral("select SetID from S_SetID order by SetID limit 1"));
    return v.isNull() ? QString() : v.toString();
}

// Expects a file without these tables: CREATE TABLE and CREATE VIEW have no IF NOT EXISTS here, so
// an existing name makes the statement fail before the commit.
void createAll(SqliteDb& db, const QList<TableDef>& tables)
{
    SqliteTransaction tx(db);
    for (const TableDef& t : tables) {
        db.exec(createTableSql(t));
        for (const IndexDef& i : t.indexes)
            db.exec(createIndexSql(t, i));
    }
    db.exec(createCatalogueViewSql());
    tx.commit();
}

SqliteDb createFile(const QString& path, const QList<TableDef>& tables)
{
    // Tested before the connection is opened, because opening with create set may itself bring the
    // file into being.
    if (QFileInfo::exists(path))
        throw SchemaError(QStringLiteral("file already exists: %1").arg(path));
    SqliteDb::Options options;
    options.create = true;
    SqliteDb db(path, options);
    createAll(db, tables);
    return db;
}

} // namespace Schema
