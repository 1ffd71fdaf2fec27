#pragma once
// What the remote-call interpreter calls on the server object of one
// connection. TFDServer (the account set in SQLite) is the program's; another
// object with its own providers and database can be served over the same wire.
#include "WireCodec.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

class ServerObject {
public:
    virtual ~ServerObject() = default;

    using BlockFull = std::function<void(Wire::Writer& w)>;
    virtual QStringList providerList() const = 0;
    virtual void open(Wire::Writer& w, const QString& provider, const QString& commandText,
                      const std::vector<Value>& params, const BlockFull& blockFull) = 0;
    virtual std::int64_t execute(const QString& provider, const QString& commandText,
                                 const std::vector<Value>& params) = 0;
    virtual Wire::ApplyResult applyUpdates(const QString& provider, int maxErrors, const Wire::UpdateBatch& batch) = 0;
    virtual Wire::TransactionResult applyInTransaction(const std::vector<Wire::TransactionItem>& items) = 0;
    // A transaction call that carries an attempt id: an object that records
    // ids books it once and answers a repeat "already saved"; one that keeps
    // none books it as any other call.
    virtual Wire::TransactionResult applyAttempt(const std::vector<Wire::TransactionItem>& items,
                                                 const QString& attemptId)
    {
        (void)attemptId;
        return applyInTransaction(items);
    }
    // True when the command text is one statement that only reads; it is
    // prepared, never run. Throws (the database's text) when it cannot be prepared.
    virtual bool isQuery(const QString& provider, const QString& commandText)
    {
        (void)provider;
        (void)commandText;
        throw std::runtime_error("Not supported by this server");
    }
    // Asked now and then while a statement runs: true stops it (the connection is closing).
    virtual void setStopCheck(std::function<bool()> check) { (void)check; }
};
