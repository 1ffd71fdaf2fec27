#pragma once
// The rows of a client data set, held column by column: whole numbers,
// money and dates as 64-bit integers, flags, doubles and blobs each in a
// vector of their own with a null mark per cell, and the characters of a
// text column in one buffer (a cell is its start and length), so a row of a
// wide table costs a few bytes per column instead of a full Value and a
// string each. Texts that repeat in a column (kinds, classes, branches,
// statuses) are held once. A cell
// whose value does not fit its column's type turns that column into plain
// Values, so every value reads back exactly as it was stored.
#include "PodVector.h"
#include "Value.h"
#include "WireCodec.h"

#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <memory>
#include <vector>

class RowStore {
public:
    void reset(const std::vector<Wire::FieldMeta>& fields);
    void clear();

    int rowCount() const { return m_rows; }
    int fieldCount() const { return int(m_columns.size()); }

    Value get(int row, int field) const;
    void set(int row, int field, const Value& v);

    // One cell as the column holds it, without a Value or a string: what a
    // writer that walks many cells (an export) reads. Other: a column of
    // plain Values or blobs, read through get().
    struct CellView {
        enum class Kind : std::uint8_t { Null, Int, Currency, Date, Bool, Double, Text, Other };
        Kind kind = Kind::Null;
        std::int64_t i = 0;               // Int, Currency (units), Date (packed), Bool
        double d = 0;                     // Double
        const char16_t* text = nullptr;   // Text: characters (not terminated); nullptr for a null string
        qsizetype length = 0;
    };
    // The cells of one field for the given rows, column by column: one pass
    // over one column's vectors keeps the reads of rows in any order close
    // together instead of hopping across every column per row.
    void cells(int field, const int* rows, int n, CellView* out) const;
    // A packed date of a CellView as the date and time get() gives.
    static QDate viewDate(std::int64_t packed);
    static QTime viewTime(std::int64_t packed);

    void appendRow(const std::vector<Value>& values);
    // Appends n rows in their wire form (each column's value as
    // Wire::writeRow writes it) straight into the columns, without a Value or
    // a string per cell on the way; reads back as appendRow(Wire::readRow(...))
    // would. Throws Wire::WireError where Wire::readRow would, the rows held
    // before staying as they were.
    void appendWireRows(Wire::Reader& r, std::uint32_t n);
    void appendEmptyRow();

    // Rows decoded on one thread and appended to a store on another: a
    // decoder reads each block of a row set into a chunk of its own while
    // the store's thread goes on reading the store; appendChunk then moves
    // the chunk in, its cells copied whole column by column. Texts that
    // repeat are held once across the chunks as in one store. The store
    // the chunks go to holds no other rows than theirs (reset with the same
    // fields) and takes them in the order they were decoded.
    class WireDecoder {
    public:
        explicit WireDecoder(const std::vector<Wire::FieldMeta>& fields);
        ~WireDecoder();
        // Reads n rows in their wire form, as appendWireRows would.
        RowStore decode(Wire::Reader& r, std::uint32_t n);

    private:
        // Kinds, shared texts and where each column's characters go next.
        std::unique_ptr<RowStore> m_state;
    };
    void appendChunk(RowStore&& chunk);
    // The bytes a chunk holds (what a decoder's queue counts against its bound).
    std::size_t bytesHeld() const;

    std::vector<Value> row(int r) const;
    void setRow(int r, const std::vector<Value>& values);
    void eraseRow(int r);
    // Keeps the rows whose flag is true, in order.
    void keepRows(const std::vector<bool>& keep);
    // Gives back what the vectors hold beyond their rows (after a fetch).
    void squeeze();

private:
    enum class Kind : std::uint8_t { Int, Currency, Date, Bool, Double, Text, Blob, Any };
    // Texts read from the wire, by their UTF-8 bytes: each one's cell
    // reference. Open addressing over a short multiplicative hash: a text
    // cell is looked up on every row of a column that shares its texts.
    class WireTexts {
    public:
        static std::uint64_t hash(const char* p, std::size_t n);
        // -1 when the text is not held.
        std::int64_t find(const char* p, std::size_t n, std::uint64_t h) const;
        void insert(const char* p, std::size_t n, std::uint64_t h, std::int64_t ref);
        std::size_t size() const { return m_count; }

    private:
        struct Slot {
            std::uint64_t hash = 0;
            std::uint32_t keyAt = 0;
            std::uint32_t keyLength = 0;
            std::int64_t ref = -1;   // -1: empty
        };
        std::vector<Slot> m_slots;   // a power of two, at most half full
        std::vector<char> m_keys;
        std::size_t m_count = 0;
    };
    struct Column {
        Kind kind = Kind::Any;
        // Int, Currency (units), Date (packed), Bool; Text: start << 32 | length in chars
        PodVector<std::int64_t> ints;
        PodVector<double> doubles;
        std::vector<QByteArray> blobs;
        std::vector<Value> any;
        PodVector<std::uint8_t> null;     // all kinds but Any
        PodVector<char16_t> chars;        // Text: the characters of every cell
        // Repeating texts are held once while the column has few distinct ones;
        // texts read from the wire are found by their UTF-8 bytes (until squeeze).
        QHash<QString, std::int64_t> shared;
        WireTexts sharedWire;
        bool sharing = true;
        // A chunk's column: where its characters will start in the store it
        // goes to, and the cells before it turned to plain Values (-1: none did).
        std::size_t charsBase = 0;
        int typedRows = -1;
    };

    static bool fits(const Column& c, const Value& v);
    static void put(Column& c, std::size_t i, const Value& v);
    static void push(Column& c, const Value& v);
    static Value cell(const Column& c, std::size_t i);
    static void toAny(Column& c, int rows);
    static void pushNull(Column& c);
    // A value that may not fit its column, as appendRow stores it.
    void pushValue(Column& c, const Value& v);
    void readCell(Column& c, Wire::Reader& r, QStringDecoder& utf8);
    static void readText(Column& c, Wire::Reader& r, QStringDecoder& utf8);
    void truncate(int rows);
    template <class F>
    static void eachVector(Column& c, F&& f);

    std::vector<Column> m_columns;
    int m_rows = 0;
    // A decoder's chunk: a cell that does not fit its column turns only the
    // rest of the chunk's column into Values (appendChunk turns the store's).
    bool m_chunk = false;
};
