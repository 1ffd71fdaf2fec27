// Every Jet construct and function the server promises its clients, run on a
// fresh account set (the template's real column types, collations and checks)
// rather than on a hand-made table.
#include "JetSql.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "SqlRows.h"
#include "TestDir.h"

#include <QDate>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Googletest builds a new fixture object for each test, so every test gets its own template,
// account set and three members. The writing test can therefore delete and change rows without
// disturbing the reading one.
class TemplateJetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The template has to exist first, because the account set is created from it. The
        // database is opened after both steps.
        Schema::buildTemplate(dir.file("template/QXTemplate"));
        Schema::createAccountSet(dir.file("template/QXTemplate"), dir.file("Data/QXData.db"));
        db = SqliteDb(dir.file("Data/QXData.db"));
        // The functions belong to this connection. Opening db anew would need them registered
        // again.
        JetSql::registerFunctions(db.handle());
        // Bound as the server binds client values: dates, Currency, booleans.
        const QString card = QStringLiteral(
            "insert into P_VIP (P_VIP, VIPName, VIPType, VIPMoney, VIPRecord, JoinDate, EndDate, isXQ, VIPRemark) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The three cards are inserted in a fixed order, and the cases rely on it by asking for
        // Aut_ID 1, 2 and 3. This one has a time of day in EndDate, so comparisons with a bare
        // date can be told apart: 12:30 on March 5 is greater than #2024-03-05#. The quote in the
        // remark needs no escaping because it is bound.
        db.execute(card, {"A001", "张三", "储值卡", Currency::parse(u"100.5").value(), Currency::fromInt(7),
                          QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(12, 30)), true, "O'Brien"});
        // The lower-case card number lets the cases show that comparison ignores case. 0.0001 is
        // the smallest step of a four-decimal amount, and January 31 makes adding a month run past
        // the end of February.
        db.execute(card, {"a002", "Tom", "计次卡", Currency::parse(u"0.0001").value(), Currency::fromInt(0),
                          QDate(2024, 3, 6), QDate(2025, 1, 31), false, Value()});
        // Null name, money and dates feed the Nz, IsNull and conversion cases; the negative amount
        // shows which way Int rounds, and the padded remark gives Trim something to remove.
        db.execute(card, {"B003", Value(), "积分卡", Value(), Currency::parse(u"-2.5").value(), Value(), Value(),
                          false, "  pad  "});
    }

    // Translates, binds and runs one Jet text and returns one string per row. The expected texts
    // show the form: columns joined with a bar, null as NULL, true as 1.
    QStringList rows(const QString& jet, const std::vector<Value>& params = {})
    {
        SqliteStatement st = db.prepare(JetSql::translate(jet));
        st.bindAll(params);
        return rowsAsText(st);
    }

    // Members are destroyed in reverse order, so the connection in db is gone before the directory
    // object is.
    TestDir dir;
    SqliteDb db;
};

TEST_F(TemplateJetTest, EveryPromisedConstructAndFunctionWorks)
{
    // One Jet text and its result, one entry in expected per row, in row order.
    struct Case {
        const char* jet;
        std::vector<const char*> expected;
    };
    // Results worth knowing before a change: CInt rounds halves to the even number (2.5 gives 2,
    // 3.5 gives 4), and Int rounds down (-2.5 gives -3). DateAdd stops at the end of the month, so
    // January 31 plus a month is February 28. DateDiff counts boundaries crossed: March 6, 2024 to
    // January 31, 2025 is 331 days, 10 months and 1 year. Sums skip null: 100.5 + 0.0001 =
    // 100.5001, with a count of 2.
    const Case cases[] = {
        // Literals and operators
        {"select P_VIP from P_VIP where JoinDate = #2024-03-05# and EndDate > #2024-03-05#", {"A001"}},
        {"select P_VIP from P_VIP where EndDate >= #2024-03-05# and EndDate < #2024-03-06#", {"A001"}},
        {"select top 2 P_VIP from P_VIP order by Aut_ID desc", {"B003", "a002"}},
        {"select P_VIP & '/' & VIPName from P_VIP order by Aut_ID", {"A001/张三", "a002/Tom", "B003/"}},
        {"select P_VIP from P_VIP where VIPName = \"tom\" and isXQ = false", {"a002"}},
        {"select distinctrow P_VIP from P_VIP where isXQ = true", {"A001"}},
        {"select P_VIP from P_VIP where P_VIP like 'a%' order by Aut_ID", {"A001", "a002"}},
        {"select P_VIP from P_VIP where P_VIP like 'B00_'", {"B003"}},
        {"select P_VIP from P_VIP where P_VIP = 'b003'", {"B003"}},
        {"select 17 Mod 5, 17 \\ 5, VIPRecord Mod 4, VIPRecord \\ 2 from P_VIP where Aut_ID = 1", {"2|3|3|3"}},
        // Logic and Null
        {"select IIf(VIPMoney > 50, 'big', 'small'), IIf(isXQ, 'Y', 'N') from P_VIP order by Aut_ID",
         {"big|Y", "small|N", "small|N"}},
        {"select Nz(VIPName, '无'), Nz(VIPMoney, 0), IsNull(VIPName) from P_VIP where Aut_ID = 3", {"无|0|1"}},
        // Text
        {"select Len(VIPName), Len(VIPRemark), Mid(P_VIP, 2, 2), Mid(VIPName, 2), Left(P_VIP, 1), Right(P_VIP, 2) "
         "from P_VIP where Aut_ID = 1",
         {"2|7|00|三|A|01"}},
        {"select UCase(P_VIP), LCase(P_VIP), '[' & Trim(VIPRemark) & ']', InStr(P_VIP, '0'), InStr(VIPRemark, 'x') "
         "from P_VIP where Aut_ID = 3",
         {"B003|b003|[pad]|2|0"}},
        // Conversions
        {"select Val('12.5kg'), CStr(VIPMoney), CInt(2.5), CInt(3.5), CLng(VIPRecord), CDbl('1.25'), CCur(VIPMoney) "
         "from P_VIP where Aut_ID = 1",
         {"12.5|100.5|2|4|7|1.25|100.5"}},
        {"select CCur(1.23456), CCur(VIPMoney), CDbl(VIPMoney), Int(VIPRecord), Int(-2.5) from P_VIP where Aut_ID = 3",
         {"1.2346|NULL|NULL|-3|-3"}},
        {"select CDate('2024-03-05 08:00'), CDate(JoinDate) from P_VIP where Aut_ID = 1",
         {"2024-03-05 08:00:00|2024-03-05 00:00:00"}},
        // Dates
        {"select Format(EndDate, 'yyyy-mm-dd hh:nn:ss'), Format(JoinDate, 'yyyy年mm月dd日'), Format(EndDate, 'hh:nn') "
         "from P_VIP where Aut_ID = 1",
         {"2024-03-05 12:30:00|2024年03月05日|12:30"}},
        {"select Year(EndDate), Month(EndDate), Day(EndDate), Hour(EndDate), Minute(EndDate), Second(EndDate) "
         "from P_VIP where Aut_ID = 1",
         {"2024|3|5|12|30|0"}},
        {"select DateAdd('d', 30, JoinDate), DateAdd('m', 1, EndDate), DateAdd('yyyy', 1, #2024-02-29#), "
         "DateAdd('n', -30, EndDate) from P_VIP where Aut_ID = 2",
         {"2024-04-05 00:00:00|2025-02-28 00:00:00|2025-02-28 00:00:00|2025-01-30 23:30:00"}},
        {"select DateDiff('d', JoinDate, EndDate), DateDiff('m', JoinDate, EndDate), DateDiff('yyyy', JoinDate, EndDate) "
         "from P_VIP where Aut_ID = 2",
         {"331|10|1"}},
        {"select DatePart('yyyy', EndDate), DatePart('m', EndDate), DatePart('d', EndDate), DatePart('h', EndDate), "
         "DatePart('q', EndDate) from P_VIP where Aut_ID = 1",
         {"2024|3|5|12|1"}},
        {"select DateValue(EndDate), P_VIP from P_VIP where DateValue(EndDate) = #2024-03-05#", {"2024-03-05 00:00:00|A001"}},
        {"select count(*) from P_VIP where JoinDate <= Now() and JoinDate <= Date() and Date() <= Now()", {"2"}},
        {"select Len(Now()), Format(Date(), 'hh:nn:ss')", {"19|00:00:00"}},
        // Aggregates over Currency
        {"select sum(VIPMoney), sum(VIPRecord), count(VIPMoney) from P_VIP", {"100.5001|4.5|2"}},
        // The catalogue view
        {"select Name from MSysObjects where Type=1 and flags=0 and Name='p_vip'", {"P_VIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jet);
        QStringList expected;
        for (const char* e : c.expected)
            expected << QString::fromUtf8(e);
        try {
            // The translated text is produced for the message only when the comparison fails.
            EXPECT_EQ(rows(QString::fromUtf8(c.jet)), expected) << JetSql::translate(QString::fromUtf8(c.jet)).toStdString();
        } catch (const std::exception& e) {
            // An exception fails this one case, and the remaining cases still run.
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(TemplateJetTest, WritingStatementsKeepTheColumnRules)
{
    // execute returns the number of rows changed. With B003 gone two members are left, which the
    // last check counts on.
    EXPECT_EQ(db.execute(JetSql::translate("delete * from P_VIP where P_VIP = 'B003'")), 1);
    // 0.0001 + 0.0001 is stored as exactly 0.0002. The remark was null, and joining with & treats
    // null as empty text, so the result is "!" and not null.
    EXPECT_EQ(db.execute(JetSql::translate("update P_VIP set VIPMoney = VIPMoney + 0.0001, VIPRemark = VIPRemark & '!' "
                                           "where P_VIP = ?"), {"a002"}), 1);
    // Asked for in upper case although the card was stored as a002, so the key column's comparison
    // is covered as well.
    EXPECT_EQ(rows("select VIPMoney, VIPRemark from P_VIP where P_VIP = 'A002'"), QStringList{"0.0002|!"});
    // A parameter beside a time literal and a question mark inside text.
    EXPECT_EQ(rows("select P_VIP from P_VIP where VIPName = ? and EndDate > #12:30:00# and VIPRemark <> '?'", {"张三"}),
              QStringList{"A001"});
    // An over-long text is a failed record, also through a translated statement.
    EXPECT_THROW(db.execute(JetSql::translate("update P_VIP set P_VIP = P_VIP & '12345678901234567890'")), SqliteError);
    // The refused update would have made each card number 24 characters long. Both are still four
    // long, so the failed statement left no row changed.
    EXPECT_EQ(rows("select count(*) from P_VIP where Len(P_VIP) = 4"), QStringList{"2"});
}

} // namespace
