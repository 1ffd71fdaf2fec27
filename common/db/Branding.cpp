/*
 * Loads the branding row from a SQLite database and decides which addresses count as web
 * addresses. Reading by path opens a read-only connection for that one call and hands it to the
 * overload that copies the first row into a Branding.
 */
#include "Branding.h"

#include "ProgramFolder.h"
#include "SqliteDb.h"

#include <QUrl>

QString Branding::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("tmp/Temp.db"));
}

Branding Branding::read(const QString& path)
{
    SqliteDb::Options options;
    options.readOnly = true;
    const SqliteDb db(path, options);
    return read(db);
}

Branding Branding::read(const SqliteDb& db)
{
    SqliteStatement st = db.prepare(QStringLiteral("select * from DBOEM"));
    Branding b;
    if (!st.step())
        return b;
    // Columns are matched by lower-cased name, so their order and case do not matter; an absent
    // column leaves its field empty.
    for (int i = 0; i < st.columnCount(); ++i) {
        const QString name = st.columnName(i).toLower();
        const Value v = st.value(i);
        if (name == QLatin1String("title"))
            b.title = v.toString();
        else if (name == QLatin1String("version"))
            b.version = v.toString();
        else if (name == QLatin1String("http"))
            b.http = v.toString();
        else if (name == QLatin1String("about"))
            b.about = v.toString();
        else if (name == QLatin1String("aboutimg"))
            b.aboutImg = v.toBlob();
        else if (name == QLatin1String("timg"))
            b.tImg = v.toBlob();
    }
    return b;
}

bool isWebAddress(const QString& address)
{
    // Text without a scheme or without a host is refused, as is any other scheme such as "file".
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}
