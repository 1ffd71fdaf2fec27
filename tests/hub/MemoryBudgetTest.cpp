// The one memory budget of the server process: what passes it is refused to
// the call that asked, with a message, and the connection (and every other)
// goes on; every share is given back once its call is answered.
#include "HeldTurn.h"
#include "ListenerTestSupport.h"
#include "NullBatches.h"

#include "server/ConnectionCache.h"
#include "server/MemoryBudget.h"
#include "server/RemoteCallInterpreter.h"
#include "server/ServerLimits.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace listenertest;

namespace {

QByteArray openCall(const QString& provider, const QString& sql, const std::vector<Value>& params = {})
{
    Wire::Writer w;
    w.string(provider);
    w.string(sql);
    Wire::writeParams(w, params);
    return Wire::frame(true, std::uint8_t(Wire::Action::Open), w.take());
}

// What this process's heap has handed out and not taken back.
std::int64_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return std::int64_t(m.uordblks + m.hblkhd);
}

QByteArray nullBatchCall(bool compact, int columns, int records)
{
    return Wire::frame(true, std::uint8_t(Wire::Action::ApplyUpdates),
                       nullBatchPayload(compact, QStringLiteral("Small"), columns, records));
}

// The shares of calls: what the connections keep between calls holds its own.
std::int64_t callShares() { return MemoryBudget::sharesInUse() - KeptBytes::total(); }

QString errorText(const Wire::Block& b)
{
    Wire::Reader r(b.payload, 1);
    return r.string();
}

// Interpreters over one account set, all under one low budget; the
// process's budget is set back when the fixture ends.
struct BudgetFixture : ::testing::Test {
    TestDir dir;
    QString dbPath = makeAccountSet(dir);
    ServerLimits limits;

    BudgetFixture()
    {
        limits.memoryBytes = 48LL * 1024 * 1024;
        SqliteDb db(dbPath);
        db.exec("CREATE TABLE D_XFMaster(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BNo VARCHAR(50), Note TEXT);"
                "CREATE TABLE D_XFMasterRoom(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BNo VARCHAR(50), R_ID VARCHAR(50));"
                "CREATE TABLE Small(x INTEGER PRIMARY KEY, t TEXT);"
                "INSERT INTO Small VALUES (1, 'one'), (2, 'two');"
                "CREATE TABLE Many(x INTEGER);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 48) "
                "INSERT INTO Many SELECT i FROM n;"
                "CREATE TABLE Wide(a TEXT, b TEXT);"
                "INSERT INTO Wide SELECT replace(hex(zeroblob(6000000)), '0', 'a'), "
                "replace(hex(zeroblob(6000000)), '0', 'b');");
    }
    ~BudgetFixture() override { MemoryBudget::setLimit(ServerLimits{}.memoryBytes); }

    std::unique_ptr<RemoteCallInterpreter> desk() { return authenticatedInterpreter(dir.path(), limits); }
    // The blocks answering `call`, and whether the connection is to close.
    static std::vector<Wire::Block> answer(RemoteCallInterpreter& in, const QByteArray& call, bool* close = nullptr)
    {
        bool c = false;
        Wire::BlockReader reader;
        reader.append(in.feed(call, &c));
        if (close)
            *close = c;
        std::vector<Wire::Block> blocks;
        Wire::Block b;
        while (reader.next(&b))
            blocks.push_back(b);
        return blocks;
    }
    static Wire::Status status(const Wire::Block& b) { return Wire::Status(std::uint8_t(b.payload.at(0))); }
    // A small read answers Ok with its two rows.
    static void expectLookupAnswered(RemoteCallInterpreter& in)
    {
        const auto blocks = answer(in, openCall("DPSQL", "select * from Small"));
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(status(blocks[0]), Wire::Status::Ok) << qPrintable(errorText(blocks[0]));
        Wire::Reader r(blocks[0].payload, 1);
        EXPECT_EQ(Wire::readRowSet(r).rows.size(), 2u);
    }
};

} // namespace

// What a statement builds, what a result holds in one block, and a call
// body: each refused once it passes the budget, to that call only.
TEST_F(BudgetFixture, WhatPassesTheBudgetIsRefusedToItsCallAndEveryConnectionGoesOn)
{
    auto a = desk();
    auto b = desk();
    struct Case {
        const char* what;
        QByteArray call;
        QString message;
    };
    const Case cases[] = {
        {"a row of values SQL functions build past the budget",
         openCall("DPSQL", "select Space(15000000) as a, Space(15000000) as b, Space(15000000) as c, "
                           "Space(15000000) as d"),
         MemoryBudget::StatementRefused},
        {"a master-detail result held in one block past the budget",
         openCall("DSPXF", "select Space(1000000) & x as Note, x as BNo from Many"),
         MemoryBudget::ResultRefused},
        {"one row of two large stored texts in a streamed row set",
         openCall("DPSQL", "select a, b from Wide"),
         MemoryBudget::ResultRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto blocks = answer(*a, c.call);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(status(blocks.back()), Wire::Status::Error);
        EXPECT_EQ(errorText(blocks.back()).toStdString(), c.message.toStdString());
        EXPECT_EQ(callShares(), 0);
        expectLookupAnswered(*a);
        expectLookupAnswered(*b);
    }
}

TEST_F(BudgetFixture, ALargeCallIsChargedWithWhatDecodingItBuilds)
{
    auto a = desk();
    auto b = desk();
    // 14 MiB of text costs about five times its bytes while it is served: more than the budget.
    const QByteArray big = openCall("DPSQL", "select Len(?)", {Value(QString(14 * 1024 * 1024, u'a'))});
    bool close = false;
    const auto refused = answer(*b, big.left(4096), &close);
    EXPECT_TRUE(close);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(status(refused[0]), Wire::Status::Refused);
    EXPECT_EQ(errorText(refused[0]), "The server has no memory left to receive this call now; try again later");
    EXPECT_EQ(callShares(), 0);

    // One of 6 MiB fits, holds its share while it arrives, and gives it back.
    const QByteArray fits = openCall("DPSQL", "select Len(?)", {Value(QString(6 * 1024 * 1024, u'a'))});
    EXPECT_TRUE(answer(*a, fits.left(4096)).empty());
    EXPECT_GE(MemoryBudget::sharesInUse(), 5 * 6 * 1024 * 1024);
    const auto answered = answer(*a, fits.mid(4096));
    ASSERT_EQ(answered.size(), 1u);
    ASSERT_EQ(status(answered[0]), Wire::Status::Ok) << qPrintable(errorText(answered[0]));
    Wire::Reader r(answered[0].payload, 1);
    EXPECT_EQ(Wire::readRowSet(r).rows.at(0).at(0).toInt(), 6 * 1024 * 1024);
    EXPECT_EQ(callShares(), 0);
}

// Batches that decode to tens of times their size, sent at once on many
// connections while the write turn is held, so that each one accepted stays
// decoded: what they hold together stays within the budget (the heap grows by
// no more), the ones that find no room are refused, and a lone one is served.
TEST_F(BudgetFixture, BatchesAreChargedWithWhatTheyDecodeToSummedOverConnections)
{
    struct Case {
        const char* form;
        QByteArray call;
    };
    const Case cases[] = {
        {"compact form, 400 KiB", nullBatchCall(true, 4096, 100)},
        {"named form, 3 MiB", nullBatchCall(false, 4096, 64)},
    };
    constexpr int Desks = 8;
    const std::int64_t bound = limits.memoryBytes + 16 * 1024 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        std::vector<std::unique_ptr<RemoteCallInterpreter>> desks;
        for (int k = 0; k < Desks; ++k)
            desks.push_back(desk());
        std::vector<std::vector<Wire::Block>> answers(Desks);
        std::atomic<int> answered{0};
        const std::int64_t before = heapInUse();
        {
            HeldTurn turn(dbPath);
            std::vector<std::thread> calls;
            for (int k = 0; k < Desks; ++k)
                calls.emplace_back([&, k] {
                    answers[std::size_t(k)] = answer(*desks[std::size_t(k)], c.call);
                    ++answered;
                });
            // Every call is refused or decoded and waiting for the turn: at
            // most one fits. Without a bound they would all be waiting.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (answered < Desks - 1 && heapInUse() - before <= bound && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_LE(heapInUse() - before, bound);
            EXPECT_GE(answered.load(), Desks - 1);
            turn.letGo();
            for (auto& t : calls)
                t.join();
        }
        for (const auto& blocks : answers) {
            ASSERT_EQ(blocks.size(), 1u);
            if (status(blocks[0]) == Wire::Status::Refused)
                EXPECT_EQ(errorText(blocks[0]),
                          "The server has no memory left to receive this call now; try again later");
            else
                EXPECT_EQ(status(blocks[0]), Wire::Status::Ok) << qPrintable(errorText(blocks[0]));
        }
        desks.clear();
        EXPECT_EQ(callShares(), 0);
        auto alone = desk();
        const auto served = answer(*alone, c.call);
        ASSERT_EQ(served.size(), 1u);
        EXPECT_EQ(status(served[0]), Wire::Status::Ok) << qPrintable(errorText(served[0]));
        expectLookupAnswered(*alone);
    }
}

// What a connection keeps between calls (translations, prepared statements
// with their fields) stays within its bound, counted in the budget: distinct
// large command texts one after the other leave the budget's sum where it
// was, and every one is answered. It all goes with the connection.
TEST_F(BudgetFixture, WhatAConnectionKeepsBetweenCallsStaysWithinItsBound)
{
    // Room for a 4 MiB text's call, translation and statement at once.
    limits.memoryBytes = 160LL * 1024 * 1024;
    struct Case {
        const char* what;
        std::int64_t bound;
        int chars;
    };
    const Case cases[] = {
        {"texts of 4 MiB under the default bound", ServerLimits{}.connectionCacheBytes, 4 * 1024 * 1024},
        {"texts of 256 KiB under a bound of 4 MiB", 4LL * 1024 * 1024, 256 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        limits.connectionCacheBytes = c.bound;
        auto a = desk();
        expectLookupAnswered(*a);
        const std::int64_t before = MemoryBudget::inUse();
        std::int64_t most = 0;
        for (int i = 0; i < 60; ++i) {
            const QString literal = QString::number(i) + QString(c.chars, u'a');
            const auto blocks = answer(*a, openCall("DPSQL", "select Len('" + literal + "') as n from Small where x = 1"));
            ASSERT_EQ(blocks.size(), 1u);
            ASSERT_EQ(status(blocks[0]), Wire::Status::Ok) << qPrintable(errorText(blocks[0]));
            most = std::max(most, MemoryBudget::inUse() - before);
        }
        // A kept statement counts in its connection's share and once more
        // as SQLite's own large allocations.
        EXPECT_LE(most, 2 * c.bound);
        expectLookupAnswered(*a);
        a.reset();
        EXPECT_LE(MemoryBudget::inUse(), before);
    }
}
