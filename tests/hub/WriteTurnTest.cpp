// The write turn of an account set with works left in its queue: the holder
// runs the works queued behind it in their order, among writers that hold the
// turn themselves; what a work throws reaches its own writer only; a writer
// stopped or out of time while queued leaves and its work never runs; and
// the server's transactions run that way stay their own desk's (one booking
// per attempt id, the memory a statement held given back, a stopped desk's
// change never made).
#include "HeldTurn.h"
#include "server/AccountSetConnection.h"
#include "server/FDServer.h"
#include "server/MemoryBudget.h"
#include "OneCardAccountSet.h"

#include "Schema.h"
#include "Template.h"
#include "SqliteDb.h"
#include "TestDir.h"
#include "WireCodec.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Started one after another, each after the one before has queued.
void queueInTurn(std::vector<std::thread>& threads, std::function<void()> f)
{
    threads.emplace_back(std::move(f));
    std::this_thread::sleep_for(50ms);
}

} // namespace

// Works and plain holders queued in turn are served in that order; a work
// that throws gives its error to its own writer, and the ones behind it run.
TEST(WriteTurn, QueuedWorksRunInTheirOrderAmongPlainHoldersAndKeepTheirErrors)
{
    TestDir dir;
    const QString path = dir.file("a.db");
    auto holder = std::make_unique<HeldTurn>(path);
    constexpr int Writers = 7, Plain = 3, Throwing = 4;
    std::mutex m;
    std::vector<int> order;
    std::vector<std::string> errors(Writers);
    int combined = 0;
    std::vector<std::thread> threads;
    for (int k = 0; k < Writers; ++k)
        queueInTurn(threads, [&, k] {
            const auto owner = std::this_thread::get_id();
            auto note = [&] {
                const std::lock_guard lock(m);
                order.push_back(k);
                if (std::this_thread::get_id() != owner)
                    ++combined;
            };
            try {
                if (k == Plain) {
                    const WriteTurn turn(path);
                    note();
                    return;
                }
                WriteTurn::run(WriteTurn::queueOf(path), 20000, {}, [&] {
                    note();
                    if (k == Throwing)
                        throw std::runtime_error("no room");
                });
            } catch (const std::exception& e) {
                errors[std::size_t(k)] = e.what();
            }
        });
    holder->letGo();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    for (int k = 0; k < Writers; ++k)
        EXPECT_EQ(errors[std::size_t(k)], k == Throwing ? "no room" : "") << k;
    // The holder's thread ran the works queued behind it (0, 1 and 2) and the
    // next one's ran those behind the plain holder.
    EXPECT_GT(combined, 0);
}

// A writer stopped (its connection closing) or out of time while queued
// leaves the queue, its work never run, and those behind it go on.
TEST(WriteTurn, AWriterStoppedOrOutOfTimeWhileQueuedNeverRunsItsWork)
{
    TestDir dir;
    const QString path = dir.file("a.db");
    auto holder = std::make_unique<HeldTurn>(path);
    constexpr int Writers = 4, Stopped = 1, OutOfTime = 2;
    std::atomic<bool> closing{false};
    std::vector<int> ran, refused(Writers, 0);
    std::mutex m;
    std::vector<std::thread> threads;
    for (int k = 0; k < Writers; ++k)
        queueInTurn(threads, [&, k] {
            std::function<bool()> stopped;
            if (k == Stopped)
                stopped = [&] { return closing.load(); };
            try {
                WriteTurn::run(WriteTurn::queueOf(path), k == OutOfTime ? 150 : 20000, stopped, [&] {
                    const std::lock_guard lock(m);
                    ran.push_back(k);
                });
            } catch (const SqliteError& e) {
                refused[std::size_t(k)] = e.code();
            }
        });
    closing = true;
    std::this_thread::sleep_for(400ms);
    holder->letGo();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 3}));
    EXPECT_EQ(refused[Stopped], SQLITE_INTERRUPT);
    EXPECT_EQ(refused[OutOfTime], SQLITE_BUSY);
}

// Works and plain holders from many threads at once never overlap.
TEST(WriteTurn, ManyWritersOfBothKindsNeverOverlap)
{
    TestDir dir;
    const QString path = dir.file("a.db");
    int inside = 0, overlaps = 0, done = 0;
    auto write = [&] {
        if (++inside != 1)
            ++overlaps;
        ++done;
        --inside;
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if ((t + i) % 5 == 0) {
                    const WriteTurn turn(path);
                    write();
                } else {
                    WriteTurn::run(WriteTurn::queueOf(path), 20000, {}, write);
                }
            }
        });
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(done, 4000);
}

namespace {

Wire::TransactionItem statement(const QString& sql, bool read = false)
{
    Wire::TransactionItem it;
    it.isBatch = false;
    it.provider = QStringLiteral("DPSQL");
    it.commandText = sql;
    it.returnsRows = read;
    return it;
}

// A top-up of 5 that also reads back a value a SQL function builds large
// enough to be held against the memory budget while it is made.
std::vector<Wire::TransactionItem> topUp()
{
    return {statement(QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 5 where P_VIP = 'A001'")),
            statement(QStringLiteral("select VIPMoney, Space(100000) as Pad from P_VIP where P_VIP = 'A001'"), true)};
}

} // namespace

// Desks' transactions queued behind a holder run on its thread: each is
// booked once under its attempt id, reads its own rows, holds no memory
// afterwards, and a desk whose connection closed while queued changes nothing.
TEST(WriteTurn, ServerTransactionsRunForQueuedDesksStayTheirOwn)
{
    OneCardAccountSet set;
    MemoryBudget::setLimit(ServerLimits{}.memoryBytes);
    ASSERT_NE(sqlite3_threadsafe(), 0);   // a handle is used by the thread running its desk's work
    const std::int64_t sharesBefore = MemoryBudget::sharesInUse();
    constexpr int Desks = 4, Closing = 2;
    std::vector<Wire::TransactionResult> results(Desks);
    std::vector<std::string> errors(Desks);
    std::atomic<bool> closing{false};
    {
        std::vector<std::unique_ptr<TFDServer>> desks;
        for (int k = 0; k < Desks; ++k) {
            desks.push_back(std::make_unique<TFDServer>(set.dir.path()));
            if (k == Closing)
                desks.back()->setStopCheck([&] { return closing.load(); });
        }
        auto holder = std::make_unique<HeldTurn>(set.dbPath());
        std::vector<std::thread> threads;
        for (int k = 0; k < Desks; ++k)
            queueInTurn(threads, [&, k] {
                try {
                    // Desk 1 sends desk 0's call again under its id (a lost reply).
                    const QString id = QStringLiteral("attempt-%1").arg(k == 1 ? 0 : k);
                    results[std::size_t(k)] = desks[std::size_t(k)]->applyAttempt(topUp(), id);
                } catch (const std::exception& e) {
                    errors[std::size_t(k)] = e.what();
                }
            });
        // The closing desk notices while it waits.
        closing = true;
        std::this_thread::sleep_for(250ms);
        holder->letGo();
        for (auto& t : threads)
            t.join();
    }
    EXPECT_EQ(set.cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'A001'")).toDouble(), 20.0);
    EXPECT_EQ(set.cell(QStringLiteral("select count(*) from S_Attempt")).toInt(), 2);
    const double seen[Desks] = {15, 15, 0, 20};
    for (int k = 0; k < Desks; ++k) {
        SCOPED_TRACE(k);
        const auto& r = results[std::size_t(k)];
        if (k == Closing) {
            EXPECT_FALSE(r.committed);
            EXPECT_NE(errors[std::size_t(k)].find("stopped"), std::string::npos) << errors[std::size_t(k)];
            continue;
        }
        ASSERT_EQ(errors[std::size_t(k)], "");
        EXPECT_EQ(r.committed, k != 1);
        EXPECT_EQ(r.alreadySaved, k == 1);
        ASSERT_EQ(r.items.size(), 2u);
        ASSERT_EQ(r.items[1].rows.rows.size(), 1u);
        EXPECT_EQ(r.items[1].rows.rows[0][0].toDouble(), seen[k]);
        EXPECT_EQ(r.items[1].rows.rows[0][1].toString().size(), 100000);
    }
    EXPECT_EQ(MemoryBudget::sharesInUse(), sharesBefore);
}
