// Member cards taken from a spreadsheet hold only what the card editor would
// let them hold (factor 0 to 1, an empty factor as a new card's, a swipe
// code no other card has, a photo name that is the card's own), and a card
// imported without balance or points can be topped up like any other.
#include "MemberSupport.h"
#include "XlsWriterSupport.h"

#include "RemoteConnection.h"
#include "Template.h"
#include "excel/ExcelImport.h"
#include "members/TopUp.h"

#include <QDir>

namespace {

using XlsFixture::Rows;

class ImportedCards : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        QDir(desk.path()).mkpath(QStringLiteral("Exel"));
        const QString path = ExcelImport::columnMapPath(desk.path(), QStringLiteral("P_VIP"));
        Schema::buildColumnMap(path);
        SqliteDb map(path);
        // The last two rows name no sheet column (empty title, XCol 0) and carry a text in
        // FTableName instead, so the sheets here have no columns for type and status. Balance and
        // points are not mapped at all.
        for (const auto& r : std::vector<std::vector<Value>>{{"P_VIP", "卡号", 1, ""}, {"VIPName", "姓名", 2, ""},
                                                             {"Discount", "折扣", 3, ""}, {"P_Code", "刷卡码", 4, ""},
                                                             {"VIPImage", "照片", 5, ""}, {"VIPType", "", 0, "储值卡"},
                                                             {"VIPStatus", "", 0, "正常使用"}})
            map.execute(QStringLiteral("insert into ININF (Field, XColTitle, XCol, FTableName) values (?, ?, ?, ?)"), r);
    }
    // The first of the rows holds the column titles the map names. A failed write is only
    // recorded, so the import still runs after it.
    ExcelImport::Result import(const Rows& rows)
    {
        const QString sheet = desk.dir().file(QStringLiteral("members.xlsx"));
        EXPECT_TRUE(XlsFixture::writeXlsx(sheet, rows));
        return ExcelImport::run(desk.path(), QStringLiteral("P_VIP"), QString(), sheet);
    }
    // Gives back a single value, so queries over several rows or columns must fold them into one
    // string.
    QString stored(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql).toString();
    }
};

} // namespace

TEST_F(ImportedCards, ValuesFollowTheCardEditorsRules)
{
    // This card's code is in capitals while the sheet has it in small letters, so the clash is
    // found only if case is ignored.
    card("OLD1", "P_Code", "'SWIPE-OLD'");
    const Rows rows{
        {QStringLiteral("卡号"), QStringLiteral("姓名"), QStringLiteral("折扣"), QStringLiteral("刷卡码"), QStringLiteral("照片")},
        {QStringLiteral("9001"), QStringLiteral("空折扣"), {}, {}, {}},
        {QStringLiteral("9002"), QStringLiteral("负折扣"), -1.0, {}, {}},
        {QStringLiteral("9003"), QStringLiteral("五折扣"), 5.0, {}, {}},
        {QStringLiteral("9004"), QStringLiteral("八五折"), 0.85, QStringLiteral("S1"), {}},
        {QStringLiteral("9005"), QStringLiteral("同码"), QStringLiteral("0"), QStringLiteral("s1"), {}},
        {QStringLiteral("9006"), QStringLiteral("旧码"), 1.0, QStringLiteral("swipe-old"), {}},
        {QStringLiteral("9007"), QStringLiteral("别人的照片"), 1.0, {}, QStringLiteral("OLD1.bmp")},
        {QStringLiteral("9008"), QStringLiteral("出界照片"), 1.0, {}, QStringLiteral("../Data/QXData.db")},
        {QStringLiteral("9009"), QStringLiteral("自己的照片"), 1.0, QStringLiteral("S2"), QStringLiteral("9009.bmp")},
    };
    const ExcelImport::Result r = import(rows);
    EXPECT_EQ(r.imported, 3);
    std::vector<int> refusedRows;
    for (const ExcelImport::RefusedRow& x : r.refused)
        refusedRows.push_back(x.row);
    // Numbers count the title row as 1, so card 9002 is row 3. Rows 3 and 4 have factors of -1 and
    // 5, row 6 repeats the code of row 5 in another case, row 7 takes OLD1's code, and rows 8 and
    // 9 name photos that are not their own.
    EXPECT_EQ(refusedRows, (std::vector<int>{3, 4, 6, 7, 8, 9}));
    // Without coalesce a null code or photo would make the whole joined text null, and
    // group_concat would drop that card.
    EXPECT_EQ(stored(QStringLiteral("select group_concat(P_VIP || ':' || printf('%.2f', Discount) || ':' || "
                                    "coalesce(P_Code, '') || ':' || coalesce(VIPImage, ''), ' ') "
                                    "from (select * from P_VIP where P_VIP like '900%' order by P_VIP)")),
              QStringLiteral("9001:1.00:: 9004:0.85:S1: 9009:1.00:S2:9009.bmp"));
}

TEST_F(ImportedCards, ACardWithEmptyBalanceAndPointsIsToppedUp)
{
    // Balance and points empty (imported through an older map, or made by an older desk).
    const auto id = card("9101", "VIPMoney, VIPRecord, VIPNoRecord", "null, null, null");
    TopUp::Entry e;
    e.cardAutId = id;
    e.cardNo = QStringLiteral("9101");
    e.billNo = QStringLiteral("CZ9101");
    e.date = QDateTime(QDate(2026, 12, 17), QTime(10, 0));
    e.kind = QStringLiteral("现金充值");
    e.operatorName = QStringLiteral("收银员");
    e.paid = e.credited = Currency::fromInt(100);
    e.award = Currency::fromInt(10);
    e.recordBillNo = QStringLiteral("JF9101");
    const TopUp::Outcome o = TopUp::Book(DM().SocketCon, e);
    EXPECT_TRUE(o.booked()) << o.reason.toStdString();
    // In SQL null plus 100 is null, which %g prints as 0, so a top-up that merely added to the
    // empty columns would fail here.
    EXPECT_EQ(stored(QStringLiteral("select printf('%g %g %g', VIPMoney, VIPRecord, VIPNoRecord) from P_VIP where P_VIP = '9101'")),
              QStringLiteral("100 10 10"));
}
