/*
 * Keeps the transfer's switches, run times, counters and copy definitions in a SQLite file, which
 * the constructor creates and fills when needed. Settings, times and counters all live in the
 * sysinf row with the lowest Aut_ID, and reads and writes pick that same row. Column names chosen
 * by a caller are checked against fixed lists before they go into the SQL text, while values are
 * bound. Definitions and their field rows are tied by downupTableAut_ID, which the schema does not
 * enforce, so the methods here keep the two tables in step.
 */
#include "TransferConfig.h"

#include "DateText.h"

#include <QFileInfo>
#include <stdexcept>

namespace {
// Serves twice: schemaSql creates these columns, and requireColumn accepts these names. The schema
// is written only when sysinf is missing, so a name added here appears in new files but not in
// existing ones.
const QStringList DateColumns = {
    QStringLiteral("downDataDate"), QStringLiteral("onedownDataDate"), QStringLiteral("downFDPSDate"),
    QStringLiteral("downFDDHDate"), QStringLiteral("downFDDH1Date"), QStringLiteral("downVIPRuleDate"),
    QStringLiteral("upFDLStockDate"), QStringLiteral("upFDStoreDate"), QStringLiteral("upHistoryDate"),
    QStringLiteral("upVIPHistoreyDate"), QStringLiteral("downVIPHisToryDate"), QStringLiteral("upStockInDetailDate"),
    QStringLiteral("updateDate"), QStringLiteral("FupdateDate"), QStringLiteral("upFDMoveFDDetailDate"),
};
// Handled like the date columns, but created as integers that start at 0.
const QStringList CounterColumns = {QStringLiteral("VIP"), QStringLiteral("MVIP"), QStringLiteral("FVIP"),
                                    QStringLiteral("FMVIP")};

// The CREATE TABLE text for sysinf is left open after iProt so that the two loops can append their
// columns before the closing bracket. The last statement inserts the one settings row, naming
// BaseNum only and leaving the other columns to their defaults; the date columns have none and so
// start as null.
QString schemaSql()
{
    QString sysinf = QStringLiteral(
        "CREATE TABLE sysinf (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,"
        " isBase BOOLEAN NOT NULL DEFAULT 0, BaseisOpen BOOLEAN NOT NULL DEFAULT 0, BaseNum INTEGER DEFAULT 3,"
        " isVIP BOOLEAN NOT NULL DEFAULT 0, VIPisOpen BOOLEAN NOT NULL DEFAULT 0, VIPNum INTEGER DEFAULT 3,"
        " isSale BOOLEAN NOT NULL DEFAULT 0, SaleNum INTEGER DEFAULT 3,"
        " isStore BOOLEAN NOT NULL DEFAULT 0, StroeNum INTEGER DEFAULT 3,"
        " isStock BOOLEAN NOT NULL DEFAULT 0, StockisOpen BOOLEAN NOT NULL DEFAULT 0, StockNum INTEGER DEFAULT 3,"
        " isPS BOOLEAN NOT NULL DEFAULT 0, PSNum INTEGER DEFAULT 3, iProt INTEGER");
    for (const QString& c : DateColumns)
        sysinf += QStringLiteral(", %1 DATETIME").arg(c);
    for (const QString& c : CounterColumns)
        sysinf += QStringLiteral(", %1 INTEGER DEFAULT 0").arg(c);
    sysinf += QStringLiteral(");\n");
    return sysinf
        + QStringLiteral(
            "CREATE TABLE downupTable (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, iorder INTEGER DEFAULT 0,"
            " updown INTEGER DEFAULT 0, ServerSQL TEXT, ClientSQL TEXT, keyField VARCHAR(50) COLLATE NOCASE,"
            " showTitle VARCHAR(50) COLLATE NOCASE, isTime INTEGER DEFAULT 0, TimeField VARCHAR(50) COLLATE NOCASE,"
            " IDENTITY_INSERT VARCHAR(50) COLLATE NOCASE, TRIGGER_Table VARCHAR(50) COLLATE NOCASE);\n"
            "CREATE TABLE downupTableField (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, downupTableAut_ID INTEGER,"
            " Field VARCHAR(50) COLLATE NOCASE, DataType INTEGER DEFAULT 1);\n"
            "INSERT INTO sysinf (BaseNum) VALUES (3);\n");
}
} // namespace

QString TransferConfig::defaultPath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/sysinit.db");
}

TransferConfig::TransferConfig(const QString& path)
{
    // Has to be asked before the open below, which is allowed to create the file.
    const bool fresh = !QFileInfo::exists(path);
    SqliteDb::Options o;
    o.create = true;
    m_db = SqliteDb(path, o);
    // The table test also covers a file that exists but has no sysinf. BEGIN and COMMIT make the
    // schema and its first row one unit, so an interrupted creation does not leave part of the
    // tables behind.
    if (fresh || !m_db.tableExists(QStringLiteral("sysinf")))
        m_db.exec(QStringLiteral("BEGIN;") + schemaSql() + QStringLiteral("COMMIT;"));
    // A sysinf without rows would make every later UPDATE match nothing and lose the setting
    // without an error, so the row is put back.
    if (!m_db.scalar(QStringLiteral("SELECT count(*) FROM sysinf")).toInt())
        m_db.execute(QStringLiteral("INSERT INTO sysinf (BaseNum) VALUES (3)"));
}

// The value indexes below follow the order of the SELECT list, so a column added in the middle
// shifts all the later ones. Without a row the defaults of TransferSettings are returned.
TransferSettings TransferConfig::settings()
{
    auto st = m_db.prepare(QStringLiteral(
        "SELECT isBase, isVIP, isSale, isStore, BaseisOpen, VIPisOpen, isStock, StockisOpen, isPS,"
        " BaseNum, VIPNum, SaleNum, StroeNum, StockNum, PSNum FROM sysinf ORDER BY Aut_ID LIMIT 1"));
    TransferSettings s;
    if (!st.step())
        return s;
    s.isBase = st.value(0).toBool();
    s.isVIP = st.value(1).toBool();
    s.isSale = st.value(2).toBool();
    s.isStore = st.value(3).toBool();
    s.BaseisOpen = st.value(4).toBool();
    s.VIPisOpen = st.value(5).toBool();
    s.isStock = st.value(6).toBool();
    s.StockisOpen = st.value(7).toBool();
    s.isPS = st.value(8).toBool();
    s.BaseNum = int(st.value(9).toInt());
    s.VIPNum = int(st.value(10).toInt());
    s.SaleNum = int(st.value(11).toInt());
    s.StroeNum = int(st.value(12).toInt());
    s.StockNum = int(st.value(13).toInt());
    s.PSNum = int(st.value(14).toInt());
    return s;
}

// The values stand in the order of the SET list and must be kept so. Run times and counters are
// not touched, and min(Aut_ID) names the same row that settings() reads.
void TransferConfig::saveSettings(const TransferSettings& s)
{
    m_db.execute(QStringLiteral(
                     "UPDATE sysinf SET isBase=?, isVIP=?, isSale=?, isStore=?, BaseisOpen=?, VIPisOpen=?, isStock=?,"
                     " StockisOpen=?, isPS=?, BaseNum=?, VIPNum=?, SaleNum=?, StroeNum=?, StockNum=?, PSNum=?"
                     " WHERE Aut_ID=(SELECT min(Aut_ID) FROM sysinf)"),
                 {s.isBase, s.isVIP, s.isSale, s.isStore, s.BaseisOpen, s.VIPisOpen, s.isStock, s.StockisOpen, s.isPS,
                  s.BaseNum, s.VIPNum, s.SaleNum, s.StroeNum, s.StockNum, s.PSNum});
}

// A column name cannot be a bound parameter, so the callers splice it into the statement; this
// check limits it to the two lists. The comparison is case-sensitive: "VIP" passes and "vip"
// throws.
void TransferConfig::requireColumn(const QString& column) const
{
    if (!DateColumns.contains(column) && !CounterColumns.contains(column))
        throw std::invalid_argument("not a column of sysinf: " + column.toStdString());
}

// Null and empty text both count as never run; other text goes through DateText::parse.
std::optional<QDateTime> TransferConfig::lastRun(const QString& column)
{
    requireColumn(column);
    const Value v = m_db.scalar(QStringLiteral("SELECT %1 FROM sysinf ORDER BY Aut_ID LIMIT 1").arg(column));
    if (v.isNull() || v.toString().isEmpty())
        return std::nullopt;
    return DateText::parse(v.toString());
}

// Stores the time as the text that DateText::storage makes, the counterpart of the parse in
// lastRun.
void TransferConfig::setLastRun(const QString& column, const QDateTime& t)
{
    requireColumn(column);
    m_db.execute(QStringLiteral("UPDATE sysinf SET %1=? WHERE Aut_ID=(SELECT min(Aut_ID) FROM sysinf)").arg(column),
                 {DateText::storage(t)});
}

// Takes the date column names too, since requireColumn does not tell the two lists apart; the
// caller has to pass a counter.
std::int64_t TransferConfig::counter(const QString& column)
{
    requireColumn(column);
    return m_db.scalar(QStringLiteral("SELECT %1 FROM sysinf ORDER BY Aut_ID LIMIT 1").arg(column)).toInt();
}

void TransferConfig::setCounter(const QString& column, std::int64_t v)
{
    requireColumn(column);
    m_db.execute(QStringLiteral("UPDATE sysinf SET %1=? WHERE Aut_ID=(SELECT min(Aut_ID) FROM sysinf)").arg(column),
                 {Value(v)});
}

// Aut_ID is left out on purpose of this list's use as a filter: setDefinitionValue can then not
// change a row's key, on which its field rows depend.
const QStringList& TransferConfig::definitionColumns()
{
    static const QStringList c = {
        QStringLiteral("iorder"),    QStringLiteral("updown"),   QStringLiteral("ServerSQL"),
        QStringLiteral("ClientSQL"), QStringLiteral("keyField"), QStringLiteral("showTitle"),
        QStringLiteral("isTime"),    QStringLiteral("TimeField"), QStringLiteral("IDENTITY_INSERT"),
        QStringLiteral("TRIGGER_Table"),
    };
    return c;
}

// -1 switches the filter on updown off, so it cannot serve as a kind of its own.
std::vector<CopyDefinition> TransferConfig::allDefinitions() { return definitions(-1); }

// Changes one cell of the row with this key. An id that matches no row changes nothing and raises
// no error.
void TransferConfig::setDefinitionValue(std::int64_t id, const QString& column, const Value& v)
{
    if (!definitionColumns().contains(column))
        throw std::invalid_argument("not a column of downupTable: " + column.toStdString());
    m_db.execute(QStringLiteral("UPDATE downupTable SET %1=? WHERE Aut_ID=?").arg(column), {v, Value(id)});
}

// The schema has no foreign key, so the field rows must be deleted explicitly or they would stay
// behind without a definition. One transaction makes both deletes take effect together.
void TransferConfig::deleteDefinition(std::int64_t id)
{
    SqliteTransaction tx(m_db);
    m_db.execute(QStringLiteral("DELETE FROM downupTableField WHERE downupTableAut_ID=?"), {Value(id)});
    m_db.execute(QStringLiteral("DELETE FROM downupTable WHERE Aut_ID=?"), {Value(id)});
    tx.commit();
}

// Gives the rows of fieldMap in the same order, with the key that setFieldValue and deleteField
// need.
std::vector<TransferConfig::FieldRow> TransferConfig::fieldRows(std::int64_t definitionId)
{
    auto st = m_db.prepare(QStringLiteral(
        "SELECT Aut_ID, Field, DataType FROM downupTableField WHERE downupTableAut_ID=? ORDER BY Aut_ID"));
    st.bind(1, Value(definitionId));
    std::vector<FieldRow> out;
    while (st.step())
        out.push_back({st.value(0).toInt(), st.value(1).toString(), int(st.value(2).toInt())});
    return out;
}

// Only the two editable columns pass, in exactly this spelling, so neither the row's key nor its
// link to the definition can be changed here.
void TransferConfig::setFieldValue(std::int64_t fieldRowId, const QString& column, const Value& v)
{
    if (column != QLatin1String("Field") && column != QLatin1String("DataType"))
        throw std::invalid_argument("not a column of downupTableField: " + column.toStdString());
    m_db.execute(QStringLiteral("UPDATE downupTableField SET %1=? WHERE Aut_ID=?").arg(column), {v, Value(fieldRowId)});
}

void TransferConfig::deleteField(std::int64_t fieldRowId)
{
    m_db.execute(QStringLiteral("DELETE FROM downupTableField WHERE Aut_ID=?"), {Value(fieldRowId)});
}

// The kind is bound twice, once for each question mark. With updown 1 the condition reads 1=-1 OR
// updown=1 and keeps that kind; with -1 its first half is true for every row. Aut_ID breaks ties
// in iorder, which keeps the run order stable.
std::vector<CopyDefinition> TransferConfig::definitions(int updown)
{
    auto st = m_db.prepare(QStringLiteral(
        "SELECT Aut_ID, iorder, updown, ServerSQL, ClientSQL, keyField, showTitle, isTime, TimeField,"
        " IDENTITY_INSERT, TRIGGER_Table FROM downupTable WHERE (?=-1 OR updown=?) ORDER BY iorder, Aut_ID"));
    st.bind(1, Value(updown));
    st.bind(2, Value(updown));
    std::vector<CopyDefinition> out;
    while (st.step()) {
        CopyDefinition d;
        d.autId = st.value(0).toInt();
        d.iorder = int(st.value(1).toInt());
        d.updown = int(st.value(2).toInt());
        d.serverSql = st.value(3).toString();
        d.clientSql = st.value(4).toString();
        d.keyField = st.value(5).toString();
        d.showTitle = st.value(6).toString();
        d.isTime = int(st.value(7).toInt());
        d.timeField = st.value(8).toString();
        d.identityInsert = st.value(9).toString();
        d.triggerTable = st.value(10).toString();
        out.push_back(d);
    }
    return out;
}

// The autId in d is ignored: SQLite assigns the key, and it is returned for use with addField.
std::int64_t TransferConfig::addDefinition(const CopyDefinition& d)
{
    m_db.execute(QStringLiteral("INSERT INTO downupTable (iorder, updown, ServerSQL, ClientSQL, keyField, showTitle,"
                                " isTime, TimeField, IDENTITY_INSERT, TRIGGER_Table) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                 {d.iorder, d.updown, d.serverSql, d.clientSql, d.keyField, d.showTitle, d.isTime, d.timeField,
                  d.identityInsert, d.triggerTable});
    return m_db.lastInsertRowId();
}

// Aut_ID order is the order in which the fields were added. A definition without fields gives an
// empty vector.
std::vector<FieldMapping> TransferConfig::fieldMap(std::int64_t definitionId)
{
    auto st = m_db.prepare(QStringLiteral(
        "SELECT Field, DataType FROM downupTableField WHERE downupTableAut_ID=? ORDER BY Aut_ID"));
    st.bind(1, Value(definitionId));
    std::vector<FieldMapping> out;
    while (st.step())
        out.push_back({st.value(0).toString(), int(st.value(1).toInt())});
    return out;
}

// Adds a row each time, even for a name the definition already has, as the table has no unique
// constraint.
void TransferConfig::addField(std::int64_t definitionId, const QString& field, int dataType)
{
    m_db.execute(QStringLiteral("INSERT INTO downupTableField (downupTableAut_ID, Field, DataType) VALUES (?,?,?)"),
                 {Value(definitionId), field, dataType});
}
