#pragma once
// What a connection keeps between calls (the translations of its command
// texts, its prepared statements with their fields, table column lists) has
// a bound of its own (ConnectionCacheBytes) and holds a share of the
// process's memory budget. Past either, the entries used longest ago go,
// from whichever cache holds them; an entry that cannot fit is simply not
// kept. All connections' caches together take at most a quarter of the
// budget, so the calls always have the rest: no call is refused for what the
// caches keep.
#include "MemoryBudget.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

class KeptBytes {
public:
    explicit KeptBytes(std::int64_t limit) : m_limit(limit) {}
    ~KeptBytes() { total() -= m_used; }
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // One of the connection's caches.
    class Member {
    public:
        virtual ~Member() = default;
        // The stamp of the entry used longest ago; none when empty.
        virtual std::optional<std::uint64_t> oldest() const = 0;
        virtual void dropOldest() = 0;
    };
    void enroll(Member* m) { m_members.push_back(m); }

    std::int64_t limit() const { return m_limit; }
    std::int64_t used() const { return m_used; }
    std::uint64_t stamp() { return ++m_clock; }

    // Room for `bytes` more, made by dropping the oldest entries; false (and
    // nothing held) when the entry is larger than the bound or the budget
    // has no room even with every cache empty.
    bool take(std::int64_t bytes)
    {
        if (bytes > m_limit)
            return false;
        while (m_used + bytes > m_limit && dropOldest()) {
        }
        while (total() + bytes > MemoryBudget::limit() / 4 || !m_share.growTo(m_used + bytes)) {
            if (!dropOldest())
                return false;
        }
        m_used += bytes;
        total() += bytes;
        return true;
    }
    void give(std::int64_t bytes)
    {
        m_used -= bytes;
        total() -= bytes;
        m_share.shrinkTo(m_used);
    }
    // What every connection keeps, together.
    static std::atomic<std::int64_t>& total()
    {
        static std::atomic<std::int64_t> t{0};
        return t;
    }

private:
    bool dropOldest()
    {
        Member* from = nullptr;
        std::uint64_t when = std::numeric_limits<std::uint64_t>::max();
        for (Member* m : m_members) {
            if (const auto o = m->oldest(); o && *o < when) {
                when = *o;
                from = m;
            }
        }
        if (!from)
            return false;
        from->dropOldest();
        return true;
    }

    std::int64_t m_limit;
    std::int64_t m_used = 0;
    std::uint64_t m_clock = 0;
    std::vector<Member*> m_members;
    MemoryShare m_share;
};

// Entries by key (a text, or a statement's shape), used longest ago first;
// sized by `size` when put.
template<class V, class K = QString>
class KeptCache : public KeptBytes::Member {
    struct Entry;

public:
    using Size = std::function<std::int64_t(const K& key, const V& value)>;
    KeptCache(KeptBytes& bytes, Size size) : m_bytes(bytes), m_size(std::move(size)) { bytes.enroll(this); }
    ~KeptCache() override
    {
        while (!m_order.empty())
            erase(m_order.begin());
    }
    KeptCache(const KeptCache&) = delete;
    KeptCache& operator=(const KeptCache&) = delete;

    // The entry, now the most recently used; null when there is none.
    V* find(const K& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end() || it->second->stale)
            return nullptr;
        m_order.splice(m_order.end(), m_order, it->second);
        it->second->stamp = m_bytes.stamp();
        return &it->second->value;
    }
    // Removes the entry and hands it over (none while it is held).
    std::optional<V> take(const K& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end() || it->second->held)
            return std::nullopt;
        std::optional<V> v(std::move(it->second->value));
        erase(it->second);
        return v;
    }

    // An entry in use where it is kept: while held nothing drops it (the
    // oldest-first dropping, clear, a put under its key); release() gives it
    // back and counts it again at its size then.
    class Held {
    public:
        V& value() const { return m_entry->value; }

    private:
        friend class KeptCache;
        typename std::list<Entry>::iterator m_entry;
    };
    // The entry held, now the most recently used; none when there is none or
    // it is held already.
    std::optional<Held> hold(const K& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end() || it->second->held)
            return std::nullopt;
        m_order.splice(m_order.end(), m_order, it->second);
        it->second->stamp = m_bytes.stamp();
        it->second->held = true;
        Held h;
        h.m_entry = it->second;
        return h;
    }
    void release(const Held& h)
    {
        const auto e = h.m_entry;
        // Dropped while held (clear): it goes now.
        if (e->stale) {
            erase(e);
            return;
        }
        const std::int64_t bytes = m_size(e->key, e->value) + EntryOverhead;
        if (bytes != e->bytes) {
            // Still held while room is made, so that it is not what goes.
            m_bytes.give(e->bytes);
            e->bytes = 0;
            if (!m_bytes.take(bytes)) {
                erase(e);
                return;
            }
            e->bytes = bytes;
        }
        e->held = false;
    }

    // Keeps the entry if it fits (replacing one under the same key, unless
    // that one is held: then this one is not kept).
    void put(const K& key, V value)
    {
        if (const auto it = m_index.find(key); it != m_index.end()) {
            if (it->second->held)
                return;
            erase(it->second);
        }
        const std::int64_t bytes = m_size(key, value) + EntryOverhead;
        if (!m_bytes.take(bytes))
            return;
        m_order.push_back(Entry{key, std::move(value), bytes, m_bytes.stamp()});
        m_index.emplace(key, std::prev(m_order.end()));
    }
    // Drops every entry; one held goes when it is released.
    void clear()
    {
        for (auto it = m_order.begin(); it != m_order.end();) {
            const auto e = it++;
            if (e->held)
                e->stale = true;
            else
                erase(e);
        }
    }
    std::size_t size() const { return m_order.size(); }

    std::optional<std::uint64_t> oldest() const override
    {
        for (const Entry& e : m_order)
            if (!e.held)
                return e.stamp;
        return std::nullopt;
    }
    void dropOldest() override
    {
        for (auto it = m_order.begin(); it != m_order.end(); ++it)
            if (!it->held) {
                erase(it);
                return;
            }
    }

private:
    // The list and index nodes and the key's header, roughly.
    static constexpr std::int64_t EntryOverhead = 160;
    struct Entry {
        K key;
        V value;
        std::int64_t bytes;
        std::uint64_t stamp;
        bool held = false;
        bool stale = false;
    };
    void erase(typename std::list<Entry>::iterator e)
    {
        m_bytes.give(e->bytes);
        m_index.erase(e->key);
        m_order.erase(e);
    }

    KeptBytes& m_bytes;
    Size m_size;
    std::list<Entry> m_order;
    std::unordered_map<K, typename std::list<Entry>::iterator> m_index;
};
