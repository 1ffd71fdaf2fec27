/*
 * Turns the DBName of an account set into a working connection. connectMainSet runs the whole
 * path: it asks the catalogue for the main set, lets setParams derive the parameters from the
 * catalogue's own, connects, and has reachesSet confirm the schema. That last check is needed
 * because PostgreSQL accepts a search_path that names a missing schema. A name is validated before
 * it enters the server options, and no state is kept between calls.
 */
#include "AccountSetPlace.h"

#include <algorithm>

namespace AccountSetPlace {

bool validSetName(const QString& name)
{
    if (name.isEmpty() || name.size() > MaxSetName)
        return false;
    // Tested per UTF-16 unit, so a letter stored as a surrogate pair is refused.
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.isSurrogate())
            return false;
    return true;
}

bool validDbName(const QString& dbName)
{
    return dbName.startsWith(Prefix) && validSetName(dbName.mid(Prefix.size()));
}

QString applicationName(const QString& dbName)
{
    const bool ascii = std::all_of(dbName.begin(), dbName.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return dbName;
    const QString name = dbName.mid(Prefix.size());
    QByteArray utf16;
    utf16.reserve(name.size() * 2);
    for (QChar c : name) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    // A name of 16 units gives 32 bytes and so 43 characters; with six from the prefix and the '-'
    // that makes 50.
    const QByteArray encoded = utf16.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return Prefix.chopped(1) + u'-' + QString::fromLatin1(encoded);
}

PgConn::Params setParams(PgConn::Params catalogue, const QString& dbName)
{
    if (!validDbName(dbName))
        throw PgError(QStringLiteral("Not an account set: %1").arg(dbName));
    // The name holds no blank or quote (checked above), so it travels in the
    // server options as it stands; quoted, it keeps its case.
    QString& options = catalogue[QStringLiteral("options")];
    if (!options.isEmpty())
        options += u' ';
    options += QStringLiteral("-c search_path=\"%1\"").arg(dbName);
    // The manager tells the sessions using a set by this, idle ones included.
    catalogue[QStringLiteral("application_name")] = applicationName(dbName);
    return catalogue;
}

bool reachesSet(PgConn& con, const QString& dbName)
{
    // current_schema() gives the first schema on the path that exists; NULL reads as an empty
    // string, which equals no valid DBName.
    return con.scalar(QStringLiteral("SELECT current_schema()")).toString() == dbName;
}

QString mainSet(PgConn& catalogue)
{
    const PgResult r = catalogue.exec(QStringLiteral("SELECT DBName FROM public.account WHERE is_Pos ORDER BY A_ID"));
    if (r.rows() != 1)
        throw PgError(QStringLiteral("%1 main account sets in the catalogue, not one").arg(r.rows()));
    return r.text(0, 0).trimmed();
}

PgConn connectMainSet(const PgConn::Params& catalogue)
{
    QString dbName;
    {
        PgConn con(catalogue);
        dbName = mainSet(con);
    }
    PgConn set(setParams(catalogue, dbName));
    if (!reachesSet(set, dbName))
        throw PgError(QStringLiteral("Account set %1 does not exist").arg(dbName));
    return set;
}

} // namespace AccountSetPlace
