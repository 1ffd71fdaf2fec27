// The table-driven downloads against the headquarters server: update-or-insert
// and insert-only copies, the change-time watermark, the pair key, the
// bar-code path with explicit identity values and disabled triggers, and a
// connection lost in the middle of a run.
#include "support/TransferFixture.h"

#include "AccountSetPlace.h"

#include "transfer/TransferConfig.h"

namespace {
// Fills only what every definition needs. Callers set the change-time, identity and trigger fields
// themselves. The kind is the number later passed to downloadTables: 0 for update-or-insert, 1 for
// insert-only.
CopyDefinition def(int order, int kind, const QString& server, const QString& client, const QString& key,
                   const QString& title)
{
    CopyDefinition d;
    d.iorder = order;
    d.updown = kind;
    d.serverSql = server;
    d.clientSql = client;
    d.keyField = key;
    d.showTitle = title;
    return d;
}
} // namespace

// Each test describes its copies in the engine's configuration, runs downloadTables for one kind
// and compares the branch tables. The seeded goods cover both change-time cases: G001 changed a
// day ago, G002 has no change time at all.
class TableDownloadTest : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        connectRegistered();
        // The prices use all four decimals, so any rounding on the way to the branch would show.
        hq().exec("INSERT INTO B_Goods (G_ID, G_Name, G_Price, isStop, updateDate) VALUES"
                  " ('G001', '茶', 12.3456, true, localtimestamp - interval '1 day'),"
                  " ('G002', '咖啡', 0.0001, false, NULL)");
        hq().exec("INSERT INTO B_GoodsCombine (G_ID, C_G_ID, Amount) VALUES ('G001','C1',2), ('G001','C2',3.5)");
    }
    TransferConfig& config() { return engine->config(); }
    // Adds the goods definition with its copied columns. The last argument of addField is the
    // column's kind, 2 for the yes/no column and 3 for the money column; the others keep the
    // default.
    std::int64_t addGoods(int order = 1)
    {
        CopyDefinition d = def(order, 0, "select * from B_Goods", "select * from B_Goods", "G_ID", "货品");
        d.isTime = 1;
        d.timeField = "updateDate";
        const auto id = config().addDefinition(d);
        config().addField(id, "G_ID");
        config().addField(id, "G_Name");
        config().addField(id, "G_Price", 3);
        config().addField(id, "isStop", 2);
        config().addField(id, "updateDate");
        return id;
    }
    // The key field holds the table's own name instead of a column. That selects the pair key,
    // under which a row is matched by G_ID and C_G_ID together.
    std::int64_t addCombine(int order = 2)
    {
        // A statement with its own condition gets the change-time condition after " and (".
        CopyDefinition d = def(order, 0, "select * from B_GoodsCombine where Amount>0", "select * from B_GoodsCombine",
                               "B_GoodsCombine", "组合");
        d.isTime = 1;
        d.timeField = "updateDate";
        const auto id = config().addDefinition(d);
        config().addField(id, "G_ID");
        config().addField(id, "C_G_ID");
        config().addField(id, "Amount", 3);
        return id;
    }
};

TEST_F(TableDownloadTest, UpdateOrInsertByKeyIgnoringCaseAndOnlyWhatChangedSinceTheLastRun)
{
    addGoods();
    addCombine();
    // The local key differs from G001 only in case. The row must be updated, not joined by a
    // second one, and it ends up with the spelling of headquarters.
    branch().exec("INSERT INTO B_Goods (G_ID, G_Name) VALUES ('g001', '旧名')");
    // The second row shares only C2 with a headquarters row, so a match on half of the key would
    // wrongly change it.
    branch().exec("INSERT INTO B_GoodsCombine (G_ID, C_G_ID, Amount) VALUES ('G001', 'C1', 1), ('G009', 'C2', 1)");

    ASSERT_TRUE(engine->downloadTables(0));
    EXPECT_FALSE(engine->running());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("下载....基础数据数据.完成！"));
    EXPECT_TRUE(engine->logLines().contains(QStringLiteral("在下载....货品G001 数据")));
    const PgResult g = branch().exec("SELECT G_ID, G_Name, G_Price, isStop FROM B_Goods ORDER BY G_ID");
    ASSERT_EQ(g.rows(), 2);
    EXPECT_EQ(g.text(0, 0), "G001");
    EXPECT_EQ(g.text(0, 1), "茶");
    EXPECT_EQ(g.text(0, 2), "12.3456");
    EXPECT_EQ(g.value(0, 3).toBool(), true);
    EXPECT_EQ(g.text(1, 2), "0.0001");
    // The pair key: (G001,C1) updated, (G001,C2) added, (G009,C2) untouched.
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_GoodsCombine"), 3);
    EXPECT_EQ(branch().scalar("SELECT Amount FROM B_GoodsCombine WHERE G_ID='G001' AND C_G_ID='C1'").toString(), "2.0000");
    EXPECT_EQ(branch().scalar("SELECT Amount FROM B_GoodsCombine WHERE G_ID='G001' AND C_G_ID='C2'").toString(), "3.5000");
    // Kept to compare with the watermark after the later runs.
    const auto first = config().lastRun("downDataDate");
    ASSERT_TRUE(first.has_value());

    // Changed before the watermark: not fetched; null change time: fetched every run; changed now: fetched.
    hq().exec("UPDATE B_Goods SET G_Name='不取' WHERE G_ID='G001'");
    hq().exec("UPDATE B_Goods SET G_Name='每次' WHERE G_ID='G002'");
    // Without emptying the log, the G001 line of the first run would still be found below.
    engine->clearLog();
    ASSERT_TRUE(engine->downloadTables(0));
    EXPECT_EQ(branch().scalar("SELECT G_Name FROM B_Goods WHERE G_ID='G001'").toString(), "茶");
    EXPECT_EQ(branch().scalar("SELECT G_Name FROM B_Goods WHERE G_ID='G002'").toString(), "每次");
    EXPECT_FALSE(engine->logLines().contains(QStringLiteral("在下载....货品G001 数据")));
    hq().exec("UPDATE B_Goods SET G_Name='新茶', updateDate=localtimestamp WHERE G_ID='G001'");
    ASSERT_TRUE(engine->downloadTables(0));
    EXPECT_EQ(branch().scalar("SELECT G_Name FROM B_Goods WHERE G_ID='G001'").toString(), "新茶");
    // After three runs the counts are unchanged, so rows fetched again were updated and not added.
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_Goods"), 2);
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_GoodsCombine"), 3);
    // Not earlier is all that is asked, since two quick runs may be stamped with the same moment.
    EXPECT_GE(*config().lastRun("downDataDate"), *first);

    // A kind without definitions still advances its last-run time.
    EXPECT_FALSE(config().lastRun("onedownDataDate").has_value());
    // Kind 1 keeps its own watermark, so the runs of kind 0 above have not set it.
    ASSERT_TRUE(engine->downloadTables(1));
    EXPECT_TRUE(config().lastRun("onedownDataDate").has_value());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("下载....数据.第二类.完成！"));
}

TEST_F(TableDownloadTest, BarCodesKeepTheirIdentityValuesAndTriggersAreBackOnAfterTheRun)
{
    // The numbers have gaps on purpose. A branch numbering the rows itself would not arrive at 5
    // and 9.
    hq().exec("INSERT INTO B_GoodsCodeBar (Aut_ID, G_ID, CodeBar, CColor) VALUES (5,'G001','X','红'), (9,'G002','Y','蓝')");
    // This row must go in before the trigger exists, or the trigger would refuse it too. Its code
    // x matches X, so its own number is replaced by 5.
    branch().exec("INSERT INTO B_GoodsCodeBar (G_ID, CodeBar, CColor) VALUES ('G000', 'x', '白')");
    // A trigger that refuses every insert: it must be off during the copy.
    branch().execScript(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
        "CREATE TRIGGER no_insert BEFORE INSERT ON B_GoodsCodeBar FOR EACH ROW EXECUTE FUNCTION refuse();");
    CopyDefinition d = def(1, 0, "select * from B_GoodsCodeBar", "select * from B_GoodsCodeBar", "CodeBar", "条码");
    // The two settings name the table that takes explicit numbers and the table whose triggers are
    // off during the copy.
    d.identityInsert = "B_GoodsCodeBar";
    d.triggerTable = "B_GoodsCodeBar";
    const auto id = config().addDefinition(d);
    for (const char* f : {"Aut_ID", "G_ID", "CodeBar", "CColor"})
        config().addField(id, f);

    ASSERT_TRUE(engine->downloadTables(0));
    const PgResult r = branch().exec("SELECT Aut_ID, G_ID, CodeBar, CColor FROM B_GoodsCodeBar ORDER BY Aut_ID");
    ASSERT_EQ(r.rows(), 2);
    // Found by its code ignoring case: everything but the key column copied.
    EXPECT_EQ(r.text(0, 0), "5");
    EXPECT_EQ(r.text(0, 1), "G001");
    EXPECT_EQ(r.text(0, 2), "x");
    EXPECT_EQ(r.text(0, 3), "红");
    EXPECT_EQ(r.text(1, 0), "9");
    EXPECT_EQ(r.text(1, 2), "Y");
    // PostgreSQL shows O for a trigger that fires normally and D for a disabled one.
    EXPECT_EQ(branch().scalar("SELECT tgenabled FROM pg_trigger WHERE tgname='no_insert'").toString(), "O");
    // The trigger is active again and would refuse the insert that follows.
    branch().exec("DROP TRIGGER no_insert ON B_GoodsCodeBar");
    // The next generated number follows the copied ones.
    EXPECT_EQ(branch().scalar("INSERT INTO B_GoodsCodeBar (CodeBar) VALUES ('Z') RETURNING Aut_ID").toLongLong(), 10);
}

TEST_F(TableDownloadTest, InsertOnlyNeverChangesALocalRowAndSkipsMoneyColumns)
{
    // T1 exists on both sides with a different name and length, so any overwriting would be
    // visible; T2 is new to the branch.
    hq().exec("INSERT INTO B_GoodsType (TypeID, TypeName, SLen) VALUES ('T1','总部名',5), ('T2','新类',7)");
    branch().exec("INSERT INTO B_GoodsType (TypeID, TypeName, SLen) VALUES ('T1','本店名',2)");
    const auto id = config().addDefinition(
        def(1, 1, "select * from B_GoodsType", "select * from B_GoodsType", "TypeID", "类型"));
    config().addField(id, "TypeID");
    config().addField(id, "TypeName");
    // Kind 3 marks the column as money, which an insert-only copy leaves out. The new row T2
    // therefore shows 0, not the 7 from headquarters.
    config().addField(id, "SLen", 3);
    ASSERT_TRUE(engine->downloadTables(1));
    const PgResult r = branch().exec("SELECT TypeID, TypeName, SLen FROM B_GoodsType ORDER BY TypeID");
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r.text(0, 1), "本店名");
    EXPECT_EQ(r.text(0, 2), "2");
    EXPECT_EQ(r.text(1, 1), "新类");
    EXPECT_EQ(r.text(1, 2), "0");
    EXPECT_TRUE(engine->logLines().contains(QStringLiteral("在下载....类型T2 数据")));
    // A row that already exists is passed over before the log line, so the log names only rows
    // that were added.
    EXPECT_FALSE(engine->logLines().contains(QStringLiteral("在下载....类型T1 数据")));
}

TEST_F(TableDownloadTest, AFailingStatementStoresNothingAndKeepsTheWatermark)
{
    // The goods come first in order and are valid by themselves. That none of them is stored shows
    // that one failing definition undoes the whole run.
    addGoods();
    // The condition in upper case only: a second " where " is appended and headquarters refuses the text.
    CopyDefinition d = def(2, 0, "select * from B_GoodsCombine WHERE Amount>0", "select * from B_GoodsCombine",
                           "B_GoodsCombine", "组合");
    // The change-time setting is what makes a condition get appended; without it the statement
    // would be sent as it stands.
    d.isTime = 1;
    d.timeField = "updateDate";
    const auto id = config().addDefinition(d);
    config().addField(id, "G_ID");
    config().addField(id, "C_G_ID");
    EXPECT_THROW(engine->downloadTables(0), std::exception);
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_Goods"), 0);
    EXPECT_FALSE(config().lastRun("downDataDate").has_value());
    // Column names from the configuration are checked before they reach a statement.
    config().db().execute("UPDATE downupTable SET TimeField=? WHERE Aut_ID=?", {QString("x; DROP TABLE B_Goods"), Value(id)});
    // The more specific exception type separates this check from the server's refusal above.
    EXPECT_THROW(engine->downloadTables(0), std::invalid_argument);
    EXPECT_EQ(hqCount("SELECT count(*) FROM B_Goods"), 2);
}

TEST_F(TableDownloadTest, ConnectionLostMidRunIsRetriedWithoutLossOrDuplicates)
{
    addGoods(1);
    addCombine(2);
    bool dropped = false;
    // The slot runs inside the download, at the moment the line for G002 is logged, so the
    // connection breaks in the middle of the first table. The flag limits this to one time;
    // otherwise the repeated runs would be cut off as well.
    QObject::connect(engine.get(), &BranchTransfer::logged, engine.get(), [&](const QString& line) {
        if (!dropped && line == QStringLiteral("在下载....货品G002 数据")) {
            dropped = true;
            peer->dropConnections();
        }
    });
    EXPECT_THROW(engine->downloadTables(0), std::exception);
    // If the log line never came, the checks below would say nothing about a lost connection.
    ASSERT_TRUE(dropped);
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_Goods"), 0);
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_GoodsCombine"), 0);
    // With no watermark stored, the next run fetches everything again, including rows changed long
    // ago.
    EXPECT_FALSE(config().lastRun("downDataDate").has_value());

    connectRegistered();
    ASSERT_TRUE(engine->downloadTables(0));
    // The second run fetches G002 again because it has no change time, which is where a duplicate
    // would appear.
    ASSERT_TRUE(engine->downloadTables(0));
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_Goods"), 2);
    EXPECT_EQ(branchCount("SELECT count(DISTINCT G_ID) FROM B_Goods"), 2);
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_GoodsCombine"), 2);
    EXPECT_TRUE(config().lastRun("downDataDate").has_value());
}

// A restore or a rebuild of the set ends every session on it, the engine's
// idle one included: the next run connects again instead of failing.
TEST_F(TableDownloadTest, ARunAfterTheServerEndedTheBranchSessionConnectsAgain)
{
    addGoods(1);
    // The first run leaves the engine with an open, idle session on the branch set.
    ASSERT_TRUE(engine->downloadTables(0));
    // The engine's session is found by its application name, and the test's own is left out by its
    // process id. The 5000 makes the server wait up to that many milliseconds for the session to
    // end, so the next run cannot start while it is still closing.
    const QVariant ended = branch().scalar(
        "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity"
        " WHERE application_name = $1 AND pid <> pg_backend_pid()",
        {AccountSetPlace::applicationName(branchSet)});
    // Exactly one session must have matched, or the run below would not be testing a reconnect.
    ASSERT_EQ(ended.toInt(), 1);
    ASSERT_TRUE(engine->downloadTables(0));
    EXPECT_FALSE(engine->running());
    EXPECT_EQ(branchCount("SELECT count(*) FROM B_Goods"), 2);
}
