#pragma once
// The one wrapper of the SQLite C API that every database file of the system
// goes through. An existing file is never replaced and a missing file is never
// created unless asked for; each connection has a busy timeout, defensive mode,
// no extension loading, and double quotes only around names (an unknown
// "name" is "no such column", never a text).
#include "Value.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SqliteError : public std::runtime_error {
public:
    SqliteError(const QString& message, int code);
    int code() const { return m_code; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    int m_code;
};

class SqliteStatement;

class SqliteDb {
public:
    struct Options {
        bool create = false;    // create the file when it is missing
        bool readOnly = false;
        int busyTimeoutMs = 15000;
    };

    SqliteDb() = default;
    // Throws SqliteError; a missing file is an error unless options.create.
    explicit SqliteDb(const QString& path, Options options);
    explicit SqliteDb(const QString& path) : SqliteDb(path, Options{}) {}
    ~SqliteDb();
    SqliteDb(SqliteDb&& o) noexcept;
    SqliteDb& operator=(SqliteDb&& o) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    void close();
    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    SqliteStatement prepare(const QString& sql) const;
    // Convenience: runs one statement with positional parameters, returns changes().
    int execute(const QString& sql, const std::vector<Value>& params = {});
    // First column of the first row, or a null Value.
    Value scalar(const QString& sql, const std::vector<Value>& params = {});

    std::int64_t lastInsertRowId() const;
    int changes() const;
    QString errorMessage() const;

    bool tableExists(const QString& table) const;
    QStringList tableNames() const;

    // Authorizer: the callback gets (action code, arg1, arg2, database, trigger)
    // as in sqlite3_set_authorizer and answers SQLITE_OK, SQLITE_DENY or
    // SQLITE_IGNORE. An empty function removes it.
    using Authorizer = std::function<int(int, const char*, const char*, const char*, const char*)>;
    void setAuthorizer(Authorizer a);

    // Copies the whole database into destPath through SQLite's backup API
    // (never a file copy of an open database). The destination is written to a
    // temporary file beside it and renamed into place when complete. The pages
    // are copied in one step from one consistent read, so writers elsewhere
    // neither restart nor tear the copy. progress gets (pages done, pages
    // total) once the pages are copied and may return false to cancel.
    void backupTo(const QString& destPath, const std::function<bool(int, int)>& progress = {}) const;

private:
    sqlite3* m_db = nullptr;
    QString m_path;
    std::unique_ptr<Authorizer> m_authorizer;
};

// RAII transaction: BEGIN IMMEDIATE on construction, ROLLBACK unless commit().
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db);
    ~SqliteTransaction();
    void commit();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

private:
    SqliteDb& m_db;
    bool m_done = false;
};

// A date in the form it is stored in, "YYYY-MM-DD HH:MM:SS", taken apart;
// nullopt for any other text and for an impossible date or time.
struct StoredDateParts {
    int year, month, day, hour, minute, second;
};
std::optional<StoredDateParts> storedDateParts(const char* text, int len);

struct ColumnInfo {
    QString name;
    QString declType;      // as declared in the table ("" for expressions)
    QString table;         // origin table ("" for expressions)
    QString originName;    // origin column name
    FieldType type = FieldType::Unknown;
    int width = 0;         // text width, 0 when none
    bool primaryKey = false;
    bool autoIncrement = false;
    bool notNull = false;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& o) noexcept;
    SqliteStatement& operator=(SqliteStatement&& o) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int parameterCount() const;
    // Index from 1 as in SQLite. Currency binds as a REAL rounded to four
    // decimals, dates as "YYYY-MM-DD HH:MM:SS", bool as 0/1.
    void bind(int index, const Value& v);
    void bindAll(const std::vector<Value>& params);
    void clearBindings();

    // True while a row is available; throws SqliteError on failure.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    QString declType(int i) const;
    // Column metadata (origin table, key, width, type).
    ColumnInfo columnInfo(int i) const;
    // Typed read using the declared type: CURRENCY -> Currency, DATETIME ->
    // QDateTime, BOOLEAN -> bool, VARCHAR/TEXT -> QString, BLOB -> QByteArray,
    // INTEGER -> int64; an expression column by its storage class.
    Value value(int i) const;
    Value value(int i, FieldType asType) const;
    bool isNull(int i) const;

    sqlite3_stmt* handle() const { return m_stmt; }
    QString sql() const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};
