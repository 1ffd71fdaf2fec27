#pragma once
// The rows of a statement encoded onto the wire straight from SQLite's
// columns, into the block being built: no value object and no allocation per
// cell (the hot path of a large fetch). The bytes are those the Value path
// gives (Wire::Writer::value of SqliteStatement::value).
#include "SqliteDb.h"
#include "WireCodec.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <vector>

// A write position inside a QByteArray: the array is grown ahead (its new
// bytes left unset) and cut back to what was written by detach(). While
// attached, the array's size is not the bytes written; use size().
class BlockCursor {
public:
    explicit BlockCursor(QByteArray& buffer) : m_buf(buffer) { attach(); }
    ~BlockCursor() { detach(); }
    BlockCursor(const BlockCursor&) = delete;
    BlockCursor& operator=(const BlockCursor&) = delete;

    // Gives the array back at the bytes written, so others may append to it.
    void detach();
    // Writes on from the array's end (after another wrote to it).
    void attach();
    qsizetype size() const { return m_p - m_base; }
    char* at(qsizetype offset) { return m_base + offset; }

    void need(qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
    }
    // The put* calls expect need() to have made room.
    void putU8(std::uint8_t v) { *m_p++ = char(v); }
    void putU16(std::uint16_t v) { putLE(v); }
    void putU32(std::uint32_t v) { putLE(v); }
    void putI64(std::int64_t v) { putLE(v); }
    void putRaw(const void* p, std::size_t n)
    {
        if (n)
            std::memcpy(m_p, p, n);
        m_p += n;
    }

private:
    template<class T>
    void putLE(T v)
    {
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the wire is little-endian");
        std::memcpy(m_p, &v, sizeof v);
        m_p += sizeof v;
    }
    void grow(qsizetype n);

    QByteArray& m_buf;
    char* m_base = nullptr;
    char* m_p = nullptr;
    char* m_end = nullptr;
};

// Column i of the statement's current row, as a field of type t. A stored
// form that needs the general Value path (text in a number column, say) goes
// through w, which shares c's array.
void putColumn(BlockCursor& c, Wire::Writer& w, const SqliteStatement& st, int i, FieldType t);
