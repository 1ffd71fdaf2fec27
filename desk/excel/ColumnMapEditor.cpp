/*
 * Edits one mapping database inside a transaction that is always open while the file is usable:
 * opening the file starts it, the editing methods write within it, and save() commits it and
 * starts the next. The first row of a sheet fills TmpXLS and a table of the account set fills
 * TmpIN; the pairs chosen from these two lists go to ININF, which ExcelImport::loadColumnMap()
 * reads at import time. connectAccountSet() has to run before chooseTable(), which queries that
 * connection.
 */
#include "ColumnMapEditor.h"

#include "ExcelImport.h"
#include "SheetReader.h"
#include "kit/SqlSafe.h"

#include <QFile>
#include <QFileInfo>

ColumnMapEditor::ColumnMapEditor(QString appDir)
    : m_appDir(std::move(appDir))
{
}

ColumnMapEditor::~ColumnMapEditor()
{
    m_pending.reset();   // unsaved changes are dropped
}

QStringList ColumnMapEditor::connectAccountSet()
{
    m_accountSet = SqliteDb(m_appDir + QStringLiteral("/Data/QXData.db"), SqliteDb::Options{false, true, 5000});
    return m_accountSet.tableNames();
}

void ColumnMapEditor::openWork(const QString& path)
{
    // The former file is given up first, so its unsaved edits are gone even when the new file
    // turns out to be unusable.
    closeWork();
    m_work = SqliteDb(path);
    m_workPath = path;
    for (const char* t : {"ININF", "TmpIN", "TmpXLS", "TINF"})
        if (!m_work.tableExists(QString::fromLatin1(t)))
            throw ExcelImport::ImportError(QStringLiteral("不是导入模版文件：%1").arg(QFileInfo(path).fileName()));
    m_pending = std::make_unique<SqliteTransaction>(m_work);
}

void ColumnMapEditor::requireWork() const
{
    // Both are tested because openWork() can throw after connecting, when a table is missing: the
    // file is then open without a transaction, and an edit would reach the disk at once.
    if (!m_work.isOpen() || !m_pending)
        throw ExcelImport::ImportError(QStringLiteral("请先创建或打开模版"));
}

void ColumnMapEditor::closeWork()
{
    // The transaction is built on m_work, so it has to end before that connection closes.
    m_pending.reset();
    m_work.close();
    m_workPath.clear();
}

void ColumnMapEditor::createMode()
{
    const QString tt = m_appDir + QStringLiteral("/TT.mdb");
    // An existing TT.mdb is taken up again with its last saved content.
    if (!QFileInfo::exists(tt)) {
        const QString empty = m_appDir + QStringLiteral("/INTMP.mdb");
        if (!QFile::copy(empty, tt))
            throw ExcelImport::ImportError(QStringLiteral("无法由 INTMP.mdb 建立 TT.mdb"));
        // QFile::copy carries the permissions over, so a copy of a read-only INTMP.mdb could not
        // be edited without this.
        QFile::setPermissions(tt, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    openWork(tt);
}

void ColumnMapEditor::openMode(const QString& zxlPath)
{
    openWork(zxlPath);
}

bool ColumnMapEditor::loadExcelHeader(const QString& sheetPath, const std::function<bool()>& goOn)
{
    requireWork();
    // Only the title row is needed: the reading stops after the first row.
    SheetReader::Sheet sheet;
    bool cancelled = false;
    // The last argument, a block size of 1, hands row 1 over as soon as it is read instead of
    // collecting more rows first.
    ExcelImport::readRowsAlongside(
        sheetPath,
        [&sheet](int row, SheetReader::RowCells& cells) {
            if (row == 1)
                sheet.addRow(row, std::move(cells));
            return false;
        },
        [&] {
            cancelled = goOn && !goOn();
            return !cancelled;
        },
        1);
    if (cancelled)
        return false;
    // Cleared only now: a cancel has returned and a read error has been thrown before this point,
    // so the old titles survive both.
    m_work.exec(QStringLiteral("delete from TmpXLS"));
    const std::vector<QString> titles = SheetReader::headerTitles(sheet);
    // Columns count from 1, as the import looks them up: the third title gets 3, which is column
    // C. Zero is left to mean "no column".
    for (std::size_t i = 0; i < titles.size(); ++i)
        m_work.execute(QStringLiteral("insert into TmpXLS (XColTitle, XCol) values (?, ?)"),
                       {titles[i], int(i + 1)});
    return true;
}

void ColumnMapEditor::chooseTable(const QString& table)
{
    requireWork();
    // The condition is never true, so the statement serves only for its column names and is never
    // stepped.
    SqliteStatement st = m_accountSet.prepare(QStringLiteral("select * from ") + SqlSafe::quoted(table) +
                                              QStringLiteral(" where 1<>1"));
    m_work.exec(QStringLiteral("delete from TmpIN"));
    for (int i = 0; i < st.columnCount(); ++i)
        m_work.execute(QStringLiteral("insert into TmpIN (Field) values (?)"), {st.columnName(i)});
    ensureInfoRow();
    m_work.execute(QStringLiteral("update TINF set TableName=?"), {table});
}

void ColumnMapEditor::ensureInfoRow()
{
    // The updates of TINF have no effect on an empty table, and the table name or caption would be
    // lost without an error.
    if (m_work.scalar(QStringLiteral("select count(*) from TINF")).toInt() == 0)
        m_work.exec(QStringLiteral("insert into TINF (Caption) values ('')"));
}

std::vector<ColumnMapEditor::MapRow> ColumnMapEditor::mapRows() const
{
    std::vector<MapRow> out;
    SqliteStatement st = m_work.prepare(QStringLiteral(
        "select rowid, Field, XColTitle, XCol, FTableName, KeyField, ValueField from ININF order by rowid"));
    while (st.step())
        out.push_back({st.value(0).toInt(), st.value(1).toString(), st.value(2).toString(), int(st.value(3).toInt()),
                       st.value(4).toString(), st.value(5).toString(), st.value(6).toString()});
    return out;
}

QStringList ColumnMapEditor::tableFields() const
{
    QStringList out;
    SqliteStatement st = m_work.prepare(QStringLiteral("select Field from TmpIN order by rowid"));
    while (st.step())
        out << st.value(0).toString();
    return out;
}

std::vector<std::pair<QString, int>> ColumnMapEditor::sheetColumns() const
{
    std::vector<std::pair<QString, int>> out;
    SqliteStatement st = m_work.prepare(QStringLiteral("select XColTitle, XCol from TmpXLS order by rowid"));
    while (st.step())
        out.emplace_back(st.value(0).toString(), int(st.value(1).toInt()));
    return out;
}

bool ColumnMapEditor::addToMap(const QString& field, const QString& title, int column)
{
    requireWork();
    // One row per field: on import a later value for the same field would replace the earlier one.
    if (field.isEmpty() || m_work.scalar(QStringLiteral("select count(*) from ININF where Field=?"), {field}).toInt() > 0)
        return false;
    m_work.execute(QStringLiteral("insert into ININF (Field, XColTitle, XCol) values (?, ?, ?)"), {field, title, column});
    return true;
}

void ColumnMapEditor::deleteMapRow(std::int64_t id)
{
    requireWork();
    m_work.execute(QStringLiteral("delete from ININF where rowid=?"), {Value(id)});
}

void ColumnMapEditor::updateMapRow(const MapRow& r)
{
    requireWork();
    // With a column of 0 or less the import ignores the sheet and uses FTableName as the fixed
    // value for the field, or its own default when that is empty.
    m_work.execute(QStringLiteral("update ININF set Field=?, XColTitle=?, XCol=?, FTableName=?, KeyField=?, "
                                  "ValueField=? where rowid=?"),
                   {r.field, r.title, r.column, r.fixedValue, r.keyField, r.valueField, Value(r.id)});
}

ColumnMapEditor::Info ColumnMapEditor::info() const
{
    Info i;
    // Without a row all three texts stay empty, which save() takes as no table chosen.
    SqliteStatement st = m_work.prepare(QStringLiteral("select Caption, Remark, TableName from TINF order by rowid limit 1"));
    if (st.step())
        i = {st.value(0).toString(), st.value(1).toString(), st.value(2).toString()};
    return i;
}

void ColumnMapEditor::setInfo(const QString& caption, const QString& remark)
{
    requireWork();
    ensureInfoRow();
    m_work.execute(QStringLiteral("update TINF set Caption=?, Remark=?"), {caption, remark});
}

bool ColumnMapEditor::save()
{
    requireWork();
    // Read through the same connection, so a table chosen since the last save counts. On false the
    // pending edits stay pending.
    if (info().tableName.trimmed().isEmpty())
        return false;
    m_pending->commit();
    // The commit must come first, since the new transaction is built before the assignment
    // destroys the old one. Without a new one the next edit would be refused by requireWork().
    m_pending = std::make_unique<SqliteTransaction>(m_work);
    return true;
}

bool ColumnMapEditor::saveAs(const QString& path)
{
    requireWork();
    if (path.isEmpty() || QFileInfo::exists(path))
        return false;
    // The saved state, through a second connection (the pending changes are not in it).
    SqliteDb saved(m_workPath, SqliteDb::Options{false, true, 5000});
    saved.backupTo(path);
    return true;
}
