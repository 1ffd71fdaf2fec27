#pragma once
// Where the installed PostgreSQL server's programs (pg_dump, pg_restore, psql,
// pg_ctl, initdb) are: MEMBER_PG_BIN when set, else the newest
// /usr/lib/postgresql/<major>/bin that holds them, whatever the major version.
#include <QString>

namespace PgPrograms {

// Empty when no server programs are installed.
QString binDir();

} // namespace PgPrograms
