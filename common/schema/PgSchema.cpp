/*
 * Generates PostgreSQL DDL from the catalogue's table definitions and joins it to a hand-written
 * script. accountSetTemplate looks up which tables the script creates, then adds the missing
 * columns to those and creates the others whole, both through columnSql. accountSetTables walks
 * the same two sources in the same order, so its list matches what the template creates. Table
 * names are compared in lower case throughout, as the quoted names are written that way.
 */
#include "PgSchema.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace PgSchema {

namespace {

// Quotes an identifier, doubling any quote inside it: My"Col becomes "my""col".
QString name(const QString& n)
{
    QString q = n.toLower();
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString typeSql(const ColumnDef& c, bool inNewTable)
{
    switch (c.type) {
    case FieldType::AutoInc:
        // The key is declared only in a new table. A column added to an existing table gets plain
        // serial, since that table may already have a primary key and PostgreSQL allows just one.
        return inNewTable ? QStringLiteral("serial PRIMARY KEY") : QStringLiteral("serial");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Double:
        return QStringLiteral("double precision");
    case FieldType::Currency:
        return QStringLiteral("numeric(19,4)");
    case FieldType::Text:
        if (c.width <= 0)
            throw SchemaError(QStringLiteral("text column %1 without a width").arg(c.name));
        return QStringLiteral("varchar(%1)").arg(c.width);
    case FieldType::Memo:
        return QStringLiteral("text");
    case FieldType::DateTime:
        return QStringLiteral("timestamp");
    case FieldType::Boolean:
        return QStringLiteral("boolean NOT NULL");
    case FieldType::Blob:
        return QStringLiteral("bytea");
    case FieldType::Unknown:
        break;
    }
    throw SchemaError(QStringLiteral("column %1 without a type").arg(c.name));
}

QString defaultSql(const ColumnDef& c)
{
    // PostgreSQL does not take the number 1 as a boolean default, so it is spelled out. Any other
    // value, an empty one included, gives false; the column is NOT NULL, and without a default it
    // could not be added to a table that has rows.
    if (c.type == FieldType::Boolean)
        return c.defaultSql == QLatin1String("1") ? QStringLiteral("true") : QStringLiteral("false");
    return c.defaultSql;
}

} // namespace

QString columnSql(const ColumnDef& c, bool inNewTable)
{
    QString sql = name(c.name) + u' ' + typeSql(c, inNewTable);
    // serial brings its own default and NOT NULL, so the column's default and check are not used.
    if (c.type == FieldType::AutoInc)
        return sql;
    if (c.key && inNewTable)
        sql += QStringLiteral(" NOT NULL PRIMARY KEY");
    const QString def = defaultSql(c);
    if (!def.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + def;
    // For a column Qty, the condition "Qty">0 becomes "qty">0; left as declared, the quoted
    // capital would not match the lower-case column.
    if (!c.checkSql.isEmpty())
        // The catalogue's own conditions name their column quoted as declared.
        sql += QStringLiteral(" CHECK(%1)").arg(QString(c.checkSql).replace(u'"' + c.name + u'"', name(c.name)));
    return sql;
}

QString createTableSql(const TableDef& t)
{
    QStringList cols;
    for (const ColumnDef& c : t.columns)
        cols << QStringLiteral("    ") + columnSql(c);
    return QStringLiteral("CREATE TABLE ") + name(t.name) + QStringLiteral(" (\n") + cols.join(QStringLiteral(",\n"))
        + QStringLiteral("\n);\n");
}

namespace {

// The tables the script creates, as written, in order.
QStringList scriptTables(const QString& script)
{
    // The pattern is anchored to line starts, so a CREATE TABLE behind a -- comment mark is not
    // counted.
    static const QRegularExpression created(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?\"?(\\w+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList out;
    for (auto it = created.globalMatch(script); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

QStringList accountSetTables(const QString& script)
{
    QStringList out;
    QSet<QString> seen;
    // Keeps the first spelling of a name, so a table in both the script and the catalogue appears
    // once, at the script's place.
    auto add = [&](const QString& t) {
        if (!seen.contains(t.toLower())) {
            seen.insert(t.toLower());
            out << t;
        }
    };
    for (const QString& t : scriptTables(script))
        add(t);
    for (const TableDef& t : Schema::accountSet())
        add(t.name);
    return out;
}

QString readScript(const QString& scriptPath)
{
    QFile script(scriptPath);
    if (!script.open(QIODevice::ReadOnly))
        throw SchemaError(QStringLiteral("cannot read %1").arg(scriptPath));
    return QString::fromUtf8(script.readAll());
}

QString accountSetTemplate(const QString& script)
{
    QSet<QString> scripted;
    for (const QString& t : scriptTables(script))
        scripted.insert(t.toLower());

    QString out = script;
    if (!out.endsWith(u'\n'))
        out += u'\n';
    out += QStringLiteral("\n-- The account-set tables of the catalogue, written by the build.\n\n");
    QSet<QString> done;
    for (const TableDef& t : Schema::accountSet()) {
        const QString key = t.name.toLower();
        // A table listed twice in the catalogue is written once; a second CREATE TABLE for it
        // would fail.
        if (done.contains(key))
            continue;
        done.insert(key);
        // Columns the script already declares stay as the script has them, even where the
        // catalogue's type differs, because IF NOT EXISTS looks only at the name.
        if (scripted.contains(key)) {
            for (const ColumnDef& c : t.columns)
                out += QStringLiteral("ALTER TABLE ") + name(t.name) + QStringLiteral(" ADD COLUMN IF NOT EXISTS ")
                    + columnSql(c, false) + QStringLiteral(";\n");
            out += u'\n';
        } else {
            out += createTableSql(t) + u'\n';
        }
        // Indexes come after the table's columns, which they refer to, and are written for
        // scripted and new tables alike.
        for (const IndexDef& i : t.indexes)
            out += QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3);\n").arg(name(i.name), name(t.name), name(i.column));
    }
    return out;
}

void writeAccountSetTemplate(const QString& scriptPath, const QString& path)
{
    const QByteArray text = accountSetTemplate(readScript(scriptPath)).toUtf8();
    QFile out(path);
    // The flush pushes buffered bytes out, so that a full disk is reported here instead of passing
    // unnoticed when the file closes.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size() || !out.flush())
        throw SchemaError(QStringLiteral("cannot write %1").arg(path));
}

} // namespace PgSchema
