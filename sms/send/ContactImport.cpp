/*
 * Runs one import statement against the data source and returns its rows as ImportRow values. An
 * open socket connection takes precedence: the statement must first pass IsReadOnlySelect and then
 * goes to the provider that ImportProvider picks. Otherwise the SQL connection runs it inside a
 * transaction that is rolled back afterwards. Both routes look up the same six column names before
 * reading rows, so the columns may come in any order but none may be missing.
 */
#include "ContactImport.h"

#include "JetTokenizer.h"
#include "SmsDataSource.h"

#include <stdexcept>

namespace {

// The first match wins, ignoring case. A missing column throws, so a returned index is always
// within fields.
int fieldOf(const std::vector<Wire::FieldMeta>& fields, const QString& name)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    throw std::runtime_error(QStringLiteral("Field '%1' not found").arg(name).toStdString());
}

// Same order as the members of ImportRow, because the rows are filled by position from these
// names' indexes.
const QString Names[6] = {QStringLiteral("CID"), QStringLiteral("CName"), QStringLiteral("CType"),
                          QStringLiteral("CSex"), QStringLiteral("CTel"), QStringLiteral("CRemark")};

} // namespace

QString ImportProvider(int kind)
{
    // Every kind other than 2 gets DPSQL, not just 0.
    return kind == 2 ? QStringLiteral("PQuery") : QStringLiteral("DPSQL");
}

bool IsReadOnlySelect(const QString& jetSql)
{
    std::vector<JetSql::Token> tokens;
    try {
        tokens = JetSql::tokenize(jetSql);
    } catch (const JetSqlError&) {
        return false;
    }
    bool first = true;
    bool ended = false;
    for (const JetSql::Token& t : tokens) {
        if (t.kind == JetSql::TokenKind::End)
            break;
        // "SELECT 1;" reaches End normally, while "SELECT 1;;" comes back here with ended set and
        // is refused.
        if (ended)
            return false;   // something after the closing ';'
        const QStringView text = t.text(jetSql);
        if (first) {
            if (t.kind != JetSql::TokenKind::Word || text.compare(u"select", Qt::CaseInsensitive) != 0)
                return false;
            first = false;
            continue;
        }
        if (t.kind == JetSql::TokenKind::Operator && text == u";") {
            ended = true;
            continue;
        }
        // SELECT ... INTO makes a table.
        if (t.kind == JetSql::TokenKind::Word && text.compare(u"into", Qt::CaseInsensitive) == 0)
            return false;
    }
    // Still true when there was no token before End, so an empty statement is refused.
    return !first;
}

std::vector<ImportRow> FetchImportRows(SmsDataSource& source, const QString& sql)
{
    std::vector<ImportRow> rows;
    if (source.SocketCon.isConnected()) {
        if (!IsReadOnlySelect(sql))
            throw std::runtime_error("只能使用查询语句导入联系人");
        const Wire::RowSet set = source.SocketCon.openProvider(ImportProvider(source.kind()), sql, {});
        int col[6];
        for (int i = 0; i < 6; ++i)
            col[i] = fieldOf(set.fields, Names[i]);
        rows.reserve(set.rows.size());
        for (const std::vector<Value>& r : set.rows)
            rows.push_back({r[col[0]].toString(), r[col[1]].toString(), r[col[2]].toString(), r[col[3]].toString(),
                            r[col[4]].toString(), r[col[5]].toString()});
        return rows;
    }
    if (!source.ADOCon.isOpen())
        throw std::runtime_error("Connection not open");   // a kind that connected nothing
    // From here on both the normal and the failing path must end the transaction, or the
    // connection would stay in it.
    source.ADOCon.exec(QStringLiteral("begin transaction read only"));
    try {
        const PgResult r = source.ADOCon.exec(sql);
        int col[6];
        for (int i = 0; i < 6; ++i) {
            col[i] = r.column(Names[i]);
            if (col[i] < 0)
                throw std::runtime_error(QStringLiteral("Field '%1' not found").arg(Names[i]).toStdString());
        }
        rows.reserve(size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.text(i, col[0]), r.text(i, col[1]), r.text(i, col[2]), r.text(i, col[3]), r.text(i, col[4]),
                            r.text(i, col[5])});
        source.ADOCon.exec(QStringLiteral("rollback"));
    } catch (...) {
        // An error of the rollback itself is swallowed so that the caller gets the one that caused
        // it.
        try {
            source.ADOCon.exec(QStringLiteral("rollback"));
        } catch (...) {
        }
        throw;
    }
    return rows;
}
