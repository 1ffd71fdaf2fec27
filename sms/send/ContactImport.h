#pragma once
// The import statements of SMSSet.ini run on the data source: through the
// server's provider (DPSQL for kind 0, PQuery for kind 2) when the socket
// connection is open, else on the SQL connection. They only read: a server
// statement must be one SELECT without INTO, and an SQL-connection statement
// runs inside a read-only transaction.
#include <QString>
#include <vector>

class SmsDataSource;

struct ImportRow {
    QString CID, CName, CType, CSex, CTel, CRemark;
};

// Throws std::runtime_error with the database's or the check's message.
std::vector<ImportRow> FetchImportRows(SmsDataSource& source, const QString& sql);
// The provider the import uses for a data-source kind.
QString ImportProvider(int kind);
// One SELECT statement (a trailing ';' allowed) that writes nothing.
bool IsReadOnlySelect(const QString& jetSql);
