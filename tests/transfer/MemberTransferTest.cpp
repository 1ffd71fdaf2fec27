// Stock, sales and member transfers against the headquarters server: exact
// money both ways, marks set only after the other side stored the rows, and
// retries that neither lose nor double a movement.
#include "support/TransferFixture.h"

// Each test fills tables on one or both sides, runs a transfer of the engine and compares counts
// and exact sums. SetUp registers the branch and gives it its own L_FD row, whose type and name
// the transfers use. refuseUpdatesOf makes the marking fail after the rows were stored on the
// other side; the test then drops the trigger and runs the transfer again. Rows must arrive once
// despite the repeat, and rows of other branches must not be changed or sent back.
class MemberTransferTest : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        connectRegistered();
        branch().exec("INSERT INTO L_FD (L_ID, L_Name, TType) VALUES ('A01', '一分店', '直营店')");
    }
    // Only updates are refused, so inserting test rows and reading them still work while setting
    // isUp fails. The function is replaced if it exists, so one test can use this for two tables.
    // The caller has to drop the trigger no_mark from the table before the retry.
    void refuseUpdatesOf(const QString& table)
    {
        branch().execScript(
            QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE"
                           " EXCEPTION 'lost'; END $$; CREATE TRIGGER no_mark BEFORE UPDATE ON %1 FOR EACH ROW"
                           " EXECUTE FUNCTION refuse();")
                .arg(table));
    }
};

TEST_F(MemberTransferTest, StoredValueMovesBothWaysExactlyOnce)
{
    branch().exec("INSERT INTO P_VIPSet (UseState, isFDSelf) VALUES ('各店通用', false)");
    // F_Name is left empty; headquarters must receive the branch's own name in F_Name and F_ID.
    branch().exec("INSERT INTO P_VIPMoney (VIP, CMoney, YMoney, XFID, MDate, F_Name) VALUES"
                  " ('V001', 100.1234, 899.8766, 'XF1', '2026-12-03 10:00:00', ''),"
                  " ('V002', 0.0001, 0.9999, 'XF2', '2026-12-03 10:05:00', '')");
    // 12345678901234.5678 has 18 significant digits, more than a double can hold, so one
    // conversion to floating point on the way would change it.
    hq().exec("INSERT INTO P_VIPMoney (VIP, CMoney, YMoney, XFID, F_Name, F_ID) VALUES"
              " ('V001', 50.5, 849.3766, 'XF9', '二分店', '二分店'), ('V003', 12345678901234.5678, 0, 'XF8', '三分店', '三分店')");
    refuseUpdatesOf("P_VIPMoney");
    EXPECT_THROW(engine->transferStoredValue(), std::exception);  // stored at headquarters, not marked here
    branch().exec("DROP TRIGGER no_mark ON P_VIPMoney");
    ASSERT_TRUE(engine->transferStoredValue());
    // The extra run has nothing left to move and must change neither side.
    ASSERT_TRUE(engine->transferStoredValue());

    EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIPMoney WHERE F_Name='一分店' AND F_ID='一分店'"), 2);
    // 100.1234 + 0.0001 = 100.1235, so the smallest amount is neither rounded away nor counted
    // twice.
    EXPECT_EQ(hq().scalar("SELECT sum(CMoney) FROM P_VIPMoney WHERE F_Name='一分店'").toString(), "100.1235");
    EXPECT_EQ(hq().scalar("SELECT YMoney FROM P_VIPMoney WHERE XFID='XF1'").toString(), "899.8766");
    // The downloaded rows are included: they arrive already marked, which keeps them from going up
    // as the branch's own.
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_VIPMoney WHERE NOT isUp"), 0);
    // The other branches' movements: once, with headquarters' row numbers, never sent back.
    const PgResult down = branch().exec("SELECT CMoney, FAut_ID, isUp FROM P_VIPMoney WHERE FAut_ID IS NOT NULL ORDER BY FAut_ID");
    ASSERT_EQ(down.rows(), 2);
    EXPECT_EQ(down.text(0, 0), "50.5000");
    EXPECT_EQ(down.text(1, 0), "12345678901234.5678");
    // Two movements of this branch and two of the others; a downloaded row sent back would make it
    // five.
    EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIPMoney"), 4);
    // Three runs were started, but the first failed before completion and the last had nothing to
    // send.
    EXPECT_EQ(engine->logLines().filter(QStringLiteral("正在上传....储值卡消费 完成")).size(), 1);
}

TEST_F(MemberTransferTest, StoredValueStaysAtTheBranchWhenItsSettingsSaySo)
{
    branch().exec("INSERT INTO P_VIPMoney (VIP, CMoney, XFID) VALUES ('V001', 1, 'XF1')");
    struct Case {
        bool self;
        QString useState, type;
    } cases[] = {{true, "各店通用", "直营店"}, {false, "本店使用", "加盟店"}};
    // Two settings keep stored value at home: isFDSelf, here with a 直营店, and 本店使用 in a 加盟店. The
    // transfer still returns true, as staying is not an error.
    for (const Case& c : cases) {
        branch().exec("DELETE FROM P_VIPSet");
        branch().exec("INSERT INTO P_VIPSet (UseState, isFDSelf) VALUES ($1, $2)", {c.useState, c.self});
        branch().exec("UPDATE L_FD SET TType=$1", {c.type});
        ASSERT_TRUE(engine->transferStoredValue());
        EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIPMoney"), 0);
    }
    // Everything else is left from the second case, so the type alone decides: 本店使用 does not hold
    // back a 直营店.
    branch().exec("UPDATE L_FD SET TType='直营店'");
    ASSERT_TRUE(engine->transferStoredValue());
    EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIPMoney"), 1);
}

TEST_F(MemberTransferTest, CardChangesGoUpAndMissingCardsAreSkipped)
{
    hq().exec("INSERT INTO P_VIP (VIP, V_Name, is_VIPPrice, DisCountNum) VALUES ('V001', '旧名', false, 1)");
    // v001 must find V001 regardless of case. V404 is changed but unknown at headquarters, and
    // V002 has is_Check2 0, so it is not a change to send.
    branch().exec("INSERT INTO P_VIP (VIP, V_Name, is_VIPPrice, DisCountNum, V_Mobil, is_Check2) VALUES"
                  " ('v001', '王五', true, 0.85, '13800000000', 1), ('V404', '无', false, 1, '', 1),"
                  " ('V002', '未改', false, 1, '', 0)");
    ASSERT_TRUE(engine->uploadCardChanges());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("更新....数据.会员登记 完成！"));
    const PgResult r = hq().exec("SELECT V_Name, is_VIPPrice, DisCountNum, V_Mobil FROM P_VIP WHERE VIP='V001'");
    EXPECT_EQ(r.text(0, 0), "王五");
    EXPECT_TRUE(r.value(0, 1).toBool());
    EXPECT_EQ(r.text(0, 2), "0.8500");
    EXPECT_EQ(r.text(0, 3), "13800000000");
    // The upload updates cards and does not add them; the skipped V404 did not keep the run from
    // finishing either.
    EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIP"), 1);
}

TEST_F(MemberTransferTest, RetailAndLedgerGoUpOnceAndWithdrawnBillsLeaveHeadquarters)
{
    // The head's total is the sum of its two lines, 66.6666 + 33.3333 = 99.9999.
    branch().exec("INSERT INTO P_PosMaster (P_ID, P_Date, VIPID, Discount, Total) VALUES ('P001', '2026-12-04', 'V001', 0.9, 99.9999)");
    branch().exec("INSERT INTO P_PosDetail (P_ID, G_ID, E_ID, E_Name, Total, disCount, bTJ, S1) VALUES"
                  " ('P001', 'G001', 'E1', '店员', 66.6666, 1, true, 2), ('P001', 'G002', 'E1', '店员', 33.3333, 1, false, NULL)");
    branch().exec("INSERT INTO P_VIPGoodsList (VIP, F_ID, G_ID, Record) VALUES ('V001', '一分店', 'G9', 100)");
    branch().exec("INSERT INTO P_VIPAddRecord (P_VIP, F_ID, AddRecord, RedureRecord) VALUES ('V001', '一分店', 10, 0)");
    branch().exec("INSERT INTO D_SaleOut (O_ID, O_Date, BillType, is_ShenHe, D_Num, Total) VALUES"
                  " ('X001', '2026-12-04', 1, true, 1, 30), ('X002', '2026-12-04', 2, true, 1, 5)");
    branch().exec("INSERT INTO D_SaleOutDetail (O_ID, G_ID, Price, D_Num, Total) VALUES"
                  " ('X001', 'G001', 10, 1, 20), ('X001', 'G002', 10, 1, 10), ('X002', 'G003', 5, 1, 5)");

    refuseUpdatesOf("P_PosDetail");
    // The flow rows are at headquarters by now, but their lines are unmarked, so the next run
    // meets them again.
    EXPECT_THROW(engine->uploadRetail(), std::exception);
    branch().exec("DROP TRIGGER no_mark ON P_PosDetail");
    ASSERT_TRUE(engine->uploadRetail());
    ASSERT_TRUE(engine->uploadRetail());
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_PBillFlow WHERE L_ID='一分店'"), 2);
    EXPECT_EQ(hq().scalar("SELECT sum(Total) FROM L_PBillFlow").toString(), "99.9999");
    // Each flow row repeats the total of its whole bill, so either of the two rows will do here.
    EXPECT_EQ(hq().scalar("SELECT BillTotal FROM L_PBillFlow LIMIT 1").toString(), "99.9999");
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_PBillFlow WHERE bTJ"), 1);
    // One row after a failed and two complete runs: the points records are not doubled by the
    // retry either.
    EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIPGoodsList WHERE F_ID='一分店'"), 1);
    EXPECT_EQ(hqCount("SELECT count(*) FROM P_VIPAddRecord WHERE F_ID='一分店' AND AddRecord=10"), 1);
    EXPECT_TRUE(engine->config().lastRun("upVIPHistoreyDate").has_value());

    refuseUpdatesOf("D_SaleOutDetail");
    EXPECT_THROW(engine->uploadLedgerFlow(), std::exception);
    branch().exec("DROP TRIGGER no_mark ON D_SaleOutDetail");
    ASSERT_TRUE(engine->uploadLedgerFlow());
    // Two lines of X001 and one of X002; bill types 1 and 2 are both entered with IOType -1.
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_BillFlow WHERE L_ID='一分店' AND IOType=-1"), 3);
    // 20 + 10 = 30; a doubled retry would give 60.
    EXPECT_EQ(hq().scalar("SELECT sum(Total) FROM L_BillFlow WHERE BillNo='X001'").toString(), "30.0000");
    EXPECT_EQ(hq().scalar("SELECT BillTotal FROM L_BillFlow WHERE BillNo='X002'").toString(), "5.0000");
    EXPECT_EQ(branchCount("SELECT count(*) FROM D_SaleOutDetail WHERE isUp"), 3);
    // The time of the upload is entered in the branch's L_FD row on both sides.
    EXPECT_FALSE(hq().exec("SELECT upDataTime FROM L_FD WHERE L_Name='一分店'").isNull(0, 0));
    EXPECT_FALSE(branch().exec("SELECT upDataTime FROM L_FD WHERE L_Name='一分店'").isNull(0, 0));

    // Withdrawn after the upload: its flow rows leave headquarters, its lines are marked unsent.
    branch().exec("UPDATE D_SaleOut SET is_Check2=true WHERE O_ID='X001'");
    ASSERT_TRUE(engine->uploadLedgerFlow());
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_BillFlow WHERE BillNo='X001'"), 0);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_BillFlow WHERE BillNo='X002'"), 1);
    // Both lines of X001 are unmarked again, while the row of X002 at headquarters is untouched.
    EXPECT_EQ(branchCount("SELECT count(*) FROM D_SaleOutDetail WHERE O_ID='X001' AND NOT isUp"), 2);
}

TEST_F(MemberTransferTest, BranchStockMatchesByStoreItemAndColour)
{
    // The second row has the same store and item as one of the branch's rows but belongs to 二分店;
    // its 9 must survive the upload.
    hq().exec("INSERT INTO L_StoreGoodsSum (L_ID, StoreID, G_ID, CColor, S_Sum) VALUES"
              " ('一分店', 'K1', 'G001', '红', 1), ('二分店', 'K1', 'G002', NULL, 9)");
    // k1 and g001 must match K1 and G001, and the missing colour must match 红. G002 in 蓝 has no
    // row under this branch and is added.
    branch().exec("INSERT INTO S_StoreGoodsSum (StoreID, G_ID, CColor, S_Sum, Price, G_Name) VALUES"
                  " ('k1', 'g001', NULL, 5.5, 2.25, '茶'), ('K1', 'G002', '蓝', 3, 1, '咖啡')");
    ASSERT_TRUE(engine->uploadBranchStock());
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("上传....数据.分店库存.完成！"));
    // The quantity replaces the old one: 5.5, not 1 + 5.5.
    EXPECT_EQ(hq().scalar("SELECT S_Sum FROM L_StoreGoodsSum WHERE L_ID='一分店' AND G_ID='G001'").toString(), "5.5000");
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_StoreGoodsSum WHERE L_ID='一分店'"), 2);
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_StoreGoodsSum WHERE L_ID='二分店' AND S_Sum=9"), 1);
    EXPECT_EQ(branchCount("SELECT count(*) FROM S_StoreGoodsSum WHERE isUp"), 2);
}

TEST_F(MemberTransferTest, HistoryRulesAndSettingsComeDownOnce)
{
    hq().exec("INSERT INTO L_PBillFlow (L_ID, P_ID, G_ID, Total, bTJ) VALUES ('二分店', 'P9', 'G1', 1.5, true),"
              " ('二分店', 'P9', 'G2', 2.5, false), ('一分店', 'P1', 'G1', 7, false)");
    // Headquarters' own sales lie in P_BillFlow under F_ID; at the branch they join the others in
    // L_PBillFlow, with that value as L_ID.
    hq().exec("INSERT INTO P_BillFlow (F_ID, P_ID, G_ID, Total) VALUES ('总部', 'H1', 'G1', 3)");
    hq().exec("INSERT INTO P_VIPGoodsList (VIP, F_ID, VDate, Record) VALUES ('V1', '二分店', localtimestamp - interval '1 hour', 5)");
    hq().exec("INSERT INTO P_VIPAddRecord (P_VIP, F_ID, updateDate, AddRecord) VALUES ('V1', '二分店', localtimestamp - interval '1 hour', 8)");
    ASSERT_TRUE(engine->downloadRetailHistory());
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_PBillFlow WHERE L_ID='二分店'"), 2);
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_PBillFlow WHERE L_ID='总部'"), 1);
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_PBillFlow WHERE L_ID='一分店'"), 0);
    // 1.5 + 2.5 + 3 = 7. The branch's own row, which must not come down, happens to be 7 as well,
    // so the counts above are needed beside this sum.
    EXPECT_EQ(branch().scalar("SELECT sum(Total) FROM L_PBillFlow").toString(), "7.0000");
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_VIPGoodsList WHERE F_ID='二分店'"), 1);
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_VIPAddRecord WHERE F_ID='二分店'"), 1);
    EXPECT_GT(engine->config().counter("VIP"), 0);
    EXPECT_GT(engine->config().counter("MVIP"), 0);
    // A second run takes nothing twice, even with the counters lost.
    engine->config().setCounter("VIP", 0);
    // With both counters at zero and the date gone, the download starts from the beginning and
    // must recognise the rows the branch already has.
    engine->config().setCounter("MVIP", 0);
    engine->config().db().execute("UPDATE sysinf SET downVIPHisToryDate=NULL");
    ASSERT_TRUE(engine->downloadRetailHistory());
    EXPECT_EQ(branchCount("SELECT count(*) FROM L_PBillFlow"), 3);
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_VIPGoodsList"), 1);

    hq().exec("INSERT INTO P_BuyTotalDiscountRule (Total, RecordType, CXNo) VALUES (100, '按金额', true)");
    hq().exec("INSERT INTO P_GoodsType (TypeID, Name, Total, Record) VALUES ('T1', '茶类', 10, 2)");
    hq().exec("INSERT INTO P_Goods (G_ID, Record, G_Unit, G_Name) VALUES ('G1', 3, '杯', '茶')");
    hq().exec("INSERT INTO P_RecordDiscount (Record, disCount) VALUES (100, 0.95)");
    // t1 and T1 are the same type, so the download must end with one row carrying headquarters'
    // name.
    branch().exec("INSERT INTO P_GoodsType (TypeID, Name) VALUES ('t1', '旧')");
    ASSERT_TRUE(engine->downloadPointsRules());
    // The rules are fetched twice so that the counts of one below also exclude doubling.
    ASSERT_TRUE(engine->downloadPointsRules());
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_GoodsType"), 1);
    EXPECT_EQ(branch().scalar("SELECT Name FROM P_GoodsType").toString(), "茶类");
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_RecordDiscount WHERE disCount=0.95"), 1);
    EXPECT_EQ(branchCount("SELECT count(*) FROM P_BuyTotalDiscountRule WHERE CXNo AND Total=100"), 1);

    hq().exec("INSERT INTO P_VIPSet (RecordMoney, isFDSelf, UseState) VALUES (10.5, true, '各店通用')");
    hq().exec("INSERT INTO P_VIPMoneyCL (Aut_ID, CLName, CMoney, SMoney) VALUES (7, '充100送20', 100, 120)");
    // This row is unknown at headquarters and must be gone afterwards, as the whole table is taken
    // over.
    branch().exec("INSERT INTO P_VIPMoneyCL (CLName, CMoney, SMoney) VALUES ('旧', 1, 1)");
    ASSERT_TRUE(engine->downloadCardSettings());
    EXPECT_EQ(branch().scalar("SELECT RecordMoney FROM P_VIPSet").toString(), "10.5000");
    // The joined text has no separator, so it shows a single row made of number 7, its name and
    // 120.0000.
    EXPECT_EQ(branch().scalar("SELECT string_agg(Aut_ID::text || CLName || SMoney::text, ';') FROM P_VIPMoneyCL").toString(),
              "7充100送20120.0000");
    // Row 7 came with its number from headquarters, so the branch's own numbering has to be moved
    // past it; the next row gets 8 and cannot collide.
    EXPECT_EQ(branch().scalar("INSERT INTO P_VIPMoneyCL (CLName) VALUES ('新') RETURNING Aut_ID").toLongLong(), 8);
}
