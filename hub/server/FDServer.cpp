#include "FDServer.h"

#include "AccountSetConnection.h"
#include "ErrorLog.h"
#include "MemoryBudget.h"
#include "RowEncoding.h"
#include "WholeCharacters.h"

#if __has_include("JetSql.h")
#include "JetColumnTypes.h"
#include "JetSql.h"
#define MEMBER_HAVE_JETSQL 1
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <optional>
#include <sqlite3.h>

namespace {

const QStringList Providers = {
    QStringLiteral("DPSQL"), QStringLiteral("DPSQL1"), QStringLiteral("DPSQL2"), QStringLiteral("DPSQL3"),
    QStringLiteral("DPSQL4"), QStringLiteral("DPSQL5"), QStringLiteral("TPSQL"), QStringLiteral("TPSQL1"),
    QStringLiteral("PBBL"), QStringLiteral("PBBL1"), QStringLiteral("PBBL2"), QStringLiteral("DSPXF"),
};

const QString MasterDetailProvider = QStringLiteral("DSPXF");
const QString DefaultMasterSql = QStringLiteral("Select * from D_XFMaster");
const QString DetailSql = QStringLiteral("Select * from D_XFMasterRoom where BNo=?");

// Schema readers a client may run; everything else that is a PRAGMA is refused.
const QStringList AllowedPragmas = {
    QStringLiteral("table_info"), QStringLiteral("table_xinfo"), QStringLiteral("index_list"),
    QStringLiteral("index_info"), QStringLiteral("index_xinfo"), QStringLiteral("foreign_key_list"),
};


QString quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// First keyword of a statement, past blanks and comments.
QString leadingKeyword(const QString& sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        if (sql[i].isSpace()) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && (sql[j].isLetter() || sql[j] == QLatin1Char('_')))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

bool isBlank(const char* p)
{
    // Only blanks, semicolons and comments may follow the one statement.
    while (*p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* e = std::strstr(p + 2, "*/");
            if (!e)
                return true;
            p = e + 2;
        } else {
            return false;
        }
    }
    return true;
}

// A name as it goes into a message: a client may send a column name of a
// megabyte, which must neither fill the log nor come back whole.
QString shortName(const QString& name)
{
    constexpr qsizetype Max = 64;
    return name.size() <= Max ? name : leftWhole(name, Max) + QStringLiteral("…");
}

// VM instructions between two looks at the clock and the stop check.
constexpr int ProgressOps = 1000;
constexpr auto StopCheckEvery = std::chrono::milliseconds(50);

// DSPXF's one block stops growing at the block cap.
void checkBlockSize(qsizetype size)
{
    if (std::uint64_t(size) > Wire::MaxPayload)
        throw std::runtime_error("The result is too large for one data packet; narrow the query");
}

class RecordFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// memberhub's own tables: the attempt ids and the account set's identity.
bool serversOwn(const char* table)
{
    if (!table)
        return false;
    const QString name = QString::fromUtf8(table);
    return name.compare(QLatin1String("S_Attempt"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("S_SetID"), Qt::CaseInsensitive) == 0;
}

// While a client's text is prepared, the authorizer holds it to the client's rules.
class ClientPrepare {
public:
    explicit ClientPrepare(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ClientPrepare() { m_flag = false; }
    ClientPrepare(const ClientPrepare&) = delete;
    ClientPrepare& operator=(const ClientPrepare&) = delete;

private:
    bool& m_flag;
};

// What a call sent again under its attempt id is compared by: its items as they travel.
QString callDigest(const std::vector<Wire::TransactionItem>& items)
{
    Wire::Writer w;
    Wire::writeTransactionItems(w, items);
    return QString::fromLatin1(QCryptographicHash::hash(w.buffer(), QCryptographicHash::Sha256).toHex());
}

} // namespace

TFDServer::TFDServer(QString programFolder, ServerLimits limits)
    : m_programFolder(std::move(programFolder))
    , m_limits(std::move(limits))
    , m_kept(m_limits.connectionCacheBytes)
    , m_tables(m_kept, [](const QString& key, const TableColumns& tc) { return tableBytes(key, tc); })
    , m_batchStatements(m_kept, [](const QByteArray& shape, const SqliteStatement& st) { return shapeStatementBytes(shape, st); })
    , m_clientSql(m_kept, [](const QString& key, const ClientSql& c) { return clientSqlBytes(key, c); })
    , m_translated(m_kept, [](const QString& key, const QString& sql) { return (key.size() + sql.size()) * 2; })
{
    try {
        m_db = SqliteDb(QDir(m_programFolder).filePath(QStringLiteral("Data/QXData.db")));
        configureAccountSetConnection(m_db);
        if (useGroupCommit(m_db)) {
            m_log.emplace(m_db.path());
            // Checkpoints leave the write turn: see afterCommit().
            sqlite3_wal_hook(
                m_db.handle(),
                [](void* self, sqlite3*, const char*, int pages) {
                    static_cast<TFDServer*>(self)->m_logPages = pages;
                    return SQLITE_OK;
                },
                this);
        }
        // No value a client's statement makes (Space(1000000000), zeroblob, a
        // concatenation) may grow past this; SQLite refuses it before allocating.
        sqlite3_limit(m_db.handle(), SQLITE_LIMIT_LENGTH, m_limits.maxValueBytes);
        sqlite3_progress_handler(
            m_db.handle(), ProgressOps, [](void* self) { return static_cast<TFDServer*>(self)->onProgress(); }, this);
#ifdef MEMBER_HAVE_JETSQL
        // A long LIKE match asks the same stop as the statement's steps.
        JetSql::registerFunctions(
            m_db.handle(), [](void* self) { return static_cast<TFDServer*>(self)->onProgress(); }, this);
#endif
        m_db.setAuthorizer([this](int action, const char* a1, const char* a2, const char*, const char*) {
            return authorize(action, a1, a2);
        });
    } catch (const std::exception& e) {
        // The object runs unconnected; each statement reports this text.
        m_db.close();
        m_connectError = QString::fromUtf8(e.what());
    }
}

TFDServer::~TFDServer() = default;

// What an entry kept between calls takes: its texts (UTF-16) and what SQLite
// holds for a prepared statement.
std::int64_t TFDServer::statementBytes(const QString& key, const SqliteStatement& st)
{
    const int memory = st.handle() ? sqlite3_stmt_status(st.handle(), SQLITE_STMTSTATUS_MEMUSED, 0) : 0;
    return std::int64_t(key.size()) * 2 + memory;
}

std::int64_t TFDServer::shapeStatementBytes(const QByteArray& shape, const SqliteStatement& st)
{
    const int memory = st.handle() ? sqlite3_stmt_status(st.handle(), SQLITE_STMTSTATUS_MEMUSED, 0) : 0;
    return std::int64_t(shape.size()) + memory;
}

std::int64_t TFDServer::clientSqlBytes(const QString& key, const ClientSql& c)
{
    std::int64_t bytes = statementBytes(key, c.st);
    if (c.fields)
        for (const Wire::FieldMeta& f : *c.fields)
            bytes += 64 + (f.name.size() + f.table.size() + f.originName.size()) * 2;
    return bytes;
}

std::int64_t TFDServer::tableBytes(const QString& key, const TableColumns& tc)
{
    std::int64_t bytes = (key.size() + tc.name.size()) * 2;
    // Each column: its entry and its name in the two indexes.
    for (const Column& c : tc.columns)
        bytes += 96 + c.name.size() * 6;
    return bytes;
}

QStringList TFDServer::providerNames() { return Providers; }

bool TFDServer::isProvider(const QString& name) { return Providers.contains(name, Qt::CaseInsensitive); }

void TFDServer::requireProvider(const QString& provider) const
{
    if (!isProvider(provider))
        throw std::runtime_error(QStringLiteral("Provider not found: %1").arg(shortName(provider)).toStdString());
}

void TFDServer::requireConnection() const
{
    if (!m_db.isOpen())
        throw SqliteError(m_connectError, SQLITE_CANTOPEN);
}

void TFDServer::armDeadline()
{
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_limits.statementSeconds);
}

// Runs on the serving thread inside sqlite3_step: a non-zero answer ends the
// statement with SQLITE_INTERRUPT.
int TFDServer::onProgress()
{
    if (m_stop != Stop::None)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_deadline) {
        m_stop = Stop::TimeLimit;
        return 1;
    }
    if (m_offThread) {
        if (m_cancelled) {
            m_stop = Stop::Cancelled;
            return 1;
        }
        return 0;
    }
    if (m_stopCheck && now >= m_nextStopCheck) {
        m_nextStopCheck = now + StopCheckEvery;
        if (m_stopCheck()) {
            m_stop = Stop::Cancelled;
            return 1;
        }
    }
    return 0;
}

bool TFDServer::pollStop()
{
    if (m_stop == Stop::None && m_stopCheck && m_stopCheck())
        m_stop = Stop::Cancelled;
    return m_stop != Stop::None;
}

void TFDServer::throwStopped() const
{
    if (m_stop == Stop::TimeLimit)
        throw SqliteError(QStringLiteral("The statement ran longer than %1 seconds and was stopped")
                              .arg(m_limits.statementSeconds),
                          SQLITE_INTERRUPT);
    throw SqliteError(QStringLiteral("The statement was stopped: the connection is closing"), SQLITE_INTERRUPT);
}

// Writers queue for the turn. A waiter outlasts a holder that runs up to the
// time limit, so a long but legitimate write delays the others instead of
// failing them; the time limit of the call starts once the turn is taken.
int TFDServer::writeTurnWaitMs() const
{
    return std::max(AccountSetBusyTimeoutMs, m_limits.statementSeconds * 1000 + AccountSetBusyTimeoutMs);
}

const std::shared_ptr<WriteTurn::Queue>& TFDServer::turnQueue()
{
    if (!m_turns)
        m_turns = WriteTurn::queueOf(m_db.path());
    return m_turns;
}

std::unique_ptr<WriteTurn> TFDServer::takeWriteTurn()
{
    auto turn = std::make_unique<WriteTurn>(turnQueue(), writeTurnWaitMs(), [this] { return pollStop(); });
    armDeadline();
    return turn;
}

// The work may run on another serving thread while this one waits: it
// draws on this call's memory share there, and starts only if this call was
// not stopped meanwhile. What it touches of this object this thread leaves
// alone until it is done (the wait only asks pollStop while it has not started).
void TFDServer::underWriteTurn(const std::function<void()>& work)
{
    MemoryShare* const share = MemoryShare::current();
    const std::function<void()> inTurn = [&] {
        const MemoryShare::ServingFor serving(share);
        if (m_stop != Stop::None)
            throwStopped();
        armDeadline();
        work();
    };
    WriteTurn::run(turnQueue(), writeTurnWaitMs(), [this] { return pollStop(); }, inTurn);
}

TFDServer::CallScope::CallScope(TFDServer* s)
    : m_server(s)
    , m_outer(s->m_callDepth++ == 0)
{
    if (m_outer) {
        s->m_schemaChecked = false;
        s->m_stop = Stop::None;
        s->m_nextStopCheck = std::chrono::steady_clock::now();
        s->armDeadline();
    }
}

TFDServer::CallScope::~CallScope()
{
    if (--m_server->m_callDepth == 0)
        m_server->m_deadline = std::chrono::steady_clock::time_point::max();
}

template<class F>
auto TFDServer::CallScope::run(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SqliteError& e) {
        if (m_server->m_stop != Stop::None && m_outer)
            m_server->throwStopped();
        // SQLite refuses what passes the process's memory budget.
        if ((e.code() & 0xff) == SQLITE_NOMEM)
            throw MemoryRefused(MemoryBudget::StatementRefused);
        throw;
    }
}

int TFDServer::authorize(int action, const char* a1, const char* a2)
{
    if (!m_clientStatement)
        return SQLITE_OK;
    switch (action) {
    // The attempt ids and the set's identity are memberhub's own: a client
    // reads them, never writes them.
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_DROP_TABLE:
        return serversOwn(a1) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_ALTER_TABLE:
        return serversOwn(a2) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    // The server owns the transactions: a client's BEGIN would outlive its call.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return a1 && AllowedPragmas.contains(QString::fromUtf8(a1), Qt::CaseInsensitive) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

// A long text is translated under the same stops as a running statement
// (the call's deadline, the peer's close, the port closing) and holds its
// work's memory in the call's share of the budget.
QString TFDServer::translateClientSql(const QString& jetText)
{
#ifdef MEMBER_HAVE_JETSQL
    JetSql::Work work;
    work.stopped = [this] { return onProgress() != 0; };
    bool noMemory = false;
    if (MemoryShare* share = MemoryShare::current()) {
        // An ordinary desk's statement takes far less and is never refused.
        constexpr std::int64_t SmallWork = 256 * 1024;
        work.hold = [share, &noMemory](std::int64_t bytes) {
            noMemory = bytes >= SmallWork && !share->growTo(bytes);
            return !noMemory;
        };
    }
    try {
        return JetSql::translate(jetText, work);
    } catch (const JetSqlError&) {
        if (m_stop != Stop::None)
            throw SqliteError(QStringLiteral("interrupted"), SQLITE_INTERRUPT);
        if (noMemory)
            throw MemoryRefused(MemoryBudget::StatementRefused);
        throw;
    }
#else
    return jetText;
#endif
}

SqliteStatement TFDServer::prepareClientSql(const QString& jetText)
{
    requireConnection();
    // PRAGMA is no Jet statement: it goes to SQLite as written and the
    // authorizer's allow-list decides.
    QString sql;
    if (leadingKeyword(jetText) == QLatin1String("PRAGMA")) {
        sql = jetText;
    } else if (const QString* hit = m_translated.find(jetText)) {
        sql = *hit;
    } else {
        sql = translateClientSql(jetText);
        m_translated.put(jetText, sql);
    }
    if (leadingKeyword(sql) == QLatin1String("VACUUM"))
        throw SqliteError(QStringLiteral("not authorized"), SQLITE_AUTH);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = [&] {
        const ClientPrepare client(m_clientStatement);
        return sqlite3_prepare_v2(m_db.handle(), utf8.constData(), int(utf8.size()) + 1, &stmt, &tail);
    }();
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
        sqlite3_finalize(stmt);
        throw SqliteError(msg, rc);
    }
    if (!stmt)
        throw SqliteError(QStringLiteral("The command text is empty"), SQLITE_MISUSE);
    SqliteStatement st(m_db.handle(), stmt);
    if (tail && !isBlank(tail))
        throw SqliteError(QStringLiteral("Only one statement per command text"), SQLITE_MISUSE);
    return st;
}

TFDServer::ClientSqlLease::ClientSqlLease(TFDServer* server, QString jetText)
    : m_server(server)
    , m_text(std::move(jetText))
{
    server->requireConnection();
    // Held in place: nothing dropped from the cache meanwhile can be in use.
    m_held = server->m_clientSql.hold(m_text);
    if (m_held)
        m_sql = &m_held->value();
    else
        m_own.st = server->prepareClientSql(m_text);
}

TFDServer::ClientSqlLease::~ClientSqlLease()
{
    m_sql->st.reset();
    m_sql->st.clearBindings();
    if (m_held)
        m_server->m_clientSql.release(*m_held);
    else
        m_server->m_clientSql.put(m_text, std::move(m_own));
}

const std::vector<Wire::FieldMeta>& TFDServer::ClientSqlLease::fields()
{
    const int preparedAgain = sqlite3_stmt_status(m_sql->st.handle(), SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!m_sql->fields || m_sql->preparedAgain != preparedAgain) {
        m_sql->fields = m_server->fieldsOf(m_sql->st);
        m_server->typeComputedFields(*m_sql->fields, m_text);
        m_sql->preparedAgain = preparedAgain;
    }
    return *m_sql->fields;
}

// SQLite types a column only when it is a table's column; the others (sums,
// counts, formatted dates) take the type their expression has, so a result
// without rows still says what its columns hold.
void TFDServer::typeComputedFields(std::vector<Wire::FieldMeta>& fields, const QString& jetText)
{
    if (std::none_of(fields.begin(), fields.end(),
                     [](const Wire::FieldMeta& f) { return f.type == FieldType::Unknown && f.table.isEmpty(); }))
        return;
    const std::vector<FieldType> types = JetSql::selectColumnTypes(jetText, [this](const QString& table, const QString& column) {
        try {
            const TableColumns tc = tableColumns(table);
            const int c = tc.find(column);
            return c < 0 ? FieldType::Unknown : tc.columns[std::size_t(c)].type;
        } catch (const std::exception&) {
            return FieldType::Unknown;
        }
    });
    if (types.size() != fields.size())
        return;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type == FieldType::Unknown && fields[i].table.isEmpty())
            fields[i].type = types[i];
}

std::vector<Wire::FieldMeta> TFDServer::fieldsOf(const SqliteStatement& st) const
{
    const int n = st.columnCount();
    std::vector<Wire::FieldMeta> fields(n);
    for (int i = 0; i < n; ++i) {
        const ColumnInfo c = st.columnInfo(i);
        auto& f = fields[i];
        f.name = c.name;
        f.type = c.type;
        f.width = c.width;
        f.key = c.primaryKey;
        f.autoInc = c.autoIncrement;
        f.readOnly = c.table.isEmpty() || c.autoIncrement;
        f.required = c.notNull;
        f.table = c.table;
        f.originName = c.originName;
    }
    return fields;
}

namespace {

// Encodes rows of the statement as one run (u32 count, the rows) until it
// ends or, with `stopAt`, until the block holds that many bytes; a run that
// filled its block gets the tail MoreRows. Returns true when rows remain.
// `first`: what the statement's first step gave, when it was taken already.
bool encodeRun(BlockCursor& c, Wire::Writer& w, SqliteStatement& st, const std::vector<FieldType>& types,
               std::uint64_t* total, qsizetype stopAt, const std::atomic<bool>* stop = nullptr,
               std::optional<bool> first = std::nullopt)
{
    const qsizetype countAt = c.size();
    c.need(4);
    c.putU32(0);
    std::uint32_t rows = 0;
    bool more = false;
    const auto next = [&] { return !(stop && *stop) && st.step(); };
    for (bool row = first ? *first : next(); row; row = next()) {
        if (*total == Wire::MaxCount)
            throw std::runtime_error("The result has too many rows");
        for (int i = 0; i < int(types.size()); ++i)
            putColumn(c, w, st, i, types[i]);
        ++rows;
        ++*total;
        if (std::uint64_t(c.size()) > Wire::MaxPayload)
            throw std::runtime_error("The result is too large for one data packet; narrow the query");
        if (stopAt > 0 && c.size() >= stopAt) {
            c.need(1);
            c.putU8(std::uint8_t(Wire::RowSetTail::MoreRows));
            more = true;
            break;
        }
    }
    qToLittleEndian(rows, c.at(countAt));
    return more;
}

} // namespace

// The rows as one or several runs: u32 count, the rows, then the tail byte.
// With blockFull set, a run ends once its block holds Wire::RowBlockBytes,
// with the tail MoreRows, and blockFull sends that block and starts the next.
void TFDServer::writeRows(Wire::Writer& w, SqliteStatement& st, const std::vector<Wire::FieldMeta>& fields, bool row,
                          const BlockFull& blockFull)
{
    std::vector<FieldType> types(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        types[i] = fields[i].type;
    std::uint64_t total = 0;
    BlockCursor c(w.buffer());
    if (!encodeRun(c, w, st, types, &total, blockFull ? Wire::RowBlockBytes : 0, nullptr, row))
        return;
    c.detach();
    blockFull(w);
    streamRows(w, st, types, total, blockFull);
}

namespace {

// Blocks handed from the thread that reads and encodes them to the one that
// sends them, at most two ahead.
struct RowPipe {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> blocks;
    bool finished = false;          // the last block (without its tail) is queued, or an error
    std::exception_ptr error;
    std::atomic<bool> stop{false};  // the sender gave up: the reader ends
    static constexpr std::size_t Ahead = 2;

    // False when the sender gave up.
    bool put(QByteArray block, bool last)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return blocks.size() < Ahead || stop; });
        if (stop)
            return false;
        blocks.push_back(std::move(block));
        finished = last;
        changed.notify_all();
        return true;
    }
};

} // namespace

void TFDServer::streamRows(Wire::Writer& w, SqliteStatement& st, const std::vector<FieldType>& types,
                           std::uint64_t total, const BlockFull& blockFull)
{
    // Each block opens as the sender began the one after the first.
    const QByteArray opening = w.buffer();
    MemoryShare* share = MemoryShare::current();
    RowPipe pipe;
    m_cancelled = false;
    m_offThread = true;
    std::thread reader([&] {
        const MemoryShare::Scope scope(share);
        try {
            for (bool last = false; !last;) {
                Wire::Writer bw(Wire::RowBlockBytes + 64 * 1024);
                bw.buffer().append(opening);
                BlockCursor c(bw.buffer());
                last = !encodeRun(c, bw, st, types, &total, Wire::RowBlockBytes, &pipe.stop);
                c.detach();
                if (!pipe.put(bw.take(), last))
                    return;
            }
        } catch (...) {
            const std::lock_guard lock(pipe.mutex);
            pipe.error = std::current_exception();
            pipe.finished = true;
            pipe.changed.notify_all();
        }
        MemoryBudget::releaseValues();
    });
    auto endReader = [&] {
        pipe.stop = true;
        pipe.changed.notify_all();
        reader.join();
        m_offThread = false;
    };
    try {
        for (;;) {
            std::unique_lock lock(pipe.mutex);
            if (!pipe.changed.wait_for(lock, StopCheckEvery, [&] { return !pipe.blocks.empty() || pipe.finished; })) {
                lock.unlock();
                if (m_stopCheck && m_stopCheck())
                    m_cancelled = true;
                continue;
            }
            if (pipe.blocks.empty())
                break;   // an error
            w.buffer() = std::move(pipe.blocks.front());
            pipe.blocks.pop_front();
            const bool last = pipe.blocks.empty() && pipe.finished && !pipe.error;
            pipe.changed.notify_all();
            lock.unlock();
            if (last)
                break;
            blockFull(w);
        }
    } catch (...) {
        endReader();
        throw;
    }
    endReader();
    if (pipe.error)
        std::rethrow_exception(pipe.error);
}

void TFDServer::open(Wire::Writer& w, const QString& provider, const QString& commandText,
                     const std::vector<Value>& params, const BlockFull& blockFull)
{
    CallScope scope(this);
    scope.run([&] {
        requireProvider(provider);
        const bool masterDetail = provider.compare(MasterDetailProvider, Qt::CaseInsensitive) == 0;
        ClientSqlLease sql(this, commandText.trimmed().isEmpty() && masterDetail ? DefaultMasterSql : commandText);
        SqliteStatement& st = sql.statement();
        st.bindAll(params);
        std::unique_ptr<WriteTurn> turn = turnForClientWrite(st);
        // Its fields once it has started (it meets a schema changed elsewhere
        // as it starts, not before).
        const bool row = st.step();
        const auto& fields = sql.fields();
        Wire::writeFields(w, fields);
        if (masterDetail) {
            writeMasterDetail(w, st, fields, row);
        } else {
            // Rows of a statement that writes leave only once its change is
            // committed and on disk: they are held in the one block that is
            // answered after endClientWrite (commit, flush, then send).
            writeRows(w, st, fields, row, turn ? BlockFull() : blockFull);
            w.u8(std::uint8_t(Wire::RowSetTail::End));
        }
        endClientWrite(std::move(turn), st);
    });
}

// The master rows, each nesting the D_XFMasterRoom rows of its BNo (bound,
// not spliced), in one block. Rows are encoded as they are read and the size
// is checked as it grows, so a large join fails at the block cap instead of
// being held whole first.
void TFDServer::writeMasterDetail(Wire::Writer& w, SqliteStatement& st, const std::vector<Wire::FieldMeta>& fields,
                                  bool row)
{
    int bno = -1;
    for (int i = 0; i < int(fields.size()); ++i)
        if (fields[i].name.compare(QLatin1String("BNo"), Qt::CaseInsensitive) == 0)
            bno = i;
    std::vector<Value> keys;   // BNo of each master row, in order
    std::uint32_t rows = 0;
    {
        BlockCursor c(w.buffer());
        const qsizetype countAt = c.size();
        c.need(4);
        c.putU32(0);
        for (; row; row = st.step()) {
            if (rows == Wire::MaxCount)
                throw std::runtime_error("The result has too many rows");
            for (int i = 0; i < int(fields.size()); ++i)
                putColumn(c, w, st, i, fields[i].type);
            keys.push_back(bno >= 0 ? st.value(bno, fields[bno].type) : Value());
            ++rows;
            checkBlockSize(c.size());
        }
        qToLittleEndian(rows, c.at(countAt));
    }
    w.u8(std::uint8_t(Wire::RowSetTail::Detail));
    ClientSqlLease detailSql(this, DetailSql);
    SqliteStatement& detail = detailSql.statement();
    // A NULL key finds no row.
    const auto startDetail = [&](const Value& key) {
        detail.reset();
        detail.clearBindings();
        detail.bind(1, key);
        return detail.step();
    };
    // Started before its fields are taken, as the master was: on the first
    // master row's key, or on none.
    bool detailRow = startDetail(keys.empty() ? Value() : keys.front());
    const auto& detailFields = detailSql.fields();
    Wire::writeFields(w, detailFields);
    BlockCursor c(w.buffer());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const qsizetype at = c.size();
        c.need(4);
        c.putU32(0);
        std::uint32_t n = 0;
        if (k > 0)
            detailRow = startDetail(keys[k]);
        for (; detailRow; detailRow = detail.step()) {
            for (int i = 0; i < int(detailFields.size()); ++i)
                putColumn(c, w, detail, i, detailFields[i].type);
            ++n;
            checkBlockSize(c.size());
        }
        qToLittleEndian(n, c.at(at));
    }
}

Wire::RowSet TFDServer::open(const QString& provider, const QString& commandText, const std::vector<Value>& params)
{
    Wire::Writer w;
    open(w, provider, commandText, params);
    Wire::Reader r(w.buffer());
    return Wire::readRowSet(r);
}

std::int64_t TFDServer::execute(const QString& provider, const QString& commandText, const std::vector<Value>& params)
{
    CallScope scope(this);
    return scope.run([&] {
        requireProvider(provider);
        ClientSqlLease sql(this, commandText);
        SqliteStatement& st = sql.statement();
        st.bindAll(params);
        const bool readOnly = sqlite3_stmt_readonly(st.handle());
        std::unique_ptr<WriteTurn> turn = turnForClientWrite(st);
        const std::int64_t before = sqlite3_total_changes64(m_db.handle());
        while (st.step()) {
        }
        const std::int64_t changed = readOnly ? 0 : sqlite3_total_changes64(m_db.handle()) - before;
        endClientWrite(std::move(turn), st);
        return changed;
    });
}

bool TFDServer::isQuery(const QString& provider, const QString& commandText)
{
    CallScope scope(this);
    return scope.run([&] {
        requireProvider(provider);
        ClientSqlLease sql(this, commandText);
        return sqlite3_stmt_readonly(sql.statement().handle()) != 0;
    });
}

// A client's statement that writes outside a transaction call queues with the
// other writers (inside one, the call already has its turn) and is on disk
// before it is answered.
std::unique_ptr<WriteTurn> TFDServer::turnForClientWrite(const SqliteStatement& st)
{
    if (sqlite3_stmt_readonly(st.handle()) || !sqlite3_get_autocommit(m_db.handle()))
        return nullptr;
    return takeWriteTurn();
}

void TFDServer::endClientWrite(std::unique_ptr<WriteTurn> turn, SqliteStatement& st)
{
    if (!turn)
        return;
    st.reset();
    turn.reset();
    afterCommit();
}

// A table's columns and the statements are kept between calls: the
// schema's version tells when a statement (of any connection) changed a table.
// It is read once per call that needs a table's columns (a batch, fields of a
// computed column): a client's statements never create, drop or alter (the
// translator passes queries and row changes only), and a kept statement that
// meets a schema changed elsewhere meanwhile is prepared again by SQLite
// itself as it starts, which its fields follow (ClientSqlLease::fields).
void TFDServer::dropStaleSchemaCaches()
{
    if (m_schemaChecked && m_callDepth > 0)
        return;
    m_schemaChecked = true;
    if (!m_schemaVersion)
        m_schemaVersion = m_db.prepare(QStringLiteral("PRAGMA schema_version"));
    m_schemaVersion->reset();
    const std::int64_t version = m_schemaVersion->step() ? m_schemaVersion->value(0).toInt() : -1;
    m_schemaVersion->reset();
    if (version == m_cachedSchemaVersion)
        return;
    m_tables.clear();
    m_batchStatements.clear();
    m_clientSql.clear();
    m_cachedSchemaVersion = version;
    // A statement prepared now would still see the schema this connection
    // read before; running one that reads the file makes it read it again.
    sqlite3_exec(m_db.handle(), "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
}

TFDServer::TableColumns TFDServer::tableColumns(const QString& table)
{
    dropStaleSchemaCaches();
    const QString k = table.toLower();
    if (const TableColumns* kept = m_tables.find(k))
        return *kept;
    TableColumns tc;
    SqliteStatement st = m_db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdent(table)));
    while (st.step()) {
        const QString name = st.value(1).toString();
        const int i = int(tc.columns.size());
        tc.columns.push_back({name, fieldTypeFromDecl(st.value(2).toString())});
        tc.exact.insert(name, i);
        tc.folded.insert(name.toLower(), i);
    }
    if (tc.columns.empty())
        throw std::runtime_error(QStringLiteral("no such table: %1").arg(shortName(table)).toStdString());
    tc.name = table;
    tc.id = m_nextTableId++;
    m_tables.put(k, tc);
    return tc;
}

// After a write call committed and gave back its turn: its changes reach the
// disk before the desk hears of them (with the commits of other desks that
// completed meanwhile). Every so many pages the log is copied into the file
// here too, beside the other writers, so no desk's turn waits for it. The log
// starts over once a writer finds it all copied; when steady writing never
// leaves it so, the few pages written meanwhile are copied under the turn.
void TFDServer::afterCommit(const QString& attemptId)
{
    if (!m_log)
        return;
    m_log->flush(m_db.handle(), attemptId);
    const CheckpointClaim claim(*m_log, m_logPages, CheckpointPages);
    if (!claim)
        return;
    sqlite3* h = m_db.handle();
    int logPages = 0, copied = 0;
    if (sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied) == SQLITE_OK)
        claim.copied(copied);
    // The copied pages go to disk now, a few at a time: left to the system
    // (or to the next complete checkpoint) they leave in one large write that
    // every desk's flush waits behind.
    syncDatabaseFile(h);
    if (logPages < LongLogPages)
        return;
    try {
        const WriteTurn turn(m_db.path(), AccountSetBusyTimeoutMs, [this] { return pollStop(); });
        if (sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied) == SQLITE_OK)
            claim.copied(copied);
    } catch (const SqliteError&) {
        // Busy or closing: a later commit tries again.
    }
}

// After the transaction has ended: the log file is not written while the write lock is held.
void TFDServer::endBatchCall()
{
    const QStringList messages = std::exchange(m_unloggedErrors, {});
    if (messages.isEmpty())
        return;
    // Appended in one go; a log that cannot be written does not change the call's result.
    ErrorLog(QDir(m_programFolder).filePath(QStringLiteral("UpdateErrorlog.ini")), QStringLiteral("FDServer"))
        .write(messages);
}

int TFDServer::TableColumns::find(const QString& name) const
{
    // A desk sends the names as it read them: the exact name is found
    // without folding its case.
    if (auto it = exact.constFind(name); it != exact.constEnd())
        return *it;
    auto it = folded.constFind(name.toLower());
    return it == folded.constEnd() ? -1 : *it;
}

// The text of a record's statement; built once per shape, then kept.
QString TFDServer::recordSql(const TableColumns& tc, Wire::ChangeKind kind, bool keyPrepended, int key,
                             const std::vector<int>& changed) const
{
    QStringList where{quoteIdent(tc.columns[std::size_t(key)].name) + QStringLiteral(" IS ?")};
    for (int c : changed) {
        if (kind == Wire::ChangeKind::Insert)
            break;
        const Column& col = tc.columns[std::size_t(c)];
        // Money is compared at its four decimals so a stored REAL with
        // float noise still matches the value the client was given.
        if (col.type == FieldType::Currency)
            where << QStringLiteral("round(%1, 4) IS ?").arg(quoteIdent(col.name));
        else
            where << quoteIdent(col.name) + QStringLiteral(" IS ?");
    }
    switch (kind) {
    case Wire::ChangeKind::Insert: {
        QStringList cols, marks;
        if (keyPrepended) {
            cols << quoteIdent(tc.columns[std::size_t(key)].name);
            marks << QStringLiteral("?");
        }
        for (int c : changed) {
            cols << quoteIdent(tc.columns[std::size_t(c)].name);
            marks << QStringLiteral("?");
        }
        return cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(tc.name))
                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(quoteIdent(tc.name), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }
    case Wire::ChangeKind::Modify: {
        QStringList sets;
        for (int c : changed)
            sets << quoteIdent(tc.columns[std::size_t(c)].name) + QStringLiteral("=?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(quoteIdent(tc.name), sets.join(QLatin1Char(',')), where.join(QStringLiteral(" AND ")));
    }
    case Wire::ChangeKind::Delete:
        return QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdent(tc.name), where.join(QStringLiteral(" AND ")));
    }
    return {};
}

namespace {

// A value that coercing to its column's type would give back as it is.
bool alreadyOfType(const Value& v, FieldType t)
{
    switch (t) {
    case FieldType::Text:
    case FieldType::Memo:
        return v.isText();
    case FieldType::Integer:
        return v.isInteger();
    case FieldType::Double:
        return v.isDouble();
    case FieldType::Currency:
        return v.isCurrency();
    case FieldType::Boolean:
        return v.isBool();
    default:
        return false;
    }
}

} // namespace

void TFDServer::findPlaces(const Wire::UpdateBatch& batch, const TableColumns& tc)
{
    m_places.key = tc.find(batch.keyColumn);
    m_places.columns.clear();
    for (const QString& c : batch.columns)
        m_places.columns.push_back(tc.find(c));
}

// The record's shape: its kind and the columns it names, in order. A desk
// repeats a few shapes; each one's statement is prepared once and kept, found
// by the shape without building its text. Needs findPlaces() for the batch.
void TFDServer::readShape(const Wire::UpdateBatch& batch, const Wire::ChangeRecord& rec, const TableColumns& tc,
                          RecordShape* s) const
{
    auto notFound = [](const QString& name) {
        return RecordFailed(QStringLiteral("Field '%1' not found").arg(shortName(name)).toStdString());
    };
    auto column = [&](const Wire::ColumnChange& c) {
        const int i = c.position >= 0 && std::size_t(c.position) < m_places.columns.size()
                          ? m_places.columns[std::size_t(c.position)]
                          : tc.find(c.column);
        if (i < 0)
            throw notFound(c.column);
        return i;
    };
    s->key = m_places.key;
    if (s->key < 0)
        throw notFound(batch.keyColumn);
    s->changed.clear();
    bool keyInChanges = false, keyWrittenInChanges = false;
    for (const auto& c : rec.changes) {
        const int i = column(c);
        s->changed.push_back(i);
        if (i == s->key) {
            keyInChanges = true;
            keyWrittenInChanges = keyWrittenInChanges || !c.newValue.isNull();
        }
    }
    // Only an insert that leaves the key to the table gets a new key back; a
    // key the client wrote (a text key, say) is not a rowid to hand back.
    s->keyWritten = !rec.key.isNull() || keyWrittenInChanges;
    s->keyPrepended = rec.kind == Wire::ChangeKind::Insert && !rec.key.isNull() && !keyInChanges;
    s->bytes.resize(0);
    auto put = [&](std::uint32_t v) { s->bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(tc.id);
    put(std::uint32_t(rec.kind) | (s->keyPrepended ? 0x100u : 0u));
    put(std::uint32_t(s->key));
    for (int c : s->changed)
        put(std::uint32_t(c));
}

// Kept among what the connection keeps; taken out while it runs, so that
// nothing dropped from the cache meanwhile can be in use.
SqliteStatement TFDServer::takeRecordStatement(const TableColumns& tc, Wire::ChangeKind kind, const RecordShape& s)
{
    if (std::optional<SqliteStatement> kept = m_batchStatements.take(s.bytes))
        return std::move(*kept);
    // A batch's records are the client's changes: held to what its statements may do.
    const ClientPrepare client(m_clientStatement);
    return m_db.prepare(recordSql(tc, kind, s.keyPrepended, s.key, s.changed));
}

SqliteStatement& TFDServer::recordStatement(const TableColumns& tc, Wire::ChangeKind kind, const RecordShape& s)
{
    if (m_held.st && m_held.shape == s.bytes) {
        m_held.st->reset();
        return *m_held.st;
    }
    giveBackHeld();
    m_held.st = takeRecordStatement(tc, kind, s);
    m_held.shape = s.bytes;
    m_held.st->reset();
    m_held.st->clearBindings();
    return *m_held.st;
}

void TFDServer::giveBackHeld()
{
    if (!m_held.st)
        return;
    m_held.st->reset();
    m_held.st->clearBindings();
    m_batchStatements.put(m_held.shape, std::move(*m_held.st));
    m_held.st.reset();
}

// Before the write turn: the table's columns read and the statements of the
// batch's first records prepared, so the turn holds their steps alone. A
// record that fails here fails again, in its place, when it is applied.
void TFDServer::prepareRecords(const Wire::UpdateBatch& batch)
{
    constexpr std::size_t Ahead = 64;
    try {
        const TableColumns& tc = tableColumns(batch.table);
        findPlaces(batch, tc);
        RecordShape& s = m_shape;
        QByteArray last;
        for (std::size_t i = 0; i < batch.records.size() && i < Ahead; ++i) {
            const auto& rec = batch.records[i];
            if (rec.kind == Wire::ChangeKind::Modify && rec.changes.empty())
                continue;
            try {
                readShape(batch, rec, tc, &s);
            } catch (const RecordFailed&) {
                continue;
            }
            if (s.bytes != last && !m_batchStatements.find(s.bytes))
                m_batchStatements.put(s.bytes, takeRecordStatement(tc, rec.kind, s));
            last = s.bytes;
        }
    } catch (const std::exception&) {
        if (m_stop != Stop::None)
            throw;
    }
}

void TFDServer::applyRecord(const Wire::UpdateBatch& batch, const Wire::ChangeRecord& rec, const TableColumns& tc,
                            std::optional<std::int64_t>* newKey)
{
    if (rec.kind == Wire::ChangeKind::Modify && rec.changes.empty()) {
        if (m_places.key < 0)
            throw RecordFailed(QStringLiteral("Field '%1' not found").arg(shortName(batch.keyColumn)).toStdString());
        return;
    }
    RecordShape& s = m_shape;
    readShape(batch, rec, tc, &s);
    SqliteStatement& st = recordStatement(tc, rec.kind, s);
    int at = 0;
    auto bind = [&](const Value& v, int c) {
        const FieldType t = tc.columns[std::size_t(c)].type;
        // A value already of its column's kind is bound as it is.
        if (v.isNull() || t == FieldType::Unknown || t == FieldType::AutoInc || alreadyOfType(v, t))
            st.bind(++at, v);
        else
            st.bind(++at, v.coerced(t));
    };
    auto bindOriginals = [&] {
        for (std::size_t i = 0; i < s.changed.size(); ++i)
            bind(rec.changes[i].original, s.changed[i]);
    };
    switch (rec.kind) {
    case Wire::ChangeKind::Insert:
        if (s.keyPrepended)
            bind(rec.key, s.key);
        for (std::size_t i = 0; i < s.changed.size(); ++i)
            bind(rec.changes[i].newValue, s.changed[i]);
        break;
    case Wire::ChangeKind::Modify:
        for (std::size_t i = 0; i < s.changed.size(); ++i)
            bind(rec.changes[i].newValue, s.changed[i]);
        bind(rec.key, s.key);
        bindOriginals();
        break;
    case Wire::ChangeKind::Delete:
        bind(rec.key, s.key);
        bindOriginals();
        break;
    }
    while (st.step()) {
    }
    st.reset();
    if (m_db.changes() == 0)
        throw RecordFailed("Record not found or changed by another user");
    if (rec.kind == Wire::ChangeKind::Insert && !s.keyWritten)
        *newKey = m_db.lastInsertRowId();
}

bool TFDServer::applyRecords(const Wire::UpdateBatch& batch, int maxErrors, Wire::ApplyResult* result)
{
    const TableColumns& tc = tableColumns(batch.table);
    findPlaces(batch, tc);
    // The statement held for the batch goes back to the cache however it ends.
    struct GiveBack {
        ~GiveBack() { server->giveBackHeld(); }
        TFDServer* server;
    } giveBack{this};
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
        const auto& rec = batch.records[i];
        try {
            std::optional<std::int64_t> newKey;
            applyRecord(batch, rec, tc, &newKey);
            if (newKey)
                result->newKeys.push_back({std::uint32_t(i), *newKey});
        } catch (const std::exception& e) {
            // A stopped call is no failed record: the whole call ends.
            if (m_stop != Stop::None)
                throw;
            const QString msg = QString::fromUtf8(e.what());
            m_unloggedErrors << msg;
            result->failed.push_back({std::uint32_t(i), msg});
            ++result->errorCount;
            if (maxErrors >= 0 && result->errorCount > maxErrors)
                return false;
        }
    }
    return true;
}

Wire::ApplyResult TFDServer::applyUpdates(const QString& provider, int maxErrors, const Wire::UpdateBatch& batch)
{
    CallScope scope(this);
    return scope.run([&] {
        requireProvider(provider);
        requireConnection();
        Wire::ApplyResult result;
        bool committed = false;
        {
            const BatchCallEnd end(this);
            prepareRecords(batch);
            underWriteTurn([&] {
                SqliteTransaction tx(m_db);
                if (applyRecords(batch, maxErrors, &result)) {
                    tx.commit();
                    committed = true;
                } else {
                    result.newKeys.clear();
                }
            });
        }
        if (committed)
            afterCommit();
        return result;
    });
}

Wire::TransactionResult TFDServer::applyInTransaction(const std::vector<Wire::TransactionItem>& items)
{
    CallScope scope(this);
    return scope.run([&] {
        Wire::TransactionResult out = runTransaction(items, {});
        if (out.committed)
            afterCommit();
        return out;
    });
}

Wire::TransactionResult TFDServer::applyAttempt(const std::vector<Wire::TransactionItem>& items, const QString& attemptId)
{
    CallScope scope(this);
    return scope.run([&] {
        Wire::TransactionResult out = runTransaction(items, attemptId);
        if (out.committed)
            afterCommit(attemptId);
        else if (out.alreadySaved)
            confirmSaved(attemptId);
        return out;
    });
}

Value TFDServer::runKept(std::optional<SqliteStatement>& st, const char* sql, const std::vector<Value>& params)
{
    if (!st)
        st = m_db.prepare(QString::fromLatin1(sql));
    st->reset();
    st->clearBindings();
    st->bindAll(params);
    Value first;
    if (st->step()) {
        first = st->value(0);
        while (st->step()) {
        }
    }
    st->reset();
    return first;
}

Value TFDServer::recordedDigest(const QString& attemptId)
{
    return runKept(m_attemptSeen, "select coalesce(CallDigest, '') from S_Attempt where AttemptID = ?", {Value(attemptId)});
}

// Ids are numbered in the order they are recorded; the number, unlike the
// clock, only moves on. Each recorded call looks at the two oldest ids (by
// the AttemptNo index), so the table shrinks back to its bound by itself.
void TFDServer::recordAttempt(const QString& attemptId, const QString& digest)
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const std::int64_t number = runKept(m_attemptLast, "select coalesce(max(AttemptNo), 0) from S_Attempt", {}).toInt() + 1;
    runKept(m_attemptRecord, "insert into S_Attempt (AttemptID, SaveTime, CallDigest, AttemptNo) values (?, ?, ?, ?)",
            {Value(attemptId), Value(now), Value(digest), Value(number)});
    runKept(m_attemptPrune,
            "delete from S_Attempt where rowid in (select rowid from S_Attempt order by AttemptNo limit 2) "
            "and AttemptNo <= ? and (SaveTime < ? or AttemptNo <= ?)",
            {Value(number - KeptAttempts), Value(now.addDays(-AttemptDays)), Value(number - MaxAttempts)});
}

void TFDServer::confirmSaved(const QString& attemptId)
{
    if (!m_log)
        return;   // committed with synchronous=FULL: on disk at its commit
    m_log->flush(m_db.handle());
    m_log->confirm(attemptId);
}

// Before the write turn: each item's statement translated and prepared
// (kept for the items' own turn inside the transaction). An item that fails
// here fails again, in its place, inside the transaction.
void TFDServer::prepareItems(const std::vector<Wire::TransactionItem>& items)
{
    // The call's one look at the schema: the statements kept are still good.
    dropStaleSchemaCaches();
    for (const auto& it : items) {
        if (!isProvider(it.provider))
            continue;
        if (it.isBatch) {
            prepareRecords(it.batch);
            continue;
        }
        if (m_clientSql.find(it.commandText))
            continue;
        try {
            const ClientSqlLease sql(this, it.commandText);
        } catch (const std::exception&) {
            if (m_stop != Stop::None)
                throw;
        }
    }
}

Wire::TransactionResult TFDServer::runTransaction(const std::vector<Wire::TransactionItem>& items, const QString& attemptId)
{
    requireConnection();
    Wire::TransactionResult out;
    out.items.resize(items.size());
    const BatchCallEnd end(this);
    prepareItems(items);
    const QString digest = attemptId.isEmpty() ? QString() : callDigest(items);
    underWriteTurn([&] {
        SqliteTransaction tx(m_db);
        qsizetype readBytes = 0;
        // Asked under the write turn: the first call of this id, still running on
        // a connection the desk has given up, has committed or rolled back by now.
        if (const Value recorded = attemptId.isEmpty() ? Value() : recordedDigest(attemptId); !recorded.isNull()) {
            // An id recorded before the digests is taken for the same call.
            if (const QString first = recorded.toString(); !first.isEmpty() && first != digest)
                throw std::runtime_error(Wire::AttemptIdOfAnotherCall.toStdString());
            out.alreadySaved = true;
            // Nothing is booked; what the call reads is read as it stands now. A
            // read that fails makes the whole call an error: the desk asks again.
            for (std::size_t i = 0; i < items.size(); ++i) {
                requireProvider(items[i].provider);
                if (items[i].returnsRows)
                    readInTransaction(items[i], &out.items[i].rows, &readBytes);
            }
            return;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& it = items[i];
            auto& res = out.items[i];
            try {
                requireProvider(it.provider);
                if (it.isBatch) {
                    const bool ok = applyRecords(it.batch, 0, &res.apply);
                    if (!ok || res.apply.errorCount > 0) {
                        out.failedItem = int(i);
                        out.message = res.apply.failed.empty() ? QString() : res.apply.failed.front().message;
                        break;
                    }
                } else if (it.mustFindNothing) {
                    ClientSqlLease sql(this, it.commandText);
                    SqliteStatement& st = sql.statement();
                    // A check only reads: stepping a write would run it.
                    if (!sqlite3_stmt_readonly(st.handle()))
                        throw std::runtime_error("A check item must be a query");
                    st.bindAll(it.params);
                    if (st.step()) {
                        out.failedItem = int(i);
                        out.message = st.value(0).toString();
                        break;
                    }
                } else if (it.returnsRows) {
                    readInTransaction(it, &res.rows, &readBytes);
                } else {
                    res.rowsAffected = execute(it.provider, it.commandText, it.params);
                }
            } catch (const std::exception& e) {
                if (m_stop != Stop::None)
                    throw;
                out.failedItem = int(i);
                out.message = QString::fromUtf8(e.what());
                break;
            }
        }
        if (out.failedItem < 0) {
            if (!attemptId.isEmpty())
                recordAttempt(attemptId, digest);
            tx.commit();
            out.committed = true;
        } else {
            for (auto& r : out.items) {
                r.apply.newKeys.clear();
                r.rows = {};
            }
        }
    });
    return out;
}

void TFDServer::readInTransaction(const Wire::TransactionItem& it, Wire::RowSet* rows, qsizetype* bytes)
{
    ClientSqlLease sql(this, it.commandText);
    SqliteStatement& st = sql.statement();
    // A read only reads: stepping a write would run it.
    if (!sqlite3_stmt_readonly(st.handle()))
        throw std::runtime_error("A read item must be a query");
    st.bindAll(it.params);
    bool found = st.step();
    rows->fields = sql.fields();
    // The rows travel in the transaction's one answer, which is sent after
    // the commit: too many fail the item here, before anything is committed.
    Wire::Writer measure;
    for (; found; found = st.step()) {
        std::vector<Value> row;
        row.reserve(rows->fields.size());
        for (int c = 0; c < int(rows->fields.size()); ++c)
            row.push_back(st.value(c, rows->fields[std::size_t(c)].type));
        Wire::writeRow(measure, row);
        if (*bytes + measure.buffer().size() > Wire::RowBlockBytes)
            throw std::runtime_error("The rows of a read item are too many for one answer; read them apart");
        rows->rows.push_back(std::move(row));
    }
    *bytes += measure.buffer().size();
}
