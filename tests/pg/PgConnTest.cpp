// The libpq wrapper against a PostgreSQL server of the test run's own.
#include "PgServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

// Checks the wrapper against one live server, which is started before the first test and deleted
// after the last, so its start is paid for once. Each test opens its own connection, and scratch
// tables are TEMP, so they end with that connection and no test meets another's rows.
class PgConnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new PgServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static PgServer* server;
};
PgServer* PgConnTest::server = nullptr;

TEST_F(PgConnTest, ValuesTravelAsParametersAndComeBackTyped)
{
    PgConn c = server->connect();
    c.exec("CREATE TEMP TABLE t (id serial primary key, name text, money numeric(19,4), pic bytea, ok boolean)");
    // The length is passed because the bytes start with a NUL, which would end the array at once
    // if it were measured.
    const QByteArray pic("\x00\x01\xff'\\", 5);
    c.exec("INSERT INTO t (name, money, pic, ok) VALUES ($1, $2, $3, $4)",
           {QString("O'Brien; DROP TABLE t; --"), QString("12345678901234.5678"), pic, true});
    // An invalid QVariant is stored as NULL and reads back invalid.
    c.exec("INSERT INTO t (name) VALUES ($1)", {QVariant()});
    const PgResult r = c.exec("SELECT name, money, pic, ok, id FROM t ORDER BY id");
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r.text(0, "name"), "O'Brien; DROP TABLE t; --");
    EXPECT_EQ(r.text(0, "money"), "12345678901234.5678");
    EXPECT_EQ(r.value(0, "pic").toByteArray(), pic);
    EXPECT_EQ(r.value(0, "ok").toBool(), true);
    EXPECT_EQ(r.value(0, "id").toLongLong(), 1);
    EXPECT_TRUE(r.isNull(1, 0));
    EXPECT_FALSE(r.value(1, "name").isValid());
}

TEST_F(PgConnTest, ErrorsCarryTheirStateAndTransactionsRollBack)
{
    PgConn c = server->connect();
    c.exec("CREATE TEMP TABLE u (k text primary key)");
    c.exec("INSERT INTO u VALUES ($1)", {QString("a")});
    try {
        c.exec("INSERT INTO u VALUES ($1)", {QString("a")});
        FAIL() << "duplicate key accepted";
    } catch (const PgError& e) {
        EXPECT_EQ(e.sqlState(), "23505");
    }
    {
        // Leaving the block without commit() must undo the insert, so the count below stays at 1.
        PgTransaction tx(c);
        c.exec("INSERT INTO u VALUES ($1)", {QString("b")});
    }
    EXPECT_EQ(c.scalar("SELECT count(*) FROM u").toLongLong(), 1);
    {
        PgTransaction tx(c);
        c.exec("INSERT INTO u VALUES ($1)", {QString("c")});
        tx.commit();
    }
    EXPECT_EQ(c.scalar("SELECT count(*) FROM u").toLongLong(), 2);
    EXPECT_EQ(c.quoteIdentifier("a\"b"), "\"a\"\"b\"");
    // The first statement is valid; the failure of the second must still surface.
    EXPECT_THROW(c.execScript("CREATE TEMP TABLE v (x int); SELECT nope FROM v;"), PgError);
}

TEST_F(PgConnTest, WrongPasswordAndUnreachableServerFailFast)
{
    auto p = server->params();
    p["password"] = "wrong";
    // Braces are needed: PgConn(p); as a statement would declare a variable named p.
    EXPECT_THROW(PgConn{p}, PgError);
    auto closed = server->params();
    closed["port"] = "1";
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(PgConn{closed}, PgError);
    EXPECT_LT(t.elapsed(), 10000);
    const auto db = server->createDatabase("branch_one");
    PgConn c(db);
    EXPECT_EQ(c.scalar("SELECT current_database()").toString(), "branch_one");
}
