// The server object's own limits: the length of a value, the time limit of a
// call and the stop check, the size of the master-detail row set, and what a
// failed record leaves in UpdateErrorlog.ini.
#include "server/FDServer.h"
#include "server/ServerLimits.h"

#include "IniFile.h"
#include "JetSql.h"
#include "SettingsStore.h"
#include "SqliteDb.h"
#include "TestDir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Drives a TFDServer against a small database and compares the text of the exception a call ends
// in with the exact message expected. LimitedServer builds the folder and its tables, then hands
// out servers with the limits a test chose; limits go in at construction, while a stop check is
// set on the finished server. The connection that fills the tables is closed before a server is
// made. Runaway joins Big with itself without a condition: 50000 × 50000 rows give 2.5 billion
// pairs, far too many to count within the one second allowed below.
const QString Runaway = QStringLiteral("select count(*) from Big a, Big b");

// Declare it before the servers taken from it, as the tests do: locals are destroyed in reverse
// order, so the servers go before the folder object.
struct LimitedServer {
    TestDir dir;
    LimitedServer()
    {
        QDir().mkpath(dir.file("Data"));
        SqliteDb::Options o;
        o.create = true;
        SqliteDb db(dir.file("Data/QXData.db"), o);
        db.exec("CREATE TABLE Big(x INTEGER, t TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                "INSERT INTO Big SELECT i, 'row' FROM n;"
                "CREATE TABLE D_XFMaster(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BNo VARCHAR(50), Note TEXT);"
                "CREATE TABLE D_XFMasterRoom(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BNo VARCHAR(50), R_ID VARCHAR(50));");
    }
    std::unique_ptr<TFDServer> server(ServerLimits limits = {}) const
    {
        return std::make_unique<TFDServer>(dir.path(), limits);
    }
    // An empty result means the call went through, so a limit that did not bite shows up as a
    // mismatch with the expected text. What is not a std::exception passes through.
    QString message(const std::function<void()>& call) const
    {
        try {
            call();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
};

} // namespace

TEST(ServerLimits, SettingsNamesAndDefaults)
{
    TestDir dir;
    SettingsStore store(dir.registryPath());
    const ServerLimits d = ServerLimits::read(store);
    EXPECT_EQ(d.statementSeconds, 60);
    EXPECT_EQ(d.maxValueBytes, 16 * 1024 * 1024);
    EXPECT_EQ(d.callMemoryBytes, 256LL * 1024 * 1024);
    EXPECT_EQ(d.memoryBytes, 384LL * 1024 * 1024);
    EXPECT_EQ(d.connectionCacheBytes, 2LL * 1024 * 1024);
    EXPECT_EQ(d.errorLogBytes, 1024 * 1024);
    EXPECT_EQ(d.refusedLogSeconds, 60);
    EXPECT_TRUE(d.fileGroup.isEmpty());
    // Some values are written as integers, others as text; the second read must turn both into
    // numbers.
    store.writeInt(ServerLimits::key(), "StatementSeconds", 5);
    store.writeInt(ServerLimits::key(), "MaxValueBytes", 2048);
    store.writeString(ServerLimits::key(), "CallMemoryBytes", "1073741824");
    store.writeString(ServerLimits::key(), "MemoryBytes", "805306368");
    store.writeString(ServerLimits::key(), "ConnectionCacheBytes", "65536");
    store.writeString(ServerLimits::key(), "FileGroup", "shop");
    const ServerLimits l = ServerLimits::read(store);
    EXPECT_EQ(l.statementSeconds, 5);
    EXPECT_EQ(l.maxValueBytes, 2048);
    EXPECT_EQ(l.callMemoryBytes, 1073741824LL);
    EXPECT_EQ(l.memoryBytes, 805306368LL);
    EXPECT_EQ(l.connectionCacheBytes, 65536);
    EXPECT_EQ(l.fileGroup, "shop");
}

TEST(ServerLimits, NoValueMayGrowPastTheLengthLimit)
{
    LimitedServer o;
    ServerLimits limits;
    limits.maxValueBytes = 1024 * 1024;
    auto s = o.server(limits);
    // Against the cap of 1,048,576 bytes, 600000 + 600000 = 1,200,000 fails although each half
    // fits, and Replace makes 1000 × 5000 = 5,000,000. Len would return a small number, but its
    // argument is already too long.
    for (const QString sql : {"select Len(Space(1000000000))", "select Space(600000) & Space(600000)",
                              "select Replace(Space(1000), ' ', Space(5000))", "select String(2000000, 'x')"}) {
        EXPECT_EQ(o.message([&] { s->open("DPSQL", sql, {}); }), "string or blob too big") << qPrintable(sql);
    }
    EXPECT_EQ(s->open("DPSQL", "select Len(Space(1000))", {}).rows.at(0).at(0).toInt(), 1000);
}

TEST(ServerLimits, TheTimeLimitAndTheStopCheckEndACallWhole)
{
    LimitedServer o;
    ServerLimits limits;
    limits.statementSeconds = 1;
    auto s = o.server(limits);
    const QString limitText = "The statement ran longer than 1 seconds and was stopped";
    EXPECT_EQ(o.message([&] { s->open("DPSQL", Runaway, {}); }), limitText);
    EXPECT_EQ(o.message([&] { s->execute("DPSQL", "delete from Big where x < (" + Runaway + ")", {}); }), limitText);

    // A transaction call: the item before the runaway one is rolled back too.
    std::vector<Wire::TransactionItem> items(2);
    items[0].isBatch = items[1].isBatch = false;
    items[0].provider = "DPSQL";
    items[0].commandText = "insert into Big(x, t) values (-1, 'first')";
    items[1].provider = "DPSQL";
    items[1].commandText = "update Big set x = x + 1 where x > (" + Runaway + ")";
    EXPECT_EQ(o.message([&] { s->applyInTransaction(items); }), limitText);
    // The insert came before the update that ran out of time; a count of 0 shows it was undone,
    // and that the server still answers after a stopped transaction.
    EXPECT_EQ(s->open("DPSQL", "select count(*) from Big where x = -1", {}).rows.at(0).at(0).toInt(), 0);

    // The connection closing stops the statement at once, whatever the limit.
    auto patient = o.server();
    std::atomic<bool> closing{false};
    patient->setStopCheck([&] { return closing.load(); });
    // The flag flips after 100 ms, long before the default limit of 60 seconds, so the message
    // tells which of the two stopped the statement.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closing = true;
    });
    EXPECT_EQ(o.message([&] { patient->open("DPSQL", Runaway, {}); }),
              "The statement was stopped: the connection is closing");
    // A std::thread still joinable at its destruction ends the program, and this one writes to a
    // local flag.
    closer.join();
}

// Translating a long text is part of the call: the stop check ends it
// before SQLite ever sees the text.
TEST(ServerLimits, TheStopCheckEndsTheTranslationOfALongText)
{
    LimitedServer o;
    auto s = o.server();
    // Long, yet under the token cap: n names and n - 1 operators make 2n - 1 tokens, which for n =
    // MaxTokens / 2 - 8 is about MaxTokens - 17; select, from and Big add three.
    QStringList operands(JetSql::MaxTokens / 2 - 8, QStringLiteral("t"));
    const QString text = "select " + operands.join(" & ") + " from Big";
    int asked = 0;
    // True at the first question, so a count of 1 afterwards shows that the translation gave up
    // there and did not ask again.
    s->setStopCheck([&] { return ++asked > 0; });
    EXPECT_EQ(o.message([&] { s->isQuery("DPSQL", text); }), "The statement was stopped: the connection is closing");
    EXPECT_EQ(asked, 1);
    s->setStopCheck({});
    // The same text passes once the check is cleared, so the check ended the call, not the length.
    EXPECT_TRUE(s->isQuery("DPSQL", text));
}

TEST(ServerLimits, TheMasterDetailRowSetStopsAtTheBlockCap)
{
    LimitedServer o;
    {
        SqliteDb db(o.dir.file("Data/QXData.db"));
        // hex doubles the length: each Note has 1,000,000 characters, about 70 MB over the 70
        // rows.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
                "INSERT INTO D_XFMaster(BNo, Note) SELECT 'B' || i, hex(zeroblob(500000)) FROM n;"
                "INSERT INTO D_XFMasterRoom(BNo, R_ID) VALUES ('B1', 'r1');");
    }
    auto s = o.server();
    EXPECT_EQ(o.message([&] { s->open("DSPXF", "", {}); }),
              "The result is too large for one data packet; narrow the query");
    // Leaving out Note keeps the result small. The detail lists run parallel to the master rows:
    // B1 has one room, B2 has none and still gets its empty list.
    const auto rs = s->open("DSPXF", "select BNo from D_XFMaster where BNo in ('B1', 'B2')", {});
    ASSERT_EQ(rs.rows.size(), 2u);
    ASSERT_TRUE(rs.hasDetail);
    EXPECT_EQ(rs.detailRows.at(0).size(), 1u);
    EXPECT_EQ(rs.detailRows.at(1).size(), 0u);
}

TEST(ServerLimits, FailedRecordsAreAppendedWithShortNames)
{
    LimitedServer o;
    auto s = o.server();
    Wire::UpdateBatch batch;
    batch.table = "Big";
    batch.keyColumn = "x";
    // A message quoting this name whole would carry 1,048,576 characters; the check for fewer than
    // 100 rules that out.
    const QString hugeName(1024 * 1024, u'c');
    for (int i = 0; i < 3000; ++i) {
        Wire::ChangeRecord r;
        r.kind = Wire::ChangeKind::Insert;
        r.changes.push_back({i == 0 ? hugeName : QStringLiteral("nope"), Value(1), Value()});
        batch.records.push_back(r);
    }
    const auto result = s->applyUpdates("DPSQL", -1, batch);
    EXPECT_EQ(result.errorCount, 3000);
    EXPECT_LT(result.failed.at(0).message.size(), 100);
    IniFile log(o.dir.file("UpdateErrorlog.ini"));
    const QStringList keys = log.keys("FDServer");
    EXPECT_EQ(keys.size(), 3000);
    // Distinct keys matter: failures logged in quick succession under one key would overwrite each
    // other.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 3000);
    EXPECT_EQ(log.readString("FDServer", keys.first()), result.failed.at(0).message);
    EXPECT_EQ(log.readString("FDServer", keys.last()), "Field 'nope' not found");
}
