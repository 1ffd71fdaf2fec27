#pragma once
// TFDServer (RuvServer.FDServer): the application-server object of one client
// connection. It owns its own connection to Data/QXData.db and the fixed set of
// named providers; all SQL comes from the client, goes through the Jet SQL
// translator and an authorizer, and parameters are always bound. Every call
// runs under a time limit and can be stopped from outside (the connection
// closing); no value a statement makes may pass the length limit.
#include "AccountSetConnection.h"
#include "ConnectionCache.h"
#include "ServerLimits.h"
#include "ServerObject.h"
#include "SqliteDb.h"
#include "WireCodec.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class ErrorLog;

class TFDServer : public ServerObject {
public:
    // Opens "<programFolder>/Data/QXData.db" without creating it. A failure is
    // kept: the object exists unconnected and every statement fails with it.
    explicit TFDServer(QString programFolder, ServerLimits limits = {});
    ~TFDServer();
    TFDServer(const TFDServer&) = delete;
    TFDServer& operator=(const TFDServer&) = delete;

    static QStringList providerNames();
    static bool isProvider(const QString& name);
    QStringList providerList() const override { return providerNames(); }

    bool isConnected() const { return m_db.isOpen(); }
    const ServerLimits& limits() const { return m_limits; }

    // Asked a few times a second while a call runs (also while it waits for
    // the write turn); true stops the running statement at once: the peer is
    // gone, or the port is closing. Called from the serving thread, or from
    // the thread running this call's write while the serving thread waits.
    void setStopCheck(std::function<bool()> check) override { m_stopCheck = std::move(check); }
    // True once the current call was stopped (time limit or stop check).
    bool callStopped() const { return m_stop != Stop::None; }
    const QString& connectError() const { return m_connectError; }

    // Called when the block being written holds enough rows: sends it and
    // starts the next block of the same result in w.
    using BlockFull = std::function<void(Wire::Writer& w)>;
    // Writes the row set of the command text (Wire row-set layout) to w; with
    // blockFull, a large one goes out in several blocks.
    void open(Wire::Writer& w, const QString& provider, const QString& commandText, const std::vector<Value>& params,
              const BlockFull& blockFull = {}) override;
    Wire::RowSet open(const QString& provider, const QString& commandText, const std::vector<Value>& params);
    std::int64_t execute(const QString& provider, const QString& commandText, const std::vector<Value>& params) override;
    // maxErrors: -1 unlimited, n: roll back as soon as more than n records failed.
    Wire::ApplyResult applyUpdates(const QString& provider, int maxErrors, const Wire::UpdateBatch& batch) override;
    Wire::TransactionResult applyInTransaction(const std::vector<Wire::TransactionItem>& items) override;
    // The id is looked up in S_Attempt under the write turn: found with the
    // same call, nothing is booked and only the read items run, answered once
    // the call's first commit is known to be on disk; found with another call,
    // an error; otherwise it is recorded with the call's changes.
    Wire::TransactionResult applyAttempt(const std::vector<Wire::TransactionItem>& items,
                                         const QString& attemptId) override;
    // An id goes once KeptAttempts ids were recorded after it and it is
    // AttemptDays old by the server's clock, or once MaxAttempts were: the
    // clock alone, set forward, never takes an id a desk may still send.
    static constexpr int AttemptDays = 30;
    static constexpr std::int64_t KeptAttempts = 100000;
    static constexpr std::int64_t MaxAttempts = 1000000;
    // The time SaveTime is taken from (tests set the server's clock).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    bool isQuery(const QString& provider, const QString& commandText) override;

private:
    enum class Stop { None, TimeLimit, Cancelled };
    // Arms the time limit of a call (the outermost one when calls nest) and
    // turns an interrupted statement into the reason's message.
    class CallScope {
    public:
        explicit CallScope(TFDServer* s);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
        template<class F>
        auto run(F&& f) -> decltype(f());

    private:
        TFDServer* m_server;
        bool m_outer;
    };
    int onProgress();
    Wire::TransactionResult runTransaction(const std::vector<Wire::TransactionItem>& items, const QString& attemptId);
    // The digest of the call recorded under the id: null when none is, empty
    // for one recorded before the digests.
    Value recordedDigest(const QString& attemptId);
    void recordAttempt(const QString& attemptId, const QString& digest);
    // "Already saved" only once the first commit of the call is on disk.
    void confirmSaved(const QString& attemptId);
    // The rows of a read item; `bytes` sums the encoded rows of every read
    // item of the call, held under one answer's share.
    void readInTransaction(const Wire::TransactionItem& it, Wire::RowSet* rows, qsizetype* bytes);
    bool pollStop();
    void armDeadline();
    [[noreturn]] void throwStopped() const;
    // `row`: what the statement's first step gave.
    void writeMasterDetail(Wire::Writer& w, SqliteStatement& st, const std::vector<Wire::FieldMeta>& fields, bool row);
    // A writer waits for the turn longer than a holder may run.
    int writeTurnWaitMs() const;
    const std::shared_ptr<WriteTurn::Queue>& turnQueue();
    std::unique_ptr<WriteTurn> takeWriteTurn();
    // Runs `work` under the write turn, perhaps on the thread of the writer
    // holding it while this one waits (see WriteTurn::run).
    void underWriteTurn(const std::function<void()>& work);

    struct Column {
        QString name;
        FieldType type = FieldType::Unknown;
    };
    struct TableColumns {
        QString name;
        std::uint32_t id = 0;   // tells the tables apart in a statement's shape
        std::vector<Column> columns;
        QHash<QString, int> exact;    // name -> index in columns
        QHash<QString, int> folded;   // lower-case name -> index
        // The column's index, -1 when the table has none of that name.
        int find(const QString& name) const;
    };

    void requireProvider(const QString& provider) const;
    void requireConnection() const;
    QString translateClientSql(const QString& jetText);
    SqliteStatement prepareClientSql(const QString& jetText);
    // A client's statement with its fields, kept between calls: a desk sends
    // the same few texts over and over. Taken from the cache (or prepared) for
    // the time of its use and given back reset.
    struct ClientSql {
        SqliteStatement st;
        std::optional<std::vector<Wire::FieldMeta>> fields;
        // SQLite's count of the statement's own preparations again when its
        // fields were taken.
        int preparedAgain = 0;
    };
    class ClientSqlLease {
    public:
        ClientSqlLease(TFDServer* server, QString jetText);
        ~ClientSqlLease();
        ClientSqlLease(const ClientSqlLease&) = delete;
        ClientSqlLease& operator=(const ClientSqlLease&) = delete;
        SqliteStatement& statement() { return m_sql->st; }
        // Asked once the statement has taken its first step: a statement
        // whose tables any connection changed meanwhile has then prepared
        // itself again, and its fields are taken again.
        const std::vector<Wire::FieldMeta>& fields();

    private:
        TFDServer* m_server;
        QString m_text;
        // Held where the connection keeps it; a statement not kept (or in
        // use by another lease of the same text) is the lease's own.
        std::optional<KeptCache<ClientSql>::Held> m_held;
        ClientSql m_own;
        ClientSql* m_sql = &m_own;
    };
    int authorize(int action, const char* a1, const char* a2);
    std::vector<Wire::FieldMeta> fieldsOf(const SqliteStatement& st) const;
    // The computed fields that SQLite leaves untyped, typed from the statement.
    void typeComputedFields(std::vector<Wire::FieldMeta>& fields, const QString& jetText);
    // `row`: what the statement's first step gave.
    void writeRows(Wire::Writer& w, SqliteStatement& st, const std::vector<Wire::FieldMeta>& fields, bool row,
                   const BlockFull& blockFull);
    // The blocks after the first of a large row set: read and encoded on a
    // helper thread while this one sends the block before.
    void streamRows(Wire::Writer& w, SqliteStatement& st, const std::vector<FieldType>& types, std::uint64_t total,
                    const BlockFull& blockFull);
    TableColumns tableColumns(const QString& table);
    void dropStaleSchemaCaches();
    std::unique_ptr<WriteTurn> turnForClientWrite(const SqliteStatement& st);
    // Resets st, gives back the turn and flushes (nothing when no turn was taken).
    void endClientWrite(std::unique_ptr<WriteTurn> turn, SqliteStatement& st);
    // attemptId: the money call that committed, if any.
    void afterCommit(const QString& attemptId = {});
    // Applies the records inside the caller's transaction. Returns false when
    // the error count went over maxErrors (the caller rolls back).
    bool applyRecords(const Wire::UpdateBatch& batch, int maxErrors, Wire::ApplyResult* result);
    // *newKey: the AutoNumber of an insert that did not write the key itself.
    void applyRecord(const Wire::UpdateBatch& batch, const Wire::ChangeRecord& rec, const TableColumns& tc,
                     std::optional<std::int64_t>* newKey);
    QString recordSql(const TableColumns& tc, Wire::ChangeKind kind, bool keyPrepended, int key,
                      const std::vector<int>& changed) const;
    struct RecordShape {
        int key = -1;                  // the key column's index
        std::vector<int> changed;      // the changed columns' indexes, in order
        bool keyPrepended = false;     // an insert that writes the record's key first
        bool keyWritten = false;       // the insert sets the key itself: no new key back
        QByteArray bytes;              // table, kind and columns: the statement's key
    };
    void readShape(const Wire::UpdateBatch& batch, const Wire::ChangeRecord& rec, const TableColumns& tc,
                   RecordShape* shape) const;
    // The shape's statement, taken out of the cache (or prepared) for its use.
    SqliteStatement takeRecordStatement(const TableColumns& tc, Wire::ChangeKind kind, const RecordShape& shape);
    // What is the same for every record of a batch, worked out once: the key
    // column's index and those of the columns a compact batch names (-1: the
    // table has no such column; a record that names it fails).
    struct BatchPlaces {
        int key = -1;
        std::vector<int> columns;
    };
    void findPlaces(const Wire::UpdateBatch& batch, const TableColumns& tc);
    // The last record's statement, held while its batch runs: the records
    // after it with the same shape step it again without the cache.
    struct HeldStatement {
        QByteArray shape;
        std::optional<SqliteStatement> st;
    };
    SqliteStatement& recordStatement(const TableColumns& tc, Wire::ChangeKind kind, const RecordShape& shape);
    void giveBackHeld();
    void prepareRecords(const Wire::UpdateBatch& batch);
    void prepareItems(const std::vector<Wire::TransactionItem>& items);
    // Writes the call's failed records to UpdateErrorlog.ini.
    void endBatchCall();
    // Declared before the transaction, so it runs after the transaction has ended.
    struct BatchCallEnd {
        explicit BatchCallEnd(TFDServer* s) : server(s) {}
        ~BatchCallEnd() { server->endBatchCall(); }
        TFDServer* server;
    };

    QString m_programFolder;
    ServerLimits m_limits;
    SqliteDb m_db;
    std::function<bool()> m_stopCheck;
    // While a helper thread steps the statement, the stop check runs on the
    // serving thread and its answer reaches the statement through this.
    std::atomic<bool> m_offThread{false};
    std::atomic<bool> m_cancelled{false};
    int m_callDepth = 0;
    Stop m_stop = Stop::None;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point m_nextStopCheck;
    QString m_connectError;
    bool m_clientStatement = false;
    // What the connection keeps between calls, under one bound
    // (ConnectionCacheBytes) and the memory budget: the oldest go first.
    static std::int64_t statementBytes(const QString& key, const SqliteStatement& st);
    static std::int64_t shapeStatementBytes(const QByteArray& shape, const SqliteStatement& st);
    static std::int64_t clientSqlBytes(const QString& key, const ClientSql& c);
    static std::int64_t tableBytes(const QString& key, const TableColumns& tc);
    KeptBytes m_kept;
    KeptCache<TableColumns> m_tables;   // by the lower-case name
    std::uint32_t m_nextTableId = 0;
    // Keyed by a record's shape (table, kind, columns): see applyRecord().
    KeptCache<SqliteStatement, QByteArray> m_batchStatements;
    RecordShape m_shape;   // the record being applied (kept: no allocation per record)
    BatchPlaces m_places;  // of the batch being read or applied
    HeldStatement m_held;
    KeptCache<ClientSql> m_clientSql;
    // Pages written to the log between two checkpoints: small copies, each
    // quickly on disk, so the other desks' commits never queue behind a large one.
    static constexpr int CheckpointPages = 200;
    // A log this long did not start over by itself (steady writing).
    static constexpr int LongLogPages = 2000;
    // Set when commits share log flushes (the file uses the write-ahead log).
    std::optional<CommitLog> m_log;
    std::shared_ptr<WriteTurn::Queue> m_turns;   // the account set's writers' queue
    int m_logPages = 0;
    std::optional<SqliteStatement> m_schemaVersion;
    // The attempt ids' statements: every money call runs them, so each is
    // prepared once per connection.
    std::optional<SqliteStatement> m_attemptSeen, m_attemptLast, m_attemptRecord, m_attemptPrune;
    std::function<QDateTime()> m_clock;
    // Runs `st` (prepared from `sql` the first time) with `params`; its first value.
    Value runKept(std::optional<SqliteStatement>& st, const char* sql, const std::vector<Value>& params);
    std::int64_t m_cachedSchemaVersion = -1;
    bool m_schemaChecked = false;   // in this call
    // A desk sends the same few statement texts over and over: each is
    // translated once per connection (the translation depends on the text alone).
    KeptCache<QString> m_translated;
    QStringList m_unloggedErrors;
};
