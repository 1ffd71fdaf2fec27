#pragma once
// A row set read and decoded off the window's thread. A connection of its
// own (a sibling of the window's, so the window's own calls go on meanwhile)
// runs the command text; each block's rows are decoded into a chunk of the
// column store while the next block is on its way, and the window's thread
// takes the chunks in order, told through its event loop that some wait.
// Chunks decoded and not yet taken are held up to a bound: past it the
// reader waits, and the server with it, so a busy window never holds the
// row set twice.
#include "RowStore.h"
#include "WireCodec.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class RemoteConnection;

class RowFetch {
public:
    // Starts at once, on a sibling of `like`; the wake-ups go through
    // `like`'s thread (the thread that takes the rows).
    RowFetch(RemoteConnection& like, QString provider, QString sql, std::vector<Value> params);
    // A fetch under way stops: its connection drops, so the server stops
    // sending, and the reader ends within a few tens of milliseconds.
    ~RowFetch();
    RowFetch(const RowFetch&) = delete;
    RowFetch& operator=(const RowFetch&) = delete;

    bool fetches(const QString& provider, const QString& sql, const std::vector<Value>& params) const;
    // Called on the taking thread, from its event loop, when chunks wait or
    // the fetch has ended (not from within take or wait).
    void setWake(std::function<void()> wake);

    enum class End { None, Complete, Failed, NoConnection };
    struct Taken {
        std::vector<RowStore> chunks;
        // Set once no chunk is left: how the fetch ended.
        End end = End::None;
        QString error;        // Failed: the server's or the transport's message
        Wire::RowSet rest;    // Complete: any detail rows
    };
    // Waits until there is something to take (a chunk, or the end).
    void wait();
    // Takes up to `most` chunks in order (each holding the rows of one block).
    Taken take(std::size_t most = std::size_t(-1));
    // The row set's columns; known once a first chunk was taken.
    const std::vector<Wire::FieldMeta>& fields() const;

private:
    struct Shared;
    void read(std::unique_ptr<RemoteConnection> connection);

    QString m_provider;
    QString m_sql;
    std::vector<Value> m_params;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
