// How the server objects commit: statements and table columns kept between
// calls follow a table that another connection changed; the log is flushed
// for commits of many connections at once and copied into the file as it
// grows; a flush that cannot write is reported, not taken for done; another
// process opening the set read-write while the server writes takes nothing
// from it.
#include "server/AccountSetConnection.h"
#include "server/FDServer.h"

#include "SqliteDb.h"
#include "TestDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct CommitsFolder {
    TestDir dir;
    CommitsFolder()
    {
        QDir().mkpath(dir.file("Data"));
        SqliteDb::Options o;
        o.create = true;
        SqliteDb db(dbPath(), o);
        db.exec("CREATE TABLE T(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(50), N INTEGER);"
                "INSERT INTO T(Name, N) VALUES ('a', 0);");
    }
    QString dbPath() const { return dir.file("Data/QXData.db"); }
    Value cell(const QString& sql) const
    {
        SqliteDb db(dbPath());
        return db.scalar(sql);
    }
};

Wire::UpdateBatch modify(const QString& column, const Value& now, const Value& before)
{
    Wire::UpdateBatch b;
    b.table = QStringLiteral("T");
    b.keyColumn = QStringLiteral("Aut_ID");
    b.records.push_back({Wire::ChangeKind::Modify, Value(std::int64_t(1)), {{column, now, before}}});
    return b;
}

QStringList fieldNames(const Wire::RowSet& rs)
{
    QStringList names;
    for (const auto& f : rs.fields)
        names << f.name;
    return names;
}

} // namespace

TEST(ServerCommits, KeptStatementsAndColumnsFollowATableChangedElsewhere)
{
    CommitsFolder f;
    TFDServer server(f.dir.path());
    const QString all = QStringLiteral("select * from T");
    EXPECT_EQ(fieldNames(server.open("DPSQL", all, {})), QStringList({"Aut_ID", "Name", "N"}));
    EXPECT_EQ(server.applyUpdates("DPSQL", 0, modify("Name", Value(QStringLiteral("b")), Value(QStringLiteral("a")))).errorCount, 0);

    SqliteDb(f.dbPath()).exec("ALTER TABLE T ADD COLUMN Memo VARCHAR(20)");

    EXPECT_EQ(fieldNames(server.open("DPSQL", all, {})), QStringList({"Aut_ID", "Name", "N", "Memo"}));
    const Wire::ApplyResult r = server.applyUpdates("DPSQL", 0, modify("Memo", Value(QStringLiteral("新")), Value()));
    EXPECT_EQ(r.errorCount, 0) << (r.failed.empty() ? std::string() : r.failed.front().message.toStdString());
    EXPECT_EQ(f.cell("select Memo from T").toString(), QStringLiteral("新"));
    // A column dropped elsewhere is no longer written.
    SqliteDb(f.dbPath()).exec("ALTER TABLE T DROP COLUMN Memo");
    EXPECT_EQ(server.applyUpdates("DPSQL", 0, modify("Memo", Value(QStringLiteral("x")), Value(QStringLiteral("新")))).errorCount, 1);
}

// Statements are kept by the shape of a record (table, kind, columns): two
// tables of the same columns keep apart, a column named in another case is
// the same column, one the table lacks fails its record.
TEST(ServerCommits, KeptRecordStatementsKeepToTheirTable)
{
    CommitsFolder f;
    SqliteDb(f.dbPath()).exec("CREATE TABLE T2(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(50), N INTEGER);"
                              "INSERT INTO T2(Name, N) VALUES ('a', 0);");
    TFDServer server(f.dir.path());
    Wire::UpdateBatch other = modify("Name", Value(QStringLiteral("t2")), Value(QStringLiteral("a")));
    other.table = QStringLiteral("T2");
    EXPECT_EQ(server.applyUpdates("DPSQL", 0, modify("Name", Value(QStringLiteral("t")), Value(QStringLiteral("a")))).errorCount, 0);
    EXPECT_EQ(server.applyUpdates("DPSQL", 0, other).errorCount, 0);
    EXPECT_EQ(server.applyUpdates("DPSQL", 0, modify("NAME", Value(QStringLiteral("T")), Value(QStringLiteral("t")))).errorCount, 0);
    EXPECT_EQ(f.cell("select Name from T").toString(), QStringLiteral("T"));
    EXPECT_EQ(f.cell("select Name from T2").toString(), QStringLiteral("t2"));

    // Inside one transaction call too, each item on its own table.
    std::vector<Wire::TransactionItem> items(2);
    items[0].batch = modify("Name", Value(QStringLiteral("b")), Value(QStringLiteral("T")));
    items[1].batch = other;
    items[1].batch.records[0].changes[0] = {QStringLiteral("name"), Value(QStringLiteral("b2")), Value(QStringLiteral("t2"))};
    for (auto& it : items)
        it.provider = QStringLiteral("DPSQL");
    const Wire::TransactionResult r = server.applyInTransaction(items);
    EXPECT_TRUE(r.committed) << r.message.toStdString();
    EXPECT_EQ(f.cell("select Name from T").toString(), QStringLiteral("b"));
    EXPECT_EQ(f.cell("select Name from T2").toString(), QStringLiteral("b2"));
    EXPECT_EQ(server.applyUpdates("DPSQL", 0, modify("NoSuchColumn", Value(1), Value())).errorCount, 1);
}

TEST(ServerCommits, CommitsOfManyConnectionsAreAllKept)
{
    CommitsFolder f;
    constexpr int Threads = 8, Each = 150;
    std::vector<std::jthread> desks;
    std::atomic<int> failures{0};
    for (int t = 0; t < Threads; ++t)
        desks.emplace_back([&, t] {
            TFDServer server(f.dir.path());
            for (int i = 0; i < Each; ++i) {
                try {
                    if (t % 2 == 0) {
                        server.execute("DPSQL", "update T set N = N + 1 where Aut_ID = 1", {});
                    } else {
                        Wire::TransactionItem it;
                        it.isBatch = false;
                        it.provider = QStringLiteral("DPSQL");
                        it.commandText = QStringLiteral("update T set N = N + ? where Aut_ID = 1");
                        it.params = {Value(std::int64_t(1))};
                        if (!server.applyInTransaction({it}).committed)
                            ++failures;
                    }
                } catch (...) {
                    ++failures;
                }
            }
        });
    desks.clear();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(f.cell("select N from T").toInt(), Threads * Each);
}

TEST(ServerCommits, TheLogIsCopiedIntoTheFileAsItGrows)
{
    CommitsFolder f;
    {
        TFDServer server(f.dir.path());
        for (int i = 0; i < 3000; ++i)
            server.execute("DPSQL", "update T set N = ? where Aut_ID = 1", {Value(std::int64_t(i))});
        // Each commit adds a page or two to the log; copied every few hundred
        // pages, it starts over instead of growing with every commit.
        const qint64 pageBytes = f.cell("PRAGMA page_size").toInt() + 24;
        EXPECT_LT(QFileInfo(f.dbPath() + "-wal").size(), 1500 * pageBytes);
    }
    EXPECT_EQ(f.cell("select N from T").toInt(), 2999);
}

TEST(ServerCommits, AFlushThatCannotWriteIsReported)
{
    TestDir dir;
    try {
        SqliteDb::Options o;
        o.create = true;
        SqliteDb db(dir.file("QXData.db"), o);  // no log open: nothing to flush through
        CommitLog(dir.file("QXData.db")).flush(db.handle());
        FAIL() << "a log that cannot be flushed was taken for written";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The change could not be written to disk")) << e.what();
    }
}

// Many desks flushing at once: every commit a failed flush covered hears of
// it, and a flush that fails does not mark the commits after it.
TEST(ServerCommits, AFailedFlushIsReportedToEveryCommitItCoveredAndNoOther)
{
    TestDir dir;
    const QString path = dir.file("QXData.db");
    SqliteDb::Options o;
    o.create = true;
    SqliteDb good(path, o);
    good.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    good.exec(QStringLiteral("create table T(N integer)"));
    good.exec(QStringLiteral("insert into T values (1)"));  // the log is open on this handle
    SqliteDb bad(dir.file("Other.db"), o);                  // no log open: nothing to flush through
    const CommitLog log(path);
    constexpr int Threads = 8, Each = 40;
    const auto flushAll = [&](SqliteDb& db) {
        std::atomic<int> reported{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < Each; ++i) {
                    try {
                        log.flush(db.handle());
                    } catch (const SqliteError& e) {
                        if (e.code() == SQLITE_IOERR)
                            ++reported;
                    }
                }
            });
        for (auto& t : threads)
            t.join();
        return reported.load();
    };
    EXPECT_EQ(flushAll(bad), Threads * Each);
    EXPECT_EQ(flushAll(good), 0);
    EXPECT_NO_THROW(log.flush(good.handle()));
}

// What an administrator's `sqlite3 QXData.db "select …"` does while the server
// runs: the other process must find the set in use and leave its log alone,
// so no acknowledged row is lost and the server goes on writing.
TEST(ServerCommits, AnotherProcessOpeningTheSetTakesNothingFromIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 shell not installed";
    CommitsFolder f;
    const auto outsideRead = [&] {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {f.dbPath(), QStringLiteral("select count(*) from T;")});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    constexpr int Rounds = 6, Each = 700;
    int acknowledged = 1;
    {
        TFDServer server(f.dir.path());
        for (int round = 0; round < Rounds; ++round) {
            // Several hundred commits: the log has been copied into the file at least once.
            for (int i = 0; i < Each; ++i) {
                server.execute("DPSQL", "insert into T(Name, N) values (?, ?)",
                               {Value(QStringLiteral("row %1").arg(acknowledged)), Value(std::int64_t(acknowledged))});
                ++acknowledged;
            }
            outsideRead();
            EXPECT_TRUE(QFileInfo::exists(f.dbPath() + "-wal")) << "the log of the running server was removed";
            EXPECT_TRUE(QFileInfo::exists(f.dbPath() + "-shm")) << "the shared index of the running server was removed";
        }
        EXPECT_EQ(server.open("DPSQL", "select count(*) as C from T", {}).rows.at(0).at(0).toInt(), acknowledged);
    }
    EXPECT_EQ(f.cell("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    EXPECT_EQ(f.cell("select count(*) from T").toInt(), acknowledged);
    EXPECT_EQ(f.cell("select max(N) from T").toInt(), acknowledged - 1);
}
