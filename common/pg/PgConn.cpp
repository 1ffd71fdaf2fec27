/*
 * Wraps libpq so that connections, results and transactions are released by their owners and
 * failures surface as PgError. A PgConn owns one connection; exec binds its parameters, runs one
 * statement and hands the rows to a PgResult, which converts a field only when it is asked for.
 * execScript takes the other route, sending several statements at once and reading off their
 * results. PgTransaction borrows a PgConn, which must outlive it.
 */
#include "PgConn.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QDateTime>

#include <memory>

namespace {

// Type oids of the server catalogue that value() converts.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701;

QString errorOf(pg_conn* conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// Gives the text form of a bound value. Bytes pass through unchanged because exec sends them in
// binary format; date-times are cut to whole seconds.
QByteArray paramText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::QByteArray:
        return v.toByteArray();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    default:
        return v.toString().toUtf8();
    }
}

} // namespace

PgError::PgError(const QString& message, const QString& sqlState)
    : std::runtime_error(message.toStdString())
    , m_sqlState(sqlState)
{
}

// Copies of a PgResult share one libpq result, and the last of them frees it. A null result is
// fine: PQclear ignores it, and the accessors check for it.
PgResult::PgResult(pg_result* res)
    : m_res(res, PQclear)
{
}

int PgResult::rows() const { return m_res ? PQntuples(m_res.get()) : 0; }
int PgResult::columns() const { return m_res ? PQnfields(m_res.get()) : 0; }

QString PgResult::columnName(int col) const
{
    return m_res ? QString::fromUtf8(PQfname(m_res.get(), col)) : QString();
}

int PgResult::column(const QString& name) const
{
    for (int c = 0; c < columns(); ++c)
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int PgResult::columnIndex(const QString& name) const
{
    const int c = column(name);
    if (c < 0)
        throw PgError(QStringLiteral("no column %1 in the result").arg(name));
    return c;
}

// Without a result every field counts as null, so text() and value() need no check of their own
// before they touch m_res.
bool PgResult::isNull(int row, int col) const
{
    return !m_res || PQgetisnull(m_res.get(), row, col);
}

QString PgResult::text(int row, int col) const
{
    if (isNull(row, col))
        return {};
    return QString::fromUtf8(PQgetvalue(m_res.get(), row, col), PQgetlength(m_res.get(), row, col));
}

// Converts by the column's type oid. Types not listed, numeric among them, come back as text, so
// 0.10 keeps its last zero.
QVariant PgResult::value(int row, int col) const
{
    if (isNull(row, col))
        return {};
    const char* raw = PQgetvalue(m_res.get(), row, col);
    switch (PQftype(m_res.get(), col)) {
    case kBool:
        return raw[0] == 't';
    case kInt2:
    case kInt4:
    case kInt8:
        return QByteArray(raw).toLongLong();
    case kFloat4:
    case kFloat8:
        return QByteArray(raw).toDouble();
    // exec asks for text results, so bytea arrives escaped. libpq allocates the decoded buffer; it
    // is copied into the QByteArray before being freed.
    case kBytea: {
        size_t len = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(raw), &len);
        QByteArray out(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(len));
        PQfreemem(bytes);
        return out;
    }
    default:
        return text(row, col);
    }
}

// libpq gives an empty string for a statement that has no row count, which converts to 0.
int PgResult::affected() const
{
    return m_res ? QByteArray(PQcmdTuples(m_res.get())).toInt() : 0;
}

unsigned PgResult::typeOid(int col) const { return m_res ? PQftype(m_res.get(), col) : 0; }
unsigned PgResult::tableOid(int col) const { return m_res ? PQftable(m_res.get(), col) : 0; }
int PgResult::tableColumn(int col) const { return m_res ? PQftablecol(m_res.get(), col) : 0; }
int PgResult::typeModifier(int col) const { return m_res ? PQfmod(m_res.get(), col) : -1; }

PgConn::PgConn(const Params& params)
{
    Params all = params;
    if (!all.count(QStringLiteral("connect_timeout")))
        all[QStringLiteral("connect_timeout")] = QStringLiteral("10");
    // Set even over the caller's own value, because every text here is converted to and from
    // UTF-8.
    all[QStringLiteral("client_encoding")] = QStringLiteral("UTF8");
    // These arrays own the bytes that the pointer arrays below refer to, so they must live until
    // the connect call returns. libpq finds the end of the list by the null pointer.
    std::vector<QByteArray> keys, values;
    for (const auto& [k, v] : all) {
        keys.push_back(k.toUtf8());
        values.push_back(v.toUtf8());
    }
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    m_conn = PQconnectdbParams(k.data(), v.data(), 0);
    // libpq returns null only when it cannot allocate the connection object. A refused connection
    // still yields an object, which carries the message and has to be finished.
    if (!m_conn)
        throw PgError(QStringLiteral("out of memory"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message is copied first because close() frees it with the connection. The explicit
        // close is needed since a constructor that throws gets no destructor call.
        const QString msg = errorOf(m_conn);
        close();
        throw PgError(msg);
    }
}

PgConn::~PgConn() { close(); }

PgConn::PgConn(PgConn&& o) noexcept
    : m_conn(o.m_conn)
{
    o.m_conn = nullptr;
}

PgConn& PgConn::operator=(PgConn&& o) noexcept
{
    // Without this test, a self-assignment would close the connection it is meant to keep.
    if (this != &o) {
        close();
        m_conn = o.m_conn;
        o.m_conn = nullptr;
    }
    return *this;
}

void PgConn::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool PgConn::isAlive() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

bool PgConn::stillAnswers()
{
    if (!isAlive())
        return false;
    // Any state but idle, a failed transaction included, answers true without sending anything.
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return true;
    // If the session has ended, this round trip makes libpq mark the connection bad, so isAlive()
    // is asked again afterwards.
    const std::unique_ptr<pg_result, decltype(&PQclear)> r(PQexec(m_conn, ""), PQclear);
    return isAlive() && r && PQresultStatus(r.get()) == PGRES_EMPTY_QUERY;
}

PgResult PgConn::exec(const QString& sql, const std::vector<QVariant>& params)
{
    if (!m_conn)
        throw PgError(QStringLiteral("not connected"));
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    texts.reserve(params.size());
    // Fills parallel arrays for libpq. values points into texts, which therefore has to stay alive
    // until the statement has run. A null is a null pointer; an empty string is a pointer to empty
    // text, so the two stay distinct. Lengths count only for the binary entries, which may hold
    // zero bytes.
    for (const QVariant& p : params) {
        const bool null = !p.isValid() || p.isNull();
        texts.push_back(null ? QByteArray() : paramText(p));
        const bool binary = p.typeId() == QMetaType::QByteArray;
        values.push_back(null ? nullptr : texts.back().constData());
        lengths.push_back(static_cast<int>(texts.back().size()));
        formats.push_back(binary ? 1 : 0);
    }
    const QByteArray query = sql.toUtf8();
    pg_result* res = PQexecParams(m_conn, query.constData(), static_cast<int>(params.size()), nullptr,
                                  values.data(), lengths.data(), formats.data(), 0);
    // Takes ownership before the status is looked at, so the throw below frees the result too.
    PgResult result(res);
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    // Other statuses are errors, even that of an empty statement, which is why stillAnswers()
    // calls PQexec itself.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        throw PgError(errorOf(m_conn), state ? QString::fromLatin1(state) : QString());
    }
    return result;
}

// No row and an SQL NULL in the first field both give a null QVariant, so a caller cannot tell
// them apart.
QVariant PgConn::scalar(const QString& sql, const std::vector<QVariant>& params)
{
    const PgResult r = exec(sql, params);
    if (r.rows() == 0 || r.columns() == 0)
        return {};
    return r.value(0, 0);
}

void PgConn::execScript(const QString& sql)
{
    if (!m_conn)
        throw PgError(QStringLiteral("not connected"));
    const QByteArray text = sql.toUtf8();
    PgResult last;
    if (!PQsendQuery(m_conn, text.constData()))
        throw PgError(errorOf(m_conn));
    QString error, state;
    // Results are read until libpq returns null, even after an error, because the connection takes
    // no new command before that. Only the first error is kept, and it is thrown once the loop has
    // ended.
    while (pg_result* res = PQgetResult(m_conn)) {
        const ExecStatusType st = PQresultStatus(res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && error.isEmpty()) {
            error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
            const char* s = PQresultErrorField(res, PG_DIAG_SQLSTATE);
            state = s ? QString::fromLatin1(s) : QString();
        }
        PQclear(res);
    }
    if (!error.isEmpty())
        throw PgError(error, state);
}

QString PgConn::quoteIdentifier(const QString& name) const
{
    if (!m_conn)
        throw PgError(QStringLiteral("not connected"));
    const QByteArray raw = name.toUtf8();
    // Needs the open connection because the escaping follows its encoding. The returned text
    // already includes the surrounding quotes.
    char* quoted = PQescapeIdentifier(m_conn, raw.constData(), static_cast<size_t>(raw.size()));
    if (!quoted)
        throw PgError(errorOf(m_conn));
    const QString out = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return out;
}

PgTransaction::PgTransaction(PgConn& conn)
    : m_conn(conn)
{
    // If BEGIN fails, the exception leaves the constructor, so the destructor does not run and no
    // ROLLBACK is sent.
    m_conn.exec(QStringLiteral("BEGIN"));
}

PgTransaction::~PgTransaction()
{
    // A dead connection has nothing left to roll back here. Errors are swallowed because an
    // exception must not leave a destructor.
    if (!m_done && m_conn.isAlive()) {
        try {
            m_conn.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
}

void PgTransaction::commit()
{
    m_conn.exec(QStringLiteral("COMMIT"));
    // Set only after COMMIT returned; if it throws, the destructor still tries the ROLLBACK.
    m_done = true;
}
