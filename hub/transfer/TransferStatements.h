#pragma once
// Every statement of the branch transfer, in PostgreSQL's dialect: those sent
// to headquarters (Hq) and those run on the branch's own server-side account
// set (Local). Values always travel as $n parameters; table and column names
// that come from the transfer configuration are checked and quoted where the
// statement is built.
#include <QString>

namespace TransferSql {

namespace Hq {
// The branch's registry row, by its registered machine identifier.
inline const QString RegisteredBranch = QStringLiteral("SELECT * FROM L_FD WHERE GUID=$1 AND isReg=true");
// Rows a registration may claim: number and password, not yet registered.
inline const QString UnregisteredBranch =
    QStringLiteral("SELECT * FROM L_FD WHERE L_ID=$1 AND PWD=$2 AND isReg=false");
// Headquarters' clock (local time of the headquarters server).
inline const QString ServerTime = QStringLiteral("SELECT localtimestamp(3) AS \"ServerTime\"");
// The change-time condition of a copy definition ($1 = since).
inline const QString TimeConditionAnd = QStringLiteral(" and (%1>=$1 or %1 is null)");
inline const QString TimeConditionWhere = QStringLiteral(" where %1>=$1 or %1 is null");
} // namespace Hq

namespace Local {
inline const QString AccountInf = QStringLiteral("SELECT * FROM B_AccountInf ORDER BY Aut_ID LIMIT 1");
inline const QString SetAccountBranch =
    QStringLiteral("UPDATE B_AccountInf SET L_Name=$1, L_ID=$2 WHERE Aut_ID=(SELECT min(Aut_ID) FROM B_AccountInf)");
inline const QString SetAccountNumber =
    QStringLiteral("UPDATE B_AccountInf SET F_ID=$1 WHERE Aut_ID=(SELECT min(Aut_ID) FROM B_AccountInf)");
inline const QString IdentityColumn = QStringLiteral(
    "SELECT a.attname FROM pg_attribute a WHERE a.attrelid=$1::regclass AND a.attnum>0 AND NOT a.attisdropped"
    " AND (a.attidentity<>'' OR EXISTS (SELECT 1 FROM pg_attrdef d WHERE d.adrelid=a.attrelid AND d.adnum=a.attnum"
    " AND pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval%'))");
// After explicit identity values: the next generated value follows the highest stored.
inline const QString ResyncIdentity = QStringLiteral(
    "SELECT setval(pg_get_serial_sequence($1, $2), greatest(coalesce(max(%1), 0), 1), coalesce(max(%1), 0) > 0)"
    " FROM %2");
inline const QString DisableTriggers = QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER USER");
inline const QString EnableTriggers = QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER USER");
} // namespace Local

} // namespace TransferSql
