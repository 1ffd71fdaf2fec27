#pragma once
// The headquarters server of the branch transfer for the tests: our own
// listener and remote-call interpreter with a headquarters server object
// (providers DSPQuery, DSPQuery1, DSPLStock, DSPStore, dsSaleOut, DSPimgList,
// DSPimg) over a PostgreSQL database, on the same wire and connection key as
// memberhub. Each connection gets its own object and database connection.
#include "PgConn.h"
#include "server/ServerObject.h"

#include <QByteArray>
#include <QHash>
#include <QThread>
#include <atomic>
#include <memory>

class TSocketDispatcher;

class HqServerObject : public ServerObject {
public:
    explicit HqServerObject(const PgConn::Params& params);

    static QStringList providerNames();
    QStringList providerList() const override { return providerNames(); }
    void open(Wire::Writer& w, const QString& provider, const QString& commandText, const std::vector<Value>& params,
              const BlockFull& blockFull) override;
    Wire::RowSet open(const QString& provider, const QString& commandText, const std::vector<Value>& params);
    std::int64_t execute(const QString& provider, const QString& commandText, const std::vector<Value>& params) override;
    Wire::ApplyResult applyUpdates(const QString& provider, int maxErrors, const Wire::UpdateBatch& batch) override;
    Wire::TransactionResult applyInTransaction(const std::vector<Wire::TransactionItem>& items) override;

private:
    struct ColumnOrigin {
        QString table, column;
        bool key = false, autoInc = false;
    };
    void requireProvider(const QString& provider) const;
    std::vector<Wire::FieldMeta> fieldsOf(const PgResult& r);
    ColumnOrigin origin(unsigned tableOid, int column);
    std::vector<std::vector<Value>> rowsOf(const PgResult& r);
    bool applyRecords(const Wire::UpdateBatch& batch, int maxErrors, Wire::ApplyResult* result);
    void applyRecord(const Wire::UpdateBatch& batch, const Wire::ChangeRecord& rec, std::optional<std::int64_t>* newKey);

    PgConn m_db;
    QHash<quint64, ColumnOrigin> m_origins;
};

// The listener of the headquarters server on 127.0.0.1 at a free port, in a
// thread of its own (the branch's calls block the test's thread).
class HqPeer : public QThread {
public:
    HqPeer(PgConn::Params database, QByteArray connectionKey);
    ~HqPeer() override;
    quint16 port() const { return m_port; }
    // Drops every running connection (a lost line in the middle of a transfer).
    void dropConnections();
    int activeConnections() const;
    // Connections the listener accepted so far.
    int acceptedConnections() const { return m_accepted; }

protected:
    void run() override;

private:
    PgConn::Params m_database;
    QByteArray m_key;
    TSocketDispatcher* m_dispatcher = nullptr;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_accepted{0};
};
