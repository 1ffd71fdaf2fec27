/*
 * Checks the SQLite wrapper from opening a file to backing it up, and the conversion of values to
 * column types. Most tests work on an empty table T that makeFixture creates in a fresh directory.
 * Values go in as bound parameters and come back typed by the declared type of their column, which
 * SQLite itself hardly enforces. Failures of the database surface as SqliteError, failed
 * conversions as std::invalid_argument.
 */
#include "SqliteDb.h"
#include "TestDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Creates the database with one column for each declared type the tests need. The create option is
// required, since opening a missing file is otherwise an error. SQLite ignores the 10 in
// VARCHAR(10), so the CHECK is what limits the length. The directory must outlive the returned
// connection.
SqliteDb makeFixture(const TestDir& dir)
{
    SqliteDb db(dir.file("f.db"), SqliteDb::Options{ .create = true });
    db.exec(QStringLiteral(
        "create table T(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(10) COLLATE NOCASE CHECK(length(Name) <= 10),"
        " Money CURRENCY, D DATETIME, Flag BOOLEAN NOT NULL DEFAULT 0, Note TEXT, Pic BLOB, N INTEGER, R DOUBLE)"));
    return db;
}

} // namespace

TEST(SqliteDb, MissingFileIsNotCreated)
{
    TestDir dir;
    const QString path = dir.file("Data/QXData.db");
    // SQLite's plain open call would create the file, and a mistyped path would then look like an
    // empty database.
    EXPECT_THROW(SqliteDb db(path), SqliteError);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SqliteDb, FileThatIsNotADatabaseIsRefused)
{
    TestDir dir;
    // No SQLite header in these 4096 bytes. SQLite reads a file lazily, so the constructor has to
    // touch the content to refuse it this early.
    dir.write("junk.db", QByteArray(4096, 'x'));
    EXPECT_THROW(SqliteDb db(dir.file("junk.db")), SqliteError);
}

TEST(SqliteDb, TypedValuesRoundTrip)
{
    TestDir dir;
    auto db = makeFixture(dir);
    const QDateTime when(QDate(2024, 3, 5), QTime(12, 30, 0));
    // The length is given because of the zero byte in the middle; without it the data would end
    // after PNG.
    const QByteArray pic("\x89PNG\0\x01\x02", 7);
    db.execute(QStringLiteral("insert into T(Name, Money, D, Flag, Note, Pic, N, R) values(?,?,?,?,?,?,?,?)"),
               { Value(QStringLiteral("王'小明")), Value(*Currency::parse(u"1234.5678")), Value(when), Value(true),
                 Value(QStringLiteral("多行\n文本")), Value(pic), Value(42), Value(2.5) });
    // Aut_ID comes first in the result, so each inserted value is found one column later than its
    // place in the insert.
    auto st = db.prepare(QStringLiteral("select * from T"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toInt(), 1);
    EXPECT_EQ(st.value(1).toString(), QStringLiteral("王'小明"));
    ASSERT_TRUE(st.value(2).isCurrency());
    // Currency counts in ten-thousandths: 1234.5678 is 12345678 units.
    EXPECT_EQ(st.value(2).toCurrency().units(), 12345678);
    ASSERT_TRUE(st.value(3).isDateTime());
    EXPECT_EQ(st.value(3).toDateTime(), when);
    ASSERT_TRUE(st.value(4).isBool());
    EXPECT_TRUE(st.value(4).toBool());
    EXPECT_EQ(st.value(5).toString(), QStringLiteral("多行\n文本"));
    EXPECT_EQ(st.value(6).toBlob(), pic);
    EXPECT_EQ(st.value(7).toInt(), 42);
    EXPECT_DOUBLE_EQ(st.value(8).toDouble(), 2.5);
}

// Binary floating point cannot hold 0.1 exactly, so adding it 1000 times would drift. In units the
// sum is 1000 times 1000 plus 1, that is 1000001, or 100.0001.
TEST(SqliteDb, CurrencySumStaysExact)
{
    TestDir dir;
    auto db = makeFixture(dir);
    for (int i = 0; i < 1000; ++i)
        db.execute(QStringLiteral("insert into T(Money) values(?)"), { Value(*Currency::parse(u"0.1")) });
    db.execute(QStringLiteral("insert into T(Money) values(?)"), { Value(*Currency::parse(u"0.0001")) });
    auto st = db.prepare(QStringLiteral("select sum(Money) from T"));
    ASSERT_TRUE(st.step());
    // The type is passed in because sum(Money) is an expression and has no declared column type to
    // go by.
    EXPECT_EQ(st.value(0, FieldType::Currency).toCurrency().toString(), QStringLiteral("100.0001"));
}

TEST(SqliteDb, ColumnInfoCarriesTypesWidthsAndKeys)
{
    TestDir dir;
    auto db = makeFixture(dir);
    // Never stepped, and T is empty: the column info comes from the declarations and needs no row.
    // E is an expression, so it has neither a type nor a table of origin.
    auto st = db.prepare(QStringLiteral("select Aut_ID, Name, Money, D, Flag, Note, Pic, Name || 'x' as E from T"));
    const auto key = st.columnInfo(0);
    EXPECT_EQ(key.type, FieldType::AutoInc);
    EXPECT_TRUE(key.primaryKey);
    EXPECT_EQ(key.table, QStringLiteral("T"));
    const auto name = st.columnInfo(1);
    EXPECT_EQ(name.type, FieldType::Text);
    // Taken from the declared VARCHAR(10).
    EXPECT_EQ(name.width, 10);
    EXPECT_EQ(st.columnInfo(2).type, FieldType::Currency);
    EXPECT_EQ(st.columnInfo(3).type, FieldType::DateTime);
    EXPECT_EQ(st.columnInfo(4).type, FieldType::Boolean);
    EXPECT_EQ(st.columnInfo(5).type, FieldType::Memo);
    EXPECT_EQ(st.columnInfo(6).type, FieldType::Blob);
    const auto expr = st.columnInfo(7);
    EXPECT_EQ(expr.type, FieldType::Unknown);
    EXPECT_TRUE(expr.table.isEmpty());
}

TEST(SqliteDb, OverLongTextAndSecondStatementAreRefused)
{
    TestDir dir;
    auto db = makeFixture(dir);
    // Eleven characters, one more than the CHECK allows.
    EXPECT_THROW(db.execute(QStringLiteral("insert into T(Name) values(?)"), { Value(QStringLiteral("12345678901")) }), SqliteError);
    // SQLite compiles the first statement and hands back the rest, so the delete would be dropped
    // silently if the wrapper did not look at that rest. A blank rest is allowed.
    EXPECT_THROW(db.prepare(QStringLiteral("select 1; delete from T")), SqliteError);
    EXPECT_NO_THROW(db.prepare(QStringLiteral("select 1; ")));
}

// A double-quoted name that is no column is an error in every statement and
// in a table's definition, never the text of its letters; a real one still
// reads as the column.
TEST(SqliteDb, AnUnknownQuotedNameIsNoText)
{
    TestDir dir;
    auto db = makeFixture(dir);
    // The first name equals the quoted word on purpose. If "Card No" were read as text, the
    // conditions below would compare equal strings and hit both rows.
    db.execute("insert into T(Name, N) values ('Card No', 1), ('b', 2)");
    for (const char* sql : {"select \"Card No\" from T", "select N from T where \"Card No\" = 'Card No'",
                            "update T set N = 9 where \"Card No\" = 'Card No'", "delete from T where \"Card No\" = 'Card No'",
                            "insert into T(Name) select \"Card No\" from T",
                            "create table U(x TEXT CHECK(\"no such\" <> ''))"}) {
        SCOPED_TRACE(sql);
        try {
            db.exec(QString::fromUtf8(sql));
            ADD_FAILURE() << "ran";
        } catch (const SqliteError& e) {
            EXPECT_TRUE(e.text().contains("no such column")) << e.what();
        }
    }
    // Both rows are still there with their old numbers, so neither the update nor the delete took
    // effect.
    EXPECT_EQ(db.scalar("select group_concat(N) from T").toString(), "1,2");
    EXPECT_EQ(db.scalar("select \"N\" from T where \"Name\" = 'b'").toInt(), 2);
}

TEST(SqliteDb, TransactionRollsBackUnlessCommitted)
{
    TestDir dir;
    auto db = makeFixture(dir);
    {
        // Leaving the block without a commit lets the destructor undo the insert.
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("insert into T(Name) values('a')"));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from T")).toInt(), 0);
    {
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("insert into T(Name) values('a')"));
        // After this the destructor must leave the work alone.
        tx.commit();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from T")).toInt(), 1);
}

TEST(SqliteDb, AuthorizerCanRefuseAttach)
{
    TestDir dir;
    auto db = makeFixture(dir);
    // SQLite asks this function while it compiles a statement; SQLITE_DENY makes the compilation
    // fail, and other actions pass.
    db.setAuthorizer([](int action, const char*, const char*, const char*, const char*) {
        return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
    });
    EXPECT_THROW(db.exec(QStringLiteral("attach database 'x.db' as x")), SqliteError);
    EXPECT_NO_THROW(db.exec(QStringLiteral("select 1")));
}

TEST(SqliteDb, BackupCopiesTheLiveDatabase)
{
    TestDir dir;
    auto db = makeFixture(dir);
    db.execute(QStringLiteral("insert into T(Name) values('copy')"));
    int calls = 0;
    db.backupTo(dir.file("copy.db"), [&](int done, int total) { ++calls; return done <= total; });
    EXPECT_GT(calls, 0);
    // Opened without the create option, so this throws if the backup left no file.
    SqliteDb copy(dir.file("copy.db"));
    EXPECT_EQ(copy.scalar(QStringLiteral("select Name from T")).toString(), QStringLiteral("copy"));
    // Nothing with the added .part may remain beside the finished copy.
    EXPECT_FALSE(QFileInfo::exists(dir.file("copy.db.part")));
}

TEST(Value, CoercionToColumnTypes)
{
    // 12.34567 is 123456.7 units and rounds up to 123457.
    EXPECT_EQ(Value(QStringLiteral("12.34567")).coerced(FieldType::Currency).toCurrency().units(), 123457);
    EXPECT_THROW(Value(QStringLiteral("abc")).coerced(FieldType::Currency), std::invalid_argument);
    // February has no 30th day, so the text is refused and not moved on into March.
    EXPECT_THROW(Value(QStringLiteral("2024-02-30")).coerced(FieldType::DateTime), std::invalid_argument);
    // A date without a time means midnight.
    EXPECT_EQ(Value(QStringLiteral("2024-03-05")).coerced(FieldType::DateTime).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    // Null stays null and does not turn into 0.
    EXPECT_TRUE(Value().coerced(FieldType::Integer).isNull());
    // Numbers compare by amount across types: 20000 currency units equal the integer 2.
    EXPECT_EQ(Value(Currency::fromInt(2)), Value(2));
}
