// The types of a select list's computed columns, read from the statement
// alone: what a report with no rows must still know about its columns.
#include "JetColumnTypes.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// Stands in for the database's schema: the tests pass it to selectColumnTypes, which asks it for
// the type of a table's column. Both names are lowered and joined with a dot before the lookup, so
// D_YW.Total finds "d_yw.total", and a new key has to be written in lower case to be found. A name
// not in the table gives Unknown rather than an error; the NoSuchColumn case rests on that.
FieldType declared(const QString& table, const QString& column)
{
    static const QHash<QString, FieldType> columns{
        {"d_yw.amount", FieldType::Integer},    {"d_yw.total", FieldType::Currency},
        {"d_yw.tcmoney", FieldType::Currency},  {"d_yw.g_name", FieldType::Text},
        {"d_yw.ydate", FieldType::DateTime},    {"d_yw.bcaut_id", FieldType::Integer},
        {"d_yw.rate", FieldType::Double},       {"d_posbc.aut_id", FieldType::AutoInc},
        {"d_posbc.isjb", FieldType::Boolean},   {"p_vipmoney.p_money", FieldType::Currency},
        {"p_vipmoney.bcaut_id", FieldType::Integer},
    };
    return columns.value(table.toLower() + QLatin1Char('.') + column.toLower(), FieldType::Unknown);
}

using T = FieldType;

} // namespace

TEST(JetColumnTypes, ComputedColumnsTakeTheTypeTheirExpressionGives)
{
    // One statement and the types expected for its select list, in list order. An empty vector
    // means that no list of types can be given at all, which differs from a list of Unknowns.
    struct Case {
        const char* sql;
        std::vector<FieldType> types;
    };
    // Division gives Double even for Currency over Integer, while Total + Amount keeps Currency.
    // Aut_ID is declared AutoInc but counts as Integer once selected. The count inside a derived
    // table is not followed outwards, so x.n stays Unknown.
    const Case cases[] = {
        {"select G_Name, count(*) as N, sum(Amount) as A, sum(Total) as S from D_YW group by G_Name",
         {T::Text, T::Integer, T::Integer, T::Currency}},
        {"select sum(TCMoney * Amount) as C, sum(Total / Amount) as R, avg(Amount), max(YDate) from D_YW",
         {T::Currency, T::Double, T::Double, T::DateTime}},
        {"select Format(YDate, 'yyyy-mm-dd') as Day, Year(YDate), G_Name & '*', Amount * 2, Amount * 1.5 from D_YW",
         {T::Text, T::Integer, T::Text, T::Integer, T::Double}},
        {"select y.Total + y.Amount, [y].[Rate] - 1, Amount \\ 2, Amount Mod 3 from D_YW as y",
         {T::Currency, T::Double, T::Integer, T::Integer}},
        {"select iif(isJB, '已交班', '当班') as State, Nz(sum(Aut_ID), 0), iif(isJB, Null, 1), Sum(isJB) from D_PosBC",
         {T::Text, T::Integer, T::Integer, T::Integer}},
        // A scalar subquery, correlated with the statement around it.
        {"select D_PosBC.Aut_ID as BCID, (select sum(Total) from D_YW where D_YW.BCAut_ID = D_PosBC.Aut_ID) as S, "
         "(select sum(P_Money) from P_VIPMoney as m where m.BCAut_ID = D_PosBC.Aut_ID) as M from D_PosBC",
         {T::Integer, T::Currency, T::Currency}},
        // Joined tables, bracketed the way Jet writes joins.
        {"select sum(m.P_Money), count(y.G_Name) from (D_YW y inner join P_VIPMoney m on y.BCAut_ID = m.BCAut_ID)",
         {T::Currency, T::Integer}},
        // What the statement does not tell stays unknown.
        {"select Amount > 1, ?, NoSuchFunction(Amount), NoSuchColumn, G_Name + 1, YDate + 1 from D_YW",
         {T::Unknown, T::Unknown, T::Unknown, T::Unknown, T::Unknown, T::Unknown}},
        {"select distinct top 5 Amount from D_YW;", {T::Integer}},
        {"select x.n from (select count(*) as n from D_YW) as x", {T::Unknown}},
        // No one-for-one list: nothing.
        {"select *, sum(Total) from D_YW", {}},
        {"select y.*, 1 from D_YW y", {}},
        {"update D_YW set Amount = 1", {}},
        {"select 'unterminated from D_YW", {}},
    };
    // Whole vectors are compared, so a missing or extra column fails as well as a wrong type. The
    // check does not stop at a failure, and the SQL is printed to tell which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(JetSql::selectColumnTypes(QString::fromUtf8(c.sql), declared), c.types) << c.sql;
}
