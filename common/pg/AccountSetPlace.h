#pragma once
// Where an account set on the PostgreSQL server lives, for the hub's manager
// that makes the sets and for every program that reads one: the catalogue
// table Account in the database RVWAccount lists the sets; each set is the
// schema named by its DBName ("zqvtuk_" + set name) inside that database.
#include "PgConn.h"

#include <QString>

namespace AccountSetPlace {

inline const QString CatalogueDatabase = QStringLiteral("RVWAccount");
inline const QString Prefix = QStringLiteral("zqvtuk_");

// A set name the manager accepts: letters, digits and '_', at most 16.
constexpr int MaxSetName = 16;
bool validSetName(const QString& name);
// A DBName of the catalogue that names a set: the prefix and a valid name.
bool validDbName(const QString& dbName);

// The application name of the sessions working on the set DBName, by which
// the manager sees the set in use. The server keeps only printable ASCII of
// an application name (any other letter becomes '?', and 63 bytes at most):
// a plain ASCII DBName is its own, any other is the prefix, '-' (never in a
// DBName) and the name's UTF-16 in unpadded base64url, 50 characters at most.
QString applicationName(const QString& dbName);
// The connection to the set DBName on the server of `catalogue` (whose
// database is the catalogue): its schema first on the search path, so the
// set's tables are reached by their plain names, and applicationName(DBName)
// as its application name. Throws PgError for a DBName that names no set.
PgConn::Params setParams(PgConn::Params catalogue, const QString& dbName);
// Whether the connection (made from setParams) reached an existing set.
bool reachesSet(PgConn& con, const QString& dbName);
// The DBName of the main set (is_Pos) of the catalogue; throws PgError unless
// exactly one set is the main one.
QString mainSet(PgConn& catalogue);
// The connection to the main set of the catalogue at `catalogue`, checked to reach it.
PgConn connectMainSet(const PgConn::Params& catalogue);

} // namespace AccountSetPlace
