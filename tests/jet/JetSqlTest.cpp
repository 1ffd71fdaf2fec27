// Jet statements run on SQLite through the translator: the checks are on the
// rows that come back, not on the translated text.
#include "JetSql.h"
#include "SqliteDb.h"
#include "SqlRows.h"
#include "TestDir.h"

#include <QStringList>
#include <cstdlib>
#include <iomanip>
#include <gtest/gtest.h>
#include <sqlite3.h>

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Gives each test its own database file with a few members in it. A Jet text goes through
// translate, is prepared by SQLite, gets its parameters and comes back as text rows, so the tests
// compare results and not SQL. gtest builds a new fixture for each test, so rows changed by one
// are not seen by another.
class JetSqlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = SqliteDb(dir.file("QXData.db"), SqliteDb::Options{.create = true});
        // SQLite keeps functions per connection, so they are registered on this handle before a
        // translated statement that calls them can be prepared on it.
        JetSql::registerFunctions(db.handle());
        // This text is SQLite's own SQL and does not pass through the translator. The rows are
        // chosen as edges: row 1 falls on midnight, row 2 on the same day with a time, row 3 on
        // the next midnight, and row 4 has Null for name, money and date. P_VIP is both a table
        // and a column, and Plan, Offset and Row are SQLite keywords. Many expected values below
        // depend on these rows, so changing one means going through the tests.
        db.exec(R"(
            CREATE TABLE P_VIP (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(20) COLLATE NOCASE,
                VIPName VARCHAR(50) COLLATE NOCASE, VIPMoney CURRENCY, EndDate DATETIME,
                isXQ BOOLEAN NOT NULL DEFAULT 0, VIPStatus VARCHAR(20) COLLATE NOCASE, Remark TEXT,
                "会员 卡号" VARCHAR(20) COLLATE NOCASE);
            INSERT INTO P_VIP VALUES (1, 'A001', '张三', 100.5, '2024-03-05 00:00:00', 1, '正常使用', NULL, 'K1');
            INSERT INTO P_VIP VALUES (2, 'a002', 'Tom', 0, '2024-03-05 12:30:00', 0, '停止使用', 'it''s', 'K2');
            INSERT INTO P_VIP VALUES (3, 'B003', 'O''Brien', 50, '2024-03-06 00:00:00', 1, '正常使用', 'x', NULL);
            INSERT INTO P_VIP VALUES (4, 'B004', NULL, NULL, NULL, 0, '正常使用', NULL, NULL);
            CREATE TABLE "Plan" ("Offset" INTEGER, "Row" VARCHAR(10) COLLATE NOCASE);
            INSERT INTO "Plan" VALUES (7, 'r');
            CREATE VIEW MSysObjects AS SELECT name AS Name, 1 AS Type, 0 AS Flags FROM sqlite_master WHERE type = 'table';
        )");
    }

    // A text Jet's translator refuses throws JetSqlError here, before SQLite is given anything.
    SqliteStatement prepare(const QString& jet) { return db.prepare(JetSql::translate(jet)); }

    // Rows as "v1|v2|..." with NULL for a null.
    QStringList rows(const QString& jet, const std::vector<Value>& params = {})
    {
        // The statement stays alive in this local until its rows have been turned into text.
        SqliteStatement st = prepare(jet);
        st.bindAll(params);
        return rowsAsText(st);
    }

    // Members are destroyed in reverse order, so db, declared after dir, goes first and its file
    // is no longer in use when the directory object ends.
    TestDir dir;
    SqliteDb db;
};

// Each expected string is one row with its columns joined by "|", so "3|1" is one row of two
// columns, and an empty list means that no row may come back.
struct Case {
    const char* jet;
    std::vector<const char*> expected;
};

// Dates need the most care in this table. A literal with only a time lies on day zero, 1899-12-30,
// and a number counts days from there, so 45356.5 is noon on 2024-03-05. DateDiff counts the
// boundaries crossed, not the time elapsed: 11:59:59 to 12:30 is one hour, and Saturday 2024-03-02
// to Sunday 2024-03-03 is one week. DateAdd by months keeps to the month's last day, so January 31
// plus one month is February 29 in 2024.
TEST_F(JetSqlTest, StatementsGiveJetResults)
{
    // Arithmetic here follows Jet, not SQLite. Power binds tighter than the sign, so -2 ^ 2 is -4;
    // * binds tighter than Mod, so 10 Mod 3 * 2 is 10 Mod 6, which is 4; Mod rounds its operands
    // first, so 7.5 Mod 2 is 8 Mod 2, which is 0. In 5--3 the two signs must not reach SQLite side
    // by side, where they would start a comment. CInt(2.5) goes to the even 2, but Format(-2.5,
    // '0') goes away from zero to -3.
    const Case cases[] = {
        // Date literals against stored dates, at midnight and with a time of day
        {"select Aut_ID from P_VIP where EndDate >= #2024-03-05# and EndDate < #2024-03-06# order by Aut_ID", {"1", "2"}},
        {"select Aut_ID from P_VIP where EndDate = #2024-03-05#", {"1"}},
        {"select Aut_ID from P_VIP where EndDate = #3/5/2024 12:30:00 PM#", {"2"}},
        {"select Aut_ID from P_VIP where EndDate = #2024/3/5 12:30#", {"2"}},
        {"select Aut_ID from P_VIP where EndDate between #2024-03-05# and #2024-03-05 23:59:59# order by 1", {"1", "2"}},
        {"select Aut_ID from P_VIP where isXQ=true and EndDate<#2024-03-06# and VIPStatus='正常使用'", {"1"}},
        {"select #12:30:00#, #5 Mar 2024#, #March 5, 2024#", {"1899-12-30 12:30:00|2024-03-05 00:00:00|2024-03-05 00:00:00"}},
        // TOP at its own level
        {"select top 2 P_VIP from P_VIP order by Aut_ID desc", {"B004", "B003"}},
        {"select top 1 P_VIP from P_VIP where Aut_ID>2 union all select P_VIP from P_VIP where Aut_ID=1 order by P_VIP",
         {"A001", "B003"}},
        {"select P_VIP from P_VIP where Aut_ID in (select top 2 Aut_ID from P_VIP order by Aut_ID desc) order by Aut_ID",
         {"B003", "B004"}},
        // & concatenation, Null counting as '' unless all are Null
        {"select P_VIP & '-' & VIPName from P_VIP order by Aut_ID", {"A001-张三", "a002-Tom", "B003-O'Brien", "B004-"}},
        {"select VIPName & Remark, 1 + 2 & 'x', VIPMoney & '' from P_VIP where Aut_ID in (4, 1) order by Aut_ID",
         {"张三|3x|100.5", "NULL|3x|"}},
        // Booleans, case-insensitive text, LIKE
        {"select Aut_ID from P_VIP where isXQ = true order by Aut_ID", {"1", "3"}},
        {"select Aut_ID from P_VIP where isXQ = False order by Aut_ID", {"2", "4"}},
        {"select Aut_ID from P_VIP where not isXQ and VIPName is not null", {"2"}},
        {"select Aut_ID from P_VIP where P_VIP = 'a001'", {"1"}},
        {"select Aut_ID from P_VIP where UCase(P_VIP) = 'a001'", {"1"}},
        {"select Aut_ID from P_VIP where P_VIP like 'b%' order by Aut_ID", {"3", "4"}},
        {"select Aut_ID from P_VIP where VIPStatus like '%停止%'", {"2"}},
        {"select Aut_ID from P_VIP where P_VIP not like '_00_' order by Aut_ID", {}},
        // Quotes, brackets and names that are SQLite keywords
        {"select Aut_ID from P_VIP where VIPName = 'O''Brien'", {"3"}},
        {"select Aut_ID from P_VIP where VIPName = \"O'Brien\" or Remark = \"it's\" order by Aut_ID", {"2", "3"}},
        {"select Aut_ID from P_VIP where Remark = \"say \"\"hi\"\"\"", {}},
        {"select [会员 卡号] as [卡 号] from [P_VIP] where [P_VIP].[Aut_ID] = 1", {"K1"}},
        {"select Offset, Row, [Plan].Offset from Plan", {"7|r|7"}},
        {"select Name from MSysObjects where Type=1 and Flags=0 and Name='P_VIP'", {"P_VIP"}},
        {"select distinctrow P_VIP from P_VIP where Aut_ID = 1", {"A001"}},
        {"select M.P_VIP from (P_VIP M inner join P_VIP D on M.Aut_ID = D.Aut_ID) left join Plan on D.Aut_ID = Plan.Offset "
         "where D.Aut_ID = 3",
         {"B003"}},
        // Operators with Jet's precedence
        {"select 7 \\ 2, 7 Mod 3, 2 ^ 3, 7 / 2, -2 ^ 2, 10 Mod 3 * 2, 2 + 3 * 4, 5--3, 7.5 Mod 2", {"3|1|8|3.5|-4|4|14|8|0"}},
        {"select 'a' + 'b', '5' + 1, EndDate + 1, EndDate - 1, EndDate - #2024-03-01# from P_VIP where Aut_ID = 1",
         {"ab|6|2024-03-06 00:00:00|2024-03-04 00:00:00|4"}},
        // Functions
        {"select IIF(VIPMoney > 60, 'big', 'small') as K from P_VIP where Aut_ID <= 3 order by Aut_ID", {"big", "small", "small"}},
        {"select Nz(VIPName, '无'), Nz(VIPMoney, 0), IsNull(VIPName), Nz(VIPName) from P_VIP where Aut_ID = 4", {"无|0|1|"}},
        {"select Format(EndDate, 'yyyy-mm-dd'), Format(EndDate, \"yyyy年mm月\"), Format(EndDate, 'yyyymmdd'), "
         "Format(EndDate, 'hh:nn:ss'), Format(EndDate, 'mm'), Format(EndDate, 'dd'), Format(EndDate, 'yyyy') "
         "from P_VIP where Aut_ID = 2",
         {"2024-03-05|2024年03月|20240305|12:30:00|03|05|2024"}},
        {"select Format(EndDate, 'hh:mm'), Format(EndDate, 'm/d/yyyy'), Format(EndDate, 'Long Date'), "
         "Format(EndDate, 'General Date'), Format(EndDate, 'h:nn AM/PM'), Format(45356.5, 'yyyy-mm-dd hh:nn') "
         "from P_VIP where Aut_ID = 2",
         {"12:30|3/5/2024|2024年3月5日|2024-03-05 12:30:00|12:30 PM|2024-03-05 12:00"}},
        {"select Format(VIPMoney, '0.00'), Format(VIPMoney, '#,##0.00'), Format(0.5, '#.00'), Format(1234567.891, "
         "'#,##0.0'), Format(0.256, '0.0%'), Format(1.005, '0.00'), Format(-2.5, '0'), Format(-3, '0;(0)'), Format(5, '#.##') "
         "from P_VIP where Aut_ID = 1",
         {"100.50|100.50|.50|1,234,567.9|25.6%|1.01|-3|(3)|5."}},
        {"select DateAdd('d', 30, EndDate), DateAdd('m', 1, #2024-01-31#), DateAdd('yyyy', -1, #2024-02-29#), "
         "DateAdd('h', 12, EndDate), DateAdd('ww', 1, EndDate), DateAdd('q', 1, EndDate) from P_VIP where Aut_ID = 2",
         {"2024-04-04 12:30:00|2024-02-29 00:00:00|2023-02-28 00:00:00|2024-03-06 00:30:00|2024-03-12 12:30:00|"
          "2024-06-05 12:30:00"}},
        {"select DateDiff('d', #2024-03-01#, EndDate), DateDiff('m', #2023-12-31#, EndDate), DateDiff('yyyy', "
         "#2023-12-31#, EndDate), DateDiff('h', #2024-03-05 11:59:59#, EndDate), DateDiff('n', EndDate, #2024-03-05 "
         "12:00#), DatePart('q', EndDate), DateDiff('ww', #2024-03-02#, #2024-03-03#) from P_VIP where Aut_ID = 2",
         {"4|3|1|1|-30|1|1"}},
        {"select Year(EndDate), Month(EndDate), Day(EndDate), Hour(EndDate), Minute(EndDate), Second(EndDate), "
         "Weekday(EndDate), DateValue(EndDate), TimeValue(EndDate) from P_VIP where Aut_ID = 2",
         {"2024|3|5|12|30|0|3|2024-03-05 00:00:00|1899-12-30 12:30:00"}},
        {"select DateSerial(2024, 13, 0), CDate('3/5/2024'), CDate('2024-03-05 08:00'), IsDate('x'), IsNumeric(' 12 ')",
         {"2024-12-31 00:00:00|2024-03-05 00:00:00|2024-03-05 08:00:00|0|1"}},
        {"select Len(VIPName), Mid(P_VIP, 2, 2), Left(P_VIP, 1), Right(P_VIP, 2), UCase(P_VIP), LCase('AbC'), "
         "InStr(P_VIP, '0'), InStr(3, P_VIP, '0'), Trim('  x  ') & '|', Mid(VIPName, 2) from P_VIP where Aut_ID = 2",
         {"3|00|a|02|A002|abc|2|3|x||om"}},
        {"select Val(' 12 3abc'), CStr(10.0), CInt(2.5), CLng(3.5), CCur(1.23456), Int(-2.5), Fix(-2.5), Round(2.5), "
         "Round(2.675, 2), Abs(-3), Sgn(-3), Space(2) & '|', String(3, '*'), Replace('a-b-c', '-', '+'), "
         "StrComp('a', 'A')",
         {"123|10|2|4|1.2346|-3|-2|2|2.68|3|-1|  ||***|a+b+c|0"}},
        {"select count(*), sum(VIPMoney), max(EndDate), min(P_VIP), avg(Aut_ID) from P_VIP", {"4|150.5|2024-03-06 00:00:00|A001|2.5"}},
        {"select First(P_VIP), Last(P_VIP), Count(VIPName) from (select P_VIP, VIPName from P_VIP order by Aut_ID)",
         {"A001|B004|3"}},
        {"select Round(StDev(Aut_ID), 6), VarP(Aut_ID) from P_VIP", {"1.290994|1.25"}},
        {"select VIPStatus, count(*) from P_VIP group by VIPStatus having count(*) > 1", {"正常使用|3"}},
        {"select Format(Date(), 'hh:nn:ss'), Format(Time(), 'yyyy-mm-dd'), Len(Now())", {"00:00:00|1899-12-30|19"}},
        {"select Switch(Aut_ID = 1, 'one', Aut_ID = 2, 'two'), Choose(Aut_ID, 'x', 'y', 'z') from P_VIP where "
         "Aut_ID < 5 order by Aut_ID",
         {"one|x", "two|y", "NULL|z", "NULL|NULL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jet);
        QStringList expected;
        // The literals hold Chinese text, so they are decoded as UTF-8 explicitly before the
        // comparison.
        for (const char* e : c.expected)
            expected << QString::fromUtf8(e);
        // An exception fails only the case that raised it; the loop goes on to the remaining
        // statements, and the trace names the one that threw.
        try {
            // The streamed translation is evaluated only when the comparison fails, so the message
            // shows the SQL that gave the wrong rows.
            EXPECT_EQ(rows(QString::fromUtf8(c.jet)), expected) << JetSql::translate(QString::fromUtf8(c.jet)).toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Row 1 is the only match: 'a001' equals A001 because the column ignores case, and its date in
// 2024 lies after the bare time, which stands for a moment in 1899.
TEST_F(JetSqlTest, ParametersStayParametersAndQuotedMarksDoNot)
{
    // A '?' inside text is not a parameter; a time literal beside one is fine.
    SqliteStatement st = prepare("select Aut_ID from P_VIP where P_VIP = ? and EndDate > #12:30:00# and VIPName <> '?'");
    // Only the first '?' counts. The quoted one is text, and the colons in the time literal must
    // not be left bare, since SQLite also starts named parameters with a colon.
    EXPECT_EQ(st.parameterCount(), 1);
    EXPECT_EQ(rows("select Aut_ID from P_VIP where P_VIP = ? and EndDate > #12:30:00# and VIPName <> '?'", {Value("a001")}),
              QStringList{"1"});
    // SQLite numbers named parameters as they appear, so the first value goes to :b and the second
    // to @e. The upper bound of 23:59:59 takes in row 2 at 12:30 and leaves out row 3 at the next
    // midnight.
    EXPECT_EQ(rows("select Aut_ID from P_VIP where EndDate >= :b and EndDate <= @e order by Aut_ID",
                   {Value(QDate(2024, 3, 5)), Value(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)))}),
              (QStringList{"1", "2"}));
    // An operator's value with a quote travels as a parameter and matches.
    EXPECT_EQ(rows("select Aut_ID from P_VIP where VIPName like '%' & ? & '%'", {Value("o'b")}), QStringList{"3"});
}

// LIKE with Jet's character lists, as a literal, a parameter and negated:
// each pattern against the same words.
TEST_F(JetSqlTest, LikeCharacterLists)
{
    // Row 8 has no word. LIKE on Null gives Null, and so does NOT LIKE, so this row must be
    // missing from both answers.
    db.exec(R"(CREATE TABLE W (Aut_ID INTEGER PRIMARY KEY, Word VARCHAR(20) COLLATE NOCASE);
               INSERT INTO W VALUES (1, 'abc'), (2, 'Bcd'), (3, 'xyz'), (4, '5%off'), (5, 'a_b'), (6, '[tag]'),
                                    (7, 'a1b'), (8, NULL);)");
    const struct {
        const char* pattern;
        const char* ids;   // matching Aut_IDs, in order
    } cases[] = {
        {"[ab]%", "1,2,5,7"},        // first character a or b (either case)
        {"[!ab]%", "3,4,6"},         // anything else (NULL never matches)
        {"[a-c]_[a-d]", "1,2,5,7"},  // range, one character, range
        {"[x-z]%", "3"},
        {"%[%]%", "4"},              // a bracketed % is the character itself
        {"a[_]b", "5"},              // the same for _
        {"[[]%", "6"},               // and for [
        {"a_b", "5,7"},              // no list: plain wildcards
        {"a[0-9]b", "7"},
        {"%[]%", "1,2,3,4,5,6,7"},   // an empty list is the empty string
    };
    auto ids = [](const QStringList& r) { return r.join(u','); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const QString pattern = QString::fromUtf8(c.pattern);
        // The pattern is put between quotes as it stands, so a pattern with a single quote in it
        // cannot be added to this table without doubling the quote.
        const QString literal = "select Aut_ID from W where Word like '" + pattern + "' order by Aut_ID";
        EXPECT_EQ(ids(rows(literal)), QString::fromUtf8(c.ids));
        // The same pattern as a parameter is unknown while the statement is translated and is read
        // only when it runs; both ways must give the same rows.
        EXPECT_EQ(ids(rows("select Aut_ID from W where Word like ? order by Aut_ID", {Value(pattern)})),
                  QString::fromUtf8(c.ids));
        // NOT LIKE: every other row with a word.
        QStringList others;
        const QStringList matched = QString::fromUtf8(c.ids).split(u',', Qt::SkipEmptyParts);
        // The expected complement is built from ids 1 to 7, the rows that have a word. For
        // "[x-z]%", which matches 3, it is 1,2,4,5,6,7.
        for (int id = 1; id <= 7; ++id)
            if (!matched.contains(QString::number(id)))
                others << QString::number(id);
        EXPECT_EQ(ids(rows("select Aut_ID from W where Word not like ? order by Aut_ID", {Value(pattern)})),
                  others.join(u','));
    }
    // An unterminated list is an error, at translation for a literal, at run time for a parameter.
    EXPECT_THROW(JetSql::translate("select * from W where Word like 'a[bc'"), JetSqlError);
    // This failure comes up through SQLite while the statement runs, so the check asks for an
    // exception without fixing its type, unlike the literal above.
    EXPECT_ANY_THROW(rows("select Aut_ID from W where Word like ?", {Value("a[bc")}));
    // Asc is a function as well as a word of ORDER BY.
    EXPECT_EQ(rows("select Asc(Word) from W where Aut_ID = 1 order by Word asc"), QStringList{"97"});
}

// A pattern written into the statement and the same pattern as a parameter
// match the same rows: one matcher, Jet's case folding beyond ASCII, no
// length limit of SQLite's own LIKE; a column's fixed start still uses its index.
TEST_F(JetSqlTest, ALiteralPatternMatchesAsTheSameParameter)
{
    // Longer than the 50,000 bytes that SQLite's own LIKE allows a pattern by default, so a
    // translation that fell back on it would fail here. The column's VARCHAR(20) does not cut the
    // word, because SQLite does not enforce the length.
    const QString longWord = QString(30000, QChar(0x5F20));   // 90,000 bytes of UTF-8
    // NOCASE folds ASCII letters only, so to the column and its index 'Äpfel' and 'äPFEL' are
    // different words. Ids 10 and 14 are left free for the two rows added below.
    db.exec(R"(CREATE TABLE W (Aut_ID INTEGER PRIMARY KEY, Word VARCHAR(20) COLLATE NOCASE);
               CREATE INDEX ix_W_Word ON W (Word);
               INSERT INTO W VALUES (1, 'Äpfel'), (2, 'äPFEL'), (3, 'ΩMEGA'), (4, 'ωmega'), (5, 'Жук'), (6, 'жук'),
                                    (7, 'apfel'), (8, 'K9'), (9, 'k9'), (11, 'ſun'), (12, 'Sun'),
                                    (13, NULL);)");
    SqliteStatement add = db.prepare("INSERT INTO W VALUES (?, ?)");
    for (const auto& [id, word] : {std::pair{10, QStringLiteral("\u212Aelvin")}, std::pair{14, longWord}}) {
        add.bindAll({Value(std::int64_t(id)), Value(word)});
        add.step();
        // A statement that has been stepped must be reset before SQLite accepts new values for it,
        // so the second row depends on this call.
        add.reset();
    }
    // Folding goes beyond ASCII but keeps accents: "äpfel" finds rows 1 and 2 and not 'apfel' in
    // row 7, while "_pfel" finds all three. The last pattern asks for one character after the long
    // word, so it matches nothing.
    const struct {
        QString pattern;
        const char* ids;
    } cases[] = {
        {"äpfel", "1,2"},      {"ÄP%", "1,2"},   {"%mega", "3,4"}, {"ω%", "3,4"},
        {"ЖУК", "5,6"},        {"_pfel", "1,2,7"}, {"k%", "8,9,10"}, {"K9", "8,9"},
        {"s%", "11,12"},       {"SUN", "11,12"},  {"[ä]pfel", "1,2"}, {"%" + longWord, "14"},
        {longWord + "%", "14"}, {"%" + longWord + "_", ""},
    };
    auto ids = [](const QStringList& r) { return r.join(u','); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.left(20).toStdString());
        QString quoted = c.pattern;
        // Quotes are doubled for the literal only; the parameter takes the pattern unchanged.
        quoted.replace(u'\'', QStringLiteral("''"));
        EXPECT_EQ(ids(rows("select Aut_ID from W where Word like '" + quoted + "' order by Aut_ID")), c.ids);
        EXPECT_EQ(ids(rows("select Aut_ID from W where Word like ? order by Aut_ID", {Value(c.pattern)})), c.ids);
        QStringList others;
        const QStringList matched = QString::fromUtf8(c.ids).split(u',', Qt::SkipEmptyParts);
        // Id 13 holds Null and belongs to neither side, so it is left out of the expected
        // complement.
        for (int id = 1; id <= 14; ++id)
            if (id != 13 && !matched.contains(QString::number(id)))
                others << QString::number(id);
        EXPECT_EQ(ids(rows("select Aut_ID from W where Word not like '" + quoted + "' order by Aut_ID")), others.join(u','));
    }
    // The Kelvin sign (10) and the long s (11) matched 'k%' and 's%' above:
    // k and s end the start given to the index; 'a9' is all of it.
    auto plan = [&](const QString& jet) {
        // EXPLAIN QUERY PLAN describes how SQLite would run the statement without running it, and
        // the description names an index where one is used.
        SqliteStatement st = db.prepare("EXPLAIN QUERY PLAN " + JetSql::translate(jet));
        return rowsAsText(st).join(u' ');
    };
    // The fixed start "a9" can be turned into a range on Word, so the index must appear in the
    // plan. With the % in front, as in the next check, there is no start to look up.
    EXPECT_TRUE(plan("select Aut_ID from W where Word like 'a9%'").contains("ix_W_Word"));
    EXPECT_FALSE(plan("select Aut_ID from W where Word like '%a9'").contains("ix_W_Word"));
}

TEST_F(JetSqlTest, LongConcatenationsRun)
{
    // More operands than SQLite allows one function to take.
    QStringList parts(300, QStringLiteral("'x'"));
    // A column in first place makes the result depend on a row, so the chain is not made of
    // constants alone.
    parts[0] = QStringLiteral("VIPName");
    const QStringList r = rows("select " + parts.join(" & ") + " from P_VIP where Aut_ID = 2");
    // Stops the test when there is no row, before r[0] is read.
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0], "Tom" + QString(299, u'x'));
}

// n operands joined by op, after head.
QString chainOf(const QString& head, const QString& operand, const QString& op, int n)
{
    // Joining n parts gives n operands and n - 1 operators: three of 'a' with + make 'a'+'a'+'a'.
    // Nothing is added at the end, so callers that open a parenthesis in head close it themselves.
    QStringList parts(n, operand);
    return head + parts.join(op);
}

// A chain is taken up to the depth SQLite takes and refused past it by the
// translator itself, with SQLite's own words, whatever its length after that.
TEST_F(JetSqlTest, ChainsAreTakenToTheDepthSqliteTakesAndRefusedPastIt)
{
    const QString where = "select Aut_ID from P_VIP where ";
    // Hides the Case declared for the whole file. An empty deepest means there is no text at the
    // limit to try in SQLite, and only the refusal is checked.
    struct Case {
        const char* what;
        QString deepest;   // the deepest text SQLite takes, if it takes one
        QString tooDeep;   // one level more
        QString more;      // one operand more, repeated for a long text
    };
    // A left-leaning chain of n plain operands is n levels deep, so 1000 ones just fit a maximum
    // of 1000. Each "Aut_ID = 2" is two levels by itself, which makes the OR chain one deeper than
    // its operand count; its deepest form therefore has 999 comparisons.
    const Case cases[] = {
        // Each comparison is a level of its own under the chain.
        {"OR", chainOf(where, "Aut_ID = 2", " OR ", JetSql::MaxExprDepth - 1),
         chainOf(where, "Aut_ID = 2", " OR ", JetSql::MaxExprDepth), " OR Aut_ID = 2"},
        {"+", chainOf("select ", "1", "+", JetSql::MaxExprDepth), chainOf("select ", "1", "+", JetSql::MaxExprDepth + 1),
         "+1"},
        // Calls nest: SQLite's parser gives up long before (its stack), but
        // the translator's work ends at the same depth.
        {"+ of texts", {}, chainOf("select ", "'a'", "+", JetSql::MaxExprDepth + 1), "+'a'"},
        {"^", {}, chainOf("select ", "2", "^", JetSql::MaxExprDepth + 1), "^2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.deepest.isEmpty()) {
            // Preparing, and not only translating, shows that SQLite's own parser takes this depth
            // too. If the translator's limit were above SQLite's, this is where it would show.
            EXPECT_NO_THROW(prepare(c.deepest));
        }
        // The second text has 200000 more operands, which is also more tokens than a statement may
        // have. It must still be refused for its depth, so the translator has to notice the depth
        // before it has counted all the tokens.
        for (const QString& text : {c.tooDeep, c.tooDeep + c.more.repeated(200000)}) {
            try {
                JetSql::translate(text);
                ADD_FAILURE() << "translated";
            } catch (const JetSqlError& e) {
                EXPECT_EQ(e.text(), "Jet SQL: expression tree is too large (maximum depth 1000)");
            }
        }
    }
    EXPECT_EQ(rows(chainOf(where, "Aut_ID = 2", " OR ", JetSql::MaxExprDepth - 1)), QStringList{"2"});
    // A thousand ones add up to 1000, so the result also shows that no operand was lost.
    EXPECT_EQ(rows(chainOf("select ", "1", "+", JetSql::MaxExprDepth)), QStringList{"1000"});
}

// Long flat texts (lists, & chains, one literal) are translated and run; one
// of more tokens than a statement may have is refused.
TEST_F(JetSqlTest, LongFlatTextsRunAndTheTokenCountIsBounded)
{
    // n operands and the commas between them are 2n - 1 tokens. With 250000 allowed, this list has
    // 124984 operands and 249967 tokens, and the 16 operands held back leave room for the words
    // around it.
    const QStringList many = rows(chainOf("select Aut_ID from P_VIP where Aut_ID in (", "3", ",", JetSql::MaxTokens / 2 - 16) + ")");
    EXPECT_EQ(many, QStringList{"3"});
    // Far more operands than the depth limit would allow a nested chain, so the translator has to
    // keep & chains flat. The length of the result, one x for each operand, shows that none was
    // dropped.
    const QStringList cat = rows(chainOf("select ", "'x'", " & ", JetSql::MaxTokens / 2 - 8) + " as s");
    ASSERT_EQ(cat.size(), 1);
    EXPECT_EQ(cat[0], QString(JetSql::MaxTokens / 2 - 8, u'x'));
    // A literal is a single token whatever its length, so four million characters do not come near
    // the token limit.
    const QStringList literal = rows("select Len('" + QString(4 * 1024 * 1024, u'y') + "')");
    EXPECT_EQ(literal, QStringList{QString::number(4 * 1024 * 1024)});
    try {
        // 125001 operands make 250001 tokens in the list alone, one more than is allowed.
        JetSql::translate(chainOf("select Aut_ID from P_VIP where Aut_ID in (", "3", ",", JetSql::MaxTokens / 2 + 1) + ")");
        ADD_FAILURE() << "translated";
    } catch (const JetSqlError& e) {
        EXPECT_EQ(e.text(), "Jet SQL: the statement is too long (more than 250000 tokens)");
    }
}

// A server stops a translation as it stops a statement, and holds its memory.
TEST(JetSqlWork, ATranslationStopsWhenAskedAndToldItsMemory)
{
    // 100000 operands are about 200000 tokens, long enough for several looks at the callbacks and
    // still under the token limit, so a refusal here comes from the callbacks.
    const QString text = chainOf("select ", "'x'", " & ", 100000);
    int asked = 0;
    JetSql::Work stop;
    // Answers true from the third question on. The count checked below must be exactly 3: fewer
    // would mean the translation ended for another reason, more that it went on after being told
    // to stop.
    stop.stopped = [&] { return ++asked >= 3; };
    try {
        JetSql::translate(text, stop);
        ADD_FAILURE() << "translated";
    } catch (const JetSqlError& e) {
        EXPECT_EQ(e.text(), "Jet SQL: translation stopped");
    }
    EXPECT_EQ(asked, 3);

    std::int64_t most = 0;
    JetSql::Work counted;
    counted.hold = [&](std::int64_t bytes) {
        // Keeps the largest amount asked for, which the last part of the test uses as its measure.
        most = std::max(most, bytes);
        return true;
    };
    const QString out = JetSql::translate(text, counted);
    // The text put together is held too, before it is made.
    EXPECT_GE(most, std::int64_t(out.size()) * 2);

    JetSql::Work refused;
    // The limit is half of the peak just measured and not a fixed number, so it stays too small if
    // the translator's need for memory changes.
    refused.hold = [&](std::int64_t bytes) { return bytes < most / 2; };
    try {
        JetSql::translate(text + " as other", refused);
        ADD_FAILURE() << "translated";
    } catch (const JetSqlError& e) {
        EXPECT_EQ(e.text(), "Jet SQL: no memory left to translate the statement");
    }
}

TEST_F(JetSqlTest, ComputedColumnsAreNamedAsJetNamesThem)
{
    // Only computed columns without an alias use up a number: count(*) is Expr1000 and VIPMoney *
    // 2 is Expr1001, although it stands fourth. A plain column keeps its own name without the
    // table in front.
    SqliteStatement st = prepare("select count(*), P_VIP.VIPName, Max(Aut_ID) as ICount, VIPMoney * 2, [会员 卡号] from P_VIP");
    ASSERT_EQ(st.columnCount(), 5);
    EXPECT_EQ(st.columnName(0), "Expr1000");
    EXPECT_EQ(st.columnName(1), "VIPName");
    EXPECT_EQ(st.columnName(2), "ICount");
    EXPECT_EQ(st.columnName(3), "Expr1001");
    EXPECT_EQ(st.columnName(4), "会员 卡号");
}

// The steps build on each other, so their order matters: each count and row below depends on what
// the earlier statements left in the table.
TEST_F(JetSqlTest, WritingStatements)
{
    // execute gives the number of rows changed. The new member is dated at the end of 2024 with
    // isXQ true, so both deletes below must spare it.
    EXPECT_EQ(db.execute(JetSql::translate("insert into P_VIP (P_VIP, EndDate, isXQ) values ('C005', #12/31/2024#, true)")), 1);
    EXPECT_EQ(rows("select EndDate, isXQ from P_VIP where P_VIP = 'c005'"), QStringList{"2024-12-31 00:00:00|1"});
    // Jet allows the table's name before a column in SET, which SQLite does not. Row 2 goes from 0
    // to 10, and its stored a002 matches 'A002' without regard to case.
    EXPECT_EQ(db.execute(JetSql::translate("update P_VIP set P_VIP.VIPMoney = VIPMoney + 10, Remark = Remark & '!' "
                                           "where P_VIP = 'A002'")),
              1);
    EXPECT_EQ(rows("select VIPMoney, Remark from P_VIP where Aut_ID = 2"), QStringList{"10|it's!"});
    // Rows 2 and 4 have isXQ false. That leaves 1, 3 and the new member, of which only row 1 lies
    // before March 6, so the next delete removes one row.
    EXPECT_EQ(db.execute(JetSql::translate("delete * from P_VIP where isXQ = false")), 2);
    EXPECT_EQ(db.execute(JetSql::translate("Delete From P_VIP where EndDate < #2024-03-06#;")), 1);
    // Row 3 is still there after both deletes and goes into Plan beside the row from SetUp, which
    // makes two.
    EXPECT_EQ(db.execute(JetSql::translate("insert into Plan select Aut_ID, P_VIP from P_VIP where Aut_ID = 3")), 1);
    EXPECT_EQ(rows("select count(*) from Plan"), QStringList{"2"});
}

TEST(JetSqlErrors, UnknownConstructsAreNamed)
{
    // Each statement is paired with a word its error must contain, so that the message tells the
    // user which construct was refused. A second statement after a semicolon is refused, while a
    // semicolon at the very end is accepted, as the writing statements show.
    const std::pair<const char*, const char*> cases[] = {
        {"select StrConv(P_VIP, 1) from P_VIP", "StrConv"},
        {"TRANSFORM Sum(x) SELECT a FROM t GROUP BY a PIVOT b", "TRANSFORM"},
        {"select a into t2 from t", "INTO"},
        {"PARAMETERS d DateTime; select * from t", "PARAMETERS"},
        {"select * from t IN 'other.mdb'", "other.mdb"},
        {"select top 10 percent * from t", "PERCENT"},
        {"select 1; drop table t", "drop"},
        {"drop table t", "drop"},
        {"select * from t where d = #2024-13-45#", "#2024-13-45#"},
        {"select 'abc from t", "unterminated"},
        {"select IsNull(a, 0) from t", "IsNull"},
        {"select a Eqv b from t", "eqv"},
        {"update a inner join b on a.x = b.x set a.y = 1", "join"},
        {"select Forms!f!c from t", "!"},
        {"select * from t where a = 1 ，", "，"},
        {"", "empty"},
    };
    // A client cannot exhaust the stack with nesting.
    const QString deep = "select " + QString(100000, u'(') + "1" + QString(100000, u')');
    // About 200000 tokens is under the token limit, so nesting itself must be what is refused. The
    // refusal has to come as an exception: a parser that went one call deeper for each parenthesis
    // could run out of stack and end the process.
    EXPECT_THROW(JetSql::translate(deep), JetSqlError);
    // The same for a prefix operator, which nests without any parentheses.
    const QString deepNot = "select * from t where " + QString("not ").repeated(100000) + "a";
    EXPECT_THROW(JetSql::translate(deepNot), JetSqlError);
    for (const auto& [sql, word] : cases) {
        SCOPED_TRACE(sql);
        try {
            const QString out = JetSql::translate(QString::fromUtf8(sql));
            // A statement that gets through is shown as translated, to make clear what the refused
            // construct was turned into.
            ADD_FAILURE() << "translated to " << out.toStdString();
        } catch (const JetSqlError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(word), Qt::CaseInsensitive)) << e.what();
        }
    }
}

// A name is quoted only where SQLite could not read it bare: when it has a space, starts with a
// digit, is a keyword or contains a quote, which is doubled. Chinese letters need no quotes.
TEST(JetSqlQuote, Identifiers)
{
    EXPECT_EQ(JetSql::quoteIdentifier("P_VIP"), "P_VIP");
    EXPECT_EQ(JetSql::quoteIdentifier("会员卡号"), "会员卡号");
    EXPECT_EQ(JetSql::quoteIdentifier("会员 卡号"), "\"会员 卡号\"");
    EXPECT_EQ(JetSql::quoteIdentifier("Order"), "\"Order\"");
    EXPECT_EQ(JetSql::quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(JetSql::quoteIdentifier("1x"), "\"1x\"");
}

// These texts are translated and not prepared, because the fixture has no tables such as S_Sys or
// B_User. What is checked is that no construct in them is refused.
TEST(JetSqlStatements, TheDeskStatementsTranslate)
{
    // Statements the desk and the sender send, as they send them.
    const char* statements[] = {
        "select top 1 * from S_Sys order by Aut_ID",
        "Select * from P_VIP where isXQ=true and EndDate<#2024-03-05# and VIPStatus='正常使用'",
        "Select * from P_VIP where VIPType='计次卡' and VIPStatus='正常使用' and VIPTimes<=VIPUseTimes",
        "select PAut_ID,P_VIP from P_VIPMoney where PAut_ID=0",
        "Select * from P_VIPDate where DType=0 and DDate<=#2024-04-04# and DDate>#2024-03-05#",
        "Delete From B_User where isSys=false",
        "Insert Into B_BaseType(BType,TID,TName) values('分店资料','00','总店')",
        "Select Max(KID) as ICount from D_YW",
        "Select distinct FieldTitle from S_Dit where FieldName='VIPtype'",
        "Select * from MSysObjects where Type=1 and flags=0",
        "select * from P_VIPMoney where 1<>1",
        "Select * from B_BaseType where BType='分店资料' and TName=?",
        "Select * from Account where DBName like 'zqvtuk_%'",
        "select * from S_Rep",
        "Select distinct CType from MClient",
    };
    for (const char* s : statements)
        EXPECT_NO_THROW(JetSql::translate(QString::fromUtf8(s))) << s;
}

} // namespace

// Round gives the decimal half-even answer at every size a money column
// holds: the tie is the decimal written, not a tolerance that grows with it.
TEST_F(JetSqlTest, RoundIsDecimalHalfEvenAtEverySize)
{
    struct RoundCase {
        double value;
        int places;
        const char* expected;
    };
    // A tie goes to the even digit: at four places 0.00015 and 0.00025 both give 0.0002, and
    // 6000000.015 and 6000000.025 both give .02 at two. Most such decimals have no exact double,
    // so the tie has to be judged on the number as written. Values just off a tie, such as 144.51,
    // still go to the nearer side, and the large values show that no tolerance grows with the
    // size.
    const RoundCase cases[] = {
        {0.00005, 4, "0"},          {0.00015, 4, "0.0002"},        {0.00025, 4, "0.0002"},
        {0.00004999, 4, "0"},       {2.5, 0, "2"},                  {3.5, 0, "4"},
        {-2.5, 0, "-2"},            {-3.5, 0, "-4"},                {2.675, 2, "2.68"},
        {2.665, 2, "2.66"},         {1.005, 2, "1"},                {1.0051, 2, "1.01"},
        {144.5, 0, "144"},          {144.51, 0, "145"},             {51921.5429, 4, "51921.5429"},
        {-51921.54285, 4, "-51921.5428"}, {51921.54295, 4, "51921.543"}, {6000000.011, 2, "6000000.01"},
        {6000000.015, 2, "6000000.02"}, {6000000.025, 2, "6000000.02"}, {600000001.2, 0, "600000001"},
        {600000001.5, 0, "600000002"}, {600000002.5, 0, "600000002"}, {123456789.12345, 4, "123456789.1234"},
        {123456789.12355, 4, "123456789.1236"}, {99999.99995, 4, "100000"}, {900000000000.5, 0, "900000000000"},
        {900000000001.5, 0, "900000000002"}, {899999999999.995, 2, "900000000000"},
        {900000000000.1234, 4, "900000000000.1234"}, {900000000000.0, 4, "900000000000"},
    };
    // One prepared statement serves all the cases, hence the reset before each new pair of values.
    SqliteStatement st = prepare(QStringLiteral("select Round(?, ?)"));
    for (const RoundCase& c : cases) {
        // Seventeen digits identify a double fully; the default precision would print several of
        // these values alike.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.value << " at " << c.places);
        st.reset();
        st.bindAll({Value(c.value), Value(std::int64_t(c.places))});
        ASSERT_TRUE(st.step());
        // The raw double is compared exactly with the one its decimal reads as, so a result off by
        // the last bit fails, where text could have hidden it.
        EXPECT_EQ(sqlite3_column_double(st.handle(), 0), std::strtod(c.expected, nullptr));
    }
}

// A balance moved by many relative updates (checkouts and top-ups, as the
// desk writes them) stays the start plus its movements, to the ten-thousandth.
TEST_F(JetSqlTest, RelativeMoneyUpdatesDoNotDrift)
{
    // The expected balance is kept as a whole number of ten-thousandths, where adding and
    // subtracting are exact. It must start at the amount the update below stores.
    std::int64_t units = 1000001234;  // 100,000.1234
    db.exec(QStringLiteral("update P_VIP set VIPMoney = 100000.1234 where Aut_ID = 1"));
    // Rounding to four places inside each update removes the small binary error before the next
    // one starts from it. Without it the errors of 2000 updates could add up to a visible
    // difference.
    SqliteStatement spend = prepare(QStringLiteral("update P_VIP set VIPMoney = Round(Nz(VIPMoney, 0) - ?, 4) where Aut_ID = 1"));
    SqliteStatement topUp = prepare(QStringLiteral("update P_VIP set VIPMoney = Round(Nz(VIPMoney, 0) + ?, 4) where Aut_ID = 1"));
    // One transaction around the loop saves committing each of the 2000 updates to the file.
    db.exec(QStringLiteral("BEGIN"));
    std::uint32_t seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same amounts on
    // each run, so a failure can be repeated.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t amount = std::int64_t(next() % 5000000);  // up to 499.9999
        // Every fifth turn is a top-up and the other four spend. The same condition picks the sign
        // for units on the next line, so the two must be changed together.
        SqliteStatement& st = i % 5 == 4 ? topUp : spend;
        units += i % 5 == 4 ? amount : -amount;
        st.reset();
        st.bindAll({Value(double(amount) / 10000.0)});
        // An update gives no rows; stepping until false runs it to its end.
        while (st.step()) {
        }
    }
    db.exec(QStringLiteral("COMMIT"));
    SqliteStatement read = db.prepare(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = 1"));
    ASSERT_TRUE(read.step());
    const double stored = sqlite3_column_double(read.handle(), 0);
    // The stored double is the one the exact decimal reads as.
    const QString decimal = QString::number(double(units) / 10000.0, 'f', 4);
    // Writing the exact amount with four decimals and reading it back gives the double nearest to
    // that decimal. The stored value must be this very double, so the comparison allows no
    // tolerance.
    EXPECT_EQ(stored, decimal.toDouble()) << decimal.toStdString();
}
