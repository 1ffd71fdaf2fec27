/*
 * Turns fields, rows, change batches and transactions into little-endian bytes and back, and cuts
 * a byte stream into framed blocks. A sender fills a Writer and wraps the result with frame(); a
 * receiver feeds BlockReader::append, calls next() for whole blocks and walks each payload with a
 * Reader. The write and read functions form pairs that handle the same items in the same order, so
 * both halves must change together. Reading checks counts and tags against caps and the bytes
 * left, charges decoded memory to the Reader, and throws WireError on a malformed payload.
 * Handshake proofs and result status bytes come last.
 */
#include "WireCodec.h"

#include <openssl/crypto.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

namespace Wire {

namespace {
// decodeFields refuses type bytes above this one, so Blob has to stay the highest value of
// FieldType.
constexpr std::uint32_t MaxFieldType = std::uint32_t(FieldType::Blob);

// What a decoded text or binary value takes on the heap beside its Value:
// its characters (a text as UTF-16: twice its UTF-8 bytes at most) and the
// block's header.
constexpr std::int64_t HeapBlock = 32;
// An empty text costs nothing; one of 10 UTF-8 bytes is charged 2 * 10 + 32 = 52.
std::int64_t textBytes(qsizetype utf8) { return utf8 == 0 ? 0 : 2 * std::int64_t(utf8) + HeapBlock; }
std::int64_t blobBytes(qsizetype n) { return n == 0 ? 0 : std::int64_t(n) + HeapBlock; }

// n elements of T about to be built in one array.
template <class T>
void chargeArray(Reader& r, std::size_t n)
{
    // Both factors are widened first so the product is formed in 64 bits. Callers charge before
    // they reserve, so the cost is counted before the memory is taken.
    r.charge(std::int64_t(n) * std::int64_t(sizeof(T)));
}
} // namespace

// The header is two 32-bit numbers: the signature with the action added into its low byte, then
// the payload length. next() recovers the action by masking that byte, which works only while both
// signatures end in a zero byte.
QByteArray frame(bool isCall, std::uint8_t action, const QByteArray& payload)
{
    // Tested at full width, because the length written below is cut to 32 bits.
    if (std::uint64_t(payload.size()) > MaxPayload)
        throw std::length_error("Data block too large");
    Writer w(payload.size() + HeaderSize);
    w.u32((isCall ? CallSignature : ResultSignature) + action);
    w.u32(std::uint32_t(payload.size()));
    w.raw(payload);
    return w.take();
}

// Room is reserved only once a whole header is there and its length is within the cap; a larger
// length is left for next() to refuse, so it never drives an allocation here.
void BlockReader::append(const QByteArray& bytes)
{
    // A large block is gathered in one allocation of its own size, not by doubling.
    if (const std::uint32_t len = pendingLength(); len > 0 && len <= m_cap)
        m_buf.reserve(std::max(m_buf.size(), m_pos + HeaderSize + qsizetype(len)));
    m_buf.append(bytes);
}

// Returns false, consuming nothing, until header and payload are both complete. One append may
// complete several blocks, so callers repeat it until it returns false. After a throw the position
// still stands at the bad header, so a further call throws again.
bool BlockReader::next(Block* b)
{
    if (m_buf.size() - m_pos < HeaderSize)
        return false;
    const auto* h = reinterpret_cast<const unsigned char*>(m_buf.constData() + m_pos);
    const std::uint32_t sig = std::uint32_t(h[0]) | std::uint32_t(h[1]) << 8 | std::uint32_t(h[2]) << 16 | std::uint32_t(h[3]) << 24;
    const std::uint32_t len = std::uint32_t(h[4]) | std::uint32_t(h[5]) << 8 | std::uint32_t(h[6]) << 16 | std::uint32_t(h[7]) << 24;
    const std::uint32_t base = sig & 0xFFFFFF00u;
    // Checked as soon as the header is in, so a wrong signature or an oversized length fails at
    // once instead of waiting for a payload that may never come.
    if ((base != CallSignature && base != ResultSignature) || len > m_cap)
        throw WireError();
    if (m_buf.size() - m_pos - HeaderSize < qsizetype(len))
        return false;
    b->isCall = base == CallSignature;
    b->action = std::uint8_t(sig & 0xFF);
    // A block that is the whole buffer (a large call) is handed over, not copied.
    if (m_pos == 0 && m_buf.size() == HeaderSize + qsizetype(len)) {
        // The payload takes over the buffer's storage and then loses its header. m_buf is set to a
        // fresh empty array for the next append, and m_pos is already 0 on this path.
        b->payload = std::move(m_buf);
        b->payload.remove(0, HeaderSize);
        m_buf = QByteArray();
        return true;
    }
    // mid() gives the block bytes of its own, so it stays valid when the buffer is trimmed below
    // or grows later.
    b->payload = m_buf.mid(m_pos + HeaderSize, len);
    m_pos += HeaderSize + len;
    // Drop consumed bytes once they dominate the buffer, so a long session stays small.
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    } else if (m_pos > 65536 && m_pos > m_buf.size() / 2) {
        // With 70000 bytes consumed of 100000 the front is dropped; of 200000 it stays for now.
        // What remains is always shorter than what is dropped, so the cost of moving it stays in
        // proportion to the bytes already read.
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    return true;
}

// Gives the length as announced, checked against neither the signature nor the cap, so a caller
// must compare it with m_cap before relying on it. 0 means either an incomplete header or an empty
// payload.
std::uint32_t BlockReader::pendingLength() const
{
    if (m_buf.size() - m_pos < HeaderSize)
        return 0;
    const auto* h = reinterpret_cast<const unsigned char*>(m_buf.constData() + m_pos);
    return std::uint32_t(h[4]) | std::uint32_t(h[5]) << 8 | std::uint32_t(h[6]) << 16 | std::uint32_t(h[7]) << 24;
}

// How many bytes the call at the front still lacks, header included: with an 8-byte header
// announcing 100 and 50 bytes held, 8 + 100 - 50 = 58. It is 0 when the block is complete, when
// the header is not, and when the block is not a call.
std::int64_t BlockReader::missingCallBytes() const
{
    const std::int64_t have = m_buf.size() - m_pos;
    if (have < HeaderSize)
        return 0;
    const auto* h = reinterpret_cast<const unsigned char*>(m_buf.constData() + m_pos);
    const std::uint32_t sig = std::uint32_t(h[0]) | std::uint32_t(h[1]) << 8 | std::uint32_t(h[2]) << 16 | std::uint32_t(h[3]) << 24;
    if ((sig & 0xFFFFFF00u) != CallSignature)
        return 0;
    return std::max<std::int64_t>(0, HeaderSize + std::int64_t(pendingLength()) - have);
}

// --- Writer ------------------------------------------------------------------

void Writer::u16(std::uint16_t v)
{
    // Bytes are picked out by shifting, so the low byte goes first whatever the byte order of the
    // machine.
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    m_buf.append(b, 2);
}

void Writer::u32(std::uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    m_buf.append(b, 4);
}

void Writer::i64(std::int64_t v)
{
    // Shifted as unsigned, so a negative number goes out as its two's complement bits.
    const auto u = std::uint64_t(v);
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char((u >> (8 * i)) & 0xFF);
    m_buf.append(b, 8);
}

// The bit pattern is sent as it is, so negative zero, infinities and NaN survive the trip.
void Writer::f64(double v)
{
    std::int64_t bits;
    std::memcpy(&bits, &v, 8);
    i64(bits);
}

void Writer::bytes(const QByteArray& b)
{
    u32(std::uint32_t(b.size()));
    m_buf.append(b);
}

void Writer::string(const QString& s)
{
    // Encoded straight into the buffer behind room for its length: no copy
    // of the text on the way (every text cell of a batch passes here).
    const qsizetype at = m_buf.size();
    // Three bytes per UTF-16 unit is the most UTF-8 can need: a surrogate pair takes four bytes
    // for two units. For "é€" 6 bytes are set aside, 2 + 3 = 5 are used, and the rest is cut off
    // below.
    m_buf.resize(at + 4 + s.size() * 3);
    char* const begin = m_buf.data() + at + 4;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype n = utf8.appendToBuffer(begin, s) - begin;
    m_buf.resize(at + 4 + n);
    const auto u = std::uint32_t(n);
    const char len[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
    // The length is filled in last because it is known only after encoding; until then its four
    // bytes are undefined.
    std::memcpy(m_buf.data() + at, len, 4);
}

// Writes a tag byte and then a body whose layout the tag fixes; Reader::value must match it branch
// by branch. A type added to Value needs a branch here, since one without would write no byte at
// all and shift everything after it.
void Writer::value(const Value& v)
{
    std::visit([this](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            u8(TagNull);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            u8(TagInt);
            i64(x);
        } else if constexpr (std::is_same_v<T, double>) {
            u8(TagDouble);
            f64(x);
        } else if constexpr (std::is_same_v<T, Currency>) {
            u8(TagCurrency);
            i64(x.units());
        } else if constexpr (std::is_same_v<T, QString>) {
            u8(TagText);
            string(x);
        } else if constexpr (std::is_same_v<T, QDateTime>) {
            u8(TagDateTime);
            const QDate d = x.date();
            const QTime t = x.time();
            // An invalid date, or a year that does not fit 1 to 65535, goes out as zeros in the
            // same nine bytes, which dateTimeBody reads as no date. The tag is still TagDateTime,
            // so it comes back as an empty QDateTime and not as a null Value. The time zone is not
            // sent.
            const bool ok = x.isValid() && d.year() > 0 && d.year() < 65536;
            u16(ok ? std::uint16_t(d.year()) : 0);
            u8(ok ? std::uint8_t(d.month()) : 0);
            u8(ok ? std::uint8_t(d.day()) : 0);
            u8(ok ? std::uint8_t(t.hour()) : 0);
            u8(ok ? std::uint8_t(t.minute()) : 0);
            u8(ok ? std::uint8_t(t.second()) : 0);
            u16(ok ? std::uint16_t(t.msec()) : 0);
        } else if constexpr (std::is_same_v<T, bool>) {
            u8(TagBool);
            u8(x ? 1 : 0);
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            u8(TagBlob);
            bytes(x);
        }
    }, v.storage());
}

// --- Reader ------------------------------------------------------------------

double Reader::f64()
{
    const std::int64_t bits = i64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The bytes are copied out, so the result does not depend on the reader's buffer.
QByteArray Reader::raw(qsizetype n)
{
    need(n);
    QByteArray b(m_p, n);
    m_p += n;
    return b;
}

QByteArray Reader::bytes()
{
    const std::uint32_t n = u32();
    if (n > MaxPayload)
        throw WireError();
    // Charged before raw() makes the copy.
    charge(blobBytes(qsizetype(n)));
    return raw(qsizetype(n));
}

// Malformed UTF-8 is not refused here: fromUtf8 puts replacement characters in its place. Where
// that would alter stored data, validString is used instead.
QString Reader::string()
{
    const QByteArrayView v = bytesView();
    charge(textBytes(v.size()));
    return QString::fromUtf8(v);
}

QString Reader::validString()
{
    const QByteArrayView v = bytesView();
    charge(textBytes(v.size()));
    // Decoded as fromUtf8 does (a leading byte order mark kept as a character).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString s = utf8(v);
    if (utf8.hasError())
        throw WireError();
    return s;
}

// Reads a count that must stay within the cap and be possible in the bytes left: 1000 items of at
// least 6 bytes need 6000. This ties a later reserve(n) to the real size of the payload.
// minBytesEach must not exceed the smallest true encoding, or valid payloads would be refused; the
// product is taken in 64 bits so it cannot wrap.
std::uint32_t Reader::count(std::uint32_t cap, std::uint32_t minBytesEach)
{
    const std::uint32_t n = u32();
    if (n > cap || std::uint64_t(n) * minBytesEach > std::uint64_t(remaining()))
        throw WireError();
    return n;
}

std::optional<std::pair<QDate, QTime>> Reader::dateTimeBody()
{
    const int y = u16();
    const int mo = u8(), d = u8(), h = u8(), mi = u8(), s = u8();
    const int ms = u16();
    // All nine bytes are read before this test, so the reader stands behind the value either way.
    // A zero date counts as empty whatever its time says; a zero year with a month or day set
    // falls through and fails as an invalid QDate.
    if (y == 0 && mo == 0 && d == 0)
        return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, s, ms);
    if (!date.isValid() || !time.isValid())
        throw WireError();
    return std::pair{date, time};
}

bool Reader::booleanBody()
{
    // Only 0 and 1 are accepted, so each truth value has a single encoding.
    const auto b = u8();
    if (b > 1)
        throw WireError();
    return b == 1;
}

Value Reader::value()
{
    return value(u8());
}

// For callers that have already taken the tag, as the compact records do to spot TagAbsent first.
// A tag without a case here, TagAbsent included, is an error.
Value Reader::value(std::uint8_t tag)
{
    switch (tag) {
    case TagNull: return Value();
    case TagInt: return Value(i64());
    case TagDouble: return Value(f64());
    case TagCurrency: return Value(Currency::fromUnits(i64()));
    case TagText: return Value(string());
    case TagDateTime: {
        const auto parts = dateTimeBody();
        return parts ? Value(QDateTime(parts->first, parts->second)) : Value(QDateTime());
    }
    case TagBool: return Value(booleanBody());
    case TagBlob: return Value(bytes());
    default: throw WireError();
    }
}

// --- Messages ----------------------------------------------------------------

void writeFields(Writer& w, const std::vector<FieldMeta>& fields)
{
    w.u32(std::uint32_t(fields.size()));
    for (const auto& f : fields) {
        w.string(f.name);
        w.u8(std::uint8_t(f.type));
        // A negative width goes out as 0; the reader refuses anything above 0x7FFFFFFF, so the
        // number always fits an int.
        w.u32(std::uint32_t(std::max(0, f.width)));
        // A key field that is also required gives 1 | 8 = 9. decodeFields refuses the upper four
        // bits, so a reader must know a new flag before a writer may send it.
        w.u8(std::uint8_t((f.key ? 1 : 0) | (f.readOnly ? 2 : 0) | (f.autoInc ? 4 : 0) | (f.required ? 8 : 0)));
        w.string(f.table);
        w.string(f.originName);
    }
}

namespace {

std::vector<FieldMeta> decodeFields(Reader& r)
{
    const std::uint32_t n = r.count(MaxColumns, 14);
    std::vector<FieldMeta> fields;
    // The count has passed its check by now, so the charge and the reserve rest on a number the
    // payload can hold.
    chargeArray<FieldMeta>(r, n);
    fields.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        FieldMeta& f = fields.emplace_back();
        f.name = r.string();
        const std::uint8_t t = r.u8();
        if (t > MaxFieldType)
            throw WireError();
        f.type = FieldType(t);
        const std::uint32_t width = r.u32();
        if (width > 0x7FFFFFFF)
            throw WireError();
        f.width = int(width);
        const std::uint8_t flags = r.u8();
        if (flags & 0xF0)
            throw WireError();
        f.key = flags & 1;
        f.readOnly = flags & 2;
        f.autoInc = flags & 4;
        f.required = flags & 8;
        f.table = r.string();
        f.originName = r.string();
    }
    return fields;
}

} // namespace

std::vector<FieldMeta> readFields(Reader& r)
{
    // The same few layouts come back call after call (a card, a bill's
    // lines): one whose bytes match a layout read lately is shared, its names
    // included, instead of decoded again. The bytes say it all: the same
    // bytes decode to the same fields. Kept per thread.
    struct Seen {
        // An empty array marks a slot not yet filled; the search skips it.
        QByteArray bytes;
        std::vector<FieldMeta> fields;
    };
    static thread_local std::array<Seen, 8> seen;
    static thread_local std::size_t next = 0;
    const char* const start = r.here();
    // Comparing only the front of the remaining bytes is enough: an encoded layout carries its own
    // counts and lengths, so a match over the whole kept encoding ends where this layout ends. The
    // size test comes first to keep memcmp inside the payload.
    for (const Seen& s : seen)
        if (!s.bytes.isEmpty() && s.bytes.size() <= r.remaining()
            && std::memcmp(s.bytes.constData(), start, std::size_t(s.bytes.size())) == 0) {
            r.skip(s.bytes.size());
            return s.fields;
        }
    std::vector<FieldMeta> fields = decodeFields(r);
    // Narrow layouts only, so that each thread keeps little.
    constexpr qsizetype MaxKept = 4 * 1024;
    if (const qsizetype used = r.here() - start; !fields.empty() && used <= MaxKept) {
        // Slots are filled in turn, the ninth layout replacing the first. This is reached only
        // after decodeFields succeeded, so a malformed layout is never kept, and the bytes are
        // copied because start points into the caller's payload.
        Seen& s = seen[next];
        next = (next + 1) % seen.size();
        s.bytes = QByteArray(start, used);
        s.fields = fields;
    }
    return fields;
}

// No column count is written: the reader takes it from the field list sent before. A row must
// therefore hold exactly one value per field, or all that follows would be read out of step.
void writeRow(Writer& w, const std::vector<Value>& row)
{
    for (const auto& v : row)
        w.value(v);
}

std::vector<Value> readRow(Reader& r, std::size_t columns)
{
    std::vector<Value> row;
    row.reserve(columns);
    for (std::size_t i = 0; i < columns; ++i)
        row.push_back(r.value());
    return row;
}

static void writeRows(Writer& w, const std::vector<std::vector<Value>>& rows)
{
    w.u32(std::uint32_t(rows.size()));
    for (const auto& row : rows)
        writeRow(w, row);
}

// The count of one run of rows, `held` rows having come before it; the
// total stays under MaxCount.
static std::uint32_t rowCount(Reader& r, std::size_t columns, std::size_t held)
{
    // A statement without columns has no rows: a row of no columns would take
    // no bytes, so a tiny block could announce millions of them.
    if (columns == 0) {
        // The count is still read, so the reader moves past it to the tail byte.
        if (r.u32() != 0)
            throw WireError();
        return 0;
    }
    // Each value takes at least its tag byte.
    const std::uint32_t n = r.count(MaxCount, std::uint32_t(columns));
    // The cap on a single count does not limit a set that arrives in several runs, so the sum is
    // tested too.
    if (std::uint64_t(held) + n > MaxCount)
        throw WireError();
    return n;
}

// Appends the rows of one count-prefixed run.
static void readRowsInto(Reader& r, std::size_t columns, std::vector<std::vector<Value>>* rows)
{
    const std::uint32_t n = rowCount(r, columns, rows->size());
    rows->reserve(rows->size() + std::min<std::uint32_t>(n, 65536));  // grow with what really decodes
    for (std::uint32_t i = 0; i < n; ++i)
        rows->push_back(readRow(r, columns));
}

static std::vector<std::vector<Value>> readRows(Reader& r, std::size_t columns)
{
    std::vector<std::vector<Value>> rows;
    readRowsInto(r, columns, &rows);
    return rows;
}

// Layout: fields, rows, a tail byte, then for a set with detail the detail fields and one run of
// rows per master, in master order. Only the tails End and Detail are written here, so the result
// is always a complete set.
void writeRowSet(Writer& w, const RowSet& rs)
{
    writeFields(w, rs.fields);
    writeRows(w, rs.rows);
    w.u8(std::uint8_t(rs.hasDetail ? RowSetTail::Detail : RowSetTail::End));
    if (rs.hasDetail) {
        writeFields(w, rs.detailFields);
        // The reader expects a run for each master, so a missing one is written as an empty run:
        // with three rows and two entries in detailRows, the third master gets a count of 0.
        for (std::size_t i = 0; i < rs.rows.size(); ++i)
            writeRows(w, i < rs.detailRows.size() ? rs.detailRows[i] : std::vector<std::vector<Value>>{});
    }
}

bool readRowSetBlock(Reader& r, RowSet* rs, bool firstBlock)
{
    return readRowSetBlock(r, rs, firstBlock, {});
}

// Returns false when the tail says more rows follow; the caller then passes the next block with
// the same rs and firstBlock false, since the fields and row counts carry over. With a rows
// callback the rows go to it and only their number is kept in rs.
bool readRowSetBlock(Reader& r, RowSet* rs, bool firstBlock, const RowsReader& rows)
{
    if (firstBlock)
        rs->fields = readFields(r);
    if (rows) {
        const std::uint32_t n = rowCount(r, rs->fields.size(), rs->streamedRows + rs->rows.size());
        // The callback must consume exactly n rows from r, because the tail byte is read right
        // behind them.
        rows(rs->fields, r, n);
        rs->streamedRows += n;
    } else {
        readRowsInto(r, rs->fields.size(), &rs->rows);
    }
    const std::uint8_t tail = r.u8();
    // MoreRows has to stay the highest value of RowSetTail for this test to hold.
    if (tail > std::uint8_t(RowSetTail::MoreRows))
        throw WireError();
    if (RowSetTail(tail) == RowSetTail::MoreRows)
        return false;
    rs->hasDetail = RowSetTail(tail) == RowSetTail::Detail;
    if (rs->hasDetail) {
        rs->detailFields = readFields(r);
        // Rows handed to the callback count as masters too. Each detail run takes at least its
        // four-byte count, so 1000 masters need 4000 bytes left before anything is reserved for
        // them.
        const std::size_t masters = rs->streamedRows + rs->rows.size();
        if (std::uint64_t(masters) * 4 > std::uint64_t(r.remaining()))
            throw WireError();
        rs->detailRows.reserve(masters);
        for (std::size_t i = 0; i < masters; ++i)
            rs->detailRows.push_back(readRows(r, rs->detailFields.size()));
    }
    return true;
}

// For a set that must be whole in one payload: a tail announcing more rows is an error, as there
// is no next block to take them from.
RowSet readRowSet(Reader& r)
{
    RowSet rs;
    if (!readRowSetBlock(r, &rs, true))
        throw WireError();
    return rs;
}

void writeParams(Writer& w, const std::vector<Value>& p)
{
    w.u32(std::uint32_t(p.size()));
    for (const auto& v : p)
        w.value(v);
}

std::vector<Value> readParams(Reader& r)
{
    const std::uint32_t n = r.count(32766);
    std::vector<Value> p;
    chargeArray<Value>(r, n);
    p.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        p.push_back(r.value());
    return p;
}

namespace {

// A record of the compact form: kind, key, the count of places it gives,
// then per place TagAbsent or the new value (and for a modify or a delete
// the original after it).
void writeCompactRecord(Writer& w, const ChangeRecord& rec, std::size_t columns)
{
    w.u8(std::uint8_t(rec.kind));
    w.value(rec.key);
    // Places run up to the last changed column and no further. Changes at positions 1 and 4 give 5
    // places, written as absent, value, absent, absent, value; the columns behind them are simply
    // not mentioned.
    const int places = rec.changes.empty() ? 0 : rec.changes.back().position + 1;
    w.u16(std::uint16_t(places));
    const bool originals = rec.kind != ChangeKind::Insert;
    int next = 0;
    for (const auto& c : rec.changes) {
        // next is one past the last position written, so this catches a repeated position as well
        // as a falling one. It throws logic_error because the batch was built wrongly by the
        // calling code, not received in a bad state.
        if (c.position < next || std::size_t(c.position) >= columns)
            throw std::logic_error("A compact batch's changes must name its columns in rising places");
        for (; next < c.position; ++next)
            w.u8(TagAbsent);
        w.value(c.newValue);
        if (originals)
            w.value(c.original);
        ++next;
    }
}

// A value a batch stores or compares: a text that is not valid UTF-8 is a
// malformed payload, not one to store with replacement characters.
Value recordValue(Reader& r, std::uint8_t tag)
{
    return tag == TagText ? Value(r.validString()) : r.value(tag);
}

Value recordValue(Reader& r)
{
    return recordValue(r, r.u8());
}

ChangeKind recordKind(Reader& r)
{
    const std::uint8_t k = r.u8();
    if (k < 1 || k > 3)
        throw WireError();
    return ChangeKind(k);
}

// Two names of one column as the database takes them: equal but for the case
// of ASCII letters.
char16_t foldAscii(char16_t c)
{
    // Letters outside ASCII are left alone, so É and é remain two different names.
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

QString columnKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key)
        c = QChar(foldAscii(c.unicode()));
    return key;
}

// Compares without building keys. It must agree with columnKey, as requireDistinctColumns uses one
// or the other depending on the number of names; both rest on foldAscii.
bool sameColumn(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    return true;
}

// A column named twice among `n` names (name(i) gives each) is a malformed
// payload: which of its values would be meant?
template <class Name>
void requireDistinctColumns(std::size_t n, Name name)
{
    // Up to 16 names take at most 16 * 15 / 2 = 120 comparisons and no allocation; beyond that,
    // sorting folded copies keeps the work from growing with the square of the count.
    constexpr std::size_t FewNames = 16;
    if (n <= FewNames) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (sameColumn(name(i), name(j)))
                    throw WireError();
        return;
    }
    std::vector<QString> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(columnKey(name(i)));
    // Sorting brings equal keys next to each other, which is what adjacent_find needs.
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        throw WireError();
}

void readCompactRecords(Reader& r, UpdateBatch* b)
{
    // The smallest record is four bytes: its kind, the tag of a null key and the two-byte count of
    // places.
    const std::uint32_t n = r.count(MaxCount, 4);
    std::uint32_t cells = 0;
    chargeArray<ChangeRecord>(r, n);
    b->records.reserve(n);
    // A record's cells are gathered here first and then kept in an array of
    // their own count: no record holds room for cells it left out.
    std::vector<ColumnChange> gathered;
    chargeArray<ColumnChange>(r, b->columns.size());
    // Reserved once and reused: clear() keeps the room, and since places never exceeds the
    // columns, the vector does not grow while a record is read.
    gathered.reserve(b->columns.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        ChangeRecord& rec = b->records.emplace_back();
        rec.kind = recordKind(r);
        rec.key = recordValue(r);
        const std::uint16_t places = r.u16();
        // Also what keeps the index into b->columns below within range.
        if (places > b->columns.size())
            throw WireError();
        const bool originals = rec.kind != ChangeKind::Insert;
        gathered.clear();
        for (int p = 0; p < places; ++p) {
            const std::uint8_t tag = r.u8();
            if (tag == TagAbsent)
                continue;
            // Counted over the whole batch and only for places that carry a value. A null in an
            // insert is one byte on the wire but a full ColumnChange in memory, so the size of the
            // payload alone would be a poor limit.
            if (++cells > MaxCompactCells)
                throw WireError();
            ColumnChange& ch = gathered.emplace_back();
            ch.column = b->columns[std::size_t(p)];
            ch.position = p;
            ch.newValue = recordValue(r, tag);
            // An insert sends no originals, so there this member keeps its default.
            if (originals)
                ch.original = recordValue(r);
        }
        chargeArray<ColumnChange>(r, gathered.size());
        rec.changes.assign(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    }
}

} // namespace

// The mark stands where the long form has the length of the table name. The number of records is
// part of the head, so it must be known beforehand and exactly that many records must follow.
void writeCompactBatchHead(Writer& w, const QString& table, const QString& keyColumn, const std::vector<QString>& columns,
                           std::uint32_t records)
{
    w.u32(NamedColumnsMark);
    w.string(table);
    w.string(keyColumn);
    w.u32(std::uint32_t(columns.size()));
    for (const QString& c : columns)
        w.string(c);
    w.u32(records);
}

void writeBatch(Writer& w, const UpdateBatch& b)
{
    // Having columns is what selects the compact form. The long form below repeats the column name
    // in each change and sends an original even for an insert.
    if (!b.columns.empty()) {
        writeCompactBatchHead(w, b.table, b.keyColumn, b.columns, std::uint32_t(b.records.size()));
        for (const auto& rec : b.records)
            writeCompactRecord(w, rec, b.columns.size());
        return;
    }
    w.string(b.table);
    w.string(b.keyColumn);
    w.u32(std::uint32_t(b.records.size()));
    for (const auto& rec : b.records) {
        w.u8(std::uint8_t(rec.kind));
        w.value(rec.key);
        w.u32(std::uint32_t(rec.changes.size()));
        for (const auto& c : rec.changes) {
            w.string(c.column);
            w.value(c.newValue);
            w.value(c.original);
        }
    }
}

// Takes either form, told apart by the first four bytes. The long form leaves b.columns empty, so
// writeBatch would write such a batch in the long form again.
UpdateBatch readBatch(Reader& r)
{
    UpdateBatch b;
    // A table name's length is never the mark: the compact form.
    const std::uint32_t mark = r.u32();
    if (mark == NamedColumnsMark) {
        b.table = r.string();
        b.keyColumn = r.string();
        const std::uint32_t nc = r.count(MaxColumns, 4);
        // An empty column list is how UpdateBatch stands for the long form, so a compact batch
        // must name at least one.
        if (nc == 0)
            throw WireError();
        chargeArray<QString>(r, nc);
        b.columns.reserve(nc);
        for (std::uint32_t i = 0; i < nc; ++i)
            b.columns.push_back(r.string());
        requireDistinctColumns(b.columns.size(), [&](std::size_t i) -> const QString& { return b.columns[i]; });
        readCompactRecords(r, &b);
        return b;
    }
    // The length just read was the table name's.
    const char* const table = r.here();
    r.skip(qsizetype(mark));
    r.charge(textBytes(qsizetype(mark)));
    b.table = QString::fromUtf8(table, qsizetype(mark));
    b.keyColumn = r.string();
    const std::uint32_t n = r.count(MaxCount, 6);
    chargeArray<ChangeRecord>(r, n);
    b.records.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        ChangeRecord& rec = b.records.emplace_back();
        rec.kind = recordKind(r);
        rec.key = recordValue(r);
        const std::uint32_t c = r.count(MaxColumns, 6);
        chargeArray<ColumnChange>(r, c);
        rec.changes.reserve(c);
        for (std::uint32_t j = 0; j < c; ++j) {
            ColumnChange& ch = rec.changes.emplace_back();
            ch.column = r.string();
            ch.newValue = recordValue(r);
            ch.original = recordValue(r);
        }
        // In the long form the names belong to each record, so the check is made per record; the
        // compact form checks its one list once.
        requireDistinctColumns(rec.changes.size(), [&](std::size_t j) -> const QString& { return rec.changes[j].column; });
    }
    return b;
}

void writeApplyResult(Writer& w, const ApplyResult& a)
{
    w.i32(a.errorCount);
    w.u32(std::uint32_t(a.failed.size()));
    for (const auto& f : a.failed) {
        w.u32(f.index);
        w.string(f.message);
    }
    w.u32(std::uint32_t(a.newKeys.size()));
    for (const auto& k : a.newKeys) {
        w.u32(k.index);
        w.i64(k.key);
    }
}

// The smallest entries set the bounds for the counts: 8 bytes for a failed record (index and text
// length), 12 for a new key (index and 64-bit key).
ApplyResult readApplyResult(Reader& r)
{
    ApplyResult a;
    a.errorCount = r.i32();
    if (a.errorCount < 0)
        throw WireError();
    const std::uint32_t nf = r.count(MaxCount, 8);
    for (std::uint32_t i = 0; i < nf; ++i) {
        FailedRecord& f = a.failed.emplace_back();
        f.index = r.u32();
        f.message = r.string();
    }
    const std::uint32_t nk = r.count(MaxCount, 12);
    for (std::uint32_t i = 0; i < nk; ++i) {
        NewKey& k = a.newKeys.emplace_back();
        k.index = r.u32();
        k.key = r.i64();
    }
    return a;
}

void writeTransactionItems(Writer& w, const std::vector<TransactionItem>& items)
{
    w.u32(std::uint32_t(items.size()));
    for (const auto& it : items) {
        // One byte stands for three flags, tested in this order: a batch wins over
        // mustFindNothing, which wins over returnsRows. An item with both of the latter set goes
        // out as 3 and is read back without returnsRows.
        w.u8(it.isBatch ? 1 : it.mustFindNothing ? 3 : it.returnsRows ? 4 : 2);
        w.string(it.provider);
        if (it.isBatch) {
            writeBatch(w, it.batch);
        } else {
            w.string(it.commandText);
            writeParams(w, it.params);
        }
    }
}

std::vector<TransactionItem> readTransactionItems(Reader& r)
{
    const std::uint32_t n = r.count(65536, 9);
    std::vector<TransactionItem> items;
    chargeArray<TransactionItem>(r, n);
    items.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        TransactionItem& it = items.emplace_back();
        const std::uint8_t k = r.u8();
        if (k < 1 || k > 4)
            throw WireError();
        it.isBatch = k == 1;
        it.mustFindNothing = k == 3;
        it.returnsRows = k == 4;
        it.provider = r.string();
        if (it.isBatch) {
            it.batch = readBatch(r);
        } else {
            it.commandText = r.string();
            it.params = readParams(r);
        }
    }
    return items;
}

// An empty id writes nothing, and readAttemptId recognises that by the end of the payload, so the
// id has to be the last thing in it.
void writeAttemptId(Writer& w, const QString& attemptId)
{
    if (!attemptId.isEmpty())
        w.string(attemptId);
}

QString readAttemptId(Reader& r)
{
    if (r.atEnd())
        return {};
    const QString id = r.string();
    // An id that is present but empty is refused, because the writer never sends one. The limit
    // counts UTF-8 bytes, not characters: é counts as two.
    if (id.isEmpty() || id.toUtf8().size() > MaxAttemptIdBytes)
        throw WireError();
    return id;
}

void writeTransactionResult(Writer& w, const TransactionResult& t)
{
    // 2: an earlier call of the same attempt id had committed.
    w.u8(t.alreadySaved ? 2 : t.committed ? 1 : 0);
    w.i32(t.failedItem);
    w.string(t.message);
    w.u32(std::uint32_t(t.items.size()));
    for (const auto& it : t.items) {
        writeApplyResult(w, it.apply);
        w.i64(it.rowsAffected);
    }
    // The rows of read items follow only when there are any, so a result
    // without them reads as it always has.
    std::vector<std::uint32_t> reads;
    // Having fields is what marks an item as a read, so a query that found no rows is still sent,
    // with its fields.
    for (std::size_t i = 0; i < t.items.size(); ++i)
        if (!t.items[i].rows.fields.empty())
            reads.push_back(std::uint32_t(i));
    if (reads.empty())
        return;
    w.u32(std::uint32_t(reads.size()));
    for (const std::uint32_t i : reads) {
        w.u32(i);
        writeRowSet(w, t.items[i].rows);
    }
}

TransactionResult readTransactionResult(Reader& r)
{
    TransactionResult t;
    const std::uint8_t c = r.u8();
    if (c > 2)
        throw WireError();
    // For 2 committed stays false, so a caller asking whether the work is stored has to look at
    // both flags.
    t.committed = c == 1;
    t.alreadySaved = c == 2;
    t.failedItem = r.i32();
    if (t.failedItem < -1)
        throw WireError();
    t.message = r.string();
    // The smallest item result is 20 bytes: three 32-bit numbers of an empty ApplyResult and the
    // 64-bit row count.
    const std::uint32_t n = r.count(65536, 20);
    for (std::uint32_t i = 0; i < n; ++i) {
        TransactionItemResult& it = t.items.emplace_back();
        it.apply = readApplyResult(r);
        it.rowsAffected = r.i64();
    }
    // Nothing left means no item returned rows; the writer leaves the whole section out in that
    // case.
    if (r.atEnd())
        return t;
    const std::uint32_t reads = r.count(n, 4);
    for (std::uint32_t k = 0; k < reads; ++k) {
        const std::uint32_t i = r.u32();
        // Fields already present mean this item was given rows before, so a repeated index is
        // refused. That relies on the check below, which lets no row set without fields through.
        if (i >= n || !t.items[i].rows.fields.empty())
            throw WireError();
        t.items[i].rows = readRowSet(r);
        if (t.items[i].rows.fields.empty() || t.items[i].rows.hasDetail)
            throw WireError();
    }
    return t;
}

// --- Handshake ---------------------------------------------------------------

static QByteArray proof(const char* role, const QByteArray& key, const QByteArray& challenge, const QByteArray& nonce)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    // The role goes in first, so the same key, challenge and nonce give client and server
    // different proofs and neither can be sent back as the other. Both ends must add the parts in
    // this order to reach the same result.
    mac.addData(QByteArray(role));
    mac.addData(challenge);
    mac.addData(nonce);
    return mac.result();
}

QByteArray clientProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& clientNonce)
{
    return proof("memberhub client v1", key, challenge, clientNonce);
}

QByteArray serverProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& clientNonce)
{
    return proof("memberhub server v1", key, challenge, clientNonce);
}

// Whole 32-bit words are filled first and the remainder byte by byte: for n = 10, two words cover
// bytes 0 to 7 and the loop fills 8 and 9. system() draws on the operating system's generator. n
// must not be negative.
QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(b.data()),
                                         reinterpret_cast<quint32*>(b.data()) + n / 4);
    for (int i = n - n % 4; i < n; ++i)
        b[i] = char(QRandomGenerator::system()->generate() & 0xFF);
    return b;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a proof matched. The sizes are compared first because it reads a.size() bytes from
    // both arrays. Two empty arrays count as equal.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// The body follows the status byte without a length of its own, so it runs to the end of the
// payload.
QByteArray okResult(const QByteArray& body)
{
    QByteArray b;
    b.reserve(body.size() + 1);
    b.append(char(Status::Ok));
    b.append(body);
    return b;
}

// Unlike the body of okResult, the message carries its length. s must not be Status::Ok, since the
// first byte is what tells the two kinds of result apart.
QByteArray errorResult(const QString& message, Status s)
{
    Writer w;
    w.u8(std::uint8_t(s));
    w.string(message);
    return w.take();
}

} // namespace Wire
