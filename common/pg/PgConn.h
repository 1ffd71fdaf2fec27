#pragma once
// The one wrapper of libpq for the places that reach a PostgreSQL server
// (the sender's SQL Server sources, headquarters, the server-side account
// sets). Connection values go to libpq as keyword parameters, never pasted
// into a connection string; statement values are always bound parameters
// (text format, a null QVariant is SQL NULL). Errors are PgError.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

class PgError : public std::runtime_error {
public:
    PgError(const QString& message, const QString& sqlState = {});
    QString text() const { return QString::fromUtf8(what()); }
    // The five-character SQLSTATE when the server sent one ("23505" unique violation ...).
    const QString& sqlState() const { return m_sqlState; }

private:
    QString m_sqlState;
};

// The rows of one statement. Values are text as PostgreSQL sends them;
// value() turns them into QVariant by the column's type (int, numeric as
// QString to keep every digit, bool, text, bytea as QByteArray).
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* res);
    int rows() const;
    int columns() const;
    QString columnName(int col) const;
    int column(const QString& name) const; // -1 when absent
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    QString text(int row, const QString& name) const { return text(row, columnIndex(name)); }
    QVariant value(int row, int col) const;
    QVariant value(int row, const QString& name) const { return value(row, columnIndex(name)); }
    // Rows changed by an INSERT/UPDATE/DELETE.
    int affected() const;
    // The column's type oid, and the table (oid, 0 for an expression) and
    // column number it comes from.
    unsigned typeOid(int col) const;
    unsigned tableOid(int col) const;
    int tableColumn(int col) const;
    int typeModifier(int col) const;

private:
    int columnIndex(const QString& name) const;
    std::shared_ptr<pg_result> m_res;
};

class PgConn {
public:
    using Params = std::map<QString, QString>; // host, port, dbname, user, password, connect_timeout ...

    PgConn() = default;
    // Connects with libpq keyword parameters; throws PgError. A missing
    // connect_timeout is set to 10 seconds so an unreachable server never hangs.
    explicit PgConn(const Params& params);
    ~PgConn();
    PgConn(PgConn&& o) noexcept;
    PgConn& operator=(PgConn&& o) noexcept;
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    bool isOpen() const { return m_conn != nullptr; }
    bool isAlive() const; // connection still good
    // Between transactions, asks the server with an empty statement: a
    // session the server ended meanwhile (an administrator, a restore) only
    // shows so when it is next used. Inside a transaction it only looks at
    // the connection, so that no transaction is ever cut short by a check.
    bool stillAnswers();
    void close();
    pg_conn* handle() const { return m_conn; }

    // One statement with $1, $2 ... parameters.
    PgResult exec(const QString& sql, const std::vector<QVariant>& params = {});
    // First column of the first row, or a null QVariant.
    QVariant scalar(const QString& sql, const std::vector<QVariant>& params = {});
    // Several statements without parameters (scripts: schema, functions).
    void execScript(const QString& sql);

    // An identifier quoted by the server library's own rules.
    QString quoteIdentifier(const QString& name) const;

private:
    pg_conn* m_conn = nullptr;
};

// BEGIN at construction; ROLLBACK at destruction unless commit() ran.
class PgTransaction {
public:
    explicit PgTransaction(PgConn& conn);
    ~PgTransaction();
    void commit();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

private:
    PgConn& m_conn;
    bool m_done = false;
};
