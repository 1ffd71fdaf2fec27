// Search fields of list windows: names from definitions are checked, values
// always travel as parameters, and the conditions select the right rows when
// run through the Jet translator on a real SQLite table.
#include "kit/FilterPanel.h"
#include "kit/FilterWhere.h"
#include "kit/SqlSafe.h"

#include "JetSql.h"
#include "SqliteDb.h"
#include "TestDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Checks how search fields become SQL, from single names up to a panel of real editors. input()
// builds one field with its typed text; FilterWhere::build turns a list of them into a condition
// text with question marks and a parameter list in the same order. The FilterRun fixture then runs
// such a condition on a small table, so its cases verify text, parameters and selected rows
// together. The plain tests need no database: they cover the name and condition checks in SqlSafe,
// the refusals, and the panel, where the condition is compared but not executed.
FilterInput input(const char* field, int kind, const QString& text = {}, bool checked = false)
{
    FilterInput in;
    in.field.fieldName = QString::fromUtf8(field);
    in.field.fieldTitle = in.field.fieldName;
    in.field.dataType = kind;
    in.text = text;
    in.checked = checked;
    return in;
}

// A table shaped like a list window's base query, with the types the
// account set uses.
class FilterRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // googletest builds a new fixture for each test, so the table starts with the same four
        // rows each time.
        db = SqliteDb(dir.file("t.db"), SqliteDb::Options{.create = true});
        // SQLite keeps application functions per connection, so they are registered on the handle
        // that run() later prepares the translated SQL on.
        JetSql::registerFunctions(db.handle());
        db.exec(QStringLiteral("create table P_VIP (Aut_ID INTEGER PRIMARY KEY, VIPName VARCHAR(50) COLLATE NOCASE, "
                               "VIPType VARCHAR(20) COLLATE NOCASE, VIPDate DATETIME, VIPMoney CURRENCY, "
                               "VIPNum INTEGER, isPwd BOOLEAN NOT NULL DEFAULT 0)"));
        // The dates sit on the edges of days: last second of the 4th, first and last second of the
        // 5th, first second of the 6th. A bound that is off by one second or one day changes the
        // ids found.
        const char* rows[] = {
            "1, 'Mr O''Brien', '储值卡', '2024-03-04 23:59:59', 10.5, 3, 1",
            "2, '张三', '储值卡', '2024-03-05 00:00:00', 20, 4, 0",
            "3, '李四', '积分卡', '2024-03-05 23:59:59', 30.25, 3, 0",
            "4, '王五', '储值卡', '2024-03-06 00:00:00', 40, 5, 1",
        };
        for (const char* r : rows)
            db.exec(QStringLiteral("insert into P_VIP values (%1)").arg(QString::fromUtf8(r)));
    }

    // Adds the condition to a plain select, translates it from Jet SQL and returns the matching
    // ids in ascending order. An empty condition selects the whole table, which is how the cases
    // that add nothing expect 1 to 4.
    std::vector<int> run(const SqlCondition& c)
    {
        const QString jet = FilterWhere::withCondition(QStringLiteral("select Aut_ID from P_VIP"), c)
            + QStringLiteral(" order by Aut_ID");
        SqliteStatement st = db.prepare(JetSql::translate(jet));
        // Parameters are matched to the question marks by position, so the builder must emit both
        // in the same order.
        st.bindAll(c.params);
        std::vector<int> ids;
        while (st.step())
            ids.push_back(int(st.value(0).toInt()));
        return ids;
    }

    // Declared before db, so the database is closed before its directory object is destroyed.
    TestDir dir;
    SqliteDb db;
};

} // namespace

TEST(SqlSafe, IdentifiersAreCheckedAndBracketed)
{
    EXPECT_EQ(SqlSafe::quoted(QStringLiteral("VIPType")), QStringLiteral("[VIPType]"));
    EXPECT_EQ(SqlSafe::quoted(QStringLiteral("a.VIPType")), QStringLiteral("[a].[VIPType]"));
    // A name that comes already bracketed may contain a space, while the bare "a b" below is
    // refused.
    EXPECT_EQ(SqlSafe::quoted(QStringLiteral("[会员 名]")), QStringLiteral("[会员 名]"));
    EXPECT_EQ(SqlSafe::quoted(QStringLiteral("会员名")), QStringLiteral("[会员名]"));
    // Refused are an empty name, a leading digit, a bare space, SQL punctuation, more than two
    // dotted parts and a stray closing bracket.
    for (const char* bad : {"", "1a", "a b", "x;drop table P_VIP", "a'--", "a.b.c", "[a]]", "a)or(1=1"})
        EXPECT_THROW(SqlSafe::quoted(QString::fromUtf8(bad)), DefinitionError) << bad;
}

TEST(SqlSafe, StoredConditionsBecomeParameters)
{
    // Literals leave the text and keep their type: the quoted word becomes a string, 2 a 64-bit
    // integer, true a boolean. Names come out bracketed whether or not they were stored that way.
    const SqlCondition c = SqlSafe::parseCondition(QStringLiteral("FieldName='VIPtype' and [iOrder] >= 2 and isFD = true"));
    EXPECT_EQ(c.text, QStringLiteral("[FieldName] = ? and [iOrder] >= ? and [isFD] = ?"));
    ASSERT_EQ(c.params.size(), 3u);
    EXPECT_EQ(c.params[0], Value(QStringLiteral("VIPtype")));
    EXPECT_EQ(c.params[1], Value(std::int64_t(2)));
    EXPECT_EQ(c.params[2], Value(true));
    EXPECT_TRUE(SqlSafe::parseCondition(QStringLiteral("  ")).isEmpty());

    // The accepted form is name, operator, literal, joined by "and". These break it with no column
    // on the left, an "or", a second statement, a subquery, a missing comparison, a dangling
    // "and", or a column in place of the literal.
    for (const char* bad : {"1=1", "BType='a' or 1=1", "BType='a'; delete from B_User", "BType=(select 1)",
                            "BType", "BType='a' and", "BType = OtherField"})
        EXPECT_THROW(SqlSafe::parseCondition(QString::fromUtf8(bad)), DefinitionError) << bad;

    // The stored condition goes through the same parsing, so the level name ends up in params and
    // not in the query text.
    const SqlCondition q = SqlSafe::valueListQuery(QStringLiteral("B_BaseType"), QStringLiteral("TName"),
                                                   QStringLiteral("TName"), QStringLiteral("BType='会员等级'"));
    EXPECT_EQ(q.text, QStringLiteral("Select distinct [TName],[TName] from [B_BaseType] where [BType] = ?"));
    EXPECT_EQ(q.params, std::vector<Value>{Value(QStringLiteral("会员等级"))});
    EXPECT_THROW(SqlSafe::valueListQuery(QStringLiteral("B_User;"), QStringLiteral("a"), QStringLiteral("b"), {}),
                 DefinitionError);
}

TEST_F(FilterRun, EachEditorKindGivesItsConditionAndParameters)
{
    struct Case {
        const char* name;
        std::vector<FilterInput> inputs;
        QString text;
        std::vector<Value> params;
        std::vector<int> ids;
    };
    // Numbers show how values are typed: "3" becomes an integer, "30.25" a Currency of 302500
    // units, that is ten-thousandths. The date 2024-03-05 becomes from the 5th at 00:00 to before
    // the 6th at 00:00, which takes rows 2 and 3 and leaves out row 4. In the last case the empty
    // name field drops out without leaving a spare "and".
    const std::vector<Case> cases{
        {"text with an apostrophe", {input("VIPName", FilterField::Text, QStringLiteral("O'Bri"))},
         QStringLiteral("[VIPName] like ?"), {Value(QStringLiteral("%O'Bri%"))}, {1}},
        {"number unquoted", {input("VIPNum", FilterField::Number, QStringLiteral("3"))},
         QStringLiteral("[VIPNum] = ?"), {Value(std::int64_t(3))}, {1, 3}},
        {"money number", {input("VIPMoney", FilterField::Number, QStringLiteral("30.25"))},
         QStringLiteral("[VIPMoney] = ?"), {Value(Currency::fromUnits(302500))}, {3}},
        {"date covers the whole day", {input("VIPDate", FilterField::Date, QStringLiteral("2024-03-05"))},
         QStringLiteral("[VIPDate] >= ? and [VIPDate] < ?"),
         {Value(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), Value(QDateTime(QDate(2024, 3, 6), QTime(0, 0)))}, {2, 3}},
        {"empty date adds nothing", {input("VIPDate", FilterField::Date, EmptyDateMask)}, QString(), {}, {1, 2, 3, 4}},
        {"drop-down", {input("VIPType", FilterField::DropDown, QStringLiteral("积分卡"))},
         QStringLiteral("[VIPType] = ?"), {Value(QStringLiteral("积分卡"))}, {3}},
        {"ticked check box", {input("isPwd", FilterField::Check, {}, true)}, QStringLiteral("[isPwd] = ?"),
         {Value(true)}, {1, 4}},
        {"unticked check box restricts too", {input("isPwd", FilterField::Check, {}, false)},
         QStringLiteral("[isPwd] = ?"), {Value(false)}, {2, 3}},
        {"lookup list adds nothing", {input("VIPType", FilterField::Lookup, QStringLiteral("储值卡"))}, QString(), {},
         {1, 2, 3, 4}},
        {"joined in order",
         {input("VIPType", FilterField::DropDown, QStringLiteral("储值卡")), input("VIPName", FilterField::Text),
          input("isPwd", FilterField::Check, {}, true)},
         QStringLiteral("[VIPType] = ? and [isPwd] = ?"), {Value(QStringLiteral("储值卡")), Value(true)}, {1, 4}},
    };
    for (const Case& c : cases) {
        const SqlCondition cond = FilterWhere::build(c.inputs);
        EXPECT_EQ(cond.text, c.text) << c.name;
        EXPECT_EQ(cond.params, c.params) << c.name;
        // Running the condition catches what the text comparison cannot, such as a parameter whose
        // type does not match how the column is stored.
        EXPECT_EQ(run(cond), c.ids) << c.name;
    }
}

TEST_F(FilterRun, DateRangeIncludesTheWholeLastDay)
{
    // The end date is inclusive: row 3 at 23:59:59 on the 5th is in, row 4 at midnight on the 6th
    // is out.
    EXPECT_EQ(run(FilterWhere::dateRange(QStringLiteral("VIPDate"), QDate(2024, 3, 4), QDate(2024, 3, 5))),
              (std::vector<int>{1, 2, 3}));
    // A null start date leaves that side open. The end day still counts in full, so row 1 at
    // 23:59:59 is found.
    EXPECT_EQ(run(FilterWhere::dateRange(QStringLiteral("VIPDate"), QDate(), QDate(2024, 3, 4))), (std::vector<int>{1}));
}

TEST(FilterWhere, BadDefinitionsAndInputsAreRefused)
{
    // The exception type tells the two sources apart: DefinitionError for a bad stored field name,
    // std::invalid_argument for a value the operator typed wrongly.
    EXPECT_THROW(FilterWhere::build({input("VIPName or 1=1", FilterField::Text, QStringLiteral("a"))}), DefinitionError);
    // The whole text has to be a number; the leading 3 is not taken on its own.
    EXPECT_THROW(FilterWhere::build({input("VIPNum", FilterField::Number, QStringLiteral("3x"))}), std::invalid_argument);
    EXPECT_THROW(FilterWhere::build({input("VIPDate", FilterField::Date, QStringLiteral("2024-13-01"))}),
                 std::invalid_argument);
    // An empty editor of a bad definition still adds nothing and fails nothing.
    EXPECT_TRUE(FilterWhere::build({input("bad name", FilterField::Text)}).isEmpty());
}

TEST(FilterPanel, EditorsOfEachKindGiveTheCondition)
{
    // The table, key and list names are filled in for all kinds alike, but the load count below
    // shows that just the two list kinds use them.
    auto def = [](const char* name, int kind, int width = 120) {
        FilterField f;
        f.fieldName = QString::fromLatin1(name);
        f.fieldTitle = QString::fromLatin1(name);
        f.dataType = kind;
        f.width = width;
        f.tabName = QStringLiteral("S_Dit");
        f.keyField = f.listField = QStringLiteral("FieldTitle");
        return f;
    };
    FilterPanel panel;
    int loads = 0;
    panel.build({def("VIPName", FilterField::Text, 150), def("VIPNum", FilterField::Number),
                 def("JoinDate", FilterField::Date), def("VIPKind", FilterField::Lookup),
                 def("VIPType", FilterField::DropDown), def("isPwd", FilterField::Check), def("Other", 9)},
                [&](const FilterField&) {
                    ++loads;
                    return FilterPanel::ValueList{{"k1", "储值卡"}, {"k2", "积分卡"}};
                });
    // The value loader runs once for the lookup and once for the drop-down, and not for the other
    // five fields.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(panel.editor(6), nullptr);   // unknown kind: label only
    EXPECT_EQ(panel.editor(0)->width(), 150);
    // The second field sits one step of 28 below the first, giving y = 35 + 28 - 5 = 58.
    EXPECT_EQ(panel.editor(1)->pos(), QPoint(70, 35 + 28 - 5));
    // Empty editors: only the check box restricts.
    SqlCondition c = panel.condition();
    // A check box has no empty state, so an unticked one still restricts to false, while the
    // untouched date editor counts as empty.
    EXPECT_EQ(c.text, QStringLiteral("[isPwd] = ?"));
    EXPECT_EQ(c.params, std::vector<Value>{Value(false)});

    qobject_cast<QLineEdit*>(panel.editor(0))->setText(QStringLiteral("O'Brien"));
    qobject_cast<QLineEdit*>(panel.editor(1))->setText(QStringLiteral("12.5"));
    // Eight bare digits are enough; the condition below reads them as 5 March 2024.
    qobject_cast<QLineEdit*>(panel.editor(2))->setText(QStringLiteral("20240305"));
    qobject_cast<QComboBox*>(panel.editor(3))->setCurrentIndex(1);   // a lookup adds nothing
    // The drop-down passes on the text shown, not the key: the parameter below is the caption and
    // not "k2".
    qobject_cast<QComboBox*>(panel.editor(4))->setEditText(QStringLiteral("积分卡"));
    qobject_cast<QCheckBox*>(panel.editor(5))->setChecked(true);
    c = panel.condition();
    EXPECT_EQ(c.text, QStringLiteral("[VIPName] like ? and [VIPNum] = ? and [JoinDate] >= ? and [JoinDate] < ? and "
                                     "[VIPType] = ? and [isPwd] = ?"));
    // The same number kind gives a Currency here because 12.5 has a decimal part. The lookup set
    // to its second entry leaves no trace between the date and the type.
    EXPECT_EQ(c.params, (std::vector<Value>{Value(QStringLiteral("%O'Brien%")), Value(*Currency::parse(u"12.5")),
                                            Value(QDateTime(QDate(2024, 3, 5), QTime(0, 0))),
                                            Value(QDateTime(QDate(2024, 3, 6), QTime(0, 0))),
                                            Value(QStringLiteral("积分卡")), Value(true)}));
}
