/*
 * Wraps SQLite's C interface in owning objects that report failed opens, statements and bindings
 * as SqliteError. SqliteDb configures one connection and prepare() hands out a SqliteStatement;
 * bind() turns a Value into its stored form, step() moves through the rows, and value() turns
 * columns back into Values by their declared type. Currency is stored as a real number and a date
 * as text, so bind() and value() must change together. Statements hold the raw connection pointer,
 * and SQLite does not lock the connection itself, so a connection and its statements belong to one
 * thread at a time.
 */
#include "SqliteDb.h"

#include "DateText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QThread>
#include <sqlite3.h>

#include <cmath>

// Accepts exactly the 19-character form: "2024-03-05 14:07:09" gives 2024, 3, 5, 14, 7, 9, while
// "2024-02-30 10:00:00" fails the calendar check. The length is tested first, which keeps the
// indexing that follows in range.
std::optional<StoredDateParts> storedDateParts(const char* text, int len)
{
    if (len != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // Gives -1 at the first character that is not a digit, so signs and blanks are refused; each
    // field is then tested for a negative result. Four digits at most cannot overflow an int.
    auto digits = [text](int pos, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const char ch = text[pos + i];
            if (ch < '0' || ch > '9')
                return -1;
            v = v * 10 + (ch - '0');
        }
        return v;
    };
    const StoredDateParts p{digits(0, 4), digits(5, 2), digits(8, 2), digits(11, 2), digits(14, 2), digits(17, 2)};
    if (p.year < 0 || p.month < 0 || p.day < 0 || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59
        || p.second < 0 || p.second > 59 || !QDate::isValid(p.year, p.month, p.day))
        return std::nullopt;
    return p;
}

namespace {

QString lastError(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("database is not open");
}

// SQLite keeps only the message of the latest call on a connection, so this has to run before
// another call replaces it.
[[noreturn]] void fail(sqlite3* db, int rc, const QString& context = QString())
{
    QString msg = lastError(db);
    if (!context.isEmpty())
        msg = context + QStringLiteral(": ") + msg;
    throw SqliteError(msg, rc);
}

// SQLite hands back the pointer registered in setAuthorizer, which is the Authorizer object owned
// by m_authorizer.
int authorizerTrampoline(void* user, int action, const char* a, const char* b, const char* c, const char* d)
{
    auto* fn = static_cast<SqliteDb::Authorizer*>(user);
    return (*fn)(action, a, b, c, d);
}

// Fast path for the stored form "YYYY-MM-DD HH:MM:SS"; anything else goes
// through the general parser.
QDateTime parseStoredDate(const char* text, int len)
{
    if (const auto p = storedDateParts(text, len))
        return QDateTime(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, p->second));
    // Text that is no date gives an invalid QDateTime, which value() takes as the sign to return
    // the text itself.
    return DateText::parse(QString::fromUtf8(text, len)).value_or(QDateTime());
}

Currency currencyFromStored(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return Currency::fromInt(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(st, i);
        // A real number carries binary rounding noise. When the scaled amount lies within 1e-6 of
        // a whole number of units, that whole number is taken exactly; the 9.0e18 limit keeps the
        // cast within 64 bits. Other amounts are left to fromDouble.
        const double scaled = d * double(Currency::Scale);
        const double r = std::round(scaled);
        if (std::fabs(scaled - r) < 1e-6 && std::fabs(r) < 9.0e18)
            return Currency::fromUnits(std::int64_t(r));
        return Currency::fromDouble(d);
    }
    case SQLITE_TEXT: {
        // The text is fetched before its byte count here and in value(): the fetch may convert the
        // stored value, and the count must be that of the converted UTF-8.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return Currency::parse(QString::fromUtf8(t, sqlite3_column_bytes(st, i))).value_or(Currency());
    }
    default:
        return Currency();
    }
}

} // namespace

SqliteError::SqliteError(const QString& message, int code)
    : std::runtime_error(message.toStdString())
    , m_code(code)
{
}

// ---------------------------------------------------------------- SqliteDb

SqliteDb::SqliteDb(const QString& path, Options options)
    : m_path(path)
{
    // Without create, a missing file is reported here with its path, before SQLite is asked to
    // open it.
    if (!options.create && !QFileInfo::exists(path))
        throw SqliteError(QStringLiteral("unable to open database file: %1").arg(QDir::toNativeSeparators(path)), SQLITE_CANTOPEN);
    int flags = options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // readOnly wins over create: with both set, no file is created.
    if (options.create && !options.readOnly)
        flags |= SQLITE_OPEN_CREATE;
    // Turns off SQLite's own locking of the connection, so callers must not use it from two
    // threads at once.
    flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // Both calls also accept the null handle left when memory ran out.
        const QString msg = lastError(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(msg + QStringLiteral(": ") + QDir::toNativeSeparators(path), rc);
    }
    // From here on error codes are the extended ones, such as SQLITE_CONSTRAINT_UNIQUE; a caller
    // that wants the general kind has to compare the low byte.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, options.busyTimeoutMs);
    // These switches refuse SQL that could damage the file's structure, loading of extensions, and
    // the use in views and triggers of functions not marked as harmless.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A double-quoted name is a name: one that is no column is an error, never
    // the text of its letters (a Jet [name] arrives double-quoted).
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // A file that is not a database fails here rather than on first use.
    try {
        // Opening alone does not read the file; this query makes SQLite read its header and
        // schema.
        exec(QStringLiteral("select count(*) from sqlite_master"));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here.
        close();
        throw;
    }
}

SqliteDb::~SqliteDb() { close(); }

SqliteDb::SqliteDb(SqliteDb&& o) noexcept
    : m_db(o.m_db)
    , m_path(std::move(o.m_path))
    , m_authorizer(std::move(o.m_authorizer))
{
    // Leaves the source without a handle, so its destructor closes nothing. The Authorizer object
    // does not change address in the move, so the pointer SQLite holds stays valid.
    o.m_db = nullptr;
}

SqliteDb& SqliteDb::operator=(SqliteDb&& o) noexcept
{
    if (this != &o) {
        close();
        m_db = o.m_db;
        m_path = std::move(o.m_path);
        m_authorizer = std::move(o.m_authorizer);
        o.m_db = nullptr;
    }
    return *this;
}

void SqliteDb::close()
{
    if (m_db) {
        // With statements still unfinalized, the v2 close puts off the real closing until the last
        // one is gone, so a SqliteStatement may be destroyed after its SqliteDb.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteDb::exec(const QString& sql)
{
    if (!m_db)
        throw SqliteError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    char* err = nullptr;
    // Runs each statement in the text in turn, discards rows and stops at the first failure;
    // statements before it stay carried out unless a transaction is rolled back.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : lastError(m_db);
        sqlite3_free(err);
        throw SqliteError(msg, rc);
    }
}

SqliteStatement SqliteDb::prepare(const QString& sql) const
{
    if (!m_db)
        throw SqliteError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    // Kept in a variable because tail points into these bytes and is read after the call.
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &st, &tail);
    if (rc != SQLITE_OK)
        fail(m_db, rc);
    // Blank text or a lone comment compiles without error but yields no statement.
    if (!st)
        throw SqliteError(QStringLiteral("empty statement"), SQLITE_MISUSE);
    // One statement per call: trailing text other than blanks and ';' is refused
    // so a second statement can never ride along unseen.
    if (tail) {
        // A comment after the semicolon is refused too: "select 1; -- x" stops at the first '-'.
        for (const char* p = tail; *p; ++p) {
            if (*p != ';' && !isspace(static_cast<unsigned char>(*p))) {
                sqlite3_finalize(st);
                throw SqliteError(QStringLiteral("only one statement may be sent at a time"), SQLITE_MISUSE);
            }
        }
    }
    return SqliteStatement(m_db, st);
}

// Steps to the end so that the statement completes, dropping any rows. The result counts the
// latest insert, update or delete on the connection; after a statement of another kind, such as
// "create table", it is still the earlier count.
int SqliteDb::execute(const QString& sql, const std::vector<Value>& params)
{
    auto st = prepare(sql);
    st.bindAll(params);
    while (st.step()) {
    }
    return changes();
}

// A null Value means either no row or a NULL in the first column; the two cannot be told apart
// here.
Value SqliteDb::scalar(const QString& sql, const std::vector<Value>& params)
{
    auto st = prepare(sql);
    st.bindAll(params);
    if (st.step())
        return st.value(0);
    return Value();
}

std::int64_t SqliteDb::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }
int SqliteDb::changes() const { return m_db ? sqlite3_changes(m_db) : 0; }
QString SqliteDb::errorMessage() const { return lastError(m_db); }

bool SqliteDb::tableExists(const QString& table) const
{
    auto st = prepare(QStringLiteral("select 1 from sqlite_master where type in ('table','view') and name = ? collate nocase"));
    st.bind(1, Value(table));
    return st.step();
}

QStringList SqliteDb::tableNames() const
{
    QStringList out;
    // The underscore is escaped because in LIKE it matches any character; unescaped, a table named
    // "sqliteXdata" would be hidden along with SQLite's own.
    auto st = prepare(QStringLiteral("select name from sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\' order by rowid"));
    while (st.step())
        out << st.value(0).toString();
    return out;
}

void SqliteDb::setAuthorizer(Authorizer a)
{
    if (!m_db)
        return;
    // An empty function removes the check. It is unregistered before its object is freed, so
    // SQLite never holds a dangling pointer.
    if (!a) {
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
        m_authorizer.reset();
        return;
    }
    m_authorizer = std::make_unique<Authorizer>(std::move(a));
    sqlite3_set_authorizer(m_db, &authorizerTrampoline, m_authorizer.get());
}

void SqliteDb::backupTo(const QString& destPath, const std::function<bool(int, int)>& progress) const
{
    if (!m_db)
        throw SqliteError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    // The copy goes to a ".part" file and takes the final name only once complete, so a failed or
    // cancelled copy leaves an existing destination untouched.
    const QString tmpPath = destPath + QStringLiteral(".part");
    QFile::remove(tmpPath);
    {
        // The enclosing block closes this connection before the file is renamed below.
        SqliteDb dest(tmpPath, Options{ .create = true });
        sqlite3_backup* b = sqlite3_backup_init(dest.handle(), "main", m_db, "main");
        if (!b)
            fail(dest.handle(), sqlite3_errcode(dest.handle()), QStringLiteral("backup"));
        int rc;
        bool cancelled = false;
        do {
            // Every page in one step, under one read of the source: copying in
            // small steps starts over whenever another connection writes, and
            // under steady writes would never finish.
            rc = sqlite3_backup_step(b, -1);
            // With all pages in one step, progress is normally called once, with both numbers
            // equal. Returning false even then cancels, and the finished copy is discarded.
            if (progress && (rc == SQLITE_OK || rc == SQLITE_DONE)) {
                const int total = sqlite3_backup_pagecount(b);
                if (!progress(total - sqlite3_backup_remaining(b), total)) {
                    cancelled = true;
                    break;
                }
            }
            // A locked database is tried again after 20 ms, for as long as the lock lasts.
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                QThread::msleep(20);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        // Needed on every way out of the loop, cancelling included: it releases the backup's hold
        // on both connections, and must come before dest is closed.
        const int fin = sqlite3_backup_finish(b);
        if (cancelled) {
            dest.close();
            QFile::remove(tmpPath);
            throw SqliteError(QStringLiteral("backup cancelled"), SQLITE_ABORT);
        }
        if (rc != SQLITE_DONE || fin != SQLITE_OK) {
            // Copied before the close, since the message belongs to the connection.
            const QString msg = lastError(dest.handle());
            dest.close();
            QFile::remove(tmpPath);
            throw SqliteError(QStringLiteral("backup failed: ") + msg, rc != SQLITE_DONE ? rc : fin);
        }
    }
    // QFile::rename does not replace an existing file, so the old one has to go first.
    QFile::remove(destPath);
    if (!QFile::rename(tmpPath, destPath)) {
        QFile::remove(tmpPath);
        throw SqliteError(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(destPath)), SQLITE_CANTOPEN);
    }
}

// ---------------------------------------------------------------- transaction

SqliteTransaction::SqliteTransaction(SqliteDb& db)
    : m_db(db)
{
    // Takes the write lock at once, so a conflict with another writer shows up here and not
    // halfway through the work. If this throws, no transaction was begun and the destructor does
    // not run.
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

SqliteTransaction::~SqliteTransaction()
{
    // Calls SQLite directly and ignores the result, because exec() could throw out of a
    // destructor. The handle test covers a connection closed in the meantime.
    if (!m_done && m_db.handle())
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    m_db.exec(QStringLiteral("COMMIT"));
    // Reached only when COMMIT succeeded; after a failed one the exception leaves m_done false and
    // the destructor rolls back.
    m_done = true;
}

// ---------------------------------------------------------------- statement

SqliteStatement::SqliteStatement(sqlite3* db, sqlite3_stmt* stmt)
    : m_db(db)
    , m_stmt(stmt)
{
}

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& o) noexcept
    : m_db(o.m_db)
    , m_stmt(o.m_stmt)
{
    // Ownership has moved; without this both objects would finalize the same statement.
    o.m_stmt = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& o) noexcept
{
    if (this != &o) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_db = o.m_db;
        m_stmt = o.m_stmt;
        o.m_stmt = nullptr;
    }
    return *this;
}

int SqliteStatement::parameterCount() const { return sqlite3_bind_parameter_count(m_stmt); }

namespace {

// A short text is encoded once, into a buffer SQLite takes over as it is
// (no copy of the encoded text); a long one is not given three bytes a character.
int bindText(sqlite3_stmt* st, int index, const QString& t)
{
    constexpr qsizetype ShortText = 4096;
    if (t.size() > ShortText) {
        const QByteArray u = t.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as u is gone when this returns.
        return sqlite3_bind_text64(st, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // A UTF-16 unit needs at most three bytes, and a surrogate pair four for its two units, so ten
    // units get 31 bytes and 4096 get 12289. The extra byte also keeps the request above zero for
    // empty text, for which SQLite would return null and the binding would fail as out of memory.
    char* const buf = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(t.size()) * 3 + 1));
    if (!buf)
        return SQLITE_NOMEM;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const char* const end = utf8.appendToBuffer(buf, t);
    // SQLite frees the buffer with sqlite3_free even when the binding fails, so it must not be
    // freed here.
    return sqlite3_bind_text64(st, index, buf, sqlite3_uint64(end - buf), sqlite3_free, SQLITE_UTF8);
}

} // namespace

// Parameters count from 1. The stored form follows the type the Value holds; an invalid date is
// stored as NULL.
void SqliteStatement::bind(int index, const Value& v)
{
    int rc = SQLITE_OK;
    const auto& s = v.storage();
    if (std::holds_alternative<std::monostate>(s)) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (const auto* i = std::get_if<std::int64_t>(&s)) {
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&s)) {
        rc = sqlite3_bind_double(m_stmt, index, *d);
    } else if (const auto* c = std::get_if<Currency>(&s)) {
        // Stored as a real number in whole currency, units divided by Scale; currencyFromStored
        // rounds it back to the exact units.
        rc = sqlite3_bind_double(m_stmt, index, double(c->units()) / double(Currency::Scale));
    } else if (const auto* t = std::get_if<QString>(&s)) {
        rc = bindText(m_stmt, index, *t);
    } else if (const auto* dt = std::get_if<QDateTime>(&s)) {
        if (dt->isValid()) {
            const QByteArray u = DateText::storage(*dt).toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(m_stmt, index);
        }
    } else if (const auto* b = std::get_if<bool>(&s)) {
        rc = sqlite3_bind_int(m_stmt, index, *b ? 1 : 0);
    } else if (const auto* blob = std::get_if<QByteArray>(&s)) {
        rc = sqlite3_bind_blob(m_stmt, index, blob->constData(), int(blob->size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        fail(m_db, rc, QStringLiteral("parameter %1").arg(index));
}

void SqliteStatement::bindAll(const std::vector<Value>& params)
{
    // Too many values are refused, too few are not: the remaining parameters keep an earlier
    // binding, or NULL if they never had one.
    if (int(params.size()) > parameterCount())
        throw SqliteError(QStringLiteral("%1 parameters given, the statement takes %2").arg(params.size()).arg(parameterCount()), SQLITE_RANGE);
    for (size_t i = 0; i < params.size(); ++i)
        bind(int(i) + 1, params[i]);
}

void SqliteStatement::clearBindings() { sqlite3_clear_bindings(m_stmt); }

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed run so that the statement can be used again. sqlite3_reset reports the same
    // error once more, so fail() still finds the right message.
    sqlite3_reset(m_stmt);
    fail(m_db, rc);
}

// Keeps the bound values, which clearBindings sets to NULL. Call it before binding again, because
// SQLite refuses new values on a statement that has been stepped and not reset.
void SqliteStatement::reset() { sqlite3_reset(m_stmt); }

int SqliteStatement::columnCount() const { return sqlite3_column_count(m_stmt); }

QString SqliteStatement::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, i)); }

QString SqliteStatement::declType(int i) const
{
    const char* d = sqlite3_column_decltype(m_stmt, i);
    // Only a plain table column has a declared type; an expression such as count(*) gives an empty
    // string.
    return d ? QString::fromUtf8(d) : QString();
}

ColumnInfo SqliteStatement::columnInfo(int i) const
{
    ColumnInfo info;
    info.name = columnName(i);
    info.declType = declType(i);
    info.type = fieldTypeFromDecl(info.declType, &info.width);
    const char* table = sqlite3_column_table_name(m_stmt, i);
    const char* origin = sqlite3_column_origin_name(m_stmt, i);
    const char* dbName = sqlite3_column_database_name(m_stmt, i);
    // Both names are null for an expression, whose table and key details then stay at their
    // defaults. For "select a as b" the name is "b" and originName is "a".
    if (table && origin) {
        info.table = QString::fromUtf8(table);
        info.originName = QString::fromUtf8(origin);
        const char* decl = nullptr;
        const char* coll = nullptr;
        int notNull = 0, pk = 0, autoinc = 0;
        if (sqlite3_table_column_metadata(m_db, dbName, table, origin, &decl, &coll, &notNull, &pk, &autoinc) == SQLITE_OK) {
            info.notNull = notNull;
            info.primaryKey = pk;
            info.autoIncrement = autoinc;
            // Overrides the declared type, which by itself does not tell that the column numbers
            // its own rows.
            if (autoinc)
                info.type = FieldType::AutoInc;
        }
    }
    return info;
}

bool SqliteStatement::isNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }

// Follows the column's declared type. A computed column has none and goes by what is stored, so
// the sum of a currency column arrives as a plain number, not as Currency.
Value SqliteStatement::value(int i) const
{
    const char* d = sqlite3_column_decltype(m_stmt, i);
    return value(i, d ? fieldTypeFromDecl(QString::fromLatin1(d)) : FieldType::Unknown);
}

// SQLite lets a column hold values of a type other than the declared one. A case that cannot use
// what is stored breaks out to the second switch, which returns the value in its stored type: the
// integer 5 in a date column comes back as 5.
Value SqliteStatement::value(int i, FieldType asType) const
{
    const int storage = sqlite3_column_type(m_stmt, i);
    if (storage == SQLITE_NULL)
        return Value();
    switch (asType) {
    case FieldType::Currency:
        return Value(currencyFromStored(m_stmt, i));
    case FieldType::DateTime:
        if (storage == SQLITE_TEXT) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            const QDateTime dt = parseStoredDate(t, sqlite3_column_bytes(m_stmt, i));
            // Text that cannot be read as a date is returned as it stands, so the caller still
            // sees it.
            return dt.isValid() ? Value(dt) : Value(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)));
        }
        break;
    case FieldType::Boolean:
        // Nonzero counts as true, so -1 is as true as 1.
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Value(sqlite3_column_int64(m_stmt, i) != 0);
        break;
    case FieldType::Text:
    case FieldType::Memo:
        // A number in a text column is converted by SQLite, 42 giving "42"; only a blob is left to
        // the second switch.
        if (storage != SQLITE_BLOB) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            return Value(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)));
        }
        break;
    case FieldType::Blob: {
        // A zero-length blob yields a null pointer with size 0, from which QByteArray makes an
        // empty array.
        const void* p = sqlite3_column_blob(m_stmt, i);
        return Value(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, i)));
    }
    case FieldType::Double:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Value(sqlite3_column_double(m_stmt, i));
        break;
    default:
        break;
    }
    switch (storage) {
    case SQLITE_INTEGER:
        return Value(std::int64_t(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return Value(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)));
    }
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt, i);
        return Value(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, i)));
    }
    default:
        return Value();
    }
}

// The text as it was prepared, with its placeholders and not the bound values.
QString SqliteStatement::sql() const { return m_stmt ? QString::fromUtf8(sqlite3_sql(m_stmt)) : QString(); }
