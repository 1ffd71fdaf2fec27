// The indexes of the account set: declared in the catalogue, present in the
// template, added to a file made before them, and used by the desk's lookups
// without changing what a lookup finds.
#include "JetSql.h"
#include "OldAccountSetSupport.h"
#include "Schema.h"
#include "SqlRows.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The detail lines of EXPLAIN QUERY PLAN, joined.
QString planOf(SqliteDb& db, const QString& sql)
{
    SqliteStatement st = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QStringList lines;
    // EXPLAIN QUERY PLAN yields id, parent, an unused number and the detail text, so index 3 is
    // the text that names the table and index.
    while (st.step())
        lines << st.value(3).toString();
    return lines.join(QStringLiteral(" / "));
}

// Runs one statement with its parameters bound in order and returns one string per row, the
// columns joined by '|', as the name and collation check below relies on.
QStringList rows(SqliteDb& db, const QString& sql, const std::vector<Value>& params = {})
{
    SqliteStatement st = db.prepare(sql);
    st.bindAll(params);
    return rowsAsText(st);
}

// Every row of every table, as text: what "no data changes" compares.
QStringList everyRow(SqliteDb& db)
{
    QStringList out;
    // Ordering by rowid makes two snapshots of an unchanged file compare equal, and the table name
    // in front keeps equal-looking rows of two tables apart.
    for (const TableDef& t : Schema::accountSet())
        for (const QString& r : rows(db, QStringLiteral("select * from \"%1\" order by rowid").arg(t.name)))
            out << t.name + u':' + r;
    return out;
}

} // namespace

TEST(SchemaIndexes, CatalogueNamesTheLookupColumnsInTheirCollation)
{
    struct Lookup {
        const char* table;
        const char* column;
    };
    // Card number, swipe code, mobile and ID-card number; card keys and card
    // numbers of the movements; bill numbers; shifts; item and employee codes.
    const Lookup required[] = {
        {"P_VIP", "P_VIP"}, {"P_VIP", "P_Code"}, {"P_VIP", "VIPMobile"}, {"P_VIP", "VIPCardNo"},
        {"P_VIPMoney", "PAut_ID"}, {"P_VIPMoney", "P_VIP"}, {"P_VIPMoney", "PYID"}, {"P_VIPMoney", "BCAut_ID"},
        {"P_VIPRecord", "PAut_ID"}, {"P_VIPRecord", "P_VIP"}, {"P_VIPRecord", "PYID"},
        {"P_VIPDHRecord", "PAut_ID"}, {"P_VIPDHRecord", "P_VIP"}, {"P_VIPDHRecord", "PYID"},
        {"P_VIPTimeXF", "PAut_ID"}, {"P_VIPTimeXF", "P_VIP"}, {"P_VIPTimeXF", "PYID"}, {"P_VIPTimeXF", "BCAut_ID"},
        {"P_VIPDate", "VIPAut_ID"}, {"P_VIPDate", "YID"}, {"P_VIPResumeVIP", "VIP"},
        {"D_YW", "YID"}, {"D_YW", "VIPAut_ID"}, {"D_YW", "P_VIP"}, {"D_YW", "BCAut_ID"}, {"D_YW", "YDate"},
        {"D_PosBC", "NetMac"}, {"B_Goods", "G_ID"}, {"B_Emp", "EID"}, {"B_VC", "VCID"},
    };
    for (const Lookup& l : required) {
        const TableDef* t = Schema::find(Schema::accountSet(), QString::fromLatin1(l.table));
        ASSERT_NE(t, nullptr) << l.table;
        bool found = false;
        for (const IndexDef& i : t->indexes)
            found = found || i.column == QLatin1String(l.column);
        EXPECT_TRUE(found) << l.table << "." << l.column;
    }
    const QStringList names = Schema::indexNames(Schema::accountSet());
    // SQLite keeps index names per database file and not per table, so a name used for two tables
    // would clash. The set drops duplicates, and equal sizes prove there were none.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "index names are unique in the file";

    // Text columns are indexed as they compare: case-insensitively.
    TestDir dir;
    Schema::buildTemplate(dir.file("template/QXTemplate"));
    SqliteDb db(dir.file("template/QXTemplate"));
    for (const TableDef& t : Schema::accountSet())
        for (const IndexDef& i : t.indexes) {
            SCOPED_TRACE(i.name.toStdString());
            // key = 1 leaves out the rowid that SQLite appends to the index, so one remaining row
            // also proves that the index has a single column.
            const QStringList info = rows(db, QStringLiteral("select name, coll from pragma_index_xinfo(?) where key = 1"),
                                          {i.name});
            ASSERT_EQ(info.size(), 1);
            // SQLite uses an index for a comparison only when their collations agree. Text indexed
            // as BINARY would leave the case-insensitive lookups to a full scan.
            const QString collation = t.column(i.column)->type == FieldType::Text ? QStringLiteral("NOCASE")
                                                                                   : QStringLiteral("BINARY");
            EXPECT_EQ(info.first(), i.column + u'|' + collation);
            // A unique index could not be added to an older file that already holds duplicates.
            // The word unique is quoted because it is an SQL keyword.
            EXPECT_TRUE(rows(db, QStringLiteral("select 1 from pragma_index_list(?) where name = ? and \"unique\" = 0"),
                             {t.name, i.name}).size() == 1) << "plain, not unique";
        }
}

TEST(SchemaIndexes, TemplateAndNewAccountSetHoldEveryNamedIndex)
{
    TestDir dir;
    Schema::buildTemplate(dir.file("template/QXTemplate"));
    Schema::createAccountSet(dir.file("template/QXTemplate"), dir.file("Data/QXData.db"));
    // The account set is made from the template, so both are checked: an index lost on the way
    // would show in the second pass alone.
    for (const char* file : {"template/QXTemplate", "Data/QXData.db"}) {
        SCOPED_TRACE(file);
        SqliteDb db(dir.file(file));
        EXPECT_EQ(oldset::catalogueIndexesIn(db), oldset::allCatalogueIndexes());
        EXPECT_TRUE(Schema::missingIndexes(db, Schema::accountSet()).isEmpty());
        EXPECT_TRUE(Schema::ensureIndexes(db, Schema::accountSet()).isEmpty());
    }
}

TEST(SchemaIndexes, OldAccountSetGetsTheMissingOnesAndKeepsEveryRow)
{
    TestDir dir;
    const QString path = dir.file("Data/QXData.db");
    oldset::buildWithoutIndexes(path);
    SqliteDb db(path);
    // The drop comes first so that the plain CREATE INDEX below cannot fail on an existing name.
    // The rows give the later snapshot text, money and numbers to compare.
    db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPMobile, VIPMoney) values ('A001', '13800000001', 10.5), ('a002', '13800000002', 0);"
                           "insert into D_YW (YID, P_VIP, KID) values ('XF01', 'A001', 7);"
                           "drop index if exists ix_D_YW_KID;"));
    // One index an earlier start had already made stays as it was.
    db.exec(QStringLiteral("create index ix_D_YW_KID on D_YW (KID)"));
    const QStringList before = everyRow(db);
    ASSERT_EQ(oldset::catalogueIndexesIn(db), QStringList{QStringLiteral("ix_D_YW_KID")});

    // Both calls must report the catalogue's names in catalogue order, less the one already
    // present; the comparison is of lists, so order counts.
    QStringList expected = Schema::indexNames(Schema::accountSet());
    expected.removeAll(QStringLiteral("ix_D_YW_KID"));
    EXPECT_EQ(Schema::missingIndexes(db, Schema::accountSet()), expected);
    EXPECT_EQ(Schema::ensureIndexes(db, Schema::accountSet()), expected);
    EXPECT_EQ(oldset::catalogueIndexesIn(db), oldset::allCatalogueIndexes());
    EXPECT_EQ(everyRow(db), before);
    EXPECT_TRUE(Schema::ensureIndexes(db, Schema::accountSet()).isEmpty()) << "the second opening adds nothing";
}

TEST(SchemaIndexes, AFileWithoutSomeTableGetsTheOthers)
{
    TestDir dir;
    const QString path = dir.file("Data/QXData.db");
    oldset::buildWithoutIndexes(path);
    SqliteDb db(path);
    // SQLite refuses to drop a column that an index uses, which is why the file is built without
    // indexes first. One table goes entirely, the other loses a single column.
    db.exec(QStringLiteral("drop table D_YW; alter table B_Emp drop column EID;"));
    const QStringList made = Schema::ensureIndexes(db, Schema::accountSet());
    EXPECT_FALSE(made.contains(QStringLiteral("ix_D_YW_YID")));
    EXPECT_FALSE(made.contains(QStringLiteral("ix_B_Emp_EID")));
    EXPECT_TRUE(made.contains(QStringLiteral("ix_B_Emp_EName")));
    EXPECT_TRUE(made.contains(QStringLiteral("ix_P_VIP_P_VIP")));
    // An index whose table or column is absent does not count as missing, or each opening would
    // report it again.
    EXPECT_TRUE(Schema::missingIndexes(db, Schema::accountSet()).isEmpty());
}

// Holds a fresh account set with three cards and two bills, and runs Jet statements on it through
// the translator. The card numbers mix upper and lower case, so lookups written in the other case
// can be shown to match.
class IndexedLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Schema::buildTemplate(dir.file("template/QXTemplate"));
        Schema::createAccountSet(dir.file("template/QXTemplate"), dir.file("Data/QXData.db"));
        db = SqliteDb(dir.file("Data/QXData.db"));
        // SQLite functions belong to one connection, so they are registered on this handle before
        // translated statements run on it.
        JetSql::registerFunctions(db.handle());
        const QString card = QStringLiteral("insert into P_VIP (P_VIP, P_Code, VIPMobile, VIPStatus) values (?, ?, ?, ?)");
        db.execute(card, {"A001", "SW-A001", "13800000001", "正常使用"});
        db.execute(card, {"a002", "sw-a002", "13800000002", "正常使用"});
        // The mobile number equals the card number of the second card, so a search for a002 in
        // both columns must return two cards.
        db.execute(card, {"B003", "SW-B003", "a002", "停止使用"});
        db.exec(QStringLiteral("insert into D_YW (YID, P_VIP, VIPAut_ID, YDate, KID) values "
                               "('01260101', 'A001', 1, '2026-01-01 00:00:00', 1), ('01260102', 'a002', 2, '2026-01-02 00:00:00', 2)"));
    }
    // The statement as the server runs it: Jet text through the translator.
    QString plan(const char* jet) { return planOf(db, JetSql::translate(QString::fromUtf8(jet))); }
    QStringList jetRows(const char* jet, const std::vector<Value>& params = {})
    {
        return rows(db, JetSql::translate(QString::fromUtf8(jet)), params);
    }

    // Members are destroyed in reverse order, so db goes before the directory that holds its file.
    TestDir dir;
    SqliteDb db;
};

TEST_F(IndexedLookupTest, DeskLookupsSearchAnIndex)
{
    struct Case {
        const char* jet;
        QStringList indexes;
    };
    // Where several indexes are listed, each must appear in the plan: an OR is searched only if
    // both of its sides have an index. The member history may use the index on VIPAut_ID or the
    // one on YDate, so that case names just the table.
    const Case cases[] = {
        // Member lookup by card number or mobile number, and by swipe code.
        {"select Aut_ID, VIPStatus from P_VIP where P_VIP=? or VIPMobile=?", {"ix_P_VIP_P_VIP", "ix_P_VIP_VIPMobile"}},
        {"select Aut_ID, VIPStatus from P_VIP where P_Code=?", {"ix_P_VIP_P_Code"}},
        {"select * from P_VIP where VIPCardNo=?", {"ix_P_VIP_VIPCardNo"}},
        // Bill-number checks of the bill-number counter.
        {"select YID from D_YW where YID=?", {"ix_D_YW_YID"}},
        {"select PYID from P_VIPMoney where PYID=?", {"ix_P_VIPMoney_PYID"}},
        {"select PYID from P_VIPTimeXF where PYID=?", {"ix_P_VIPTimeXF_PYID"}},
        // A bill's lines, a member's history and packages, the shift, codes.
        {"select * from D_YW where YID=?", {"ix_D_YW_YID"}},
        {"select * from D_YW where VIPAut_ID=? and YDate>=? and YDate<=?", {"D_YW USING INDEX"}},
        {"select * from P_VIPTimeXF where P_VIP=? and XFTime>XNum", {"ix_P_VIPTimeXF_P_VIP"}},
        {"select * from D_PosBC where NetMac=? and isJB=false", {"ix_D_PosBC_NetMac"}},
        {"select count(*) from D_YW where BCAut_ID=?", {"ix_D_YW_BCAut_ID"}},
        {"select * from B_Goods where G_ID=?", {"ix_B_Goods_G_ID"}},
        {"select * from B_Emp where EID=?", {"ix_B_Emp_EID"}},
        {"Select Max(KID) as ICount from D_YW", {"ix_D_YW_KID"}},
        // A prefix: the index bounds it, case-insensitively.
        {"select * from P_VIP where P_VIP like 'a00%'", {"ix_P_VIP_P_VIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jet);
        const QString p = plan(c.jet);
        // The plan says SCAN for a walk over a whole table or index and SEARCH for a bounded read.
        // Max(KID) counts as a search because SQLite reads one end of the index.
        EXPECT_FALSE(p.contains(QStringLiteral("SCAN "))) << p.toStdString();
        for (const QString& index : c.indexes)
            EXPECT_TRUE(p.contains(index)) << p.toStdString();
    }
}

TEST_F(IndexedLookupTest, CaseInsensitiveLookupsFindTheSameRowsThroughTheIndex)
{
    struct Case {
        const char* jet;
        std::vector<Value> params;
        QStringList expected;
    };
    // Card values such as A002 are searched in another case than the stored a002. The pattern
    // %0102% starts with a wildcard, matches 01260102 and not 01260101, and must work although no
    // index can bound it.
    const Case cases[] = {
        {"select P_VIP from P_VIP where P_VIP=?", {"A002"}, {"a002"}},
        {"select P_VIP from P_VIP where P_VIP='A002'", {}, {"a002"}},
        {"select P_VIP from P_VIP where P_Code=?", {"SW-A002"}, {"a002"}},
        // A number equal to another card's mobile number finds both cards.
        {"select P_VIP from P_VIP where P_VIP=? or VIPMobile=? order by Aut_ID", {"A002", "A002"}, {"a002", "B003"}},
        {"select P_VIP from P_VIP where P_VIP like 'a00%' order by Aut_ID", {}, {"A001", "a002"}},
        {"select P_VIP from P_VIP where P_VIP like ? order by Aut_ID", {"A00%"}, {"A001", "a002"}},
        {"select distinct YID from D_YW where YID like ? order by YID", {"%0102%"}, {"01260102"}},
        {"select YID from D_YW where P_VIP=?", {"A002"}, {"01260102"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jet);
        EXPECT_EQ(jetRows(c.jet, c.params), c.expected);
    }
    // Ties the rows above to the index: the same statement as the second case must be planned
    // through it.
    EXPECT_TRUE(plan("select P_VIP from P_VIP where P_VIP='A002'").contains(QStringLiteral("ix_P_VIP_P_VIP")));
}
