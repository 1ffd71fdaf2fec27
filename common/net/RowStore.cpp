/*
 * Keeps a row set as typed column vectors, with a null mark per cell, and turns a column into
 * plain Values once a value arrives that its type cannot hold. Texts lie end to end in one
 * character buffer per column, and a cell packs its text's start and length. Rows come from
 * Values, straight from wire blocks through appendWireRows(), or as chunks that a WireDecoder
 * makes apart from the store and appendChunk() joins on. The decoder carries each column's kind,
 * text index and character count from chunk to chunk, so chunks must be appended in the order they
 * were decoded.
 */
#include "RowStore.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

constexpr std::int64_t MsPerDay = 86400000;
// Distinct texts a column shares before it stops trying (card numbers,
// names and phones are all different; kinds and branches are a handful).
constexpr qsizetype MaxShared = 4096;
// A text cell holding a null string (a text value, not a null cell).
constexpr std::int64_t NullText = 0xFFFFFFFF;

// Julian day times MsPerDay plus the milliseconds of the day, so packed values sort by time.
// 1970-01-01 00:00:01 is day 2440588 and packs to 210866803200000 + 1000 = 210866803201000.
std::int64_t packDate(const QDate& date, const QTime& time)
{
    return date.toJulianDay() * MsPerDay + time.msecsSinceStartOfDay();
}

std::int64_t packDate(const QDateTime& d)
{
    return packDate(d.date(), d.time());
}

// Division and remainder undo packDate() only for values from zero up, which is why fits() turns
// away dates before Julian day 0. The result is in local time, the one time spec fits() accepts.
QDateTime unpackDate(std::int64_t v)
{
    return QDateTime(QDate::fromJulianDay(v / MsPerDay), QTime::fromMSecsSinceStartOfDay(int(v % MsPerDay)));
}

// Room for `needed` items, growing by a quarter rather than doubling: a
// fetch of a wide table holds every column's spare room at once, and a
// doubled vector would leave up to the whole table's size unused at its peak.
template <class V>
void grow(V& v, std::size_t needed)
{
    // With capacity 1000, a need of 1001 reserves 1250, while a need of 2000 reserves exactly
    // 2000.
    if (v.capacity() < needed)
        v.reserve(std::max(needed, v.capacity() + v.capacity() / 4));
}

// A column vector of plain values grows by remapping its pages, and room not
// yet written costs nothing: it doubles.
template <class T>
void grow(PodVector<T>& v, std::size_t needed)
{
    if (v.capacity() < needed)
        v.reserve(std::max(needed, v.capacity() * 2));
}

// Valid UTF-8 as UTF-16 at `out` (room for n units); -1 for anything else
// (an invalid or cut sequence, a noncharacter, a byte order mark first),
// which Qt's decoder then reads as it always does. Valid UTF-8 has one
// reading, so both give the same characters; this one is several times
// quicker on the short Chinese texts of a row set.
qsizetype plainUtf8(const char* bytes, qsizetype n, char16_t* out)
{
    // The output cannot outgrow n units: sequences of one, two or three bytes give one unit, and
    // four bytes give two. On -1 some units may already be written, so the caller has to decode
    // again from the start of `out`.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = s + n;
    char16_t* o = out;
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return -1;
    const auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (s < end) {
        const unsigned c = *s;
        if (c < 0x80) {
            *o++ = char16_t(c);
            // The next range begins at C2 because C0 and C1 could only start an overlong form of
            // an ASCII character.
            ++s;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - s < 2 || !cont(s[1]))
                return -1;
            *o++ = char16_t((c & 0x1F) << 6 | (s[1] & 0x3F));
            s += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (end - s < 3 || !cont(s[1]) || !cont(s[2]))
                return -1;
            // E4 B8 AD gives 0x4000 | 0x0E00 | 0x2D = U+4E2D. The test below turns away overlong
            // forms (under 0x800), surrogate halves and the noncharacters of this range.
            const unsigned u = (c & 0x0F) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3F);
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE)
                return -1;
            *o++ = char16_t(u);
            s += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (end - s < 4 || !cont(s[1]) || !cont(s[2]) || !cont(s[3]))
                return -1;
            // F0 9F 98 80 gives U+1F600, written as the pair D83D DE00. The mask 0xFFFE below
            // catches the last two code points of each plane, which are noncharacters.
            const unsigned u = (c & 0x07) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3F);
            if (u < 0x10000 || u > 0x10FFFF || (u & 0xFFFE) == 0xFFFE)
                return -1;
            *o++ = char16_t(0xD800 + ((u - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
            s += 4;
        } else {
            return -1;
        }
    }
    return o - out;
}

} // namespace

// Drops all rows and sets up one empty column per field. A field of unknown type starts as Any,
// whose cells are whole Values.
void RowStore::reset(const std::vector<Wire::FieldMeta>& fields)
{
    m_columns.clear();
    m_columns.resize(fields.size());
    m_rows = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Kind k = Kind::Any;
        switch (fields[i].type) {
        case FieldType::AutoInc:
        case FieldType::Integer: k = Kind::Int; break;
        case FieldType::Currency: k = Kind::Currency; break;
        case FieldType::DateTime: k = Kind::Date; break;
        case FieldType::Boolean: k = Kind::Bool; break;
        case FieldType::Double: k = Kind::Double; break;
        case FieldType::Text:
        case FieldType::Memo: k = Kind::Text; break;
        case FieldType::Blob: k = Kind::Blob; break;
        case FieldType::Unknown: k = Kind::Any; break;
        }
        m_columns[i].kind = k;
    }
}

// The columns go as well, so reset() has to come before new rows: without columns appendRow()
// would count a row and store nothing.
void RowStore::clear()
{
    m_columns.clear();
    m_rows = 0;
}

// Whether the column can hold v without losing anything; callers turn the column to Any when it
// cannot. Nulls fit everywhere, because the null mark carries them.
bool RowStore::fits(const Column& c, const Value& v)
{
    if (c.kind == Kind::Any || v.isNull())
        return true;
    switch (c.kind) {
    case Kind::Int: return v.isInteger();
    case Kind::Currency: return v.isCurrency();
    case Kind::Date: {
        if (!v.isDateTime())
            return false;
        // The packed form keeps neither a time spec nor an invalid date, so a UTC or null
        // QDateTime would come back changed; such a value needs an Any column.
        const QDateTime& d = std::get<QDateTime>(v.storage());
        return d.isValid() && d.timeSpec() == Qt::LocalTime && d.date().toJulianDay() >= 0;
    }
    case Kind::Bool: return v.isBool();
    case Kind::Double: return v.isDouble();
    case Kind::Text: return v.isText();
    case Kind::Blob: return v.isBlob();
    case Kind::Any: return true;
    }
    return false;
}

// Calls f on the vectors that hold one entry per row, so that pushing, cutting and erasing keep
// them the same length. An Any column has no null marks, its Values carrying their own, and
// returns before them. The character buffer is left out because its length does not follow the
// rows.
template <class F>
void RowStore::eachVector(Column& c, F&& f)
{
    switch (c.kind) {
    case Kind::Int:
    case Kind::Currency:
    case Kind::Date:
    case Kind::Bool: f(c.ints); break;
    case Kind::Double: f(c.doubles); break;
    case Kind::Text: f(c.ints); break;
    case Kind::Blob: f(c.blobs); break;
    case Kind::Any: f(c.any); return;
    }
    f(c.null);
}

// Overwrites an existing slot. The value must have passed fits(): std::get throws for a value of
// another type.
void RowStore::put(Column& c, std::size_t i, const Value& v)
{
    if (c.kind == Kind::Any) {
        c.any[i] = v;
        return;
    }
    const bool isNull = v.isNull();
    c.null[i] = isNull ? 1 : 0;
    const auto& s = v.storage();
    switch (c.kind) {
    case Kind::Int: c.ints[i] = isNull ? 0 : std::get<std::int64_t>(s); break;
    case Kind::Currency: c.ints[i] = isNull ? 0 : std::get<Currency>(s).units(); break;
    case Kind::Date: c.ints[i] = isNull ? 0 : packDate(std::get<QDateTime>(s)); break;
    case Kind::Bool: c.ints[i] = isNull ? 0 : std::get<bool>(s) ? 1 : 0; break;
    case Kind::Double: c.doubles[i] = isNull ? 0.0 : std::get<double>(s); break;
    case Kind::Blob: c.blobs[i] = isNull ? QByteArray() : std::get<QByteArray>(s); break;
    // New characters go at the end of the buffer, even when a cell is overwritten; the old ones
    // stay, since other cells may share them.
    case Kind::Text: {
        if (isNull) {
            c.ints[i] = 0;
            break;
        }
        const QString& t = std::get<QString>(s);
        if (t.isNull()) {
            c.ints[i] = NullText;
            break;
        }
        if (c.sharing) {
            const auto it = c.shared.constFind(t);
            if (it != c.shared.constEnd()) {
                c.ints[i] = it.value();
                break;
            }
        }
        // Start and length together stay below 0xFFFFFFFF, so no real text has the length that
        // marks NullText.
        if (c.charsBase + c.chars.size() + std::size_t(t.size()) >= std::size_t(0xFFFFFFFF))
            throw std::length_error("text column too large for one data set");
        // Start in the upper half, length in the lower: a text of 3 units starting at 10 becomes
        // 10 * 2^32 + 3 = 42949672963.
        const std::int64_t cellRef = std::int64_t(c.charsBase + c.chars.size()) << 32 | std::int64_t(t.size());
        c.chars.append(reinterpret_cast<const char16_t*>(t.utf16()),
                       reinterpret_cast<const char16_t*>(t.utf16()) + t.size());
        c.ints[i] = cellRef;
        if (c.sharing) {
            // The index takes 4096 distinct texts; the next new one ends sharing for the column
            // and frees the index. Cells that already share a text stay good, as they refer to the
            // buffer and not to the index.
            if (c.shared.size() < MaxShared) {
                c.shared.insert(t, cellRef);
            } else {
                c.sharing = false;
                c.shared = {};
            }
        }
        break;
    }
    case Kind::Any: break;
    }
}

// Adds a default slot to each row vector, then fills the last one through put(). The caller has
// checked fits() and counts the row itself.
void RowStore::push(Column& c, const Value& v)
{
    eachVector(c, [](auto& vec) { vec.emplace_back(); });
    const std::size_t i = c.kind == Kind::Any ? c.any.size() - 1 : c.null.size() - 1;
    put(c, i, v);
}

Value RowStore::cell(const Column& c, std::size_t i)
{
    if (c.kind == Kind::Any)
        return c.any[i];
    if (c.null[i])
        return Value();
    switch (c.kind) {
    case Kind::Int: return Value(c.ints[i]);
    case Kind::Currency: return Value(Currency::fromUnits(c.ints[i]));
    case Kind::Date: return Value(unpackDate(c.ints[i]));
    case Kind::Bool: return Value(c.ints[i] != 0);
    case Kind::Double: return Value(c.doubles[i]);
    case Kind::Text: {
        // NullText must be tested before the length is masked out, or it would read as a text of
        // 4294967295 units. A null string and an empty one stay distinct: the first returns
        // QString(), the second a non-null "".
        const std::int64_t ref = c.ints[i];
        if (ref == NullText)
            return Value(QString());
        const auto length = qsizetype(ref & 0xFFFFFFFF);
        if (length == 0)
            return Value(QStringLiteral(""));
        return Value(QString(reinterpret_cast<const QChar*>(c.chars.data() + (ref >> 32)), length));
    }
    case Kind::Blob: return Value(c.blobs[i]);
    case Kind::Any: break;
    }
    return Value();
}

QDate RowStore::viewDate(std::int64_t packed)
{
    return QDate::fromJulianDay(packed / MsPerDay);
}

QTime RowStore::viewTime(std::int64_t packed)
{
    return QTime::fromMSecsSinceStartOfDay(int(packed % MsPerDay));
}

// Fills out[k] from row rows[k] of one column without building Values. The row numbers are not
// checked. Text pointers lead into the column's own buffer, so they hold only until the column is
// next changed. Blob and Any cells come back as Other with no value, and get() has to fetch them.
void RowStore::cells(int field, const int* rows, int n, CellView* out) const
{
    const Column& c = m_columns[std::size_t(field)];
    using K = CellView::Kind;
    K kind = K::Other;
    switch (c.kind) {
    case Kind::Int: kind = K::Int; break;
    case Kind::Currency: kind = K::Currency; break;
    case Kind::Date: kind = K::Date; break;
    case Kind::Bool: kind = K::Bool; break;
    case Kind::Double: kind = K::Double; break;
    case Kind::Text: kind = K::Text; break;
    case Kind::Blob:
    case Kind::Any: break;
    }
    if (kind == K::Other) {
        for (int k = 0; k < n; ++k)
            out[k] = CellView{K::Other};
        return;
    }
    const std::uint8_t* null = c.null.data();
    if (kind == K::Double) {
        for (int k = 0; k < n; ++k) {
            const auto i = std::size_t(rows[k]);
            out[k].kind = null[i] ? K::Null : K::Double;
            out[k].d = c.doubles[i];
        }
        return;
    }
    // Int, Currency, Date, Bool and Text all keep their cells in `ints`, so one loop copies them;
    // texts then get a second pass that turns each reference into a pointer and a length.
    const std::int64_t* ints = c.ints.data();
    for (int k = 0; k < n; ++k) {
        const auto i = std::size_t(rows[k]);
        out[k].kind = null[i] ? K::Null : kind;
        out[k].i = ints[i];
    }
    if (kind != K::Text)
        return;
    // Static, so that the pointer given for an empty text outlives the call; a null string gets
    // nullptr instead, which keeps the two apart.
    static const char16_t Empty = 0;
    for (int k = 0; k < n; ++k) {
        CellView& v = out[k];
        if (v.kind != K::Text)
            continue;
        if (v.i == NullText) {
            v.text = nullptr;
            v.length = 0;
            continue;
        }
        v.length = qsizetype(v.i & 0xFFFFFFFF);
        v.text = v.length ? c.chars.data() + (v.i >> 32) : &Empty;
        // Only a hint to the cache that the characters are about to be read; the result does not
        // depend on it.
        __builtin_prefetch(v.text);
    }
}

// Rebuilds the column as Values. `rows` is passed in because the column may hold more cells than
// m_rows while a chunk is being appended. The new column replaces the old whole, so its character
// buffer and sharing index go too, and the cells must be read out first.
void RowStore::toAny(Column& c, int rows)
{
    std::vector<Value> any;
    any.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r)
        any.push_back(cell(c, std::size_t(r)));
    Column plain;
    plain.kind = Kind::Any;
    plain.any = std::move(any);
    c = std::move(plain);
}

Value RowStore::get(int row, int field) const
{
    return cell(m_columns[std::size_t(field)], std::size_t(row));
}

void RowStore::set(int row, int field, const Value& v)
{
    Column& c = m_columns[std::size_t(field)];
    // One misfit turns the whole column: a text set into an Int column makes all its cells Values,
    // and later writes go in as they are.
    if (!fits(c, v))
        toAny(c, m_rows);
    put(c, std::size_t(row), v);
}

// Missing values become nulls and surplus ones are ignored. m_rows rises only after the loop, so a
// column turned on the way is rebuilt from its m_rows earlier cells, before the new one is pushed.
void RowStore::appendRow(const std::vector<Value>& values)
{
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        Column& c = m_columns[f];
        const Value& v = f < values.size() ? values[f] : Value();
        if (!fits(c, v))
            toAny(c, m_rows);
        push(c, v);
    }
    ++m_rows;
}

void RowStore::pushNull(Column& c)
{
    eachVector(c, [](auto& vec) { vec.emplace_back(); });
    if (c.kind != Kind::Any)
        c.null.back() = 1;
}

// Appends a value that may not fit its column, turning the column first where needed.
void RowStore::pushValue(Column& c, const Value& v)
{
    if (!fits(c, v)) {
        if (m_chunk) {
            // The cells so far stay typed; the store turns its column when
            // the chunk is appended.
            c.typedRows = m_rows;
            // toAny() would not do here: text references in a chunk count from charsBase, so
            // cell() would look beyond the chunk's own buffer. Instead the column splits: with a
            // misfit in row 200 of 500, typedRows is 200 and `any` takes the other 300 cells.
            c.kind = Kind::Any;
        } else {
            toAny(c, m_rows);
        }
    }
    push(c, v);
}

namespace {

inline std::uint64_t load64(const char* p)
{
    // memcpy reads from any address, aligned or not, which a pointer cast would not allow.
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint64_t load32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Both halves of the 128-bit product folded: one multiplication mixes two words.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(m) ^ std::uint64_t(m >> 64);
}

} // namespace

// Hashes a text's raw bytes. A collision costs find() one more comparison but cannot give a wrong
// text, because the bytes are compared as well.
std::uint64_t RowStore::WireTexts::hash(const char* p, std::size_t n)
{
    // Fixed-size loads only (a short text is read as two overlapping
    // words), so a kind, class or branch of a few characters costs a couple
    // of loads and one multiplication.
    constexpr std::uint64_t K0 = 0xA0761D6478BD642Full, K1 = 0xE7037ED1A0B428DBull;
    std::uint64_t a = 0, b = 0, seed = K0 ^ n;
    if (n <= 16) {
        if (n >= 8) {
            // For 10 bytes the two loads cover bytes 0-7 and 2-9; the overlap does no harm, as the
            // length is mixed in too.
            a = load64(p);
            b = load64(p + n - 8);
        } else if (n >= 4) {
            a = load32(p);
            b = load32(p + n - 4);
        } else if (n > 0) {
            // One to three bytes: first, middle and last. A single byte is taken three times, and
            // two bytes give the second one twice.
            a = std::uint64_t(std::uint8_t(p[0])) << 16 | std::uint64_t(std::uint8_t(p[n >> 1])) << 8
                | std::uint8_t(p[n - 1]);
        }
    } else {
        std::size_t i = n;
        for (; i > 16; i -= 16, p += 16)
            seed = fold(load64(p) ^ K1, load64(p + 8) ^ seed);
        // The last 16 bytes, which may reach back over bytes already mixed in: for n = 20 the loop
        // runs once, leaving i = 4, and the loads start at bytes 4 and 12.
        a = load64(p + i - 16);
        b = load64(p + i - 8);
    }
    return fold(K1 ^ n, fold(a ^ K1, b ^ seed));
}

// Returns the cell reference stored for these bytes, or -1. Probing goes slot by slot and stops at
// an empty one; it ends because insert() keeps at least half the slots empty. The mask needs a
// power of two as the table size.
std::int64_t RowStore::WireTexts::find(const char* p, std::size_t n, std::uint64_t h) const
{
    if (m_slots.empty())
        return -1;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.ref < 0)
            return -1;
        if (s.hash == h && s.keyLength == n && std::memcmp(m_keys.data() + s.keyAt, p, n) == 0)
            return s.ref;
    }
}

// Adds a text that find() has just missed; duplicates are not looked for here.
void RowStore::WireTexts::insert(const char* p, std::size_t n, std::uint64_t h, std::int64_t ref)
{
    // At most half the slots are filled: 16 slots hold 8 texts, and the ninth makes 18 > 16,
    // doubling the table to 32. Slots keep their hash and an offset into m_keys, so moving them
    // needs neither rehashing nor new copies of the keys.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot());
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.ref < 0)
                continue;
            std::size_t i = std::size_t(s.hash) & mask;
            while (m_slots[i].ref >= 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::size_t(h) & mask;
    while (m_slots[i].ref >= 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{h, std::uint32_t(m_keys.size()), std::uint32_t(n), ref};
    m_keys.insert(m_keys.end(), p, p + n);
    ++m_count;
}

// Appends one text cell. The lookup works on the undecoded bytes, so a repeated text costs a hash
// and a comparison, with no decoding and no new characters.
void RowStore::readText(Column& c, Wire::Reader& r, QStringDecoder& utf8)
{
    const QByteArrayView bytes = r.bytesView();
    std::uint64_t h = 0;
    if (c.sharing) {
        h = WireTexts::hash(bytes.data(), std::size_t(bytes.size()));
        const std::int64_t known = c.sharedWire.find(bytes.data(), std::size_t(bytes.size()), h);
        if (known >= 0) {
            c.ints.push_back(known);
            c.null.push_back(0);
            return;
        }
    }
    // Room for the most the decoder may write; what it did not is given back below.
    const std::size_t start = c.chars.size();
    grow(c.chars, start + std::size_t(utf8.requiredSpace(bytes.size())));
    c.chars.resizeUninitialized(start + std::size_t(utf8.requiredSpace(bytes.size())));
    QChar* out = reinterpret_cast<QChar*>(c.chars.data() + start);
    qsizetype decoded = plainUtf8(bytes.data(), bytes.size(), c.chars.data() + start);
    if (decoded < 0)
        decoded = utf8.appendToBuffer(out, bytes) - out;
    const auto length = std::size_t(decoded);
    // Gives back the room the decoder did not use, so that the next text starts right behind this
    // one.
    c.chars.resize(start + length);
    if (c.charsBase + start + length >= std::size_t(0xFFFFFFFF)) {
        // Nothing has been pushed to the row vectors yet; taking the characters back leaves the
        // column as it was before this cell.
        c.chars.resize(start);
        throw std::length_error("text column too large for one data set");
    }
    // The start counts from charsBase, so in a chunk it is already the place in the final store:
    // base 1000 and start 20 give 1020. Such a cell is readable only after appendChunk().
    const std::int64_t cellRef = std::int64_t(c.charsBase + start) << 32 | std::int64_t(length);
    c.ints.push_back(cellRef);
    c.null.push_back(0);
    if (c.sharing) {
        if (c.sharedWire.size() < std::size_t(MaxShared)) {
            c.sharedWire.insert(bytes.data(), std::size_t(bytes.size()), h, cellRef);
        } else {
            c.sharing = false;
            c.shared = {};
            c.sharedWire = {};
        }
    }
}

// Reads one cell by its tag. A tag that matches the column goes straight into the typed vector;
// any other value is read as a Value at the end and pushValue() settles what becomes of the
// column.
void RowStore::readCell(Column& c, Wire::Reader& r, QStringDecoder& utf8)
{
    const std::uint8_t tag = r.u8();
    if (c.kind == Kind::Any) {
        c.any.push_back(r.value(tag));
        return;
    }
    if (tag == Wire::TagNull) {
        pushNull(c);
        return;
    }
    switch (c.kind) {
    case Kind::Int:
    case Kind::Currency:
        // Int and Currency share a vector, so the tag must match exactly: currency units read into
        // an Int column would pass for a plain integer.
        if (tag == (c.kind == Kind::Int ? Wire::TagInt : Wire::TagCurrency)) {
            c.ints.push_back(r.i64());
            c.null.push_back(0);
            return;
        }
        break;
    case Kind::Date:
        if (tag == Wire::TagDateTime) {
            const auto parts = r.dateTimeBody();
            // The null date is a value of its own (not a null cell).
            if (!parts)
                return pushValue(c, Value(QDateTime()));
            // Packed as it would be from QDateTime(date, time), without building one.
            c.ints.push_back(packDate(parts->first, parts->second));
            c.null.push_back(0);
            return;
        }
        break;
    case Kind::Bool:
        if (tag == Wire::TagBool) {
            c.ints.push_back(r.booleanBody() ? 1 : 0);
            c.null.push_back(0);
            return;
        }
        break;
    case Kind::Double:
        if (tag == Wire::TagDouble) {
            c.doubles.push_back(r.f64());
            c.null.push_back(0);
            return;
        }
        break;
    case Kind::Text:
        if (tag == Wire::TagText)
            return readText(c, r, utf8);
        break;
    case Kind::Blob:
        if (tag == Wire::TagBlob) {
            c.blobs.push_back(r.bytes());
            c.null.push_back(0);
            return;
        }
        break;
    case Kind::Any: break;
    }
    pushValue(c, r.value(tag));
}

// Cuts the row vectors back to `rows` entries; the characters of the cut cells stay in the buffer.
void RowStore::truncate(int rows)
{
    for (Column& c : m_columns)
        eachVector(c, [rows](auto& vec) {
            if (vec.size() > std::size_t(rows))
                vec.resize(std::size_t(rows));
        });
}

// Appends n rows read cell by cell in column order. If a read throws, the rows completed before it
// stay and the exception goes on to the caller.
void RowStore::appendWireRows(Wire::Reader& r, std::uint32_t n)
{
    // Stateless: each cell's bytes decode on their own, as QString::fromUtf8
    // reads them; a cut sequence never runs into the next cell.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (Column& c : m_columns)
        eachVector(c, [&](auto& vec) { grow(vec, vec.size() + n); });
    try {
        for (std::uint32_t i = 0; i < n; ++i) {
            for (Column& c : m_columns)
                readCell(c, r, utf8);
            // Counted only once all the row's cells are in, so the handler below can cut back to
            // m_rows: a failure in the third column removes the first two cells as well.
            ++m_rows;
        }
    } catch (...) {
        // A row cut short leaves no cells behind.
        truncate(m_rows);
        throw;
    }
}

RowStore::WireDecoder::WireDecoder(const std::vector<Wire::FieldMeta>& fields)
    : m_state(std::make_unique<RowStore>())
{
    // The state store holds no rows, only what each column carries from one block to the next.
    m_state->reset(fields);
}

RowStore::WireDecoder::~WireDecoder() = default;

RowStore RowStore::WireDecoder::decode(Wire::Reader& r, std::uint32_t n)
{
    // The chunk's columns carry what the decoder keeps between blocks while
    // they are read, and hand it back after. A block that fails to decode
    // ends its row set: the decoder is not used again.
    RowStore chunk;
    chunk.m_chunk = true;
    chunk.m_columns.resize(m_state->m_columns.size());
    for (std::size_t i = 0; i < chunk.m_columns.size(); ++i) {
        Column& kept = m_state->m_columns[i];
        Column& c = chunk.m_columns[i];
        c.kind = kept.kind;
        c.sharing = kept.sharing;
        c.sharedWire = std::move(kept.sharedWire);
        c.charsBase = kept.charsBase;
    }
    chunk.appendWireRows(r, n);
    for (std::size_t i = 0; i < chunk.m_columns.size(); ++i) {
        Column& kept = m_state->m_columns[i];
        Column& c = chunk.m_columns[i];
        // A column that turned to Any stays so for the following chunks, just as the store's
        // column does once this chunk is appended.
        kept.kind = c.kind;
        kept.sharing = c.sharing;
        kept.sharedWire = std::move(c.sharedWire);
        c.sharedWire = {};
        c.shared = {};
        // Chunks with 300 and then 200 characters put the following one at base 500. Cells may
        // refer to texts of earlier chunks, so none can be left out or swapped.
        kept.charsBase += c.chars.size();
    }
    return chunk;
}

// Moves a decoded chunk onto the end of the store. The checks run over all columns before the
// first change, so a refused chunk leaves the store as it was.
void RowStore::appendChunk(RowStore&& chunk)
{
    if (chunk.m_columns.size() != m_columns.size())
        throw std::logic_error("a chunk of other columns");
    const int n = chunk.m_rows;
    const auto typedCells = [n](const Column& k) {
        // A column turned part way has typedRows typed cells, one that was Any from the start has
        // none, and a typed one has all n.
        return k.typedRows >= 0 ? std::size_t(k.typedRows) : k.kind == Kind::Any ? 0 : std::size_t(n);
    };
    // The decoder's columns turn to Values when the store's do, so typed
    // cells only go to a typed column, their texts where the decoder said
    // they would start.
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        const Column& c = m_columns[f];
        const Column& k = chunk.m_columns[f];
        // The sizes also differ if text was written into the column between two chunks, so the
        // store must not gain text until the last chunk is in.
        if (typedCells(k) > 0 && (c.kind == Kind::Any || c.chars.size() != k.charsBase))
            throw std::logic_error("a chunk out of order");
    }
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        Column& c = m_columns[f];
        Column& k = chunk.m_columns[f];
        const std::size_t typed = typedCells(k);
        if (typed > 0) {
            switch (c.kind) {
            case Kind::Double: c.doubles.append(k.doubles.data(), k.doubles.data() + typed); break;
            case Kind::Blob:
                grow(c.blobs, c.blobs.size() + typed);
                std::move(k.blobs.begin(), k.blobs.begin() + std::ptrdiff_t(typed), std::back_inserter(c.blobs));
                break;
            case Kind::Any: break;
            default: c.ints.append(k.ints.data(), k.ints.data() + typed); break;
            }
            c.null.append(k.null.data(), k.null.data() + typed);
            // The characters must be in before toAny() below, which reads the texts of these very
            // cells.
            c.chars.append(k.chars.data(), k.chars.data() + k.chars.size());
        }
        if (k.kind == Kind::Any) {
            if (c.kind != Kind::Any)
                toAny(c, m_rows + int(typed));
            grow(c.any, c.any.size() + k.any.size());
            std::move(k.any.begin(), k.any.end(), std::back_inserter(c.any));
        }
    }
    m_rows += n;
    chunk.clear();
}

// An estimate that counts reserved room, not just used cells. The sharing indexes, and what Values
// in Any columns hold outside themselves, are left out. RowFetch limits its waiting chunks by it.
std::size_t RowStore::bytesHeld() const
{
    std::size_t bytes = 0;
    for (const Column& c : m_columns) {
        bytes += c.ints.capacity() * sizeof(std::int64_t) + c.doubles.capacity() * sizeof(double)
            + c.null.capacity() + c.chars.capacity() * sizeof(char16_t) + c.any.capacity() * sizeof(Value);
        for (const QByteArray& b : c.blobs)
            bytes += sizeof(QByteArray) + std::size_t(b.size());
    }
    return bytes;
}

// Null fits every kind, so no column has to turn.
void RowStore::appendEmptyRow()
{
    for (Column& c : m_columns)
        push(c, Value());
    ++m_rows;
}

std::vector<Value> RowStore::row(int r) const
{
    std::vector<Value> out;
    out.reserve(m_columns.size());
    for (const Column& c : m_columns)
        out.push_back(cell(c, std::size_t(r)));
    return out;
}

// Columns beyond the end of `values` keep their cells, unlike in appendRow(), which fills them
// with nulls.
void RowStore::setRow(int r, const std::vector<Value>& values)
{
    for (std::size_t f = 0; f < m_columns.size() && f < values.size(); ++f)
        set(r, int(f), values[f]);
}

// Moves all later cells down in each column, so for many rows keepRows() does the work in one
// pass. The row must exist.
void RowStore::eraseRow(int r)
{
    for (Column& c : m_columns)
        eachVector(c, [r](auto& vec) { vec.erase(vec.begin() + r); });
    --m_rows;
}

// Keeps the marked rows in their order. Rows past the end of `keep` stay: with 5 rows and {true,
// false, true}, rows 0, 2, 3 and 4 remain.
void RowStore::keepRows(const std::vector<bool>& keep)
{
    int kept = 0;
    for (Column& c : m_columns) {
        kept = 0;
        eachVector(c, [&](auto& vec) {
            std::size_t out = 0;
            for (std::size_t i = 0; i < vec.size(); ++i)
                if (i >= keep.size() || keep[i]) {
                    // Skips moving a cell onto itself, which for a Value or a byte array need not
                    // preserve its content.
                    if (out != i)
                        vec[out] = std::move(vec[i]);
                    ++out;
                }
            vec.resize(out);
            kept = int(out);
        });
    }
    // Without columns there is no vector to count from, so the rows are counted by their marks
    // alone.
    if (m_columns.empty()) {
        kept = 0;
        for (int i = 0; i < m_rows; ++i)
            if (std::size_t(i) >= keep.size() || keep[std::size_t(i)])
                ++kept;
    }
    m_rows = kept;
}

// Gives back spare capacity once a row set is loaded. Characters that no cell refers to any more
// stay, as only unused room is released.
void RowStore::squeeze()
{
    for (Column& c : m_columns) {
        eachVector(c, [](auto& vec) { vec.shrink_to_fit(); });
        c.chars.shrink_to_fit();
        // Sharing goes on for later edits; the index itself is not needed to read.
        c.shared.squeeze();
        // Wire rows read after this start with an empty index, so a text seen before is stored
        // once more and shared from there.
        c.sharedWire = {};
    }
}
