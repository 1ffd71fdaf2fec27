#include "RowFetch.h"

#include "RemoteConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Decoded rows held for the taking thread at most (beyond one chunk).
constexpr std::size_t HeldBytes = 8 * 1024 * 1024;

// How long a reader whose row set ended keeps its connection for the
// next one (a refresh), before it lets it go.
constexpr auto KeptIdle = std::chrono::seconds(30);

// Thrown by the reader's row sink when the fetch is no longer wanted.
struct Stopped {};

} // namespace

struct RowFetch::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<RowStore> chunks;
    std::size_t held = 0;
    std::vector<Wire::FieldMeta> fields;
    End end = End::None;
    QString error;
    Wire::RowSet rest;
    std::atomic<bool> cancel{false};
    // The row set asked for, and whether the reader waits for another one
    // (its row set ended, its connection kept and in step).
    QString provider;
    QString sql;
    std::vector<Value> params;
    bool parked = false;
    // Taking thread only.
    std::function<void()> wake;
    std::atomic<bool> wakePosted{false};
    QObject* context = nullptr;   // lives on the taking thread, outlives the fetch

    void postWake(const std::shared_ptr<Shared>& self)
    {
        if (wakePosted.exchange(true))
            return;
        const std::weak_ptr<Shared> weak = self;
        QMetaObject::invokeMethod(
            context,
            [weak] {
                // Held while the wake runs: it may end the fetch that owns it.
                if (const auto s = weak.lock()) {
                    s->wakePosted = false;
                    if (s->wake)
                        s->wake();
                }
            },
            Qt::QueuedConnection);
    }
};

RowFetch::RowFetch(RemoteConnection& like, QString provider, QString sql, std::vector<Value> params)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->context = &like;
    m_shared->provider = std::move(provider);
    m_shared->sql = std::move(sql);
    m_shared->params = std::move(params);
    m_thread = std::thread([this, connection = like.sibling()]() mutable { read(std::move(connection)); });
}

RowFetch::~RowFetch()
{
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->cancel = true;
    }
    m_shared->changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool RowFetch::fetches(const QString& provider, const QString& sql, const std::vector<Value>& params) const
{
    const std::lock_guard<std::mutex> hold(m_shared->lock);
    return provider == m_shared->provider && sql == m_shared->sql && params == m_shared->params;
}

bool RowFetch::again(QString provider, QString sql, std::vector<Value> params)
{
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        Shared& s = *m_shared;
        if (!s.parked)
            return false;
        s.provider = std::move(provider);
        s.sql = std::move(sql);
        s.params = std::move(params);
        s.chunks.clear();
        s.held = 0;
        s.fields.clear();
        s.end = End::None;
        s.error.clear();
        s.rest = Wire::RowSet();
        s.parked = false;
    }
    m_shared->changed.notify_all();
    return true;
}

void RowFetch::setWake(std::function<void()> wake)
{
    m_shared->wake = std::move(wake);
    // Anything that came before there was someone to tell.
    const std::lock_guard<std::mutex> hold(m_shared->lock);
    if (!m_shared->chunks.empty() || m_shared->end != End::None)
        m_shared->postWake(m_shared);
}

void RowFetch::read(std::unique_ptr<RemoteConnection> connection)
{
    Shared& s = *m_shared;
    const auto finish = [&](End end, QString error, Wire::RowSet rest) {
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            s.end = end;
            s.error = std::move(error);
            s.rest = std::move(rest);
        }
        s.changed.notify_all();
        if (end != End::NoConnection)
            s.postWake(m_shared);
    };
    connection->setCancel(&s.cancel);
    try {
        connection->open();
    } catch (const std::exception& e) {
        // The caller reads the rows on its own connection instead.
        connection.reset();
        return finish(End::NoConnection, QString::fromUtf8(e.what()), {});
    }
    std::unique_ptr<RowStore::WireDecoder> decoder;
    const auto rows = [&](const std::vector<Wire::FieldMeta>& fields, Wire::Reader& r, std::uint32_t n) {
        if (!decoder) {
            decoder = std::make_unique<RowStore::WireDecoder>(fields);
            const std::lock_guard<std::mutex> hold(s.lock);
            s.fields = fields;
        }
        RowStore chunk = decoder->decode(r, n);
        const std::size_t bytes = chunk.bytesHeld();
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.changed.wait(hold, [&] { return s.cancel || s.chunks.empty() || s.held + bytes <= HeldBytes; });
            if (s.cancel)
                throw Stopped();
            s.chunks.push_back(std::move(chunk));
            s.held += bytes;
        }
        s.changed.notify_all();
        s.postWake(m_shared);
    };
    bool kept = false;
    for (;;) {
        QString provider, sql;
        std::vector<Value> params;
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            provider = s.provider;
            sql = s.sql;
            params = s.params;
        }
        decoder.reset();
        try {
            Wire::RowSet rest = connection->openProvider(provider, sql, params, rows);
            finish(End::Complete, {}, std::move(rest));
        } catch (const Stopped&) {
            break;
        } catch (const std::exception& e) {
            if (s.cancel)
                break;
            // A kept connection the server has closed meanwhile (its idle
            // limit): the same row set once more on a new one.
            if (kept && !decoder && !connection->isConnected()) {
                try {
                    connection->open();
                    kept = false;
                    continue;
                } catch (const std::exception&) {
                }
            }
            finish(End::Failed, QString::fromUtf8(e.what()), {});
            break;
        }
        // Kept for the next row set of the same window, a while.
        std::unique_lock<std::mutex> hold(s.lock);
        s.parked = true;
        if (!s.changed.wait_for(hold, KeptIdle, [&] { return s.cancel || !s.parked; }) || s.cancel) {
            s.parked = false;
            break;
        }
        kept = true;
    }
    // The socket belongs to this thread: it ends here. One dropped while
    // rows still came tells the server to stop.
    connection->close();
    connection.reset();
}

void RowFetch::wait()
{
    std::unique_lock<std::mutex> hold(m_shared->lock);
    m_shared->changed.wait(hold, [&] { return !m_shared->chunks.empty() || m_shared->end != End::None; });
}

RowFetch::Taken RowFetch::take(std::size_t most)
{
    Taken t;
    {
        const std::lock_guard<std::mutex> hold(m_shared->lock);
        Shared& s = *m_shared;
        while (!s.chunks.empty() && t.chunks.size() < most) {
            s.held -= std::min(s.held, s.chunks.front().bytesHeld());
            t.chunks.push_back(std::move(s.chunks.front()));
            s.chunks.pop_front();
        }
        if (s.chunks.empty()) {
            t.end = s.end;
            t.error = s.error;
            if (s.end == End::Complete)
                t.rest = std::move(s.rest);
        }
    }
    m_shared->changed.notify_all();
    return t;
}

const std::vector<Wire::FieldMeta>& RowFetch::fields() const
{
    return m_shared->fields;
}
