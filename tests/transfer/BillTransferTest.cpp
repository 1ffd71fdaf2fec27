// Bill transfers against the headquarters server: delivery and transfer bills
// down, requests and acceptances up, and a failure between storing and
// marking followed by the retry.
#include "support/TransferFixture.h"

#include "IniFile.h"

#include <QFile>

// Each test writes bills with SQL into the headquarters or the branch database, runs one of the
// engine's transfers, and then reads back rows, marks and log lines on both sides. Downloads are
// marked at headquarters in isDown or isDown1, uploads in isUp. The failure tests break a transfer
// while it stores or before it marks, with a dropped connection or a raising trigger. Where a
// retry follows, it must leave each bill and line in place once. Sums are compared as text, so
// four decimals have to survive exactly.
class BillTransferTest : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        connectRegistered();
        // Two banks give the download a choice: the delivery test expects the first one, 工商银行, in
        // B_ID, and the only department in DepID.
        branch().exec("INSERT INTO B_Bank (B_Name) VALUES ('工商银行'), ('农业银行')");
        branch().exec("INSERT INTO B_Department (DepName) VALUES ('门店部')");
    }
    // A bill at headquarters with its lines (quantity and price of each line).
    void hqBill(const QString& id, int type, const QString& from, const QString& to, const QString& way,
                std::vector<std::pair<QString, QString>> lines, bool approved = true, bool withdrawn = false)
    {
        // For a delivery `from` is the receiving branch and `to` stays empty; for a transfer they
        // are the giving and the taking branch. Invoice 发票 and D_Num 0.95 are fixed so that a test
        // can see whether the download keeps or replaces them.
        hq().exec("INSERT INTO L_SaleOut (O_ID, O_Date, L_ID, IL_ID, BillType, is_ShenHe, is_Check2, Way, Invoice,"
                  " Operator, Remark, D_Num) VALUES ($1, '2026-12-01 09:30:00', $2, $3, $4, $5, $6, $7, '发票', '张三',"
                  " '备注', 0.95)",
                  {id, from, to, type, approved, withdrawn, way});
        // Quantities and prices travel as text and the database multiplies them as numeric, so a
        // total such as 1 × 0.0001 carries no floating-point error.
        for (const auto& [amount, price] : lines)
            hq().exec("INSERT INTO L_SaleOutDetail (O_ID, G_ID, G_Name, BAmount, Price, Total, S1, isPresent)"
                      " VALUES ($1, 'G001', '茶', $2, $3, $2::numeric * $3::numeric, 1, true)",
                      {id, amount, price});
    }
};

TEST_F(BillTransferTest, DeliveryBillsComeDownOnceAsAcceptanceBills)
{
    hqBill("PS001", 1, "一分店", "", "欠款", {{"2", "10.5"}, {"1", "0.0001"}});
    hqBill("PS002", 1, "一分店", "", "现金", {{"3", "7"}});
    hqBill("PS003", 1, "二分店", "", "现金", {{"1", "1"}});           // another branch
    hqBill("PS004", 1, "一分店", "", "现金", {{"1", "1"}}, true, true);  // withdrawn
    hqBill("PS005", 1, "一分店", "", "现金", {{"1", "1"}}, false);       // not approved

    ASSERT_TRUE(engine->downloadDeliveryBills());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("下载....数据.配送单.完成！"));
    // Sorting by O_ID makes row 0 PS001 and row 1 PS002; the other three bills each miss one
    // condition and must not appear.
    const PgResult h = branch().exec("SELECT O_ID, BillType, B_ID, DepID, Way, Invoice, L_ID FROM L_SaleOut ORDER BY O_ID");
    ASSERT_EQ(h.rows(), 2);
    EXPECT_EQ(h.text(0, 0), "PS001");
    // A delivery is type 1 at headquarters and is stored at the branch as type 5.
    EXPECT_EQ(h.text(0, 1), "5");
    EXPECT_EQ(h.text(0, 2), "工商银行");
    EXPECT_EQ(h.text(0, 3), "门店部");
    EXPECT_EQ(h.text(0, 4), "欠款");
    // PS002 was paid with 现金, which arrives as 付讫, while the 欠款 of PS001 comes through unchanged.
    EXPECT_EQ(h.text(1, 4), "付讫");
    EXPECT_EQ(h.text(0, 5), "发票");
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOutDetail"), 3);
    // 2 × 10.5 + 1 × 0.0001 + 3 × 7 = 42.0001; rounding to two decimals anywhere would lose the
    // last digit.
    EXPECT_EQ(branch().scalar("SELECT sum(Total) FROM L_SaleOutDetail").toString(), "42.0001");
    // The join also proves that no line is stored without its bill.
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOutDetail D JOIN L_SaleOut M ON M.O_ID=D.O_ID WHERE D.BID=D.D_ID"
                          " AND D.isPresent"), 3);
    // This count alone would also pass with two wrong bills marked; together with the next one it
    // pins the marks to PS001 and PS002.
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE isDown"), 2);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE isDown AND O_ID IN ('PS001','PS002')"), 2);
    EXPECT_TRUE(engine->config().lastRun("downFDPSDate").has_value());

    // Nothing new: nothing changes.
    ASSERT_TRUE(engine->downloadDeliveryBills());
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOutDetail"), 3);
}

// A transfer bill has a mark for each direction: the incoming download sets isDown, the outgoing
// one isDown1, and neither may touch the other's mark.
TEST_F(BillTransferTest, TransferBillsComeDownToBothBranchesOfTheTransfer)
{
    hqBill("DH001", 3, "二分店", "一分店", "现金", {{"4", "2.5"}});  // into this branch
    hqBill("DH002", 3, "一分店", "二分店", "现金", {{"1", "3"}});    // out of this branch
    ASSERT_TRUE(engine->downloadIncomingTransfers());
    ASSERT_TRUE(engine->downloadOutgoingTransfers());
    const PgResult h = branch().exec("SELECT O_ID, BillType, L_ID, IL_ID, D_Num, Way, Invoice, Operator FROM L_SaleOut ORDER BY O_ID");
    ASSERT_EQ(h.rows(), 2);
    EXPECT_EQ(h.text(0, 1), "5");
    // The incoming bill names this branch in IL_ID at headquarters, but at the branch L_ID holds
    // the branch itself. The outgoing bill becomes type 4 and keeps both names where they were.
    EXPECT_EQ(h.text(0, 2), "一分店");
    // The 0.95 from headquarters is not taken over for an incoming transfer: bill and line both
    // get 1, and the invoice kind 发票 becomes 收据.
    EXPECT_EQ(h.text(0, 4), "1.0000");
    EXPECT_EQ(h.text(0, 6), "收据");
    EXPECT_EQ(h.text(0, 7), "张三");
    EXPECT_EQ(h.text(1, 1), "4");
    EXPECT_EQ(h.text(1, 2), "一分店");
    EXPECT_EQ(h.text(1, 3), "二分店");
    EXPECT_EQ(branch().scalar("SELECT D_Num FROM L_SaleOutDetail WHERE O_ID='DH001'").toString(), "1.0000");
    // The lines of an outgoing transfer get no D_Num at all, so readers of that column must expect
    // null.
    EXPECT_TRUE(branch().exec("SELECT D_Num FROM L_SaleOutDetail WHERE O_ID='DH002'").isNull(0, 0));
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='DH001' AND isDown AND NOT isDown1"), 1);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='DH002' AND isDown1 AND NOT isDown"), 1);
}

TEST_F(BillTransferTest, LostConnectionAfterStoringIsRetriedWithEveryBillOnce)
{
    hqBill("PS001", 1, "一分店", "", "现金", {{"2", "10"}, {"1", "5"}});
    hqBill("PS002", 1, "一分店", "", "现金", {{"3", "7"}});
    bool dropped = false;
    // PS002 has a single line but is named in more than one log line, so the second mention is the
    // one to wait for. The handler stays connected during the retry, and `dropped` keeps it from
    // cutting that connection too.
    QObject::connect(engine.get(), &BranchTransfer::logged, engine.get(), [&](const QString& line) {
        // The last line is stored: the marks never reach headquarters.
        if (!dropped && line == QStringLiteral("在下载....PS002 数据")
            && engine->logLines().filter(QStringLiteral("PS002")).size() == 2) {
            dropped = true;
            peer->dropConnections();
        }
    });
    EXPECT_THROW(engine->downloadDeliveryBills(), std::exception);
    // Without this check an exception from some other cause would pass for the planned one.
    ASSERT_TRUE(dropped);
    // This is the state the retry has to cope with: both bills stored at the branch, none marked
    // at headquarters.
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOut"), 2);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE isDown"), 0);

    connectRegistered();
    ASSERT_TRUE(engine->downloadDeliveryBills());
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOut"), 2);
    // Two lines of PS001 and one of PS002: the retry sets the missing marks without storing the
    // lines a second time.
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOutDetail"), 3);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE isDown"), 2);
    ASSERT_TRUE(engine->downloadDeliveryBills());
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOutDetail"), 3);
}

// Unlike a lost connection, a refused insert does not throw: the download still returns true, and
// the failure shows in the log line, the missing run time and the error file.
TEST_F(BillTransferTest, StoringThatFailsIsLoggedAndLeavesTheBillsUntaken)
{
    hqBill("PS001", 1, "一分店", "", "现金", {{"2", "10"}});
    // The trigger refuses the lines and not the bill heads, so the zero count of L_SaleOut below
    // shows that a head does not stay behind without its lines.
    branch().execScript(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'disk full'; END $$;"
        "CREATE TRIGGER no_lines BEFORE INSERT ON L_SaleOutDetail FOR EACH ROW EXECUTE FUNCTION refuse();");
    ASSERT_TRUE(engine->downloadDeliveryBills());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("下载....数据.配送单.更新出错！"));
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOut"), 0);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE isDown"), 0);
    EXPECT_FALSE(engine->config().lastRun("downFDPSDate").has_value());
    IniFile log(dir->file("TradError.ini"));
    const QStringList keys = log.keys(QStringLiteral("配送单保存错误"));
    // The size has to be asserted before keys[0] is read; one failed bill leaves one entry.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(log.value(QStringLiteral("配送单保存错误"), keys[0]).value_or(QString()).contains(QStringLiteral("disk full")));
}

TEST_F(BillTransferTest, RequestsGoUpOnceEvenWhenMarkingThemFails)
{
    // QH001 is approved and goes up; QH002 is not, and must stay at the branch unmarked.
    branch().exec("INSERT INTO L_SaleOut (O_ID, L_ID, O_Date, BillType, is_ShenHe, Operator, SaleGath, Remark) VALUES"
                  " ('QH001', '一分店', '2026-12-02', 0, true, '李四', 12.3456, '请货'),"
                  " ('QH002', '一分店', '2026-12-02', 0, false, '李四', 0, '未审')");
    branch().exec("INSERT INTO L_SaleOutDetail (BID, O_ID, G_ID, BAmount, Price, Total) VALUES"
                  " (1, 'QH001', 'G001', 2, 3.3333, 6.6666), (2, 'QH001', 'G002', 1, 1, 1), (1, 'QH002', 'G003', 1, 1, 1)");
    // Marking fails after headquarters stored the request.
    branch().execScript(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'lost'; END $$;"
        "CREATE TRIGGER no_mark BEFORE UPDATE ON L_SaleOut FOR EACH ROW EXECUTE FUNCTION refuse();");
    // Marking is an UPDATE, so the trigger lets the upload reach headquarters and fails only
    // afterwards. The two counts that follow show the bill stored there and still unmarked here.
    EXPECT_THROW(engine->uploadRequests(), std::exception);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='QH001'"), 1);
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOut WHERE isUp"), 0);
    branch().exec("DROP TRIGGER no_mark ON L_SaleOut");

    ASSERT_TRUE(engine->uploadRequests());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("上传....数据.请货单.完成！"));
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='QH001' AND BillType=0 AND L_ID='一分店'"), 1);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='QH002'"), 0);
    // The branch lines were inserted without a D_Num, yet headquarters must hold 1 for both.
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOutDetail WHERE O_ID='QH001' AND D_Num=1"), 2);
    // 6.6666 + 1 = 7.6666; had the retry doubled the lines, the sum would be 15.3332.
    EXPECT_EQ(hq().scalar("SELECT sum(Total) FROM L_SaleOutDetail").toString(), "7.6666");
    EXPECT_EQ(hq().scalar("SELECT SaleGath FROM L_SaleOut WHERE O_ID='QH001'").toString(), "12.3456");
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOut WHERE isUp"), 1);
    ASSERT_TRUE(engine->uploadRequests());
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOutDetail"), 2);
}

TEST_F(BillTransferTest, AnAcceptanceSendsTheAcceptedQuantitiesBack)
{
    // Both lines are item G001, because hqBill gives every line that number; only BAmount, 2 or 5,
    // tells them apart here and in the queries below.
    hqBill("PS001", 1, "一分店", "", "现金", {{"2", "10"}, {"5", "1"}});
    ASSERT_TRUE(engine->downloadDeliveryBills());
    branch().exec("UPDATE L_SaleOut SET is_ShenHe=true WHERE O_ID='PS001'");
    // Only one of the two equal items gets accepted quantities, so an upload that matched lines by
    // item number alone could mix them up.
    branch().exec("UPDATE L_SaleOutDetail SET OS1=2, OO_Amount=1.5, FTotal=10.1234, O_ReturnNum=0.5 WHERE G_ID='G001'"
                  " AND BAmount=2");
    ASSERT_TRUE(engine->uploadAcceptances());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("更新....数据.配送验收单.完成！"));
    const PgResult r = hq().exec("SELECT OS1, OO_Amount, FTotal, O_ReturnNum FROM L_SaleOutDetail WHERE BAmount=2");
    EXPECT_EQ(r.text(0, 0), "2.0000");
    EXPECT_EQ(r.text(0, 1), "1.5000");
    EXPECT_EQ(r.text(0, 2), "10.1234");
    EXPECT_EQ(r.text(0, 3), "0.5000");
    // The acceptance is marked on both sides, at headquarters and at the branch.
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='PS001' AND isUp"), 1);
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_SaleOut WHERE O_ID='PS001' AND isUp"), 1);
    EXPECT_TRUE(engine->config().lastRun("upStockInDetailDate").has_value());
}
