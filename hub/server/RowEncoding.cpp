#include "RowEncoding.h"

#include "Currency.h"
#include "MemoryBudget.h"
#include "SqliteDb.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace {
// Room made at least on each growth: a row of small values fits many times.
constexpr qsizetype MinRoom = 64 * 1024;
// What a block may take before its call draws on the memory budget: a row
// block of a streamed row set never gets past it.
constexpr qsizetype FreeRoom = Wire::RowBlockBytes + 256 * 1024;
} // namespace

void BlockCursor::detach()
{
    if (!m_base)
        return;
    m_buf.resize(m_p - m_base);
    m_base = m_p = m_end = nullptr;
}

void BlockCursor::attach()
{
    const qsizetype used = m_buf.size();
    // Qt leaves the bytes a resize adds unset: growing to the capacity costs nothing.
    m_buf.resize(std::max(m_buf.capacity(), used + MinRoom));
    m_base = m_buf.data();
    m_p = m_base + used;
    m_end = m_base + m_buf.size();
}

// Checked as the block grows, not after a whole row: one row of many large
// values must neither pass the block cap nor the budget before it is refused.
void BlockCursor::grow(qsizetype n)
{
    const qsizetype used = size();
    if (std::uint64_t(used + n) > std::uint64_t(Wire::MaxPayload) + Wire::HeaderSize)
        throw std::runtime_error("The result is too large for one data packet; narrow the query");
    const qsizetype want = std::min<qsizetype>(std::max(2 * m_buf.capacity(), used + n + MinRoom),
                                               qsizetype(Wire::MaxPayload) + Wire::HeaderSize + MinRoom);
    // The old array and the new one are both held while the bytes move.
    if (MemoryShare* share = MemoryShare::current();
        share && want > FreeRoom && !share->growTo(want + m_buf.capacity() - FreeRoom))
        throw MemoryRefused(MemoryBudget::ResultRefused);
    m_buf.resize(used);
    m_buf.reserve(want);
    m_base = nullptr;
    attach();
}

namespace {

void putBytes(BlockCursor& c, std::uint8_t tag, const void* p, int len)
{
    c.need(5 + qsizetype(len));
    c.putU8(tag);
    c.putU32(std::uint32_t(len));
    c.putRaw(p, std::size_t(len));
}

// The stored date form "YYYY-MM-DD HH:MM:SS" straight onto the wire; false
// for anything else (the general path decides what it is).
bool putStoredDate(BlockCursor& c, const char* t, int len)
{
    const auto p = storedDateParts(t, len);
    if (!p)
        return false;
    c.need(10);
    c.putU8(Wire::TagDateTime);
    c.putU16(std::uint16_t(p->year));
    c.putU8(std::uint8_t(p->month));
    c.putU8(std::uint8_t(p->day));
    c.putU8(std::uint8_t(p->hour));
    c.putU8(std::uint8_t(p->minute));
    c.putU8(std::uint8_t(p->second));
    c.putU16(0);
    return true;
}

// Money as the four-decimal units the client reads; false for a stored form
// that needs the general path (text, a double that is not four decimals).
bool putCurrency(BlockCursor& c, sqlite3_stmt* s, int i, int storage)
{
    std::int64_t units;
    if (storage == SQLITE_INTEGER) {
        units = Currency::fromInt(sqlite3_column_int64(s, i)).units();
    } else if (storage == SQLITE_FLOAT) {
        const double scaled = sqlite3_column_double(s, i) * double(Currency::Scale);
        const double r = std::round(scaled);
        if (!(std::fabs(scaled - r) < 1e-6 && std::fabs(r) < 9.0e18))
            return false;
        units = std::int64_t(r);
    } else {
        return false;
    }
    c.need(9);
    c.putU8(Wire::TagCurrency);
    c.putI64(units);
    return true;
}

void putFixed8(BlockCursor& c, std::uint8_t tag, std::int64_t v)
{
    c.need(9);
    c.putU8(tag);
    c.putI64(v);
}

} // namespace

void putColumn(BlockCursor& c, Wire::Writer& w, const SqliteStatement& st, int i, FieldType t)
{
    sqlite3_stmt* s = st.handle();
    const int storage = sqlite3_column_type(s, i);
    if (storage == SQLITE_NULL) {
        c.need(1);
        c.putU8(Wire::TagNull);
        return;
    }
    switch (t) {
    case FieldType::Text:
    case FieldType::Memo:
        if (storage != SQLITE_BLOB) {
            const unsigned char* p = sqlite3_column_text(s, i);
            putBytes(c, Wire::TagText, p, sqlite3_column_bytes(s, i));
            return;
        }
        break;
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Unknown:
        if (storage == SQLITE_INTEGER) {
            putFixed8(c, Wire::TagInt, sqlite3_column_int64(s, i));
            return;
        }
        if (t == FieldType::Unknown && storage == SQLITE_TEXT) {
            const unsigned char* p = sqlite3_column_text(s, i);
            putBytes(c, Wire::TagText, p, sqlite3_column_bytes(s, i));
            return;
        }
        break;
    case FieldType::Currency:
        if (putCurrency(c, s, i, storage))
            return;
        break;
    case FieldType::DateTime:
        if (storage == SQLITE_TEXT
            && putStoredDate(c, reinterpret_cast<const char*>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i)))
            return;
        break;
    case FieldType::Boolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
            c.need(2);
            c.putU8(Wire::TagBool);
            c.putU8(sqlite3_column_int64(s, i) != 0 ? 1 : 0);
            return;
        }
        break;
    case FieldType::Double:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
            const double d = sqlite3_column_double(s, i);
            std::int64_t bits;
            std::memcpy(&bits, &d, 8);
            putFixed8(c, Wire::TagDouble, bits);
            return;
        }
        break;
    case FieldType::Blob: {
        const void* p = sqlite3_column_blob(s, i);
        putBytes(c, Wire::TagBlob, p, sqlite3_column_bytes(s, i));
        return;
    }
    }
    // Room first, so the general path's appends stay inside what was charged.
    c.need(qsizetype(sqlite3_column_bytes(s, i)) * 2 + 16);
    c.detach();
    w.value(st.value(i, t));
    c.attach();
}
