#include "RowFetch.h"

#include "RemoteConnection.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Decoded rows held for the taking thread at most (beyond one chunk).
constexpr std::size_t HeldBytes = 8 * 1024 * 1024;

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
    : m_provider(std::move(provider))
    , m_sql(std::move(sql))
    , m_params(std::move(params))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->context = &like;
    std::unique_ptr<RemoteConnection> connection = like.sibling();
    if (!connection) {
        // Every second connection of this desk is taken: the rows are read on the window's own.
        m_shared->end = End::NoConnection;
        return;
    }
    m_thread = std::thread([this, connection = std::move(connection)]() mutable { read(std::move(connection)); });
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
    return provider == m_provider && sql == m_sql && params == m_params;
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
    try {
        Wire::RowSet rest = connection->openProvider(m_provider, m_sql, m_params, rows);
        finish(End::Complete, {}, std::move(rest));
    } catch (const Stopped&) {
    } catch (const std::exception& e) {
        if (!s.cancel)
            finish(End::Failed, QString::fromUtf8(e.what()), {});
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
