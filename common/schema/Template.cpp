/*
 * Creates the program's SQLite files and fills them with their starting rows. Each build function
 * passes a table catalogue and a fill routine to buildFile(), which creates the file under a
 * temporary name, runs the routine in one transaction and renames the result. The fill routines
 * turn the Seed tables into inserts through one shared helper. createAccountSet() works
 * differently: it copies a template that must already exist, so buildTemplate() has to come first.
 * Failures leave as exceptions, and a target path that already exists is refused.
 */
#include "Template.h"

#include "Schema.h"
#include "SeedData.h"
#include "SqliteDb.h"
#include "vqemm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Schema {

// This is the visible operator number stored in U_ID. The rights rows link to the generated row id
// instead, so the two must not be mixed up.
QString firstOperatorId() { return QStringLiteral("01"); }
QString firstOperatorName() { return QStringLiteral("系统管理员"); }
// Plain text; seedOperator() passes it through EncrypKeydll before storing it.
QString firstPassword() { return QStringLiteral("admin"); }

namespace {

// Seed texts are UTF-8, so they are decoded explicitly. A null pointer becomes a null string,
// which lets optional entries pass through without a check at each call.
QString u(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Falls back to the field name when the seed tables have no caption, so a newly added column still
// gets a readable heading in grids and import sheets.
QString columnTitle(const TableDef& t, const ColumnDef& c)
{
    const QString title = Seed::columnTitle(t.name, c.name);
    return title.isEmpty() ? c.name : title;
}

// Inserts one row; every value travels as a parameter.
std::int64_t insert(SqliteDb& db, const QString& table, const QStringList& columns, const std::vector<Value>& values)
{
    // There is one placeholder per column, not per value, so both lists must have the same length
    // and order. Three columns give "?,?,?".
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // Table and column names cannot be bound as SQL parameters and become part of the statement
    // text, so they must come from the program's own definitions.
    db.execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns.join(u','), marks.join(u',')),
               values);
    // Must be read directly after the insert, before another one on this connection changes it.
    // seedOperator() needs it to link the rights to the user.
    return db.lastInsertRowId();
}

void makeParentFolder(const QString& path)
{
    // A relative path is resolved against the current directory, and mkpath creates every missing
    // level, not just the last.
    const QDir parent = QFileInfo(path).absoluteDir();
    if (!parent.exists() && !QDir().mkpath(parent.absolutePath()))
        throw SchemaError(QStringLiteral("cannot create folder %1").arg(parent.absolutePath()));
}

// Builds a file through fill() under a temporary name beside path and moves
// it into place only when complete; an existing path is never replaced.
template <typename Fill>
void buildFile(const QString& path, const QList<TableDef>& tables, Fill fill)
{
    if (QFileInfo::exists(path))
        throw SchemaError(QStringLiteral("file already exists: %1").arg(path));
    makeParentFolder(path);
    // Staying in the target's folder keeps both names on one file system, so the final step can be
    // a plain rename.
    const QString temp = path + QStringLiteral(".building");
    // An interrupted run may have left this name behind. Normally nothing is there, so the result
    // is ignored.
    QFile::remove(temp);
    try {
        SqliteDb db = createFile(temp, tables);
        // Without an enclosing transaction SQLite would commit every insert separately, which is
        // slow for hundreds of rows. It is declared after db so that it is destroyed first when
        // fill() throws.
        SqliteTransaction tx(db);
        fill(db);
        tx.commit();
        // The file must be closed before the rename, because Windows does not move an open
        // database. The transaction object still exists here, so the commit has to come first.
        db.close();
    } catch (...) {
        // Both database objects went out of scope before this handler runs, so the half-built file
        // is no longer held open.
        QFile::remove(temp);
        throw;
    }
    // QFile::rename does not overwrite, so a file that appeared at path since the first check is
    // kept and the build fails instead.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw SchemaError(QStringLiteral("cannot write %1").arg(path));
    }
}

void seedOperator(SqliteDb& db)
{
    // The user row goes first because its generated id is the UserAut_ID of every right inserted
    // below.
    const std::int64_t userId = insert(db, QStringLiteral("B_User"),
        {"U_ID", "U_Name", "U_PWD", "U_Right", "isSys"},
        {firstOperatorId(), firstOperatorName(), EncrypKeydll(firstPassword()), 0, true});
    // The system operator holds every right; its rows survive the clearing.
    for (const Seed::Module& m : Seed::modules())
        insert(db, QStringLiteral("B_UserRight"), {"UserAut_ID", "M_ID", "MType", "MName", "MTag", "isUse", "isSys"},
               {userId, u(m.tag), u(m.type), u(m.name), u(m.tag), true, true});
    for (const Seed::Report& r : Seed::reports())
        insert(db, QStringLiteral("B_UserRPRight"), {"UserAut_ID", "iTag", "RID", "RName", "isUse", "isSys"},
               {userId, u(r.tag), u(r.rid), u(r.name), true, true});
}

// Works for both filter tables because they share these columns; RID receives a report id in one
// and a window name in the other.
void seedFilters(SqliteDb& db, const QString& table, const QList<Seed::Filter>& filters)
{
    for (const Seed::Filter& f : filters)
        insert(db, table, {"RID", "iOrder", "FieldName", "FieldTitle", "DataType", "iWidth", "FTabName", "FKeyField",
                           "FListField", "FWhere"},
               {u(f.rid), f.order, u(f.field), u(f.title), f.dataType, 120, u(f.listTable), u(f.listKey),
                u(f.listField), u(f.listWhere)});
}

void seedTemplate(SqliteDb& db)
{
    insert(db, QStringLiteral("S_Sys"), {"IIT"}, {SchemaKind});

    for (const Seed::Module& m : Seed::modules())
        insert(db, QStringLiteral("S_Model"), {"M_ID", "MType", "MName", "MTag"},
               {u(m.tag), u(m.type), u(m.name), u(m.tag)});

    // The counter runs on across all lists: 全部 gets 0, the card types 1 to 5, and 正常使用 6. Only the
    // relative order within a list matters, and it follows the seed order.
    int order = 0;
    for (const Seed::DitEntry& d : Seed::valueLists())
        insert(db, QStringLiteral("S_Dit"), {"FieldName", "FieldTitle", "ShowOrder"}, {u(d.list), u(d.text), order++});

    for (const Seed::Category& c : Seed::categories())
        insert(db, QStringLiteral("B_BaseType"), {"BType", "TID", "TName", "isFD"},
               {u(c.kind), u(c.id), u(c.name), QString::fromUtf8(c.kind) == QStringLiteral("分店资料")});

    // Points rules: one point per currency unit spent, earned on consumption.
    insert(db, QStringLiteral("P_VIPRule"),
           {"RecordMoney", "ResumeVIPType", "ResumeVIPRecord", "VIPRecord", "VIPAddRecord", "CHRecordType", "Aut_ID",
            "RecordType"},
           {Currency::fromInt(1), 0, Currency::fromInt(0), Currency::fromInt(1), Currency::fromInt(0), 0, 1, 0});

    insert(db, QStringLiteral("B_AccountInf"),
           {"A_ID", "AName", "CompanyName", "CompanyAddr", "CompanyTel", "CompanyFax", "Remark", "F_ID", "iBitNum"},
           {1, QStringLiteral("默认帐套"), QStringLiteral("会员管理系统"), QString(), QString(), QString(), QString(),
            QStringLiteral("00"), 2});

    // Reports are stored as queries, not procedures: isProce is false, SQL1 and SQL2 stay empty,
    // and the text goes into SQL0.
    for (const Seed::Report& r : Seed::reports())
        insert(db, QStringLiteral("S_Rep"),
               {"iTag", "RID", "RName", "FrmName", "isProce", "SQL1", "SQL2", "sWhere", "sOrder", "sDate", "SQL0",
                "iClass", "FDField"},
               {u(r.tag), u(r.rid), u(r.name), u(r.frmName), false, QString(), QString(), u(r.where), u(r.order),
                u(r.dateColumn), u(r.sql0), u(r.group), u(r.branchColumn)});
    seedFilters(db, QStringLiteral("S_RepFilter"), Seed::reportFilters());
    seedFilters(db, QStringLiteral("S_FrmFilter"), Seed::windowFilters());

    for (const char* name : Seed::upgradeTables())
        insert(db, QStringLiteral("S_UpgradeTable"), {"TableName"}, {u(name)});

    seedOperator(db);
}

void seedGridLayout(SqliteDb& db, const Seed::GridLayout& layout)
{
    // A working copy, since derived columns are appended and the seed list is shared and constant.
    QList<Seed::GridColumn> columns = layout.columns;
    QList<QByteArray> keep;   // storage for names taken from the catalogue
    if (layout.table) {
        const TableDef* t = find(accountSet(), u(layout.table));
        if (!t)
            throw SchemaError(QStringLiteral("layout %1 names an unknown table").arg(u(layout.name)));
        // Each column adds two entries, so column i has its field name at 2i and its caption at 2i
        // + 1. GridColumn holds bare pointers into these buffers, so keep must outlive the insert
        // loop at the end.
        for (const ColumnDef& c : t->columns)
            keep << c.name.toUtf8() << columnTitle(*t, c).toUtf8();
        int i = 0;
        for (const ColumnDef& c : t->columns) {
            const bool number = c.type == FieldType::Currency || c.type == FieldType::Integer
                || c.type == FieldType::Double || c.type == FieldType::AutoInc;
            // Hidden columns still get a row in dit_Grid, with isShow1 false; they are not left
            // out of the layout.
            const bool hidden = c.key || c.type == FieldType::Blob || c.name == QStringLiteral("VIPPWD");
            // Text columns take four pixels per character, held between 60 and 160: a width of 10
            // gives 40 and is raised to 60, 20 gives 80, and 50 gives 200 and is cut to 160.
            const int width = c.type == FieldType::DateTime ? 130 : c.type == FieldType::Boolean ? 50
                : number ? 80 : qBound(60, c.width * 4, 160);
            // The money format brings a footer sum, so the type alone is not enough: a Currency
            // column called S_Price stays a plain number, because adding up unit prices means
            // nothing.
            columns << Seed::GridColumn{keep[2 * i].constData(), keep[2 * i + 1].constData(), width, number,
                                        c.type == FieldType::Currency && c.name.contains(QStringLiteral("Money")),
                                        !hidden};
            ++i;
        }
    }
    int order = 0;
    for (const Seed::GridColumn& c : columns) {
        // The single money flag fills isMoney, isFooter and isSum together. DataType is 2 for
        // numbers and 1 for everything else, dates included.
        insert(db, QStringLiteral("dit_Grid"),
               {"TableName", "FileName", "FileTitle", "DataType", "ShowOrder", "GridWidth1", "isShow1", "isMoney",
                "isFooter", "isSum", "isEdit", "isCursor"},
               {u(layout.name), u(c.field), u(c.title), c.number ? 2 : 1, order, c.width, c.shown, c.money, c.money,
                c.money, true, true});
        ++order;
    }
}

} // namespace

void buildTemplate(const QString& path)
{
    buildFile(path, accountSet(), seedTemplate);
}

// With no table names the rebuild list stays empty, and the file otherwise matches the hub's.
void buildTempDb(const QString& path) { buildHubTempDb(path, {}); }

void buildHubTempDb(const QString& path, const QStringList& rebuildTables)
{
    buildFile(path, tempDb(), [&](SqliteDb& db) {
        // The position is stored counting from 1, so the caller's order of tables is preserved in
        // ordernum.
        for (int i = 0; i < rebuildTables.size(); ++i)
            insert(db, QStringLiteral("UpGradeTable"), {"Name", "ordernum"}, {rebuildTables[i], i + 1});
        insert(db, QStringLiteral("DBOEM"), {"Title", "Version", "Http", "About"},
               {QStringLiteral("会员管理系统"), QStringLiteral("6.0"), QStringLiteral("http://localhost/"),
                QStringLiteral("会员管理系统\n会员卡、储值、积分、计次与消费管理。\n"
                               "服务器 memberhub，前台 memberdesk，短信群发 smsburst。")});
    });
}

void buildDitDb(const QString& path)
{
    buildFile(path, ditDb(), [](SqliteDb& db) {
        for (const Seed::BillKind& k : Seed::billKinds())
            insert(db, QStringLiteral("Dit_BillID"),
                   {"TableTitle", "TableName", "Prex", "LastID", "is_Prex", "is_Year", "is_Month", "is_Date", "iLen"},
                   {u(k.title), u(k.kind), u(k.prefix), 0, true, true, true, true, k.counterWidth});
        for (const Seed::GridLayout& layout : Seed::gridLayouts())
            seedGridLayout(db, layout);
        // This desk's branch starts as the head store.
        insert(db, QStringLiteral("B_AccountInf"), {"F_ID", "CompanyName"},
               {QStringLiteral("总店"), QStringLiteral("会员管理系统")});
    });
}

void buildMobileDb(const QString& path)
{
    // No rows are inserted; the lists start empty. The indexes are not unique, so a repeated
    // number is accepted.
    buildFile(path, mobileDb(), [](SqliteDb& db) {
        // The import looks every number up in both lists.
        db.exec(QStringLiteral("create index MClient_CTel on MClient (CTel); create index MNClient_CTel on MNClient (CTel)"));
    });
}

// buildColumnMap() checks against this list, so a table missing here is refused even if the
// catalogue knows it.
QStringList columnMapTables()
{
    return {QStringLiteral("P_VIP"), QStringLiteral("B_Goods"), QStringLiteral("B_VC"), QStringLiteral("B_Emp"),
            QStringLiteral("B_BaseType")};
}

void buildColumnMap(const QString& path, const QString& tableName)
{
    buildFile(path, zxlFile(), [&](SqliteDb& db) {
        // An empty name is valid and yields a file with the tables but no mapping rows.
        if (tableName.isEmpty())
            return;
        const TableDef* t = find(accountSet(), tableName);
        // The null test must stay first, since the second test reads t. Throwing here makes
        // buildFile() discard the temporary file.
        if (!t || !columnMapTables().contains(t->name))
            throw SchemaError(QStringLiteral("no column map for table %1").arg(tableName));
        // Fixed values for columns the sheet does not carry.
        QHash<QString, QString> fixed;
        if (t->name == QStringLiteral("P_VIP")) {
            fixed.insert(QStringLiteral("VIPStatus"), QStringLiteral("正常使用"));
            fixed.insert(QStringLiteral("VIPUpgrad"), QStringLiteral("不升级"));
        }
        // Counts only columns the sheet really carries, starting at 1. Mapping rows with XCol 0
        // take their value from elsewhere.
        int sheetColumn = 0;
        for (const ColumnDef& c : t->columns) {
            // Written before any of the skips below, so TmpIN lists every column of the table,
            // including those that cannot be imported.
            insert(db, QStringLiteral("TmpIN"), {"Field"}, {c.name});
            if (c.key || c.type == FieldType::Blob || c.name == QStringLiteral("VIPPWD"))
                continue;
            // Balances, points and counts of a card change only with their
            // movement rows; the desk's import refuses them.
            static const QStringList movementFields{"VIPMoney", "VIPRecord", "VIPTotal", "VIPUseRecord",
                                                    "VIPNoRecord", "VIPTimes", "VIPUseTimes"};
            if (t->name == QStringLiteral("P_VIP") && movementFields.contains(c.name))
                continue;
            if (t->name == QStringLiteral("B_BaseType") && c.name == QStringLiteral("BType")) {
                // The category kind comes from the window that imports.
                insert(db, QStringLiteral("ININF"), {"Field", "XColTitle", "XCol", "FTableName"},
                       {c.name, QString(), 0, QString()});
                continue;
            }
            if (fixed.contains(c.name)) {
                insert(db, QStringLiteral("ININF"), {"Field", "XColTitle", "XCol", "FTableName"},
                       {c.name, QString(), 0, fixed.value(c.name)});
                continue;
            }
            // Raised only after all skips, so the sheet has no gaps: if a key, BType and TID came
            // in that order, the key would get no mapping, BType 0 and TID 1.
            ++sheetColumn;
            const QString title = columnTitle(*t, c);
            insert(db, QStringLiteral("ININF"), {"Field", "XColTitle", "XCol", "FTableName"},
                   {c.name, title, sheetColumn, QString()});
            insert(db, QStringLiteral("TmpXLS"), {"XColTitle", "XCol"}, {title, sheetColumn});
        }
        insert(db, QStringLiteral("TINF"), {"Caption", "Remark", "TableName"},
               {t->name + QStringLiteral(" 导入模版"),
                QStringLiteral("Excel 第一行为列标题，从第二行起每行一条记录，第一列为空时结束。"), t->name});
    });
}

void createAccountSet(const QString& templatePath, const QString& destPath)
{
    // Both checks come before any folder or file is created, so a wrong path leaves nothing
    // behind.
    if (!QFileInfo::exists(templatePath))
        throw SchemaError(QStringLiteral("template not found: %1").arg(templatePath));
    if (QFileInfo::exists(destPath))
        throw SchemaError(QStringLiteral("file already exists: %1").arg(destPath));
    makeParentFolder(destPath);
    // The template is never open while it is copied; the copy goes under a
    // temporary name and is renamed, which refuses an existing destination.
    const QString temp = destPath + QStringLiteral(".creating");
    QFile::remove(temp);
    if (!QFile::copy(templatePath, temp))
        throw SchemaError(QStringLiteral("cannot copy %1").arg(templatePath));
    // QFile::copy carries the template's permissions along, so a read-only template would
    // otherwise produce an account set that cannot be written.
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!QFile::rename(temp, destPath)) {
        QFile::remove(temp);
        throw SchemaError(QStringLiteral("cannot create %1").arg(destPath));
    }
}

} // namespace Schema
