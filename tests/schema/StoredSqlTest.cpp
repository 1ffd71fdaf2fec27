// Every SQL text the template stores (report definitions, their search fields,
// the list windows' search fields) goes through the Jet translator and runs on
// the template, assembled as the report runner and the list frame do.
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"

#include <QDate>
#include <gtest/gtest.h>

#if __has_include("JetSql.h")
#include "JetSql.h"
// Defined as 1 or 0 in both branches, so the later #if tests can read its value. With 0 the
// helpers are not compiled and the test reports itself as skipped.
#define HAVE_JETSQL 1
#else
#define HAVE_JETSQL 0
#endif

#if HAVE_JETSQL
namespace {

// One Jet text with its values. The n-th value belongs to the n-th question mark, so text and
// params have to be built in the same order.
struct Statement {
    QString sql;
    std::vector<Value> params;
};

// One stored search field. The four list columns matter for data types 4 and 5 alone, where
// lookupStatements turns them into a query.
struct FilterRow {
    QString field;
    int dataType;
    QString listTable, listKey, listField, listWhere;
};

// The table name is spliced in because SQL cannot bind an identifier; both callers pass a literal
// name. Rows come back in iOrder, which fixes the order of the conditions and of their values.
QList<FilterRow> filterRows(SqliteDb& db, const QString& table, const QString& rid)
{
    SqliteStatement st = db.prepare(QStringLiteral(
        "select FieldName, DataType, FTabName, FKeyField, FListField, FWhere from %1 where RID=? order by iOrder").arg(table));
    st.bindAll({rid});
    QList<FilterRow> rows;
    while (st.step())
        rows << FilterRow{st.value(0).toString(), int(st.value(1).toInt()), st.value(2).toString(),
                          st.value(3).toString(), st.value(4).toString(), st.value(5).toString()};
    return rows;
}

// The search condition with one value in every editor that contributes.
QString searchCondition(const QList<FilterRow>& rows, std::vector<Value>& params)
{
    QStringList parts;
    for (const FilterRow& f : rows) {
        // Each case adds one condition together with one value, which keeps question marks and
        // values in step. Fields A (type 1), B (type 4) and C (type 3) give "A like ? and C = ?"
        // with two values.
        switch (f.dataType) {
        // No arg() follows, so the text reaches the database as it stands: a pattern matching
        // whatever contains a 1.
        case 1: parts << f.field + QStringLiteral(" like ?"); params.emplace_back(QStringLiteral("%1%")); break;
        case 2: parts << f.field + QStringLiteral(" = ?"); params.emplace_back(1); break;
        case 3: parts << f.field + QStringLiteral(" = ?"); params.emplace_back(QDate(2024, 3, 5)); break;
        case 5: parts << f.field + QStringLiteral(" = ?"); params.emplace_back(QStringLiteral("x")); break;
        case 6: parts << f.field + QStringLiteral(" = ?"); params.emplace_back(false); break;
        default: break;   // a lookup list contributes nothing
        }
    }
    // With no contributing field this is an empty text. reportStatements tests for that before it
    // writes "where".
    return parts.join(QStringLiteral(" and "));
}

QList<Statement> lookupStatements(const QList<FilterRow>& rows)
{
    QList<Statement> out;
    for (const FilterRow& f : rows) {
        // Type 5 is used twice: as an equality in searchCondition and as a list query here. Type 4
        // gives the list query alone.
        if (f.dataType != 4 && f.dataType != 5)
            continue;
        QString sql = QStringLiteral("Select distinct ") + f.listKey + u',' + f.listField + QStringLiteral(" from ") + f.listTable;
        if (!f.listWhere.isEmpty())
            sql += QStringLiteral(" where ") + f.listWhere;
        out << Statement{sql, {}};
    }
    return out;
}

// The report runner's assembly: fixed condition, date range, search, then the
// branch restriction, then sOrder; once with everything and once bare.
QList<Statement> reportStatements(SqliteDb& db)
{
    QList<Statement> out;
    SqliteStatement st = db.prepare(QStringLiteral("select RID, SQL0, sDate, sWhere, sOrder, FDField from S_Rep"));
    while (st.step()) {
        const QString rid = st.value(0).toString(), sql0 = st.value(1).toString(), sDate = st.value(2).toString();
        const QString sWhere = st.value(3).toString(), sOrder = st.value(4).toString(), fd = st.value(5).toString();
        const QList<FilterRow> filters = filterRows(db, QStringLiteral("S_RepFilter"), rid);

        Statement full;
        // The search values land in full.params first, and the date values are put in front of
        // them below.
        QString w = searchCondition(filters, full.params);
        std::vector<Value> params;
        if (!sDate.isEmpty()) {
            const QString d = sDate + QStringLiteral(" >= ? and ") + sDate + QStringLiteral(" <= ?");
            w = w.isEmpty() ? d : d + QStringLiteral(" and ") + w;
            params = {QDate(2024, 3, 1), QDate(2024, 3, 31)};
        }
        // The date range stands before the search in the text, so its two values must come first.
        // For a date column D and a search on N the text is "D >= ? and D <= ? and N like ?", with
        // March 1, March 31 and the pattern.
        params.insert(params.end(), full.params.begin(), full.params.end());
        if (!sWhere.isEmpty())
            w = w.isEmpty() ? sWhere : sWhere + QStringLiteral(" and ") + w;
        full.params = params;
        full.sql = sql0;
        if (!fd.isEmpty()) {
            // The brackets keep an "or" inside the conditions from slipping past the branch
            // restriction. The branch is the last question mark, so its value is appended last.
            full.sql += QStringLiteral(" where (") + w + QStringLiteral(") and (") + fd + QStringLiteral(" = ?)");
            full.params.emplace_back(QStringLiteral("总店"));
        } else if (!w.isEmpty()) {
            full.sql += QStringLiteral(" where ") + w;
        }
        full.sql += u' ' + sOrder;
        // The bare form has no "where" at all and therefore an empty value list.
        out << full << Statement{sql0 + u' ' + sOrder, {}};
        out << lookupStatements(filters);
    }
    return out;
}

QList<Statement> windowStatements(SqliteDb& db)
{
    const QList<QPair<QString, QString>> windows{{"FrmBaseVIP", "P_VIP"}, {"FrmBaseGoods", "B_Goods"},
        {"FrmBaseVC", "B_VC"}, {"FrmBaseEmp", "B_Emp"}, {"FrmBaseVIPDate", "P_VIPDate"}};
    QList<Statement> out;
    // The owners are read to the end before any other statement is prepared, which leaves the loop
    // below with a plain list.
    const QStringList owners = [&] {
        QStringList l;
        SqliteStatement st = db.prepare(QStringLiteral("select distinct RID from S_FrmFilter"));
        while (st.step())
            l << st.value(0).toString();
        return l;
    }();
    for (const QString& owner : owners) {
        QString table;
        for (const auto& [w, t] : windows)
            if (w == owner)
                table = t;
        // ASSERT_ macros do not compile in a function that returns a value. EXPECT_ records the
        // failure and the loop goes on.
        EXPECT_FALSE(table.isEmpty()) << "search fields for an unknown window " << owner.toStdString();
        const QList<FilterRow> filters = filterRows(db, QStringLiteral("S_FrmFilter"), owner);
        Statement s;
        // searchCondition fills s.params while the text is being put together, so both come from
        // the same pass over the fields.
        s.sql = QStringLiteral("select * from ") + table + QStringLiteral(" where ") + searchCondition(filters, s.params);
        out << s << lookupStatements(filters);
    }
    return out;
}

} // namespace
#endif

TEST(StoredSql, ReportsAndSearchFieldsRunOnTheTemplate)
{
#if !HAVE_JETSQL
    GTEST_SKIP() << "Jet translator not built yet";
#else
    TestDir dir;
    Schema::buildTemplate(dir.file("QXTemplate"));
    SqliteDb db(dir.file("QXTemplate"));
    // SQLite keeps functions per connection and looks them up when a statement is prepared, so
    // this has to come before the first translated text.
    JetSql::registerFunctions(db.handle());
    // Some rows so that grouping, sub-queries and functions meet data.
    db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPClass, EFD, JoinDate) values ('1001', '金卡会员', '总店', ?)"),
               {QDate(2024, 3, 5)});
    db.execute(QStringLiteral("insert into D_PosBC (POSBC, Operator, BeginDate) values ('早班', 'a', ?)"), {QDate(2024, 3, 5)});
    db.execute(QStringLiteral("insert into P_VIPMoney (P_VIP, P_Date, P_Money, EFD, BCAut_ID) values ('1001', ?, 10, '总店', 1)"),
               {QDate(2024, 3, 5)});
    db.execute(QStringLiteral("insert into D_YW (G_ID, G_Name, EName, YDate, Amount, Total, EFD, BCAut_ID) "
                              "values ('G1', '洗剪吹', '张三', ?, 1, 30, '总店', 1)"), {QDate(2024, 3, 5)});

    const QList<Statement> statements = reportStatements(db) + windowStatements(db);
    // Guards against an empty pass: with no stored definitions the loop below would check nothing
    // and still succeed.
    EXPECT_GE(statements.size(), 20);
    for (const Statement& s : statements) {
        SCOPED_TRACE(s.sql.toStdString());
        try {
            const QString sqlite = JetSql::translate(s.sql);
            SqliteStatement st = db.prepare(sqlite);
            // A mismatch ends the whole test here, while a thrown error is recorded in the catch
            // block and the next statement still runs.
            ASSERT_EQ(st.parameterCount(), int(s.params.size()));
            st.bindAll(s.params);
            // Preparing finds unknown tables and columns; errors raised while rows are computed
            // show up only when they are fetched.
            while (st.step()) {
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // The top-ups by day over March show the one top-up on its day.
    SqliteStatement rep = db.prepare(QStringLiteral("select SQL0, sDate, sOrder from S_Rep where RID='R003'"));
    ASSERT_TRUE(rep.step());
    // The date column is used twice, once per bound, and sOrder follows the range. The two values
    // bound below fill the bounds in that order.
    const QString jet = rep.value(0).toString() + QStringLiteral(" where ") + rep.value(1).toString()
        + QStringLiteral(" >= ? and ") + rep.value(1).toString() + QStringLiteral(" <= ? ") + rep.value(2).toString();
    SqliteStatement st = db.prepare(JetSql::translate(jet));
    st.bindAll({QDate(2024, 3, 1), QDate(2024, 3, 31)});
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(st.value(2).toCurrency(), Currency::fromInt(10));
    // One top-up was inserted, so a second row would mean that the grouping or the date range is
    // wrong.
    EXPECT_FALSE(st.step());
#endif
}
