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
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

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

// The rows accepted while the file is read, held compactly (text as UTF-8,
// numbers in their bytes) until the whole file has been read and checked:
// nothing is sent before that, and a million rows stay well below the size
// the same rows take as strings and values.
class AcceptedRows {
public:
    void add(int sheetRow, const std::vector<std::optional<Value>>& values,
             const std::vector<std::pair<QString, Value>>& extra)
    {
        m_bytes.clear();
        put<std::uint32_t>(std::uint32_t(sheetRow));
        for (const std::optional<Value>& v : values) {
            if (!v)
                put<std::uint8_t>(Absent);
            else
                putValue(*v);
        }
        put<std::uint16_t>(std::uint16_t(extra.size()));
        for (const auto& [field, value] : extra) {
            put<std::uint16_t>(extraIndex(field));
            putValue(value);
        }
        // A row stays within one chunk: the chunks are never copied to grow.
        if (m_chunks.empty() || m_chunks.back().size() + m_bytes.size() > m_chunks.back().capacity()) {
            m_chunks.emplace_back();
            m_chunks.back().reserve(std::max(ChunkBytes, m_bytes.size()));
        }
        m_chunks.back() += m_bytes;
    }
    bool atEnd() const { return m_chunk >= m_chunks.size(); }
    // The sheet row of the next row to take.
    int nextSheetRow() const
    {
        std::uint32_t r = 0;
        std::memcpy(&r, m_chunks[m_chunk].data() + m_read, sizeof r);
        return int(r);
    }
    // Appends the next row to `batch`; `fields` are the batch's indices of the values' fields.
    void takeInto(ClientDataSet& batch, const std::vector<int>& fields)
    {
        get<std::uint32_t>();
        batch.append();
        for (const int f : fields) {
            const std::uint8_t tag = get<std::uint8_t>();
            if (tag != Absent)
                batch.setValueAt(f, getValue(tag));
        }
        const auto extras = get<std::uint16_t>();
        for (int i = 0; i < extras; ++i) {
            const QString& field = m_extraFields[get<std::uint16_t>()];
            batch.setValue(field, getValue(get<std::uint8_t>()));
        }
        // A chunk taken whole is given back.
        if (m_read >= m_chunks[m_chunk].size()) {
            std::string().swap(m_chunks[m_chunk]);
            ++m_chunk;
            m_read = 0;
        }
    }

private:
    enum Tag : std::uint8_t { Absent, Null, Text, Integer, Double, Money, Stamp, True, False, Bytes };

    template <typename T>
    void put(T v)
    {
        m_bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void putBytes(const QByteArray& b)
    {
        put<std::uint32_t>(std::uint32_t(b.size()));
        m_bytes.append(b.constData(), std::size_t(b.size()));
    }
    void putValue(const Value& v)
    {
        if (v.isNull()) {
            put<std::uint8_t>(Null);
        } else if (v.isText()) {
            put<std::uint8_t>(Text);
            putBytes(v.toString().toUtf8());
        } else if (v.isInteger()) {
            put<std::uint8_t>(Integer);
            put<std::int64_t>(v.toInt());
        } else if (v.isDouble()) {
            put<std::uint8_t>(Double);
            put<double>(v.toDouble());
        } else if (v.isCurrency()) {
            put<std::uint8_t>(Money);
            put<std::int64_t>(v.toCurrency().units());
        } else if (v.isDateTime()) {
            const QDateTime d = v.toDateTime();
            put<std::uint8_t>(Stamp);
            put<std::int64_t>(d.date().toJulianDay());
            put<std::int32_t>(d.time().msecsSinceStartOfDay());
        } else if (v.isBool()) {
            put<std::uint8_t>(v.toBool() ? True : False);
        } else {
            put<std::uint8_t>(Bytes);
            putBytes(v.toBlob());
        }
    }
    template <typename T>
    T get()
    {
        T v;
        std::memcpy(&v, m_chunks[m_chunk].data() + m_read, sizeof v);
        m_read += sizeof v;
        return v;
    }
    QByteArray getBytes()
    {
        const auto n = get<std::uint32_t>();
        QByteArray b(m_chunks[m_chunk].data() + m_read, qsizetype(n));
        m_read += n;
        return b;
    }
    Value getValue(std::uint8_t tag)
    {
        switch (tag) {
        case Text: {
            const auto n = get<std::uint32_t>();
            const QString t = QString::fromUtf8(m_chunks[m_chunk].data() + m_read, qsizetype(n));
            m_read += n;
            return Value(t);
        }
        case Integer:
            return Value(get<std::int64_t>());
        case Double:
            return Value(get<double>());
        case Money:
            return Value(Currency::fromUnits(get<std::int64_t>()));
        case Stamp: {
            const QDate d = QDate::fromJulianDay(get<std::int64_t>());
            return Value(QDateTime(d, QTime::fromMSecsSinceStartOfDay(get<std::int32_t>())));
        }
        case True:
            return Value(true);
        case False:
            return Value(false);
        case Bytes:
            return Value(getBytes());
        default:
            return Value();
        }
    }
    std::uint16_t extraIndex(const QString& field)
    {
        for (std::size_t i = 0; i < m_extraFields.size(); ++i)
            if (m_extraFields[i] == field)
                return std::uint16_t(i);
        m_extraFields.push_back(field);
        return std::uint16_t(m_extraFields.size() - 1);
    }

    static constexpr std::size_t ChunkBytes = 1 << 20;
    std::string m_bytes;   // the row being added
    std::vector<std::string> m_chunks;
    std::size_t m_chunk = 0;   // where the next row to take is
    std::size_t m_read = 0;
    std::vector<QString> m_extraFields;
};

} // namespace

Result run(const QString& appDir, const QString& table, const QString& defaultValue, const QString& sheetPath,
           const Progress& progress)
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
    AcceptedRows accepted;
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
        accepted.add(r, values, extra);
    };

    // The file is read once, whole, and every row checked before the first
    // is sent: a damaged file sends nothing.
    RecordRows records;
    try {
        SheetReader::readRows(sheetPath, [&](int r, SheetReader::RowCells& cells) {
            if (!records.take(r, cells))
                return false;
            if (r != 1)
                checkRow(r, cells);
            return true;
        });
    } catch (const SheetReader::SheetError& e) {
        throw ImportError(e.text());
    }
    const int total = records.count();

    std::vector<int> sheetRowOfRecord;
    std::unique_ptr<ClientDataSet> batch;
    // Each batch is one transaction; rows the server refuses are listed.
    auto send = [&] {
        if (!batch)
            return;
        batch->applyUpdates(-1);
        QSet<int> failedRows;
        for (const Wire::FailedRecord& e : batch->lastErrors()) {
            const int row = e.index < sheetRowOfRecord.size() ? sheetRowOfRecord[e.index] : 0;
            failedRows.insert(row);
            result.refused.push_back({row, QStringLiteral("第 %1 行：服务器拒绝：%2").arg(row).arg(e.message)});
        }
        result.imported += int(sheetRowOfRecord.size()) - int(failedRows.size());
        sheetRowOfRecord.clear();
        batch.reset();
    };

    // Records are rows 2, 3, ...: the one at `i` is sheet row i + 2.
    for (int i = 0; i < total; ++i) {
        if (progress && i % 200 == 0 && !progress(i, total)) {
            // The rows from here on were not imported: their refusals are not theirs to report.
            result.cancelled = true;
            std::erase_if(result.refused, [i](const RefusedRow& f) { return f.row >= i + 2; });
            break;
        }
        if (accepted.atEnd() || accepted.nextSheetRow() != i + 2)
            continue;
        if (!batch) {
            batch = std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL1"));
            batch->open(emptySet);
        }
        sheetRowOfRecord.push_back(i + 2);
        accepted.takeInto(*batch, targetIndex);
        if (int(sheetRowOfRecord.size()) >= BatchRows)
            send();
    }
    if (!result.cancelled && progress && !progress(total, total))
        result.cancelled = true;
    if (!result.cancelled)
        send();
    std::sort(result.refused.begin(), result.refused.end(),
              [](const RefusedRow& a, const RefusedRow& b) { return a.row < b.row; });
    return result;
}

QString summary(const QString& finishedText, const Result& r)
{
    QString s = finishedText + QStringLiteral("\n导入 %1 行，拒绝 %2 行。").arg(r.imported).arg(r.refused.size());
    if (r.cancelled)
        s += QStringLiteral("\n导入已取消，其余的行没有导入。");
    // A long list is cut; the count above stays complete.
    constexpr int Shown = 30;
    for (int i = 0; i < int(r.refused.size()) && i < Shown; ++i)
        s += QStringLiteral("\n") + r.refused[std::size_t(i)].reason;
    if (int(r.refused.size()) > Shown)
        s += QStringLiteral("\n……");
    return s;
}

} // namespace ExcelImport
