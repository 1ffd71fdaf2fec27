#include "ExcelImport.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DateText.h"
#include "MemberImportRules.h"
#include "SqliteDb.h"
#include "kit/SqlSafe.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ExcelImport {

namespace {

using SheetReader::Cell;

QString columnLetters(int column)
{
    QString s;
    for (int n = column; n > 0; n = (n - 1) / 26)
        s.prepend(QChar(u'A' + (n - 1) % 26));
    return s;
}

// The value of one cell for its field, or the reason it cannot be one.
struct Typed {
    std::optional<Value> value;   // nullopt: leave the field to its default
    QString error;
};

std::optional<bool> flagOf(const QString& text)
{
    const QString t = text.trimmed().toLower();
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("y"),
                                 QStringLiteral("t"), QStringLiteral("是"), QStringLiteral("√")};
    static const QStringList no{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"), QStringLiteral("n"),
                                QStringLiteral("f"), QStringLiteral("否")};
    if (yes.contains(t))
        return true;
    if (no.contains(t))
        return false;
    return std::nullopt;
}

std::optional<Currency> moneyOf(const Cell& c)
{
    if (c.kind == Cell::Kind::Number)
        return std::isfinite(c.number) && std::fabs(c.number) < 9e14 ? std::optional(Currency::fromDouble(c.number))
                                                                     : std::nullopt;
    QString t = c.toText().trimmed();
    t.remove(u',');
    if (t.startsWith(u'￥') || t.startsWith(u'¥'))
        t = t.mid(1);
    else if (t.startsWith(QStringLiteral("-￥")) || t.startsWith(QStringLiteral("-¥")))
        t = QStringLiteral("-") + t.mid(2);
    return Currency::parse(t);
}

Typed typed(const Cell& c, const Wire::FieldMeta& f)
{
    Typed out;
    if (c.isEmpty())
        return out;
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo:
    case FieldType::Unknown: {
        const QString t = c.toText();
        if (f.width > 0 && t.size() > f.width)
            out.error = QStringLiteral("文字有 %1 个字符，超过该列的 %2 个").arg(t.size()).arg(f.width);
        else
            out.value = Value(t);
        return out;
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = false;
        qint64 n = 0;
        if (c.kind == Cell::Kind::Number) {
            ok = std::isfinite(c.number) && c.number == std::floor(c.number) && std::fabs(c.number) < 9e15;
            n = qint64(c.number);
        } else if (c.kind == Cell::Kind::Text) {
            n = c.text.trimmed().toLongLong(&ok);
        }
        if (ok)
            out.value = Value(std::int64_t(n));
        else
            out.error = QStringLiteral("“%1”不是整数").arg(c.toText());
        return out;
    }
    case FieldType::Double: {
        bool ok = c.kind == Cell::Kind::Number;
        double d = c.number;
        if (c.kind == Cell::Kind::Text)
            d = c.text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            out.value = Value(d);
        else
            out.error = QStringLiteral("“%1”不是数字").arg(c.toText());
        return out;
    }
    case FieldType::Currency: {
        if (const std::optional<Currency> m = c.kind == Cell::Kind::Date ? std::nullopt : moneyOf(c))
            out.value = Value(*m);
        else
            out.error = QStringLiteral("“%1”不是金额").arg(c.toText());
        return out;
    }
    case FieldType::DateTime: {
        std::optional<QDateTime> d;
        if (c.kind == Cell::Kind::Date)
            d = c.date;
        else if (c.kind == Cell::Kind::Text)
            d = DateText::parse(c.text.trimmed());
        if (d && d->isValid())
            out.value = Value(*d);
        else
            out.error = QStringLiteral("“%1”不是日期").arg(c.toText());
        return out;
    }
    case FieldType::Boolean: {
        std::optional<bool> b;
        if (c.kind == Cell::Kind::Number)
            b = c.number != 0;
        else if (c.kind == Cell::Kind::Text)
            b = flagOf(c.text);
        if (b)
            out.value = Value(*b);
        else
            out.error = QStringLiteral("“%1”不是“是”或“否”").arg(c.toText());
        return out;
    }
    case FieldType::Blob:
        out.error = QStringLiteral("图片不能从 Excel 导入");
        return out;
    }
    return out;
}

bool isZero(const Value& v)
{
    return v.isNull() || (v.isCurrency() && v.toCurrency().isZero()) || (v.isInteger() && v.toInt() == 0) ||
           (v.isDouble() && v.toDouble() == 0);
}

QString codeKey(const QString& scope, const QString& code)
{
    // Codes compare as the account set compares text: case ignored.
    return scope.toCaseFolded() + QChar(0x1f) + code.trimmed().toCaseFolded();
}

} // namespace

QString columnMapPath(const QString& appDir, const QString& table)
{
    return appDir + QStringLiteral("/Exel/") + table + QStringLiteral(".zxl");
}

std::vector<MapRow> loadColumnMap(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw ImportError(QStringLiteral("找不到导入模版：%1").arg(QFileInfo(path).fileName()));
    std::vector<MapRow> out;
    try {
        SqliteDb map(path, SqliteDb::Options{false, true, 5000});
        SqliteStatement st = map.prepare(QStringLiteral("select Field, XColTitle, XCol, FTableName from ININF order by rowid"));
        while (st.step()) {
            MapRow r;
            r.field = st.value(0).toString().trimmed();
            r.title = st.value(1).toString();
            r.column = int(st.value(2).toInt());
            r.fixedValue = st.value(3).toString();
            if (!r.field.isEmpty())
                out.push_back(r);
        }
    } catch (const SqliteError& e) {
        throw ImportError(QStringLiteral("导入模版无法读取：%1").arg(QFileInfo(path).fileName()));
    }
    if (out.empty())
        throw ImportError(QStringLiteral("导入模版中没有字段：%1").arg(QFileInfo(path).fileName()));
    return out;
}

CodeField codeFieldOf(const QString& table)
{
    const QString t = table.toLower();
    if (t == u"p_vip")
        return {QStringLiteral("P_VIP"), {}};
    if (t == u"b_goods")
        return {QStringLiteral("G_ID"), {}};
    if (t == u"b_vc")
        return {QStringLiteral("VCID"), {}};
    if (t == u"b_emp")
        return {QStringLiteral("EID"), {}};
    if (t == u"b_basetype")
        return {QStringLiteral("TID"), QStringLiteral("BType")};
    return {};
}

bool isMovementField(const QString& table, const QString& field)
{
    if (table.compare(QStringLiteral("P_VIP"), Qt::CaseInsensitive) != 0)
        return false;
    static const QStringList fields{QStringLiteral("VIPMoney"),    QStringLiteral("VIPRecord"),
                                    QStringLiteral("VIPTotal"),    QStringLiteral("VIPUseRecord"),
                                    QStringLiteral("VIPNoRecord"), QStringLiteral("VIPTimes"),
                                    QStringLiteral("VIPUseTimes")};
    return fields.contains(field, Qt::CaseInsensitive);
}

namespace {

// Rows per insert batch: one transaction on the server, one data packet.
constexpr int BatchRows = 2000;

// The records of a sheet: rows 2, 3, ... up to the first row whose first
// cell is empty (a row that is missing is empty).
class RecordRows {
public:
    // False once the records have ended.
    bool take(int row, const SheetReader::RowCells& cells)
    {
        if (m_ended || row == 1)
            return !m_ended;
        if (row != m_next || cells.empty() || cells.front().first != 1 || cells.front().second.isEmpty())
            return !(m_ended = true);
        ++m_next;
        return true;
    }
    int count() const { return m_next - 2; }

private:
    int m_next = 2;
    bool m_ended = false;
};

const Cell& cellAt(const SheetReader::RowCells& cells, int column)
{
    static const Cell empty;
    const auto c = std::lower_bound(cells.begin(), cells.end(), column,
                                    [](const auto& held, int wanted) { return held.first < wanted; });
    return c == cells.end() || c->first != column ? empty : c->second;
}

} // namespace

void readRowsAlongside(const QString& path, const SheetReader::RowSink& take, const std::function<bool()>& goOn,
                       std::size_t blockRows)
{
    using Block = std::vector<std::pair<int, SheetReader::RowCells>>;
    const std::size_t BlockRows = std::max<std::size_t>(1, blockRows);
    constexpr std::size_t MostBlocks = 16;   // read ahead at most this far
    // Held by both threads: the reading may outlive this call once it is told to stop.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::deque<Block> blocks;
        bool done = false;
        bool stop = false;
        std::atomic<bool> stopReading = false;   // looked at inside the reading
        std::exception_ptr error;
    };
    const auto sh = std::make_shared<Shared>();
    std::thread reader([sh, path, BlockRows] {
        Block block;
        auto hand = [&] {
            std::unique_lock lock(sh->m);
            sh->cv.wait(lock, [&] { return sh->stop || sh->blocks.size() < MostBlocks; });
            if (sh->stop)
                return false;
            sh->blocks.push_back(std::exchange(block, {}));
            sh->cv.notify_all();
            return true;
        };
        try {
            SheetReader::readRows(
                path,
                [&](int r, SheetReader::RowCells& cells) {
                    block.emplace_back(r, std::move(cells));
                    cells.clear();
                    return block.size() < BlockRows || hand();
                },
                &sh->stopReading);
            if (!block.empty())
                hand();
        } catch (...) {
            const std::lock_guard lock(sh->m);
            sh->error = std::current_exception();
        }
        const std::lock_guard lock(sh->m);
        sh->done = true;
        sh->cv.notify_all();
    });
    // The window never waits for the reading to notice its stop: a reading
    // that has not ended is left to end by itself.
    struct Leave {
        ~Leave()
        {
            bool done = false;
            {
                const std::lock_guard lock(sh->m);
                sh->stop = true;
                sh->stopReading = true;
                sh->cv.notify_all();
                done = sh->done;
            }
            if (done)
                reader.join();
            else
                reader.detach();
        }
        const std::shared_ptr<Shared>& sh;
        std::thread& reader;
    } leave{sh, reader};
    // Long enough not to cost the reading; short enough for a box to stay answerable.
    constexpr auto TickEvery = std::chrono::milliseconds(100);
    for (;;) {
        if (goOn && !goOn())
            return;
        Block block;
        {
            std::unique_lock lock(sh->m);
            if (!sh->cv.wait_for(lock, TickEvery, [&] { return !sh->blocks.empty() || sh->done; }))
                continue;
            if (sh->blocks.empty()) {
                if (sh->error)
                    std::rethrow_exception(sh->error);
                return;
            }
            block = std::move(sh->blocks.front());
            sh->blocks.pop_front();
            sh->cv.notify_all();
        }
        for (auto& [r, cells] : block)
            if (!take(r, cells))
                return;
    }
}

namespace {

// Where each value of an accepted row goes in the batch sent for it: the
// table's columns the import writes (as the data set of the table would
// write them), each named once per batch, the record giving its values by
// place.
class BatchColumns {
public:
    explicit BatchColumns(const ClientDataSet& shape)
        : m_fields(shape.fields()), m_table(shape.tableName()), m_keyColumn(shape.keyField()), m_placeOf(m_fields.size(), -1)
    {
        for (int i = 0; i < int(m_fields.size()); ++i)
            if (m_fields[std::size_t(i)].originName.compare(m_keyColumn, Qt::CaseInsensitive) == 0 &&
                m_fields[std::size_t(i)].table.compare(m_table, Qt::CaseInsensitive) == 0)
                m_keyField = i;
    }
    // The place of a field of the data set, given it on first use; -1 for a
    // field that is not written (not the table's own, or read only).
    int placeOf(int field)
    {
        int& p = m_placeOf[std::size_t(field)];
        if (p < 0 && written(field)) {
            p = int(m_columns.size());
            m_columns.push_back(m_fields[std::size_t(field)].originName);
            m_fieldAt.push_back(field);
        }
        return p;
    }
    const QString& table() const { return m_table; }
    const QString& keyColumn() const { return m_keyColumn; }
    const std::vector<QString>& columns() const { return m_columns; }
    // The data set's field at a place.
    int fieldAt(int place) const { return m_fieldAt[std::size_t(place)]; }
    // A table and its key to write the records to.
    bool canApply() const { return !m_table.isEmpty() && !m_keyColumn.isEmpty() && m_keyField >= 0; }
    // The record carries the key's value unless the table numbers it.
    int keyField() const { return m_keyField >= 0 && !m_fields[std::size_t(m_keyField)].autoInc ? m_keyField : -1; }

private:
    bool written(int f) const
    {
        const Wire::FieldMeta& m = m_fields[std::size_t(f)];
        return !m.readOnly && !m.originName.isEmpty() && m.table.compare(m_table, Qt::CaseInsensitive) == 0;
    }
    std::vector<Wire::FieldMeta> m_fields;
    QString m_table;
    QString m_keyColumn;
    int m_keyField = -1;
    std::vector<int> m_placeOf;
    std::vector<QString> m_columns;
    std::vector<int> m_fieldAt;
};

// The rows accepted while the file is read, held until the whole file has
// been read and checked (nothing is sent before that) as the records of
// their insert batches already are on the wire: each batch's records in one
// block of bytes, so that sending one is a copy, and a million rows stay
// well below the size the same rows take as strings and values.
class AcceptedRows {
public:
    AcceptedRows(const ClientDataSet& shape, int batchRows) : m_shape(shape), m_columns(shape), m_batchRows(batchRows) {}
    BatchColumns& columns() { return m_columns; }

    // `fields` are the data set's fields of `values`; a later value for the
    // same field wins, as in the data set.
    void add(int sheetRow, const std::vector<int>& fields, const std::vector<std::optional<Value>>& values,
             const std::vector<std::pair<QString, Value>>& extra)
    {
        m_slots.assign(m_columns.columns().size(), nullptr);
        const int keyField = m_columns.keyField();
        const Value* key = nullptr;
        auto set = [&](int field, const Value& v) {
            if (field == keyField)
                key = &v;
            const int p = m_columns.placeOf(field);
            if (p < 0)
                return;
            if (std::size_t(p) >= m_slots.size())
                m_slots.resize(std::size_t(p) + 1, nullptr);
            m_slots[std::size_t(p)] = &v;
        };
        for (std::size_t k = 0; k < values.size(); ++k)
            if (values[k])
                set(fields[k], *values[k]);
        for (const auto& [field, value] : extra)
            set(fieldOf(field), value);
        if (!m_open || m_batches.back().rows.size() >= std::size_t(m_batchRows)) {
            closeBatch();
            m_batches.emplace_back();
            m_open = true;
        }
        Batch& b = m_batches.back();
        b.rows.push_back(sheetRow);
        Wire::Writer& w = m_writer;
        w.u8(std::uint8_t(Wire::ChangeKind::Insert));
        w.value(key ? *key : Value());
        // A null is not written: the column keeps its default.
        std::size_t places = m_slots.size();
        while (places > 0 && (!m_slots[places - 1] || m_slots[places - 1]->isNull()))
            --places;
        w.u16(std::uint16_t(places));
        for (std::size_t p = 0; p < places; ++p) {
            if (!m_slots[p] || m_slots[p]->isNull())
                w.u8(Wire::TagAbsent);
            else
                w.value(*m_slots[p]);
        }
    }
    // The records end: the last batch is complete.
    void finish() { closeBatch(); }

    std::size_t batchCount() const { return m_batches.size(); }
    const std::vector<int>& sheetRowsOf(std::size_t batch) const { return m_batches[batch].rows; }
    // Batch `i` into w (the compact form of an update batch), then let go.
    void writeBatch(std::size_t i, Wire::Writer& w)
    {
        Batch& b = m_batches[i];
        Wire::writeCompactBatchHead(w, m_columns.table(), m_columns.keyColumn(), m_columns.columns(),
                                    std::uint32_t(b.rows.size()));
        w.raw(b.records);
        b.records = QByteArray();
    }

private:
    struct Batch {
        std::vector<int> rows;   // the sheet row of each record
        QByteArray records;
    };
    int fieldOf(const QString& name) const
    {
        const int f = m_shape.fieldIndex(name);
        if (f < 0)
            throw std::out_of_range(QStringLiteral("Field '%1' not found").arg(name).toStdString());
        return f;
    }
    void closeBatch()
    {
        if (!m_open)
            return;
        QByteArray& r = m_batches.back().records;
        r = m_writer.take();
        r.squeeze();
        m_writer = Wire::Writer(r.size() + r.size() / 8);
        m_open = false;
    }

    const ClientDataSet& m_shape;
    BatchColumns m_columns;
    int m_batchRows;
    Wire::Writer m_writer{64 * 1024};   // the records of the last batch
    std::vector<Batch> m_batches;
    bool m_open = false;   // the last batch takes more records
    std::vector<const Value*> m_slots;   // the row's value at each place
};

} // namespace

Result run(const QString& appDir, const QString& table, const QString& defaultValue, const QString& sheetPath,
           const Progress& progress, const Reading& reading)
{
    const std::vector<MapRow> map = loadColumnMap(columnMapPath(appDir, table));
    const QString quotedTable = SqlSafe::quoted(table);
    const QString emptySet = QStringLiteral("select * from ") + quotedTable + QStringLiteral(" where 1<>1");

    ClientDataSet shape(DM().SocketCon, QStringLiteral("DPSQL1"));
    shape.open(emptySet);
    std::vector<Wire::FieldMeta> targets;
    std::vector<int> targetIndex;
    for (const MapRow& m : map) {
        const int i = shape.fieldIndex(m.field);
        if (i < 0)
            throw ImportError(QStringLiteral("导入模版中的字段 %1 不在表 %2 中").arg(m.field, table));
        targets.push_back(shape.fields()[std::size_t(i)]);
        targetIndex.push_back(i);
    }

    // Codes already in the table.
    const CodeField code = codeFieldOf(table);
    QSet<QString> codes;
    if (!code.field.isEmpty() && shape.fieldIndex(code.field) >= 0) {
        ClientDataSet existing(DM().SocketCon, QStringLiteral("DPSQL"));
        const bool scoped = !code.scope.isEmpty() && shape.fieldIndex(code.scope) >= 0;
        existing.open(QStringLiteral("select ") + SqlSafe::quoted(code.field) +
                      (scoped ? QStringLiteral(", ") + SqlSafe::quoted(code.scope) : QString()) +
                      QStringLiteral(" from ") + quotedTable);
        for (int r = 0; r < existing.recordCount(); ++r)
            codes.insert(codeKey(scoped ? existing.valueAt(r, 1).toString() : QString(), existing.valueAt(r, 0).toString()));
    }

    std::optional<MemberImportRules> memberRules;
    QStringList mappedFields;
    if (MemberImportRules::appliesTo(table))
        memberRules.emplace(DM().SocketCon);
    for (const MapRow& m : map)
        mappedFields << m.field;

    // What does not change from row to row is worked out once: the fixed
    // values typed, the columns that hold the code and its scope, the
    // movement columns.
    std::vector<Typed> fixedTyped(map.size());
    std::vector<char> movement(map.size());
    int codeAt = -1;
    int scopeAt = -1;
    for (std::size_t k = 0; k < map.size(); ++k) {
        const MapRow& m = map[k];
        if (m.column <= 0) {
            Cell fixed;
            fixed.kind = Cell::Kind::Text;
            fixed.text = m.fixedValue.isEmpty() ? defaultValue : m.fixedValue;
            fixedTyped[k] = typed(fixed, targets[k]);
        }
        movement[k] = isMovementField(table, m.field);
        if (!code.field.isEmpty() && m.field.compare(code.field, Qt::CaseInsensitive) == 0)
            codeAt = int(k);
        else if (!code.scope.isEmpty() && m.field.compare(code.scope, Qt::CaseInsensitive) == 0)
            scopeAt = int(k);
    }

    Result result;
    AcceptedRows accepted(shape, BatchRows);
    std::vector<std::optional<Value>> values(map.size());
    std::vector<std::pair<QString, Value>> extra;
    auto checkRow = [&](int r, const SheetReader::RowCells& cells) {
        std::fill(values.begin(), values.end(), std::nullopt);
        extra.clear();
        QString refusal;
        for (std::size_t k = 0; k < map.size() && refusal.isEmpty(); ++k) {
            const MapRow& m = map[k];
            Typed t;
            if (m.column > 0) {
                t = typed(cellAt(cells, m.column), targets[k]);
                if (!t.error.isEmpty())
                    refusal = QStringLiteral("第 %1 行 %2 列（%3）：%4")
                                  .arg(r)
                                  .arg(columnLetters(m.column), m.title.isEmpty() ? m.field : m.title, t.error);
            } else {
                t = fixedTyped[k];
                if (!t.error.isEmpty())
                    refusal = QStringLiteral("第 %1 行 字段 %2 的默认值：%3").arg(r).arg(m.field, t.error);
            }
            if (refusal.isEmpty() && t.value && movement[k] && !isZero(*t.value))
                refusal = QStringLiteral("第 %1 行 %2 列（%3）：余额、积分和次数只能经充值或积分录入改变，不能导入")
                              .arg(r)
                              .arg(m.column > 0 ? columnLetters(m.column) : m.field, m.title.isEmpty() ? m.field : m.title);
            values[k] = std::move(t.value);
        }
        if (refusal.isEmpty() && memberRules) {
            const QString reason = memberRules->check(mappedFields, values, extra);
            if (!reason.isEmpty())
                refusal = QStringLiteral("第 %1 行：%2").arg(r).arg(reason);
        }
        if (refusal.isEmpty() && !code.field.isEmpty()) {
            const QString codeText = codeAt >= 0 && values[std::size_t(codeAt)] ? values[std::size_t(codeAt)]->toString() : QString();
            const QString scopeText =
                scopeAt >= 0 && values[std::size_t(scopeAt)] ? values[std::size_t(scopeAt)]->toString() : QString();
            if (codeText.trimmed().isEmpty()) {
                refusal = QStringLiteral("第 %1 行：编号（%2）为空").arg(r).arg(code.field);
            } else {
                // One lookup: a code already held leaves the set as it was.
                const qsizetype held = codes.size();
                codes.insert(codeKey(scopeText, codeText));
                if (codes.size() == held)
                    refusal = QStringLiteral("第 %1 行：编号“%2”已存在").arg(r).arg(codeText);
            }
        }
        if (!refusal.isEmpty()) {
            result.refused.push_back({r, refusal});
            return;
        }
        if (memberRules)
            memberRules->accept(mappedFields, values);
        accepted.add(r, targetIndex, values, extra);
    };

    // The file is read once, whole, and every row checked before the first
    // is sent: a damaged file sends nothing.
    RecordRows records;
    bool readingCancelled = false;
    try {
        readRowsAlongside(
            sheetPath,
            [&](int r, SheetReader::RowCells& cells) {
                if (!records.take(r, cells))
                    return false;
                if (r != 1)
                    checkRow(r, cells);
                return true;
            },
            [&] {
                if (reading && !reading(records.count()))
                    readingCancelled = true;
                return !readingCancelled;
            });
    } catch (const SheetReader::SheetError& e) {
        throw ImportError(e.text());
    }
    if (readingCancelled) {
        // Nothing was sent; the refusals of rows never imported are not theirs to report.
        result.cancelled = true;
        result.refused.clear();
        return result;
    }
    const int total = records.count();
    accepted.finish();

    if (accepted.batchCount() > 0 && !accepted.columns().canApply())
        throw std::logic_error("The data set has no table or key field to apply its changes to");

    // Each batch is one transaction; rows the server refuses are listed.
    std::size_t sent = 0;
    auto send = [&] {
        const std::vector<int>& rows = accepted.sheetRowsOf(sent);
        const Wire::ApplyResult applied = DM().SocketCon.applyUpdates(
            QStringLiteral("DPSQL1"), -1, [&](Wire::Writer& w) { accepted.writeBatch(sent, w); });
        QSet<int> failedRows;
        for (const Wire::FailedRecord& e : applied.failed) {
            const int row = e.index < rows.size() ? rows[e.index] : 0;
            failedRows.insert(row);
            result.refused.push_back({row, QStringLiteral("第 %1 行：服务器拒绝：%2").arg(row).arg(e.message)});
        }
        result.imported += int(rows.size()) - int(failedRows.size());
        ++sent;
    };

    // Records are rows 2, 3, ...: the one at `i` is sheet row i + 2. A batch
    // goes when its last row is reached; a cancel drops the batch in hand.
    std::size_t inBatch = 0;
    for (int i = 0; i < total; ++i) {
        if (progress && i % 200 == 0 && !progress(i, total)) {
            // The rows from here on were not imported: their refusals are not theirs to report.
            result.cancelled = true;
            std::erase_if(result.refused, [i](const RefusedRow& f) { return f.row >= i + 2; });
            break;
        }
        if (sent >= accepted.batchCount())
            continue;
        const std::vector<int>& rows = accepted.sheetRowsOf(sent);
        if (inBatch >= rows.size() || rows[inBatch] != i + 2)
            continue;
        if (++inBatch == std::size_t(BatchRows)) {
            send();
            inBatch = 0;
        }
    }
    if (!result.cancelled && progress && !progress(total, total))
        result.cancelled = true;
    if (!result.cancelled && sent < accepted.batchCount())
        send();
    std::sort(result.refused.begin(), result.refused.end(),
              [](const RefusedRow& a, const RefusedRow& b) { return a.row < b.row; });
    return result;
}

QString summary(const QString& finishedText, const Result& r)
{
    // A cancelled import is not a finished one: it says so first.
    QString s = r.cancelled ? QStringLiteral("导入已取消：取消前导入 %1 行，拒绝 %2 行，其余的行没有导入。")
                                  .arg(r.imported)
                                  .arg(r.refused.size())
                            : finishedText + QStringLiteral("\n导入 %1 行，拒绝 %2 行。").arg(r.imported).arg(r.refused.size());
    // A long list is cut; the count above stays complete.
    constexpr int Shown = 30;
    for (int i = 0; i < int(r.refused.size()) && i < Shown; ++i)
        s += QStringLiteral("\n") + r.refused[std::size_t(i)].reason;
    if (int(r.refused.size()) > Shown)
        s += QStringLiteral("\n……");
    return s;
}

} // namespace ExcelImport
