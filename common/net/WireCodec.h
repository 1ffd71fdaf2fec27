#pragma once
// The wire of memberhub: data blocks (8-byte header + payload) and the binary
// payload codec shared by the server and the clients. Layouts are written down
// in docs/protocol.md. Every decoder checks every length against what is left
// and against the caps below; any inconsistency is a WireError whose text is
// "Invalid data packet".
#include "Value.h"

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Wire {

inline constexpr std::uint32_t CallSignature = 0xDA00;
inline constexpr std::uint32_t ResultSignature = 0xDB00;
inline constexpr int HeaderSize = 8;
inline constexpr std::uint32_t MaxPayload = 64u * 1024u * 1024u;   // one block (results)
inline constexpr std::uint32_t MaxCallPayload = 16u * 1024u * 1024u;  // one call block, as the server accepts it
inline constexpr std::uint32_t MaxColumns = 4096;
inline constexpr std::uint32_t MaxCount = 16u * 1024u * 1024u;     // rows, records, list entries
inline constexpr std::uint16_t ProtocolVersion = 1;
inline constexpr int ChallengeSize = 32;
// A large row set goes out in blocks of about this size, so the client decodes
// one block while the server encodes the next.
inline constexpr qsizetype RowBlockBytes = 512 * 1024;
inline constexpr int MacSize = 32;

inline const QString InvalidDataPacket = QStringLiteral("Invalid data packet");

enum class Action : std::uint8_t {
    Hello = 0x01,          // -> challenge
    Authenticate = 0x02,   // client nonce + proof -> server proof
    CreateObject = 0x03,   // ProgId, ClassId
    ProviderNames = 0x04,
    Open = 0x05,           // provider, command text, parameters -> row set
    Execute = 0x06,        // provider, command text, parameters -> rows affected
    ApplyUpdates = 0x07,   // provider, max errors, batch -> apply result
    ApplyInTransaction = 0x08,
    IsQuery = 0x0A,        // provider, command text -> 1 when it only reads, without running it
};

class WireError : public std::runtime_error {
public:
    WireError() : std::runtime_error("Invalid data packet") {}
};

// The tag byte that opens each encoded value.
enum ValueTag : std::uint8_t {
    TagNull = 0, TagInt = 1, TagDouble = 2, TagCurrency = 3, TagText = 4, TagDateTime = 5, TagBool = 6, TagBlob = 7
};

// Status byte that opens every result payload.
enum class Status : std::uint8_t { Ok = 0, Error = 1, Refused = 2 };

struct Block {
    bool isCall = true;
    std::uint8_t action = 0;
    QByteArray payload;
};

QByteArray frame(bool isCall, std::uint8_t action, const QByteArray& payload);

// Splits a byte stream into blocks. Throws WireError on a bad signature or a
// length over MaxPayload; incomplete blocks wait for more bytes.
class BlockReader {
public:
    explicit BlockReader(std::uint32_t cap = MaxPayload) : m_cap(cap) {}
    void append(const QByteArray& bytes);
    // True and fills b when a whole block is buffered.
    bool next(Block* b);
    bool hasPartial() const { return m_pos < m_buf.size(); }
    // The payload length the block being received announced, 0 while its
    // header is incomplete or no block is under way.
    std::uint32_t pendingLength() const;
    std::uint8_t pendingAction() const { return m_buf.size() - m_pos >= HeaderSize ? std::uint8_t(m_buf.at(m_pos)) : 0; }
    // The bytes of the call being received that have not arrived yet, as its
    // header announces them; 0 while the header is incomplete or is no call's.
    std::int64_t missingCallBytes() const;
    // The largest payload accepted from now on.
    void setCap(std::uint32_t cap) { m_cap = cap; }
    std::uint32_t cap() const { return m_cap; }

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;
    std::uint32_t m_cap;
};

// What decoding a payload builds, counted as it is built: a server charges a
// call by what its values and records take in memory, not by its bytes (a
// batch of null cells takes some ninety times its size decoded). take() is
// called before the bytes are built and throws to refuse the call.
class DecodeCharge {
public:
    virtual void take(std::int64_t bytes) = 0;

protected:
    ~DecodeCharge() = default;
};

// --- Primitive writer / reader ---------------------------------------------

class Writer {
public:
    explicit Writer(qsizetype reserve = 256) { m_buf.reserve(reserve); }
    void u8(std::uint8_t v) { m_buf.append(char(v)); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void i64(std::int64_t v);
    void f64(double v);
    void bytes(const QByteArray& b);   // u32 length + bytes
    void raw(const QByteArray& b) { m_buf.append(b); }
    void string(const QString& s);     // u32 length + UTF-8
    void value(const Value& v);
    QByteArray& buffer() { return m_buf; }
    QByteArray take() { return std::move(m_buf); }

private:
    QByteArray m_buf;
};

class Reader {
public:
    explicit Reader(const QByteArray& b) : m_p(b.constData()), m_end(b.constData() + b.size()) {}
    // The bytes of b from offset on (past a status byte, say).
    Reader(const QByteArray& b, qsizetype offset)
        : m_p(b.constData() + std::clamp<qsizetype>(offset, 0, b.size())), m_end(b.constData() + b.size()) {}
    // The readers every cell goes through are inline: a row set's decoding
    // calls them millions of times.
    std::uint8_t u8()
    {
        need(1);
        return std::uint8_t(*m_p++);
    }
    std::uint16_t u16()
    {
        need(2);
        const auto* p = reinterpret_cast<const unsigned char*>(m_p);
        m_p += 2;
        return std::uint16_t(p[0] | p[1] << 8);
    }
    std::uint32_t u32()
    {
        need(4);
        const auto* p = reinterpret_cast<const unsigned char*>(m_p);
        m_p += 4;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::int64_t i64()
    {
        need(8);
        const auto* p = reinterpret_cast<const unsigned char*>(m_p);
        m_p += 8;
        std::uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | p[i];
        return std::int64_t(u);
    }
    double f64();
    QByteArray bytes();
    QByteArray raw(qsizetype n);
    QString string();
    // The same, a text that is not valid UTF-8 being a WireError (a value to
    // store, which would otherwise keep replacement characters).
    QString validString();
    // A u32 length and that many bytes, in place (valid while the payload is).
    QByteArrayView bytesView()
    {
        const std::uint32_t n = u32();
        need(qsizetype(n));
        const QByteArrayView v(m_p, qsizetype(n));
        m_p += n;
        return v;
    }
    Value value();
    // The body of a date-time value: nullopt for the null date; an impossible
    // date or time is a WireError.
    std::optional<std::pair<QDate, QTime>> dateTimeBody();
    // The body of a boolean value (0 or 1).
    bool booleanBody();
    // The value whose tag byte was just read.
    Value value(std::uint8_t tag);
    // A count that announces at least minBytesEach bytes per element.
    std::uint32_t count(std::uint32_t cap, std::uint32_t minBytesEach = 1);
    bool atEnd() const { return m_p == m_end; }
    void expectEnd() const { if (!atEnd()) throw WireError(); }
    qsizetype remaining() const { return m_end - m_p; }
    // Where the next read starts, and a step over bytes already known.
    const char* here() const { return m_p; }
    void skip(qsizetype n)
    {
        need(n);
        m_p += n;
    }
    // What is decoded from here on is counted there (null: not counted).
    void setCharge(DecodeCharge* charge) { m_charge = charge; }
    void charge(std::int64_t bytes)
    {
        if (m_charge && bytes > 0)
            m_charge->take(bytes);
    }

private:
    void need(qsizetype n) const { if (n < 0 || m_end - m_p < n) throw WireError(); }
    const char* m_p;
    const char* m_end;
    DecodeCharge* m_charge = nullptr;
};

// --- Messages ----------------------------------------------------------------

struct FieldMeta {
    QString name;
    FieldType type = FieldType::Unknown;
    int width = 0;
    bool key = false;
    bool readOnly = false;
    bool autoInc = false;
    bool required = false;
    QString table;        // origin table ("" for expressions)
    QString originName;   // origin column
};

struct RowSet {
    std::vector<FieldMeta> fields;
    std::vector<std::vector<Value>> rows;
    // Master-detail providers: the detail's fields and, per master row, its rows.
    bool hasDetail = false;
    std::vector<FieldMeta> detailFields;
    std::vector<std::vector<std::vector<Value>>> detailRows;
    // Rows of earlier blocks already handed on (RemoteConnection's row sink):
    // the detail that follows the last block is for these too.
    std::size_t streamedRows = 0;
};

enum class ChangeKind : std::uint8_t { Insert = 1, Modify = 2, Delete = 3 };

struct ColumnChange {
    QString column;
    Value newValue;
    Value original;
    // In a batch that names its columns once: the column's place in
    // UpdateBatch::columns (column is then that name); -1 otherwise.
    int position = -1;
};

struct ChangeRecord {
    ChangeKind kind = ChangeKind::Insert;
    Value key;                          // null for an insert with an AutoNumber key
    std::vector<ColumnChange> changes;  // insert: values; modify: new + original; delete: originals to match
};

struct UpdateBatch {
    QString table;
    QString keyColumn;
    std::vector<ChangeRecord> records;
    // Not empty: the batch names its columns once and each record gives its
    // values by place (every change's position set, rising within a record);
    // it travels in the compact form. Empty: every change names its column.
    std::vector<QString> columns = {};
};

// The compact form of a batch, written straight by a sender that holds its
// records as bytes already (a large import): the header, then the records
// as encodeRecordCell() and friends write them. See docs/protocol.md.
inline constexpr std::uint32_t NamedColumnsMark = 0xFFFFFFFFu;
// The tag of a cell the record leaves out (its column keeps its default).
inline constexpr std::uint8_t TagAbsent = 0xFF;
// The most cells one compact batch may carry: what the named form could at
// most carry in one call, so that decoding it costs no more memory.
inline constexpr std::uint32_t MaxCompactCells = MaxCallPayload / 6;

struct FailedRecord {
    std::uint32_t index = 0;  // index in the batch
    QString message;
};

struct NewKey {
    std::uint32_t index = 0;
    std::int64_t key = 0;
};

struct ApplyResult {
    std::int32_t errorCount = 0;
    std::vector<FailedRecord> failed;
    std::vector<NewKey> newKeys;
};

struct TransactionItem {
    bool isBatch = true;
    QString provider;
    UpdateBatch batch;          // isBatch
    QString commandText;        // !isBatch
    std::vector<Value> params;  // !isBatch
    // A check (!isBatch): a query that must find no row; a row it finds fails
    // the transaction with the text of that row's first column.
    bool mustFindNothing = false;
    // A read (!isBatch): a query whose rows, as the transaction sees them
    // after the items before it, come back with a committed result.
    bool returnsRows = false;
};

struct TransactionItemResult {
    ApplyResult apply;         // batch items
    std::int64_t rowsAffected = 0;  // statement items
    RowSet rows;               // read items of a committed transaction
};

struct TransactionResult {
    bool committed = false;
    // The call carried an attempt id that an earlier call had committed:
    // nothing was booked now, and the read items were run anew.
    bool alreadySaved = false;
    std::int32_t failedItem = -1;     // first item that failed
    QString message;                  // its first message
    std::vector<TransactionItemResult> items;
};

void writeFields(Writer& w, const std::vector<FieldMeta>& f);
std::vector<FieldMeta> readFields(Reader& r);
void writeRow(Writer& w, const std::vector<Value>& row);
std::vector<Value> readRow(Reader& r, std::size_t columns);
void writeRowSet(Writer& w, const RowSet& rs);
// A row set in one payload; a row set that announces more blocks is a WireError here.
RowSet readRowSet(Reader& r);

// What follows the rows of a row-set block.
enum class RowSetTail : std::uint8_t { End = 0, Detail = 1, MoreRows = 2 };
// One block of a row set that may come in several result blocks of one Open
// call: the first holds the fields and the first rows, each later one more
// rows (without the status byte). Appends to *rs; true when the row set is complete.
bool readRowSetBlock(Reader& r, RowSet* rs, bool firstBlock);
// Reads the n rows of a block (each column's value as writeRow writes it)
// from r wherever it keeps them.
using RowsReader = std::function<void(const std::vector<FieldMeta>& fields, Reader& r, std::uint32_t n)>;
// The same, the rows of the block going to `rows` instead of rs->rows (the
// count checked first; rs->streamedRows counts them). Detail rows still come in *rs.
bool readRowSetBlock(Reader& r, RowSet* rs, bool firstBlock, const RowsReader& rows);
void writeParams(Writer& w, const std::vector<Value>& p);
std::vector<Value> readParams(Reader& r);
// Writes the compact form when b.columns is not empty, the named form otherwise;
// readBatch reads both.
void writeBatch(Writer& w, const UpdateBatch& b);
UpdateBatch readBatch(Reader& r);
// The compact form's header up to its record count.
void writeCompactBatchHead(Writer& w, const QString& table, const QString& keyColumn, const std::vector<QString>& columns,
                           std::uint32_t records);
void writeApplyResult(Writer& w, const ApplyResult& a);
ApplyResult readApplyResult(Reader& r);
void writeTransactionItems(Writer& w, const std::vector<TransactionItem>& items);
std::vector<TransactionItem> readTransactionItems(Reader& r);
// The attempt id that may follow the items of a transaction call: a money
// call sent again carries the id it was first sent with. Empty: none.
inline constexpr int MaxAttemptIdBytes = 64;
void writeAttemptId(Writer& w, const QString& attemptId);
// The id after the items, or "" when the payload ends there.
QString readAttemptId(Reader& r);
// The error of a call whose attempt id the server recorded with another call:
// nothing of it was booked.
inline const QString AttemptIdOfAnotherCall =
    QStringLiteral("The attempt id was already used by another call; nothing was booked");
void writeTransactionResult(Writer& w, const TransactionResult& t);
TransactionResult readTransactionResult(Reader& r);

// Handshake proofs: HMAC-SHA256 under the connection key.
QByteArray clientProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& clientNonce);
QByteArray serverProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& clientNonce);
QByteArray randomBytes(int n);
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// Result payloads: status byte, then the body (Ok) or a message (Error/Refused).
QByteArray okResult(const QByteArray& body = {});
QByteArray errorResult(const QString& message, Status s = Status::Error);

} // namespace Wire
