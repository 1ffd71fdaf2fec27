// The column store behind the client data sets: every value reads back as
// it was stored (types, nulls, empty texts, dates with milliseconds), a value
// of another type than its column's keeps its own type, and rows are
// erased, kept and changed in place.
#include "RowStore.h"

#include <gtest/gtest.h>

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
