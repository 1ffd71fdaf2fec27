#pragma once
// An account set as the template made it before the catalogue named indexes:
// every table, view and seed row of today's template, and no index.
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QStringList>

namespace oldset {

inline void buildWithoutIndexes(const QString& path)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    for (const QString& name : Schema::indexNames(Schema::accountSet()))
        db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name));
}

// Names of the catalogue's indexes that the file holds, sorted.
inline QStringList catalogueIndexesIn(SqliteDb& db)
{
    QStringList out;
    SqliteStatement st = db.prepare(QStringLiteral("select name from sqlite_master where type = 'index' order by name"));
    const QStringList named = Schema::indexNames(Schema::accountSet());
    while (st.step())
        if (named.contains(st.value(0).toString()))
            out << st.value(0).toString();
    return out;
}

inline QStringList allCatalogueIndexes()
{
    QStringList names = Schema::indexNames(Schema::accountSet());
    names.sort();
    return names;
}

} // namespace oldset
