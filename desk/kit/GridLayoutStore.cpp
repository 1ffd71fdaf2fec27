/*
 * Reads and writes the column rows of grid layouts in dit_Grid. Loading runs a select and turns
 * each result into a GridLayoutRow by column position; saving turns the struct back into a value
 * list in the same order. Each method that writes holds one transaction from its first statement
 * to the commit at its end, so its changes are stored together. Rows inserted on the way get their
 * new key written back into the caller's vector.
 */
#include "GridLayoutStore.h"

#include "SqliteDb.h"

namespace {

// The order is a contract with readRow, which reads by position: D_ID is 0, TableName 1, isEdit
// 16. A column added in the middle shifts the indexes after it.
const QString Columns = QStringLiteral(
    "D_ID, TableName, FileName, FileTitle, UserTitle, ShowOrder, GridWidth1, isShow1, isMoney, isGridMoney, "
    "isFooter, isSum, isCount, isCursor, ReadOnly, DataType, isEdit");

GridLayoutRow readRow(const SqliteStatement& st)
{
    GridLayoutRow r;
    r.id = st.value(0).toInt();
    r.tableName = st.value(1).toString();
    r.fileName = st.value(2).toString();
    r.fileTitle = st.value(3).toString();
    r.userTitle = st.value(4).toString();
    r.showOrder = int(st.value(5).toInt());
    r.width = int(st.value(6).toInt());
    r.shown = st.value(7).toBool();
    r.money = st.value(8).toBool();
    r.gridMoney = st.value(9).toBool();
    r.footer = st.value(10).toBool();
    r.sum = st.value(11).toBool();
    r.count = st.value(12).toBool();
    r.tabStop = st.value(13).toBool();
    r.readOnly = st.value(14).toBool();
    r.dataType = int(st.value(15).toInt());
    r.editable = st.value(16).toBool();
    return r;
}

// Gives 16 values in the order of Columns without D_ID. The insert and the update in apply() list
// their placeholders in this same order, so all of them change together.
std::vector<Value> rowValues(const GridLayoutRow& r)
{
    return {r.tableName, r.fileName, r.fileTitle, r.userTitle, r.showOrder, r.width, r.shown, r.money,
            r.gridMoney, r.footer, r.sum, r.count, r.tabStop, r.readOnly, r.dataType, r.editable};
}

void insertRow(SqliteDb& db, GridLayoutRow& r)
{
    db.execute(QStringLiteral("insert into dit_Grid (TableName, FileName, FileTitle, UserTitle, ShowOrder, GridWidth1, "
                              "isShow1, isMoney, isGridMoney, isFooter, isSum, isCount, isCursor, ReadOnly, DataType, "
                              "isEdit) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
               rowValues(r));
    // Has to follow its own insert directly, since the next insert replaces the last row id.
    r.id = db.lastInsertRowId();
}

} // namespace

std::vector<GridLayoutRow> GridLayoutStore::rows(const QString& layout) const
{
    // D_ID settles ties, so rows with an equal ShowOrder come back in the same order each time.
    SqliteStatement st = m_db.prepare(QStringLiteral("select %1 from dit_Grid where TableName = ? order by ShowOrder, D_ID").arg(Columns));
    st.bind(1, layout);
    std::vector<GridLayoutRow> out;
    while (st.step())
        out.push_back(readRow(st));
    return out;
}

bool GridLayoutStore::hasRows(const QString& layout) const
{
    return !m_db.scalar(QStringLiteral("select 1 from dit_Grid where TableName = ? limit 1"), {layout}).isNull();
}

void GridLayoutStore::append(std::vector<GridLayoutRow>& rows)
{
    SqliteTransaction tx(m_db);
    for (GridLayoutRow& r : rows)
        insertRow(m_db, r);
    tx.commit();
}

int GridLayoutStore::savePlacements(const QString& layout, const std::vector<Placement>& placements)
{
    int written = 0;
    SqliteTransaction tx(m_db);
    // rows() has read the whole layout into a vector before the first update runs, so no select is
    // open on the table while it changes.
    for (const GridLayoutRow& r : rows(layout)) {
        for (const Placement& p : placements) {
            if (p.fileName != r.fileName)
                continue;
            m_db.execute(QStringLiteral("update dit_Grid set ShowOrder = ?, GridWidth1 = ? where D_ID = ?"),
                         {p.showOrder, p.width, Value(std::int64_t(r.id))});
            ++written;
            // The first placement with a matching name wins. Two stored rows with the same
            // FileName are both written and count as 2.
            break;
        }
    }
    tx.commit();
    return written;
}

void GridLayoutStore::apply(std::vector<GridLayoutRow>& rows, const std::vector<qint64>& deletedIds)
{
    SqliteTransaction tx(m_db);
    for (qint64 id : deletedIds)
        m_db.execute(QStringLiteral("delete from dit_Grid where D_ID = ?"), {Value(std::int64_t(id))});
    for (GridLayoutRow& r : rows) {
        if (r.id == 0) {
            insertRow(m_db, r);
            continue;
        }
        std::vector<Value> v = rowValues(r);
        // The id goes last, as the 17th value, because "where D_ID = ?" holds the last
        // placeholder.
        v.emplace_back(std::int64_t(r.id));
        m_db.execute(QStringLiteral("update dit_Grid set TableName = ?, FileName = ?, FileTitle = ?, UserTitle = ?, "
                                    "ShowOrder = ?, GridWidth1 = ?, isShow1 = ?, isMoney = ?, isGridMoney = ?, "
                                    "isFooter = ?, isSum = ?, isCount = ?, isCursor = ?, ReadOnly = ?, DataType = ?, "
                                    "isEdit = ? where D_ID = ?"),
                     v);
    }
    tx.commit();
}
