#pragma once
// The client end of a memberhub connection: one TCP connection, the key
// handshake, the application-server object RuvServer.FDServer and blocking
// calls on its providers. Used from one thread (the window thread of the desk
// and the sender: each call blocks until the server answers). Result blocks
// are read from the socket straight into their payload buffer; a large row
// set may be read in parts, its later blocks as they arrive while the event
// loop runs.
#include "WireCodec.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QTcpSocket;
class ClientDataSet;

// A failed call: the server's or the transport's message.
class RemoteError : public std::runtime_error {
public:
    explicit RemoteError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

class RemoteConnection : public QObject {
    Q_OBJECT
public:
    explicit RemoteConnection(QObject* parent = nullptr);
    ~RemoteConnection() override;

    void setHost(const QString& host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setKey(const QByteArray& key) { m_key = key; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    // Longest wait for one answer; -1 (default) waits as long as the server works.
    void setCallTimeout(int ms) { m_callTimeoutMs = ms; }
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }
    // A flag another thread may raise to end the call under way: the wait for
    // the connection or for the server's answer gives up within a few tens of
    // milliseconds, drops the connection and throws RemoteError(CancelledText).
    // Null: no flag.
    void setCancel(const std::atomic<bool>* flag) { m_cancel = flag; }
    static inline const QString CancelledText = QStringLiteral("The call was cancelled");
    // Another connection to the same server with the same settings, not yet
    // open (for a thread of its own: a connection is used from one thread).
    // A desk process holds at most MaxSiblings of them at once, so that its
    // lists and reports cannot take every slot of the server's port: null when
    // they are all held, and the caller reads on its own connection.
    static constexpr int MaxSiblings = 3;
    std::unique_ptr<RemoteConnection> sibling() const;

    // The desk's copy of the site's connection key (RegKeys::Net, "QXFBKey", protected).
    static QByteArray keyFromSettings();

    // Connects, proves the key and creates the server object. Throws RemoteError.
    void open();
    void close();
    bool isConnected() const;
    const QString& lastError() const { return m_lastError; }
    // The identity of the account set the server serves (memberhub's table
    // S_SetID), asked once per connection and kept until it closes: a money
    // call kept for one set goes to no other. Empty when the set has none
    // (a server older than it). Throws RemoteError when the call fails in
    // transport.
    QString accountSetId();
    // The identity the connection last read, kept while it is down.
    const QString& lastAccountSetId() const { return m_lastSetId; }

    QStringList providerNames();
    Wire::RowSet openProvider(const QString& provider, const QString& commandText, const std::vector<Value>& params);
    // The same, the rows of every block read by `rows` straight from the
    // block as it arrives; the row set comes back with the fields and any
    // detail rows.
    Wire::RowSet openProvider(const QString& provider, const QString& commandText, const std::vector<Value>& params,
                              const Wire::RowsReader& rows);
    // The columns of a command text that selects no rows, asked of the server
    // once and kept while this connection stays open: a data set that always
    // starts empty (a new bill's lines) costs no round trip after the first.
    // What ends a row set read in parts: the fields and any detail rows, or
    // (error set) the failure's message, the rows handed on so far being void.
    using RowsEnd = std::function<void(Wire::RowSet& rest, const QString* error)>;
    // The same, returning once the first block's rows went to `rows`. When
    // more blocks follow, *more is set and they are read as they arrive
    // (while the thread's event loop runs) or, at the latest, before the next
    // call: each one's rows go to `rows`, then `end` is called once.
    Wire::RowSet openProvider(const QString& provider, const QString& commandText, const std::vector<Value>& params,
                              const Wire::RowsReader& rows, RowsEnd end, bool* more);
    // A row set is being read in parts.
    bool readingRows() const { return bool(m_rows); }
    // Reads the rest of the row set under way now, blocking.
    void finishRows();
    // The row set under way is no longer wanted: its rest is read and let go.
    void dropRows();
    const std::vector<Wire::FieldMeta>& layoutOf(const QString& provider, const QString& commandText);
    std::int64_t execute(const QString& provider, const QString& commandText, const std::vector<Value>& params = {});
    // True when the command text is one statement that only reads (the
    // server prepares it without running it); a text that cannot be
    // prepared throws RemoteError with the server's message.
    bool isQuery(const QString& provider, const QString& commandText);
    Wire::ApplyResult applyUpdates(const QString& provider, int maxErrors, const Wire::UpdateBatch& batch);
    // The same, the batch written by `writeBatch` in either of its forms (a
    // sender that holds its records encoded already).
    Wire::ApplyResult applyUpdates(const QString& provider, int maxErrors, const std::function<void(Wire::Writer&)>& writeBatch);

    // One step of a transaction call: a data set's change log or a statement.
    struct Step {
        ClientDataSet* dataSet = nullptr;
        QString provider;
        QString commandText;
        std::vector<Value> params;
        static Step batch(ClientDataSet& ds);
        static Step statement(const QString& provider, const QString& sql, std::vector<Value> params = {});
        // A query that must find nothing: a row fails the whole call, its
        // first column being the failure's message.
        static Step check(const QString& provider, const QString& sql, std::vector<Value> params = {});
        // A query whose rows, as the transaction leaves them, come back in
        // the committed result (its item's `rows`): what was just written,
        // read in the same call.
        static Step read(const QString& provider, const QString& sql, std::vector<Value> params = {});
        bool mustFindNothing = false;
        bool returnsRows = false;
    };
    // All steps in one transaction on the server: every step or none. On commit
    // each data set's change log is merged and its new keys filled in.
    Wire::TransactionResult applyInTransaction(const std::vector<Step>& steps);
    // attemptId: memberhub books one call per id; a call whose id an earlier
    // call committed comes back alreadySaved, with its read items read anew.
    Wire::TransactionResult applyInTransaction(const std::vector<Wire::TransactionItem>& items,
                                               const QString& attemptId = {});

signals:
    void connected();
    void disconnected();

private:
    // Sends one call and returns its Ok result payload (the body from offset 1);
    // throws RemoteError otherwise.
    QByteArray call(Wire::Action action, const QByteArray& payload);
    void send(Wire::Action action, const QByteArray& payload);
    // The next result block of the call under way, as call() returns it.
    QByteArray result(Wire::Action action);
    // The same, left in the receive buffer (valid until the next block is read).
    const QByteArray& resultInPlace(Wire::Action action);
    // Throws RemoteError unless the result payload's status is Ok.
    void checkStatus(const QByteArray& reply);
    // The next result block's payload, checked to be this action's.
    QByteArray& readBlock(Wire::Action action);
    // Reads what the socket holds into the block under way; with `wait`,
    // waits until the block is whole. True when it is.
    bool receive(bool wait);
    // Waits for the connection to the server: false when it fails or times out.
    bool waitForConnected();
    // Waits until the socket can be read: false on timeout.
    bool waitForData();
    void sendAll(const QByteArray& bytes);
    [[noreturn]] void fail(const QString& message, bool drop);
    // The next block of the row set under way, read whole: its rows handed on.
    void takeRowBlock();
    void pumpRows();
    void queuePump();

    std::unique_ptr<QTcpSocket> m_socket;
    int m_fd = -1;
    // The block being received: its header, then its payload read from the
    // socket straight into one buffer that is kept between blocks.
    struct Incoming {
        char header[Wire::HeaderSize];
        int headerGot = 0;
        QByteArray payload;
        qsizetype payloadGot = 0;
        qsizetype length = -1;   // payload length once the header is in
    } m_in;
    // The row set being read in parts.
    struct PendingRows {
        Wire::RowSet rs;
        Wire::RowsReader rows;   // empty once dropped: the rows are read and let go
        RowsEnd end;
    };
    std::unique_ptr<PendingRows> m_rows;
    bool m_pumpQueued = false;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = 211;
    QByteArray m_key;
    int m_connectTimeoutMs = 10000;
    int m_callTimeoutMs = -1;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_ready = false;
    bool m_holdsSiblingSlot = false;   // made by sibling(): gives its slot back when it ends
    QString m_lastError;
    // Layouts asked of this server, by provider and command text; dropped
    // with the connection, so a reconnect reads them afresh.
    std::map<std::pair<QString, QString>, std::vector<Wire::FieldMeta>> m_layouts;
    // The account set's identity, once asked on this connection.
    std::optional<QString> m_setId;
    QString m_lastSetId;
};
