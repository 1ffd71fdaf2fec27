// The column store behind the client data sets: every value reads back as
// it was stored (types, nulls, empty texts, dates with milliseconds), a value
// of another type than its column's keeps its own type, rows are erased,
// kept and changed in place, and rows read straight from the wire hold what
// the Value decoder reads.
#include "RowStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

Wire::FieldMeta field(const char* name, FieldType t)
{
    Wire::FieldMeta f;
    f.name = QString::fromLatin1(name);
    f.type = t;
    return f;
}

std::vector<Wire::FieldMeta> fields()
{
    return {field("id", FieldType::AutoInc), field("n", FieldType::Integer), field("d", FieldType::Double),
            field("m", FieldType::Currency), field("t", FieldType::Text), field("memo", FieldType::Memo),
            field("when", FieldType::DateTime), field("b", FieldType::Boolean), field("img", FieldType::Blob),
            field("expr", FieldType::Unknown)};
}

} // namespace

TEST(RowStore, ValuesReadBackAsStored)
{
    RowStore s;
    s.reset(fields());
    const QDateTime when(QDate(2026, 12, 17), QTime(10, 11, 12, 345));
    const std::vector<std::vector<Value>> rows{
        {Value(1), Value(std::int64_t(-5)), Value(2.5), Value(Currency::fromUnits(-12345)), Value("卡"), Value(""),
         Value(when), Value(true), Value(QByteArray("\0\1", 2)), Value("x")},
        {Value(2), Value(), Value(), Value(), Value(), Value(QString()), Value(), Value(false), Value(), Value(7)},
        {Value(3), Value(0), Value(0.0), Value(Currency()), Value("卡"), Value("long text"),
         Value(QDateTime(QDate(1900, 1, 1), QTime(0, 0))), Value(), Value(QByteArray()), Value()},
    };
    for (const auto& r : rows)
        s.appendRow(r);
    s.squeeze();
    ASSERT_EQ(s.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int f = 0; f < s.fieldCount(); ++f) {
            SCOPED_TRACE(testing::Message() << r << "/" << f);
            const Value got = s.get(r, f);
            const Value& want = rows[std::size_t(r)][std::size_t(f)];
            EXPECT_EQ(got.isNull(), want.isNull());
            EXPECT_EQ(got.storage().index(), want.storage().index());
            EXPECT_TRUE(got == want);
        }
    EXPECT_EQ(s.get(0, 6).toDateTime().time().msec(), 345);
    EXPECT_FALSE(s.get(0, 5).toString().isNull());  // "" stays an empty text, not null
}

TEST(RowStore, AValueOfAnotherTypeKeepsItsType)
{
    RowStore s;
    s.reset(fields());
    s.appendRow({Value(1), Value(10), Value(1.0), Value(Currency::fromInt(1)), Value("a")});
    // SQLite columns take any type: a text in a number column, a number in a text column.
    s.appendRow({Value(2), Value("12abc"), Value(3), Value(1.25), Value(std::int64_t(42)), Value(), Value(QDateTime())});
    EXPECT_EQ(s.get(0, 1), Value(10));
    EXPECT_TRUE(s.get(1, 1).isText());
    EXPECT_TRUE(s.get(1, 2).isInteger());
    EXPECT_TRUE(s.get(1, 3).isDouble());
    EXPECT_TRUE(s.get(1, 4).isInteger());
    EXPECT_TRUE(s.get(0, 4).isText());
    EXPECT_TRUE(s.get(1, 6).isDateTime() && !s.get(1, 6).toDateTime().isValid());
    s.set(0, 7, Value("yes"));
    EXPECT_EQ(s.get(0, 7), Value("yes"));
    EXPECT_TRUE(s.get(1, 7).isNull());
}

TEST(RowStore, RowsAreErasedKeptAndChanged)
{
    RowStore s;
    s.reset({field("id", FieldType::Integer), field("t", FieldType::Text)});
    for (int i = 0; i < 6; ++i)
        s.appendRow({Value(i), Value(QStringLiteral("r%1").arg(i))});
    s.eraseRow(1);
    s.keepRows({true, false, true, true, false});
    ASSERT_EQ(s.rowCount(), 3);
    EXPECT_EQ(s.row(0), (std::vector<Value>{Value(0), Value("r0")}));
    EXPECT_EQ(s.row(1), (std::vector<Value>{Value(3), Value("r3")}));
    EXPECT_EQ(s.row(2), (std::vector<Value>{Value(4), Value("r4")}));
    s.setRow(1, {Value(9), Value()});
    EXPECT_TRUE(s.get(1, 1).isNull());
    s.appendEmptyRow();
    EXPECT_EQ(s.rowCount(), 4);
    EXPECT_TRUE(s.get(3, 0).isNull());
}

namespace {

// Rows in their wire form, as a row-set block carries them.
QByteArray wireRows(const std::vector<std::vector<Value>>& rows)
{
    Wire::Writer w;
    for (const auto& r : rows)
        Wire::writeRow(w, r);
    return w.take();
}

// A text cell whose UTF-8 bytes are given as they are, valid or not.
void rawText(Wire::Writer& w, const QByteArray& bytes)
{
    w.u8(Wire::TagText);
    w.bytes(bytes);
}

void expectSameCells(const RowStore& got, const RowStore& want)
{
    ASSERT_EQ(got.rowCount(), want.rowCount());
    ASSERT_EQ(got.fieldCount(), want.fieldCount());
    for (int r = 0; r < want.rowCount(); ++r)
        for (int f = 0; f < want.fieldCount(); ++f) {
            SCOPED_TRACE(testing::Message() << "row " << r << " field " << f);
            const Value a = got.get(r, f);
            const Value b = want.get(r, f);
            EXPECT_EQ(a.storage().index(), b.storage().index());
            EXPECT_TRUE(a == b) << a.toString().toStdString() << " / " << b.toString().toStdString();
            EXPECT_EQ(a.isText() && a.toString().isNull(), b.isText() && b.toString().isNull());
        }
}

} // namespace

// Rows read straight from the wire hold what the same rows decoded as
// Values and appended hold: every type, nulls, the null date, and values of
// another type than their column's, across several blocks.
TEST(RowStore, WireRowsReadBackAsDecodedValues)
{
    const QDateTime when(QDate(2026, 3, 29), QTime(2, 30, 0, 7));
    const std::vector<std::vector<Value>> rows{
        {Value(1), Value(std::int64_t(-5)), Value(2.5), Value(Currency::fromUnits(-12345)), Value("卡"), Value(""),
         Value(when), Value(true), Value(QByteArray("\0\1", 2)), Value("x")},
        {Value(2), Value(), Value(), Value(), Value(), Value(), Value(), Value(false), Value(), Value(7)},
        {Value(3), Value("12abc"), Value(3), Value(1.25), Value(std::int64_t(42)), Value("memo"), Value(QDateTime()),
         Value(), Value(QByteArray()), Value()},
        {Value(4), Value(9), Value(0.0), Value(Currency()), Value("卡"), Value(QStringLiteral("\U0001F600")),
         Value(QDateTime(QDate(1, 1, 1), QTime(0, 0))), Value(1), Value("not a blob"), Value(1.5)},
    };
    RowStore want;
    want.reset(fields());
    const QByteArray all = wireRows(rows);
    Wire::Reader decoded(all);
    for (std::size_t i = 0; i < rows.size(); ++i)
        want.appendRow(Wire::readRow(decoded, rows[i].size()));

    RowStore got;
    got.reset(fields());
    const QByteArray first = wireRows({rows[0], rows[1]});
    const QByteArray second = wireRows({rows[2], rows[3]});
    Wire::Reader a(first), b(second);
    got.appendWireRows(a, 2);
    got.appendWireRows(b, 2);
    EXPECT_TRUE(a.atEnd() && b.atEnd());
    got.squeeze();
    expectSameCells(got, want);
    EXPECT_TRUE(got.get(2, 6).isDateTime() && !got.get(2, 6).toDateTime().isValid());

    // The store goes on as before: edits, more rows.
    got.set(0, 4, Value("新"));
    got.appendRow(rows[0]);
    EXPECT_EQ(got.get(0, 4), Value("新"));
    EXPECT_EQ(got.get(4, 4), Value("卡"));
}

// Texts read from their UTF-8 bytes as QString::fromUtf8 reads them (a
// leading byte-order mark dropped, bad and cut sequences replaced), one
// cell never running into the next, whether a text repeats or not and
// after a column has stopped sharing its repeating texts.
TEST(RowStore, WireTextsDecodeAsFromUtf8)
{
    const std::vector<QByteArray> samples{
        QByteArray("\xEF\xBB\xBF" "abc"), QByteArray("\xEF\xBB\xBF"), QByteArray("a\xEF\xBB\xBF"),
        QByteArray("\xE4\xB8"), QByteArray("\xE4\xB8\xAD\xE6"), QByteArray("\xC0\x80x"), QByteArray("\xED\xA0\x80z"),
        QByteArray("\xF4\x90\x80\x80"), QByteArray("\xF0\x9F\x98\x80!"), QByteArray("\xFF\xFE"), QByteArray(""),
        QByteArray("总店"), QByteArray("plain"), QByteArray("\xEF\xBF\xBE"), QByteArray("\xEF\xBF\xBFq"),
        QByteArray("\xEF\xB7\x90"), QByteArray("\xF0\x9F\xBF\xBF"), QByteArray("\xC2\xA9\xDF\xBF"),
        QByteArray("\xE0\xA0\x80\xEF\xBF\xBD")};
    std::vector<QByteArray> cells;
    for (int round = 0; round < 2; ++round)
        cells.insert(cells.end(), samples.begin(), samples.end());
    for (int i = 0; i < 5000; ++i)
        cells.push_back(QByteArray("n") + QByteArray::number(i));
    cells.insert(cells.end(), samples.begin(), samples.end());

    Wire::Writer w;
    for (const QByteArray& c : cells) {
        rawText(w, c);
        rawText(w, c.left(1));
    }
    const QByteArray bytes = w.take();
    Wire::Reader r(bytes);
    RowStore s;
    s.reset({field("t", FieldType::Text), field("memo", FieldType::Memo)});
    s.appendWireRows(r, std::uint32_t(cells.size()));
    s.squeeze();
    ASSERT_EQ(s.rowCount(), int(cells.size()));
    for (int i = 0; i < s.rowCount(); ++i) {
        SCOPED_TRACE(cells[std::size_t(i)].toHex().toStdString());
        EXPECT_EQ(s.get(i, 0), Value(QString::fromUtf8(cells[std::size_t(i)])));
        EXPECT_EQ(s.get(i, 1), Value(QString::fromUtf8(cells[std::size_t(i)].left(1))));
    }
}

// A block that breaks off or holds a bad value is a WireError where the
// Value decoder says so, and leaves the rows read before it whole.
TEST(RowStore, BadWireRowsLeaveTheHeldRows)
{
    const std::vector<Wire::FieldMeta> f{field("n", FieldType::Integer), field("t", FieldType::Text),
                                         field("b", FieldType::Boolean), field("when", FieldType::DateTime)};
    const QByteArray good = wireRows({{Value(1), Value("a"), Value(true), Value(QDateTime(QDate(2026, 1, 2), QTime(3, 4)))}});
    const auto badRow = [](const std::function<void(Wire::Writer&)>& last) {
        Wire::Writer w;
        w.value(Value(2));
        w.value(Value("b"));
        last(w);
        return w.take();
    };
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"cut short", badRow([](Wire::Writer& w) { w.value(Value(true)); })},
        {"unknown tag", badRow([](Wire::Writer& w) { w.u8(9); })},
        {"bool neither 0 nor 1", badRow([](Wire::Writer& w) { w.u8(Wire::TagBool); w.u8(2); })},
        {"text longer than the block", badRow([](Wire::Writer& w) { w.u8(Wire::TagText); w.u32(1000); })},
        {"no such date", badRow([](Wire::Writer& w) {
             w.value(Value(false));
             w.u8(Wire::TagDateTime);
             w.u16(2026);
             for (int b : {2, 30, 0, 0, 0})
                 w.u8(std::uint8_t(b));
             w.u16(0);
         })},
    };
    for (const auto& [what, bad] : cases) {
        SCOPED_TRACE(what);
        RowStore s;
        s.reset(f);
        Wire::Reader g(good);
        s.appendWireRows(g, 1);
        // The Value decoder refuses it too.
        Wire::Reader oldWay(bad);
        EXPECT_THROW(Wire::readRow(oldWay, f.size()), Wire::WireError);
        Wire::Reader r(bad);
        EXPECT_THROW(s.appendWireRows(r, 1), Wire::WireError);
        ASSERT_EQ(s.rowCount(), 1);
        s.appendEmptyRow();
        EXPECT_EQ(s.row(0), (std::vector<Value>{Value(1), Value("a"), Value(true),
                                                Value(QDateTime(QDate(2026, 1, 2), QTime(3, 4)))}));
        EXPECT_TRUE(s.get(1, 0).isNull() && s.get(1, 1).isNull() && s.get(1, 3).isNull());
    }
}

// Rows decoded block by block into chunks (off the store's thread, as a
// list's reader does) and appended read back as the same rows read into one
// store: texts that repeat within and across blocks, a column that stops
// sharing its texts, a value of another type than its column's turning the
// column part way through a block, null dates, blobs; and the store goes on
// taking edits afterwards.
TEST(RowStore, ChunksDecodedElsewhereReadBackAsOneStore)
{
    const QDateTime when(QDate(2026, 3, 29), QTime(2, 30, 0, 7));
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 6000; ++i) {
        std::vector<Value> r{Value(i), Value(std::int64_t(i) * 3), Value(i * 0.5), Value(Currency::fromUnits(i)),
                             Value(i % 3 ? "总店" : "分店一"), Value(QStringLiteral("会员%1").arg(i)),
                             Value(when.addSecs(i)), Value(i % 2 == 0), Value(QByteArray::number(i)), Value(i % 7)};
        if (i % 11 == 0)
            r[5] = Value();
        rows.push_back(std::move(r));
    }
    // Values of another type than their column's, past the first blocks.
    rows[2500][4] = Value(std::int64_t(42));
    rows[2600][1] = Value("12abc");
    rows[3000][6] = Value(QDateTime());
    rows[3001][8] = Value("not a blob");
    rows[5999][4] = Value("总店");

    RowStore want;
    want.reset(fields());
    const QByteArray all = wireRows(rows);
    Wire::Reader whole(all);
    want.appendWireRows(whole, std::uint32_t(rows.size()));
    want.squeeze();

    for (const std::size_t block : {std::size_t(1), std::size_t(997), std::size_t(2500), std::size_t(6000)}) {
        SCOPED_TRACE(block);
        RowStore got;
        got.reset(fields());
        RowStore::WireDecoder decoder(fields());
        for (std::size_t from = 0; from < rows.size(); from += block) {
            const std::size_t n = std::min(block, rows.size() - from);
            const QByteArray bytes = wireRows({rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(from + n)});
            Wire::Reader r(bytes);
            RowStore chunk = decoder.decode(r, std::uint32_t(n));
            EXPECT_TRUE(r.atEnd());
            EXPECT_GT(chunk.bytesHeld(), 0u);
            got.appendChunk(std::move(chunk));
        }
        got.squeeze();
        expectSameCells(got, want);
        got.set(0, 4, Value("新"));
        got.appendRow(rows[1]);
        EXPECT_EQ(got.get(0, 4), Value("新"));
        EXPECT_EQ(got.get(6000, 4), Value("总店"));
        EXPECT_EQ(got.get(5999, 4), Value("总店"));
    }

    // Chunks go in in the order they were decoded.
    RowStore::WireDecoder decoder(fields());
    const QByteArray a = wireRows({rows[0]}), b = wireRows({rows[1]});
    Wire::Reader ra(a), rb(b);
    RowStore first = decoder.decode(ra, 1);
    RowStore second = decoder.decode(rb, 1);
    RowStore s;
    s.reset(fields());
    EXPECT_THROW(s.appendChunk(std::move(second)), std::logic_error);
}
