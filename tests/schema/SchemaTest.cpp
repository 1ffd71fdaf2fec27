// The schema catalogue, the DDL it generates and the shipped files.
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"
#include "vqemm.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns the first column of each row as text, in result order; further columns are ignored, so
// callers select one value per row.
QStringList strings(SqliteDb& db, const QString& sql, const std::vector<Value>& params = {})
{
    SqliteStatement st = db.prepare(sql);
    st.bindAll(params);
    QStringList out;
    while (st.step())
        out << st.value(0).toString();
    return out;
}

// Pairs a builder with the catalogue function that lists the tables the built file must hold, so
// one loop can check each kind of file.
struct FileKind {
    const char* name;
    const QList<TableDef>& (*tables)();
    // A std::function takes both the plain builders and the lambdas that wrap buildColumnMap,
    // which has a second parameter that a one-argument call through a pointer could not default.
    std::function<void(const QString&)> build;
};

} // namespace

TEST(SchemaFiles, EachKindBuildsWithItsTablesAndCatalogue)
{
    const QList<FileKind> kinds{
        {"template", &Schema::accountSet, Schema::buildTemplate},
        {"Temp.db", &Schema::tempDb, Schema::buildTempDb},
        {"dit.mdb", &Schema::ditDb, Schema::buildDitDb},
        {"Mobile.db", &Schema::mobileDb, Schema::buildMobileDb},
        {"INTMP.mdb", &Schema::zxlFile, [](const QString& p) { Schema::buildColumnMap(p); }},
        {"P_VIP.zxl", &Schema::zxlFile, [](const QString& p) { Schema::buildColumnMap(p, QStringLiteral("P_VIP")); }},
    };
    TestDir dir;
    for (const FileKind& k : kinds) {
        SCOPED_TRACE(k.name);
        const QString path = dir.file(QStringLiteral("files/") + QString::fromLatin1(k.name));
        k.build(path);
        SqliteDb db(path);
        QStringList expected;
        for (const TableDef& t : k.tables()) {
            expected << t.name;
            // Every column as catalogued, in layout order.
            QStringList columns = strings(db, QStringLiteral("select name from pragma_table_info(?)"), {t.name});
            // Lists are compared element by element, so a column in the wrong position fails as
            // well as a missing one. Position matters because the cases of the next test address
            // columns by number.
            EXPECT_EQ(columns, t.columnNames()) << t.name.toStdString();
        }
        // The two conditions must select exactly the file's own tables: an extra name, such as an
        // internal table of SQLite, would fail the comparison. Both lists are sorted first because
        // the query promises no order.
        QStringList listed = strings(db, QStringLiteral("Select Name from MSysObjects where Type=1 and flags=0"));
        listed.sort(Qt::CaseInsensitive);
        expected.sort(Qt::CaseInsensitive);
        EXPECT_EQ(listed, expected);
        // Jet compares names without case; the catalogue view does too.
        EXPECT_EQ(strings(db, QStringLiteral("select Name from MSysObjects where Type=1 and flags=0 and Name=?"),
                          {expected.first().toLower()}).size(), 1);
        // A builder never replaces a file.
        EXPECT_THROW(k.build(path), SchemaError);
    }
}

TEST(SchemaFiles, DeclaredTypesAndWidthsOfKeyTables)
{
    struct Case { const char* table; int index; const char* column; const char* decl; bool pk; };
    const Case cases[] = {
        {"P_VIP", 0, "Aut_ID", "INTEGER", true},
        {"P_VIP", 1, "P_VIP", "VARCHAR(20)", false},
        {"P_VIP", 9, "VIPRecord", "CURRENCY", false},
        {"P_VIP", 23, "VIPBirthDate", "DATETIME", false},
        {"P_VIP", 30, "isXQ", "BOOLEAN", false},
        {"P_VIPMoney", 9, "Operator", "VARCHAR(50)", false},
        {"P_VIPMoney", 10, "PYID", "VARCHAR(50)", false},
        {"P_VIPDHRecord", 19, "G_Name", "VARCHAR(100)", false},
        {"D_YW", 68, "Operator", "VARCHAR(50)", false},
        {"D_YW", 71, "CH", "TEXT", false},
        {"B_Goods", 17, "img1", "BLOB", false},
        {"B_AccountInf", 13, "DatePayGath", "DOUBLE", false},
        {"B_User", 1, "U_ID", "VARCHAR(10)", false},
        {"S_RepFilter", 9, "Aut_ID", "INTEGER", true},
        {"S_Rep", 11, "SQL0", "TEXT", false},
    };
    TestDir dir;
    Schema::buildTemplate(dir.file("QXTemplate"));
    SqliteDb db(dir.file("QXTemplate"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        SqliteStatement st = db.prepare(QStringLiteral("select name, type, pk from pragma_table_info(?) where cid=?"));
        st.bindAll({QString::fromLatin1(c.table), c.index});
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.value(0).toString(), QString::fromLatin1(c.column));
        EXPECT_EQ(st.value(1).toString(), QString::fromLatin1(c.decl));
        // pk is 0 for a column outside the primary key and otherwise its position within the key,
        // hence the test against 0.
        EXPECT_EQ(st.value(2).toInt() != 0, c.pk);
    }
    // Field metadata the server hands out comes from the declared types.
    SqliteStatement st = db.prepare(QStringLiteral("select Aut_ID, P_VIP, VIPMoney, JoinDate, isXQ from P_VIP"));
    // The statement is prepared and not stepped, so the metadata has to come from the declarations
    // and is there for an empty table too.
    EXPECT_EQ(st.columnInfo(0).type, FieldType::AutoInc);
    EXPECT_TRUE(st.columnInfo(0).autoIncrement);
    EXPECT_EQ(st.columnInfo(1).type, FieldType::Text);
    EXPECT_EQ(st.columnInfo(1).width, 20);
    EXPECT_EQ(st.columnInfo(2).type, FieldType::Currency);
    EXPECT_EQ(st.columnInfo(3).type, FieldType::DateTime);
    EXPECT_EQ(st.columnInfo(4).type, FieldType::Boolean);
}

TEST(SchemaFiles, CatalogueMatchesFieldTypeOfEveryColumn)
{
    for (const auto* list : {&Schema::accountSet(), &Schema::tempDb(), &Schema::ditDb(), &Schema::mobileDb(),
                             &Schema::zxlFile()}) {
        for (const TableDef& t : *list) {
            // SQLite compares column names without case, so names that differ only in case would
            // clash in CREATE TABLE. Lower-casing both sides catches that within each table.
            QSet<QString> names;
            for (const ColumnDef& c : t.columns) {
                EXPECT_FALSE(names.contains(c.name.toLower())) << t.name.toStdString() << "." << c.name.toStdString();
                names.insert(c.name.toLower());
                int width = 0;
                // The declared type must read back as the catalogued type.
                const QString sql = Schema::columnSql(c);
                // columnSql puts the name first and the type second, separated by a space, so
                // section 1 of a column such as P_VIP is VARCHAR(20). A name or type containing a
                // space would break this.
                const QString decl = sql.section(u' ', 1, 1);
                const FieldType read = fieldTypeFromDecl(decl, &width);
                // The one word INTEGER does not show that a column numbers itself; that needs the
                // key clause, which section 1 leaves out. AutoInc is therefore expected back as
                // Integer.
                const FieldType expected = c.type == FieldType::AutoInc ? FieldType::Integer : c.type;
                EXPECT_EQ(read, expected) << t.name.toStdString() << "." << c.name.toStdString();
                EXPECT_EQ(width, c.width) << t.name.toStdString() << "." << c.name.toStdString();
            }
        }
    }
    // The lower-case name shows that find ignores case. The key is not always Aut_ID: B_Goods uses
    // AG_ID and Dit_BillID a text column.
    EXPECT_EQ(Schema::find(Schema::accountSet(), QStringLiteral("p_vip"))->keyColumn(), QStringLiteral("Aut_ID"));
    EXPECT_EQ(Schema::find(Schema::accountSet(), QStringLiteral("B_Goods"))->keyColumn(), QStringLiteral("AG_ID"));
    EXPECT_EQ(Schema::find(Schema::accountSet(), QStringLiteral("P_VIPRule"))->keyColumn(), QStringLiteral("Aut_ID"));
    EXPECT_EQ(Schema::find(Schema::ditDb(), QStringLiteral("Dit_BillID"))->keyColumn(), QStringLiteral("TableName"));
    // An unknown name gives a null pointer, so the result must be checked wherever the name may be
    // unknown.
    EXPECT_EQ(Schema::find(Schema::accountSet(), QStringLiteral("nope")), nullptr);
}

// Gives each test its own account set, built by way of a new template, and an open connection to
// it. Changes made by one test cannot reach another.
class AccountSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Schema::buildTemplate(dir.file("template/QXTemplate"));
        Schema::createAccountSet(dir.file("template/QXTemplate"), dir.file("Data/QXData.db"));
        db = SqliteDb(dir.file("Data/QXData.db"));
    }
    TestDir dir;
    SqliteDb db;
};

TEST_F(AccountSetTest, OverLongTextIsAFailedRecord)
{
    // Each of these characters takes three bytes in UTF-8, so the value has 20 characters and 60
    // bytes. It fits VARCHAR(20) because the limit counts characters.
    const QString twenty(20, QChar(u'卡'));
    EXPECT_EQ(db.execute(QStringLiteral("insert into P_VIP (P_VIP) values (?)"), {twenty}), 1);
    EXPECT_THROW(db.execute(QStringLiteral("insert into P_VIP (P_VIP) values (?)"), {twenty + u'1'}), SqliteError);
    // The update needs the row inserted above: if the WHERE matched nothing, no value would be
    // checked and nothing thrown.
    EXPECT_THROW(db.execute(QStringLiteral("update P_VIP set VIPName=? where P_VIP=?"), {QString(21, u'x'), twenty}),
                 SqliteError);
    // An operator name as wide as U_Name fits every Operator column.
    const QString name(50, u'名');
    // These inserts name Operator alone, so they also show that the other columns of these tables
    // can be left out.
    for (const char* table : {"P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPTimeXF", "P_VIPDate", "D_YW", "D_PosBC"})
        EXPECT_EQ(db.execute(QStringLiteral("insert into %1 (Operator) values (?)").arg(QLatin1String(table)), {name}), 1)
            << table;
    EXPECT_THROW(db.execute(QStringLiteral("insert into P_VIPMoney (Operator) values (?)"), {name + u'x'}), SqliteError);
    // Yes/No holds 0 or 1 and is never null.
    EXPECT_THROW(db.execute(QStringLiteral("insert into P_VIP (isXQ) values (null)")), SqliteError);
    EXPECT_THROW(db.execute(QStringLiteral("insert into P_VIP (isXQ) values (2)")), SqliteError);
}

TEST_F(AccountSetTest, AutoNumberIsNeverReused)
{
    db.execute(QStringLiteral("insert into B_Emp (EID) values ('E1')"));
    db.execute(QStringLiteral("insert into B_Emp (EID) values ('E2')"));
    const std::int64_t last = db.lastInsertRowId();
    // The deleted row held the highest number. A plain SQLite rowid key would hand that number out
    // again, since it takes the largest existing one plus 1; AUTOINCREMENT remembers it. If E2 was
    // 2, E3 must become 3.
    db.execute(QStringLiteral("delete from B_Emp where Aut_ID=?"), {last});
    db.execute(QStringLiteral("insert into B_Emp (EID) values ('E3')"));
    EXPECT_EQ(db.lastInsertRowId(), last + 1);
}

TEST_F(AccountSetTest, CurrencyIsExact)
{
    db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPMoney) values ('A', ?)"),
               {Currency::parse(u"1234.5678").value()});
    {
        SqliteTransaction tx(db);
        for (int i = 0; i < 1000; ++i)
            db.execute(QStringLiteral("insert into P_VIPMoney (P_VIP, P_Money) values ('A', ?)"),
                       {Currency::parse(u"0.1").value()});
        tx.commit();
    }
    SqliteStatement st = db.prepare(QStringLiteral("select VIPMoney from P_VIP"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toCurrency(), Currency::parse(u"1234.5678").value());
    SqliteStatement sum = db.prepare(QStringLiteral("select sum(P_Money) from P_VIPMoney"));
    ASSERT_TRUE(sum.step());
    // The result of sum() has no declared type, so the caller names Currency. 1000 times 0.1 must
    // give 100 exactly; adding 0.1 as a binary double would leave a small error.
    EXPECT_EQ(sum.value(0, FieldType::Currency).toCurrency(), Currency::fromInt(100));
    // Defaults: money and counters start at 0, a package's use count too.
    db.execute(QStringLiteral("insert into P_VIPTimeXF (P_VIP) values ('A')"));
    EXPECT_EQ(db.scalar(QStringLiteral("select XNum from P_VIPTimeXF")).toInt(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("select isCH from P_VIPTimeXF")).toInt(), 0);
    // Compared inside SQL because NULL = 0 is not true: the count is 1 only if the default is
    // really 0.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from P_VIPTimeXF where VIPMoney = 0")).toInt(), 1);
}

TEST_F(AccountSetTest, TemplateSeeds)
{
    EXPECT_EQ(db.scalar(QStringLiteral("select IIT from S_Sys order by Aut_ID limit 1")).toInt(), Schema::SchemaKind);
    SqliteStatement st = db.prepare(QStringLiteral("select U_PWD, isSys, U_Name from B_User where U_ID=?"));
    st.bindAll({Schema::firstOperatorId()});
    ASSERT_TRUE(st.step());
    // The stored password is checked through VerifyKeydll and not compared as text. The second
    // check shows that another word is refused.
    EXPECT_TRUE(VerifyKeydll(Schema::firstPassword(), st.value(0).toString()));
    EXPECT_FALSE(VerifyKeydll(QStringLiteral("Admin"), st.value(0).toString()));
    EXPECT_TRUE(st.value(1).toBool());
    EXPECT_FALSE(st.step());

    const QStringList tags = strings(db, QStringLiteral("select MTag from S_Model order by M_ID"));
    // Every module tag of the desk, so that each can be denied.
    EXPECT_EQ(tags, (QStringList{"1001", "1002", "1003", "1004", "2001", "2002", "2003", "2004", "2005", "2006", "2007",
                                 "2008", "2009", "3002", "3003", "3004", "3005", "3006", "3007", "3008", "9001"}));
    // One right per module tag, each marked isSys and isUse, so the counts must agree; a module
    // added without its right fails here.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from B_UserRight where isSys=1 and isUse=1")).toInt(), tags.size());
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from B_UserRPRight")).toInt(),
              db.scalar(QStringLiteral("select count(*) from S_Rep")).toInt());

    EXPECT_EQ(strings(db, QStringLiteral("select TName from B_BaseType where BType=? and TID='00'"),
                      {QStringLiteral("分店资料")}),
              QStringList{QStringLiteral("总店")});
    EXPECT_EQ(strings(db, QStringLiteral("select FieldTitle from S_Dit where FieldName='VIPtype' order by Aut_ID")),
              (QStringList{"储值卡", "计次卡", "包年卡", "积分卡", "折扣卡"}));
    // Lists whose texts or positions the windows rely on: the first entries
    // as the windows read them (by Aut_ID).
    const QList<QPair<QString, QStringList>> fixedLists{
        {"VIPStatus", {"正常使用", "停止使用"}},
        {"VIPUpgrade", {"不升级"}},
        {"VCType", {"客户"}},
        {"VIPDHRecord", {"积分换赠品", "积分换现金"}},   // gift page first, money page second
        {"VIPDate", {"一次", "每周", "每月"}},           // DType 0, 1, 2 by position
    };
    for (const auto& [list, first] : fixedLists) {
        const QStringList texts = strings(db, QStringLiteral("select FieldTitle from S_Dit where FieldName=? order by Aut_ID"),
                                          {list});
        // mid() keeps as many leading entries as are expected, so a list may grow at its end while
        // the positions that windows read stay fixed.
        EXPECT_EQ(texts.mid(0, first.size()), first) << list.toStdString();
    }
    // Every list a desk window names has entries.
    for (const char* list : {"Gtype", "Marry", "POSBC", "Sex", "VCType", "VIPCardType", "VIPDate", "VIPStatus",
                             "VIPUpgrade", "VIPtype", "VIPDHRecord", "VIPMoney", "VIPRecord"})
        EXPECT_GT(db.scalar(QStringLiteral("select count(*) from S_Dit where FieldName=?"), {QString::fromLatin1(list)}).toInt(), 0)
            << list;
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from S_Dit where FieldName='Fall'")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from P_VIPRule")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from B_AccountInf")).toInt(), 1);

    // Every table the repair carries over exists in the layout.
    for (const QString& t : strings(db, QStringLiteral("select TableName from S_UpgradeTable")))
        EXPECT_NE(Schema::find(Schema::accountSet(), t), nullptr) << t.toStdString();
}

TEST_F(AccountSetTest, NewAccountSetNeverReplacesAFile)
{
    const QString data = dir.file("Data/QXData.db");
    // The row marks the file: a fresh copy of the template would have an empty P_VIP, so a count
    // of 1 at the end proves the file is the same one.
    db.execute(QStringLiteral("insert into P_VIP (P_VIP) values ('keep')"));
    // Closed first so that the refusal below is due to the file's existence and not to an open
    // handle.
    db.close();
    EXPECT_THROW(Schema::createAccountSet(dir.file("template/QXTemplate"), data), SchemaError);
    EXPECT_THROW(Schema::createAccountSet(dir.file("template/missing"), dir.file("Data/other.db")), SchemaError);
    SqliteDb again(data);
    EXPECT_EQ(again.scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 1);
}

TEST(SchemaFiles, LongestBillNumberFitsEveryBillColumn)
{
    // Widths are read from the catalogue, so widening a prefix or an operator id is caught here
    // when a bill column no longer fits. With U_ID at 10 the sum is the prefix width plus 26, and
    // P_VIPMoney.PYID at 50 leaves 24 for the prefix.
    const TableDef* bill = Schema::find(Schema::ditDb(), QStringLiteral("Dit_BillID"));
    const TableDef* user = Schema::find(Schema::accountSet(), QStringLiteral("B_User"));
    // prefix + operator id + YY + MMDD + counter (at most 10 digits).
    const int longest = bill->column(QStringLiteral("Prex"))->width + user->column(QStringLiteral("U_ID"))->width + 6 + 10;
    const QList<QPair<QString, QString>> targets{{"P_VIPMoney", "PYID"}, {"P_VIPRecord", "PYID"},
        {"P_VIPDHRecord", "PYID"}, {"P_VIPTimeXF", "PYID"}, {"P_VIPDate", "YID"}, {"D_YW", "YID"}};
    for (const auto& [table, column] : targets)
        EXPECT_GE(Schema::find(Schema::accountSet(), table)->column(column)->width, longest) << table.toStdString();

    TestDir dir;
    Schema::buildDitDb(dir.file("Report/dit.mdb"));
    SqliteDb dit(dir.file("Report/dit.mdb"));
    // iLen sets the padding of the counter, and its limit of 10 is what the sum above relies on.
    // The seeded rows must exist for this update to reach a constraint.
    EXPECT_THROW(dit.execute(QStringLiteral("update Dit_BillID set iLen=11")), SqliteError);
    // A missing kind gets the defaults: empty prefix, no padding, no date.
    dit.execute(QStringLiteral("insert into Dit_BillID (TableName, LastID) values ('New', 0)"));
    SqliteStatement st = dit.prepare(QStringLiteral("select Prex, iLen, is_Year, is_Date from Dit_BillID where TableName='New'"));
    ASSERT_TRUE(st.step());
    // In Qt a null and an empty QString compare equal, so the next line checks that the column
    // holds an empty text and not NULL.
    EXPECT_EQ(st.value(0).toString(), QString());
    EXPECT_FALSE(st.isNull(0));
    EXPECT_EQ(st.value(1).toInt(), 0);
    EXPECT_FALSE(st.value(2).toBool());
    EXPECT_FALSE(st.value(3).toBool());
    // TableName is the key and 'New' is taken; a spelling that differs only in case must count as
    // the same kind.
    EXPECT_THROW(dit.execute(QStringLiteral("insert into Dit_BillID (TableName) values ('new')")), SqliteError);
    for (const char* kind : {"Stock", "Record", "VIPDH", "VIPTimeXF", "VIPDate"})
        EXPECT_EQ(dit.scalar(QStringLiteral("select count(*) from Dit_BillID where TableName=?"), {QString::fromLatin1(kind)}).toInt(), 1)
            << kind;
}

TEST(SchemaFiles, DeskLayoutsAndSeededGridRows)
{
    TestDir dir;
    Schema::buildDitDb(dir.file("dit.mdb"));
    SqliteDb dit(dir.file("dit.mdb"));
    for (const char* layout : {"FrmBaseVIP", "FrmBaseGoods", "FrmBaseVC", "FrmBaseEmp", "FrmBaseVIPDate", "RepVIPClass"})
        EXPECT_GT(dit.scalar(QStringLiteral("select count(*) from dit_Grid where TableName=? and FileTitle<>''"),
                             {QString::fromLatin1(layout)}).toInt(), 0) << layout;
    EXPECT_EQ(dit.scalar(QStringLiteral("select isShow1 from dit_Grid where TableName='FrmBaseVIP' and FileName='VIPPWD'")).toInt(), 0);
    // A row seeded on a window's first opening is shown, editable and 80 wide.
    dit.execute(QStringLiteral("insert into dit_Grid (TableName, FileName, ShowOrder) values ('FrmX', 'A', 0)"));
    // The insert gave three columns, so the five values read here are the table's defaults.
    SqliteStatement st = dit.prepare(QStringLiteral("select isShow1, GridWidth1, isEdit, DataType, isSum from dit_Grid where TableName='FrmX'"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toInt(), 1);
    EXPECT_EQ(st.value(1).toInt(), 80);
    EXPECT_EQ(st.value(2).toInt(), 1);
    EXPECT_EQ(st.value(3).toInt(), 1);
    EXPECT_EQ(st.value(4).toInt(), 0);
}

TEST(SchemaFiles, ColumnMapsNameColumnsOfTheirTable)
{
    TestDir dir;
    for (const QString& table : Schema::columnMapTables()) {
        const QString path = dir.file(QStringLiteral("Exel/") + table + QStringLiteral(".zxl"));
        Schema::buildColumnMap(path, table);
        SqliteDb map(path);
        const TableDef* t = Schema::find(Schema::accountSet(), table);
        const QStringList fields = strings(map, QStringLiteral("select Field from ININF order by rowid"));
        // Without this check an empty map would pass, since the loop below would have nothing to
        // test.
        EXPECT_FALSE(fields.isEmpty());
        for (const QString& f : fields)
            EXPECT_NE(t->column(f), nullptr) << f.toStdString();
        EXPECT_EQ(strings(map, QStringLiteral("select TableName from TINF")), QStringList{table});
        // Sheet columns are numbered 1, 2, ... without gaps.
        const QStringList cols = strings(map, QStringLiteral("select XCol from ININF where XCol<>0 order by rowid"));
        // Rows with XCol 0 are left out by the query, and the rest must count up in rowid order:
        // the first gives 1, the second 2.
        for (int i = 0; i < cols.size(); ++i)
            EXPECT_EQ(cols[i].toInt(), i + 1);
    }
    // D_YW is a real table but has no column map. The call must fail without leaving a file
    // behind, since builders refuse to write over an existing one and a leftover would block a
    // later build.
    EXPECT_THROW(Schema::buildColumnMap(dir.file("Exel/D_YW.zxl"), QStringLiteral("D_YW")), SchemaError);
    EXPECT_FALSE(QFile::exists(dir.file("Exel/D_YW.zxl")));
}

TEST(SchemaFiles, ContactsAndBranding)
{
    TestDir dir;
    Schema::buildMobileDb(dir.file("Data/Mobile.db"));
    Schema::buildTempDb(dir.file("tmp/Temp.db"));
    SqliteDb mobile(dir.file("Data/Mobile.db"));
    EXPECT_EQ(mobile.scalar(QStringLiteral("select count(*) from MClient")).toInt(), 0);
    mobile.execute(QStringLiteral("insert into MClient (CID, CTel) values ('1', '13800000000')"));
    // The insert gave no isSel, so the 1 read here is the column's default.
    EXPECT_EQ(mobile.scalar(QStringLiteral("select isSel from MClient")).toInt(), 1);
    SqliteDb temp(dir.file("tmp/Temp.db"));
    SqliteStatement st = temp.prepare(QStringLiteral("select Title, Version, Http from DBOEM"));
    ASSERT_TRUE(st.step());
    EXPECT_FALSE(st.value(0).toString().isEmpty());
    EXPECT_FALSE(st.value(1).toString().isEmpty());
    EXPECT_TRUE(st.value(2).toString().startsWith(QLatin1String("http://")));
}
