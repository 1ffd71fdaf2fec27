/*
 * Does the file and SQL work behind backup, restore, repair, clearing and branch rights of the
 * account set. A repair has two steps: prepareRepair fills a copy of the template with the rows of
 * a copy of the live file, and installRepair then puts the result in the live file's place.
 * Backup, restore and repair move whole files through DatabaseCopy and expect other users of the
 * live file to be shut out by the caller. SQLite errors from these file steps are turned into
 * MaintenanceError, which carries a readable text and the technical detail.
 */
#include "MaintenanceService.h"

#include "DatabaseCopy.h"
#include "ErrorLog.h"
#include "Schema.h"
#include "vqemm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <sqlite3.h>

namespace {

constexpr int LiveSchemaKind = 6;
// The BType value that marks the branch rows in B_BaseType; loading and saving branch rights both
// filter on it.
const QString BranchList = QStringLiteral("分店资料");

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Makes a name usable as an SQL identifier by doubling inner quotes: a"b becomes "a""b". Table and
// column names cannot be bound as parameters, so they go through here.
QString quoted(QString identifier)
{
    return QLatin1Char('"') + identifier.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

SqliteDb openReadOnly(const QString& path)
{
    SqliteDb::Options o;
    o.readOnly = true;
    return SqliteDb(path, o);
}

// The table's name as the file's own catalogue spells it, empty when the file
// has no such table. Only names found here ever reach SQL text.
QString catalogueName(const SqliteDb& db, const QString& table)
{
    // The underscore is a wildcard in LIKE, so it is escaped to match literally. This leaves out
    // SQLite's internal tables such as sqlite_sequence, which must not be deleted from or refilled
    // as ordinary tables.
    auto st = db.prepare(QStringLiteral(
        "select name from sqlite_master where type = 'table' and name = ? collate nocase "
        "and name not like 'sqlite~_%' escape '~'"));
    st.bind(1, Value(table));
    return st.step() ? st.value(0).toString() : QString();
}

struct Column {
    QString name;
    FieldType type = FieldType::Unknown;
};

QList<Column> columnsOf(const SqliteDb& db, const QString& table)
{
    QList<Column> out;
    auto st = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    // In the rows of table_info, field 1 is the column name and field 2 its declared type.
    while (st.step())
        out.append({ st.value(1).toString(), fieldTypeFromDecl(st.value(2).toString()) });
    return out;
}

// One column of an old row into the insert: the stored value as it is (text
// stays text, even empty; a picture stays bytes; a date stays the stored
// date) when the template keeps the column's type, else converted to the
// template's type. A Yes/No column never receives NULL.
void bindCopied(SqliteStatement& select, SqliteStatement& insert, int i, FieldType oldType, FieldType newType)
{
    sqlite3_stmt* from = select.handle();
    if (sqlite3_column_type(from, i) == SQLITE_NULL) {
        // Result columns count from 0 but parameters from 1, hence i + 1 throughout this function.
        insert.bind(i + 1, newType == FieldType::Boolean ? Value(false) : Value());
        return;
    }
    if (oldType == newType || newType == FieldType::Unknown) {
        // Hands over SQLite's own value with its storage class, so nothing passes through a C++
        // type. This raw call reports errors only by its return code, which is why it is checked
        // here.
        const int rc = sqlite3_bind_value(insert.handle(), i + 1, sqlite3_column_value(from, i));
        if (rc != SQLITE_OK)
            throw SqliteError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
        return;
    }
    insert.bind(i + 1, select.value(i).coerced(newType));
}

// AutoNumber keys are never reused: the new file's counter is raised to the
// old file's, which may be above the highest key left in the table.
void carryAutoNumber(SqliteDb& oldDb, SqliteDb& newDb, const QString& oldName, const QString& newName)
{
    // SQLite creates sqlite_sequence only once a table with AUTOINCREMENT exists, so either file
    // may lack it.
    if (!oldDb.tableExists(QStringLiteral("sqlite_sequence")) || !newDb.tableExists(QStringLiteral("sqlite_sequence")))
        return;
    const Value seq = oldDb.scalar(QStringLiteral("select seq from sqlite_sequence where name = ?"), { Value(oldName) });
    if (seq.isNull())
        return;
    // Copying rows with their keys already moves the new counter to the highest key copied. If
    // that is 95 and the old counter stood at 120, max(95, 120) gives 120 and the next row gets
    // 121. With a template counter of 200, 200 stays.
    if (newDb.execute(QStringLiteral("update sqlite_sequence set seq = max(seq, ?) where name = ?"), { seq, Value(newName) }) > 0)
        return;
    // No row was updated: the new table has no counter yet, as when the old table was empty but
    // had been used. A counter is added only if the new table is declared AUTOINCREMENT.
    const QString sql = newDb.scalar(QStringLiteral("select sql from sqlite_master where type = 'table' and name = ?"),
                                     { Value(newName) }).toString();
    if (sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        newDb.execute(QStringLiteral("insert into sqlite_sequence(name, seq) values(?, ?)"), { Value(newName), seq });
}

// Copies the rows of one table (old -> new) in one transaction of the new
// file; a failure leaves the template's rows of that table.
bool copyTable(SqliteDb& oldDb, SqliteDb& newDb, const QString& table, RepairObserver& observer)
{
    const QString newName = catalogueName(newDb, table);
    // A listed table that the template lacks counts as a failure, while one missing only from the
    // old file, tested below, counts as success.
    if (newName.isEmpty()) {
        observer.log(QStringLiteral("帐套模版中没有表 %1").arg(table));
        return false;
    }
    const QString oldName = catalogueName(oldDb, table);
    if (oldName.isEmpty())
        return true;   // nothing to carry: the template's rows stay

    QString statement;
    try {
        const QList<Column> oldColumns = columnsOf(oldDb, oldName);
        QHash<QString, FieldType> newTypes;
        // Keyed in lower case because SQLite compares column names without regard to case; the
        // lookup in the row loop lowers its name the same way.
        for (const Column& c : columnsOf(newDb, newName))
            newTypes.insert(c.name.toLower(), c.type);

        // The delete, the inserts and the counter share this transaction, so an exception before
        // the commit cannot leave the table half filled.
        SqliteTransaction tx(newDb);
        newDb.exec(QStringLiteral("Delete from %1").arg(quoted(newName)));

        const int total = int(oldDb.scalar(QStringLiteral("select count(*) from %1").arg(quoted(oldName))).toInt());
        observer.rowsCopied(0, total);
        QStringList names, marks;
        // The insert names the old file's columns. A column found only in the template therefore
        // gets its default, and one the template no longer has makes SQLite refuse the statement,
        // so the table is reported as failed.
        for (const Column& c : oldColumns) {
            names << quoted(c.name);
            marks << QStringLiteral("?");
        }
        const QString columnList = names.join(QLatin1Char(','));
        // With two columns A and B of table T this gives Insert Into "T" ("A","B") values (?,?).
        // The select below uses the same column list, so position i means the same column on both
        // sides.
        statement = QStringLiteral("Insert Into %1 (%2) values (%3)").arg(quoted(newName), columnList, marks.join(QLatin1Char(',')));
        SqliteStatement insert = newDb.prepare(statement);
        SqliteStatement select = oldDb.prepare(QStringLiteral("Select %1 from %2").arg(columnList, quoted(oldName)));
        int done = 0;
        while (select.step()) {
            for (int i = 0; i < oldColumns.size(); ++i)
                bindCopied(select, insert, i, oldColumns[i].type, newTypes.value(oldColumns[i].name.toLower()));
            insert.step();
            // A stepped statement must be reset before its parameters can be bound again for the
            // next row.
            insert.reset();
            observer.rowsCopied(++done, total);
        }
        carryAutoNumber(oldDb, newDb, oldName, newName);
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        // The statement is still empty if the failure came before it was built; then the reason is
        // logged alone.
        observer.log(statement.isEmpty() ? why : statement + QLatin1Char('\n') + why);
        return false;
    }
}

} // namespace

// Adds the backup extension: shop1 becomes shop1.QRK. An empty name stays empty, so callers can
// still recognise a cancelled dialog.
QString qrkFileName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1String(".QRK")))
        return name;
    return name + QStringLiteral(".QRK");
}

// Ties each tick box to its caption and the statements it runs, in order. For the categories the
// order matters: the head office row 00 is inserted after the delete that would otherwise remove
// it. For the operators, rows with isSys other than 0 are kept.
const QList<ClearBoxDef>& clearBoxes()
{
    static const QList<ClearBoxDef> boxes = {
        { ClearBox::Arrangements, QStringLiteral("清空消费安排"), { QStringLiteral("Delete From D_YW") } },
        { ClearBox::TopUps, QStringLiteral("清空会员充值"), { QStringLiteral("Delete From P_VIPMoney") } },
        { ClearBox::Points, QStringLiteral("清积分加减兑换"),
          { QStringLiteral("Delete From P_VIPRecord"), QStringLiteral("Delete From P_VIPDHRecord"),
            QStringLiteral("Delete From P_VIPResumeVIP") } },
        { ClearBox::Members, QStringLiteral("清空会员登记"), { QStringLiteral("Delete From P_VIP") } },
        { ClearBox::Categories, QStringLiteral("清空资料分类"),
          { QStringLiteral("Delete From B_BaseType"),
            QStringLiteral("Insert Into B_BaseType(BType,TID,TName) values('分店资料','00','总店')") } },
        { ClearBox::Operators, QStringLiteral("清空操作员"),
          { QStringLiteral("Delete From B_User where isSys=0"), QStringLiteral("Delete From B_UserRight where isSys=0"),
            QStringLiteral("Delete From B_UserRPRight where isSys=0") } },
        { ClearBox::Employees, QStringLiteral("清空员工资料"), { QStringLiteral("Delete From B_Emp") } },
    };
    return boxes;
}

// Gives a null string for Confirmed, so an empty result means there is nothing to report.
QString adminCheckMessage(AdminCheck result)
{
    switch (result) {
    case AdminCheck::MissingId: return MaintenanceText::AdminNoId;
    case AdminCheck::MissingPassword: return MaintenanceText::AdminNoPassword;
    case AdminCheck::Wrong: return MaintenanceText::AdminWrong;
    case AdminCheck::Confirmed: break;
    }
    return QString();
}

MaintenanceService::MaintenanceService(QString programFolder)
    : m_folder(std::move(programFolder))
{
}

QString MaintenanceService::liveFile() const { return m_folder + QStringLiteral("/Data/QXData.db"); }
QString MaintenanceService::backupFolder() const { return m_folder + QStringLiteral("/DataBackup"); }
// Working copy of the live file, from which a repair reads its rows.
QString MaintenanceService::fixAccountFile() const { return backupFolder() + QStringLiteral("/FixAccount.db"); }
// Starts as a copy of the template, receives the old rows and finally replaces the live file.
QString MaintenanceService::updateAccountFile() const { return backupFolder() + QStringLiteral("/updateAccount.db"); }
QString MaintenanceService::templateFile() const { return m_folder + QStringLiteral("/template/QXTemplate"); }
QString MaintenanceService::errorLogFile() const { return m_folder + QStringLiteral("/errorlog.ini"); }

void MaintenanceService::checkAccountSet(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw MaintenanceError(QStringLiteral("文件不存在：%1").arg(native(path)));
    try {
        // Opened read-only, since the file may be the operator's only backup and a check has no
        // reason to change it.
        SqliteDb db = openReadOnly(path);
        auto check = db.prepare(QStringLiteral("PRAGMA integrity_check"));
        // integrity_check answers with the single row "ok" or with rows describing problems; the
        // first of these goes into the message.
        const QString verdict = check.step() ? check.value(0).toString() : QString();
        if (verdict != QLatin1String("ok"))
            throw MaintenanceError(QStringLiteral("帐套文件已损坏：%1").arg(verdict));
        if (!db.tableExists(QStringLiteral("S_Sys")))
            throw MaintenanceError(QStringLiteral("不是帐套文件：%1").arg(native(path)));
        // The row with the lowest Aut_ID decides. An empty S_Sys gives null and is refused like a
        // wrong number.
        const Value kind = db.scalar(QStringLiteral("select IIT from S_Sys order by Aut_ID limit 1"));
        if (kind.isNull() || kind.toInt() != LiveSchemaKind)
            throw MaintenanceError(QStringLiteral("帐套版本不对应：%1").arg(native(path)));
    } catch (const SqliteError& e) {
        throw MaintenanceError(QStringLiteral("不是帐套文件：%1").arg(native(path)), e.text());
    }
}

void MaintenanceService::backupTo(const QString& dest, const ProgressFn& progress) const
{
    if (dest.isEmpty())
        throw MaintenanceError(QStringLiteral("没有指定备份文件"));
    // Both sides are made absolute first, so a relative path to the live file is recognised too.
    if (QFileInfo(dest).absoluteFilePath() == QFileInfo(liveFile()).absoluteFilePath())
        throw MaintenanceError(QStringLiteral("备份文件不可以是帐套文件本身"));
    try {
        DatabaseCopy::copy(liveFile(), dest, progress);
    } catch (const SqliteError& e) {
        throw MaintenanceError(QStringLiteral("无法写入备份文件：%1").arg(native(dest)), e.text());
    }
}

QString MaintenanceService::restoreFrom(const QString& source, const ProgressFn& progress) const
{
    // Comes first, so a damaged or foreign file is refused before anything of the current account
    // set is touched.
    checkAccountSet(source);
    QString kept;
    const QString live = liveFile();
    if (QFileInfo::exists(live)) {
        // The file being replaced is kept, readable or not: nothing holds it open now.
        QDir().mkpath(backupFolder());
        kept = backupFolder() + QStringLiteral("/恢复前%1.QRK").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
        try {
            DatabaseCopy::copy(live, kept);
        } catch (const SqliteError&) {
            // A failed copy may leave a partial file, and QFile::copy refuses to overwrite an
            // existing one. The plain byte copy is the fallback for a live file that SQLite cannot
            // read; if that fails too, the exception leaves the live file unreplaced.
            QFile::remove(kept);
            if (!QFile::copy(live, kept))
                throw MaintenanceError(QStringLiteral("无法保存当前帐套到 %1").arg(native(kept)));
        }
    }
    try {
        DatabaseCopy::replace(source, live, progress);
    } catch (const SqliteError& e) {
        throw MaintenanceError(QStringLiteral("无法写入帐套文件：%1").arg(native(live)), e.text());
    }
    // A copy made before the indexes gets them now rather than at the next start.
    try {
        // The restore is already complete here, so a failure is only logged and not reported as a
        // failed restore.
        SqliteDb db(live);
        addIndexes(db);
    } catch (const SqliteError& e) {
        ErrorLog(errorLogFile(), QStringLiteral("FDServer")).write(e.text());
    }
    // The path of the saved former file, or empty when there was no live file to keep.
    return kept;
}

void MaintenanceService::addIndexes(SqliteDb& db) const
{
    // Tables and indexes have separate try blocks, so a failure with the tables does not keep the
    // indexes from being made. Tables come first because an index needs its table.
    try {
        const QStringList tables = Schema::ensureAddedTables(db, Schema::accountSet());
        if (!tables.isEmpty())
            ErrorLog(errorLogFile(), QStringLiteral("FDServer"))
                .write(QStringLiteral("帐套已补建表：%1").arg(tables.join(QStringLiteral(", "))));
        Schema::ensureSetId(db);
    } catch (const std::exception& e) {
        ErrorLog(errorLogFile(), QStringLiteral("FDServer"))
            .write(QStringLiteral("帐套补建表失败：%1").arg(QString::fromUtf8(e.what())));
    }
    try {
        const QStringList made = Schema::ensureIndexes(db, Schema::accountSet());
        if (!made.isEmpty())
            ErrorLog(errorLogFile(), QStringLiteral("FDServer"))
                .write(QStringLiteral("帐套已补建索引：%1").arg(made.join(QStringLiteral(", "))));
    } catch (const std::exception& e) {
        // The account set works without them, only slower.
        ErrorLog(errorLogFile(), QStringLiteral("FDServer"))
            .write(QStringLiteral("帐套补建索引失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

bool MaintenanceService::prepareRepair(RepairObserver& observer) const
{
    if (!QFileInfo(templateFile()).isFile())
        throw MaintenanceError(MaintenanceText::NoTemplate);
    QDir().mkpath(backupFolder());

    // Clears any copy left by an earlier run, copies the file anew and returns it opened. The
    // caller's text tells the operator which of the two files failed.
    auto fresh = [](const QString& from, const QString& to, const QString& failure) {
        QFile::remove(to);
        try {
            DatabaseCopy::copy(from, to);
            return SqliteDb(to);
        } catch (const SqliteError& e) {
            throw MaintenanceError(failure, e.text());
        }
    };
    // Rows are read from a copy, so the live file keeps its contents until installRepair, whatever
    // happens during the repair.
    SqliteDb oldDb = fresh(liveFile(), fixAccountFile(), MaintenanceText::OldUnreadable);
    SqliteDb newDb = fresh(templateFile(), updateAccountFile(), MaintenanceText::NewUnreadable);

    QStringList tables;
    try {
        // The template itself lists the tables to carry over, in the order in which they are
        // worked through.
        auto st = newDb.prepare(QStringLiteral("Select TableName from S_UpgradeTable order by rowid"));
        while (st.step())
            tables << st.value(0).toString();
    } catch (const SqliteError& e) {
        throw MaintenanceError(MaintenanceText::NewUnreadable, e.text());
    }
    // memberhub's own tables (the attempt ids of the money calls) are no
    // template's to list: their rows are carried too, or a call whose answer
    // was lost would be booked again when its desk sends it after the repair.
    for (const TableDef& t : Schema::accountSet())
        if (t.addedOnOpen && !tables.contains(t.name, Qt::CaseInsensitive))
            tables << t.name;
    // A template made before the indexes or before those tables: the repaired
    // file gets them, the tables before their rows are carried.
    addIndexes(newDb);

    // Sent only after the list is complete, so the observer's total includes the added tables.
    observer.tablesCounted(int(tables.size()));
    bool allOk = true;
    for (int i = 0; i < tables.size(); ++i) {
        const QString text = MaintenanceText::RepairingTable + tables[i];
        observer.tableStarted(i, text);
        observer.log(text);
        // A failed table does not stop the loop: the others are still copied, and one run logs
        // every table with a problem. The result is true only if each table succeeded.
        if (!copyTable(oldDb, newDb, tables[i], observer))
            allOk = false;
        observer.tableFinished(i);
    }
    if (!allOk)
        observer.log(MaintenanceText::RepairFailed);
    return allOk;
}

// Expects the file that prepareRepair has just built. It does not check that run's result, so the
// caller has to decide whether an incomplete repair may be installed.
void MaintenanceService::installRepair(const ProgressFn& progress) const
{
    try {
        DatabaseCopy::replace(updateAccountFile(), liveFile(), progress);
    } catch (const SqliteError& e) {
        throw MaintenanceError(QStringLiteral("无法写入帐套文件：%1").arg(native(liveFile())), e.text());
    }
}

SqliteDb MaintenanceService::openLive() const
{
    try {
        return SqliteDb(liveFile());
    } catch (const SqliteError& e) {
        throw MaintenanceError(MaintenanceText::CannotConnect, e.text());
    }
}

void MaintenanceService::clearData(SqliteDb& db, const QList<ClearBox>& ticked)
{
    SqliteTransaction tx(db);
    // Walks the fixed list rather than the ticks, so the order of ticking has no influence and a
    // box ticked twice runs once. One transaction covers all boxes: either everything ticked is
    // cleared or nothing is.
    for (const ClearBoxDef& def : clearBoxes()) {
        if (!ticked.contains(def.box))
            continue;
        for (const QString& sql : def.statements)
            db.exec(sql);
    }
    tx.commit();
}

AdminCheck MaintenanceService::checkAdmin(SqliteDb& db, const QString& id, const QString& password)
{
    if (id.isEmpty())
        return AdminCheck::MissingId;
    if (password.isEmpty())
        return AdminCheck::MissingPassword;
    // Two rows are enough to tell a unique id from a duplicate. Only operators with isSys set can
    // match.
    auto st = db.prepare(QStringLiteral("select U_PWD from B_User where U_ID = ? and isSys <> 0 limit 2"));
    st.bind(1, Value(id));
    QStringList stored;
    while (st.step())
        stored << st.value(0).toString();
    // An unknown id, a duplicate id and a wrong password all give the same answer, Wrong.
    if (stored.size() == 1 && VerifyKeydll(password, stored.first()))
        return AdminCheck::Confirmed;
    return AdminCheck::Wrong;
}

QList<BranchRight> MaintenanceService::loadBranchRights(SqliteDb& db)
{
    QList<BranchRight> out;
    auto st = db.prepare(QStringLiteral(
        "select Aut_ID, TID, TName, isFD, TRemark from B_BaseType where BType = ? order by Aut_ID"));
    st.bind(1, Value(BranchList));
    while (st.step())
        out.append({ st.value(0).toInt(), st.value(1).toString(), st.value(2).toString(), st.value(3).toBool(),
                     st.value(4).toString() });
    return out;
}

// Writes only the flags that differ between the list as loaded and the list as edited, matched by
// Aut_ID. Other fields of an edited row are ignored.
void MaintenanceService::saveBranchRights(SqliteDb& db, const QList<BranchRight>& original, const QList<BranchRight>& edited)
{
    QHash<std::int64_t, bool> before;
    for (const BranchRight& b : original)
        before.insert(b.autId, b.isFD);
    SqliteTransaction tx(db);
    for (const BranchRight& b : edited) {
        const auto it = before.constFind(b.autId);
        // Skips rows that were not in the loaded list as well as unchanged ones.
        if (it == before.constEnd() || it.value() == b.isFD)
            continue;
        // The old flag in the where clause detects a change made since loading. If a branch was
        // loaded as false and edited to true, but someone has set it to true meanwhile, no row
        // matches and changed is 0. The exception then leaves before the commit, so none of the
        // edits are kept.
        const int changed = db.execute(
            QStringLiteral("update B_BaseType set isFD = ? where Aut_ID = ? and BType = ? and isFD = ?"),
            { Value(b.isFD), Value(b.autId), Value(BranchList), Value(it.value()) });
        if (changed != 1)
            throw MaintenanceError(QStringLiteral("分店 %1 已被其他人修改或删除").arg(b.tid));
    }
    tx.commit();
}

// Only a MaintenanceError has a text meant for the operator; for other exceptions the operator is
// referred to the error log.
QString MaintenanceText::shownText(const std::exception& e)
{
    if (const auto* m = dynamic_cast<const MaintenanceError*>(&e))
        return m->text();
    return SeeErrorLog;
}

// Adds the technical detail in brackets when there is one, as in text (detail). Other exceptions
// are logged by their what() text.
QString MaintenanceText::loggedText(const std::exception& e)
{
    const auto* m = dynamic_cast<const MaintenanceError*>(&e);
    if (m && !m->detail().isEmpty())
        return m->text() + QStringLiteral(" (") + m->detail() + u')';
    return QString::fromUtf8(e.what());
}
