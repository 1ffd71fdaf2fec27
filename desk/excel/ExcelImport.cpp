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
#include <memory>
#include <optional>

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

Result run(const QString& appDir, const QString& table, const QString& defaultValue, const QString& sheetPath,
           const Progress& progress)
{
    const std::vector<MapRow> map = loadColumnMap(columnMapPath(appDir, table));
    const QString quotedTable = SqlSafe::quoted(table);
    const QString emptySet = QStringLiteral("select * from ") + quotedTable + QStringLiteral(" where 1<>1");

    ClientDataSet shape(DM().SocketCon, QStringLiteral("DPSQL1"));
    shape.open(emptySet);
    std::vector<Wire::FieldMeta> targets;
    for (const MapRow& m : map) {
        const int i = shape.fieldIndex(m.field);
        if (i < 0)
            throw ImportError(QStringLiteral("导入模版中的字段 %1 不在表 %2 中").arg(m.field, table));
        targets.push_back(shape.fields()[std::size_t(i)]);
    }

    // A first reading keeps nothing: a damaged file is refused before any
    // row is sent, and the records are counted for the progress.
    RecordRows counted;
    try {
        SheetReader::readRows(sheetPath, [&](int row, SheetReader::RowCells& cells) { return counted.take(row, cells); });
    } catch (const SheetReader::SheetError& e) {
        throw ImportError(e.text());
    }
    const int total = counted.count();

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

    Result result;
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

    RecordRows records;
    int checked = 0;
    auto importRow = [&](int r, const SheetReader::RowCells& cells) {
        std::vector<std::optional<Value>> values(map.size());
        QString refusal;
        for (std::size_t k = 0; k < map.size() && refusal.isEmpty(); ++k) {
            const MapRow& m = map[k];
            const Wire::FieldMeta& f = targets[k];
            Typed t;
            if (m.column > 0) {
                t = typed(cellAt(cells, m.column), f);
                if (!t.error.isEmpty())
                    refusal = QStringLiteral("第 %1 行 %2 列（%3）：%4")
                                  .arg(r)
                                  .arg(columnLetters(m.column), m.title.isEmpty() ? m.field : m.title, t.error);
            } else {
                Cell fixed;
                fixed.kind = Cell::Kind::Text;
                fixed.text = m.fixedValue.isEmpty() ? defaultValue : m.fixedValue;
                t = typed(fixed, f);
                if (!t.error.isEmpty())
                    refusal = QStringLiteral("第 %1 行 字段 %2 的默认值：%3").arg(r).arg(m.field, t.error);
            }
            if (refusal.isEmpty() && t.value && isMovementField(table, m.field) && !isZero(*t.value))
                refusal = QStringLiteral("第 %1 行 %2 列（%3）：余额、积分和次数只能经充值或积分录入改变，不能导入")
                              .arg(r)
                              .arg(m.column > 0 ? columnLetters(m.column) : m.field, m.title.isEmpty() ? m.field : m.title);
            values[k] = t.value;
        }
        std::vector<std::pair<QString, Value>> extra;
        if (refusal.isEmpty() && memberRules) {
            const QString reason = memberRules->check(mappedFields, values, extra);
            if (!reason.isEmpty())
                refusal = QStringLiteral("第 %1 行：%2").arg(r).arg(reason);
        }
        if (refusal.isEmpty() && !code.field.isEmpty()) {
            QString codeText;
            QString scopeText;
            for (std::size_t k = 0; k < map.size(); ++k) {
                if (!values[k])
                    continue;
                if (map[k].field.compare(code.field, Qt::CaseInsensitive) == 0)
                    codeText = values[k]->toString();
                else if (!code.scope.isEmpty() && map[k].field.compare(code.scope, Qt::CaseInsensitive) == 0)
                    scopeText = values[k]->toString();
            }
            if (codeText.trimmed().isEmpty())
                refusal = QStringLiteral("第 %1 行：编号（%2）为空").arg(r).arg(code.field);
            else if (codes.contains(codeKey(scopeText, codeText)))
                refusal = QStringLiteral("第 %1 行：编号“%2”已存在").arg(r).arg(codeText);
            else
                codes.insert(codeKey(scopeText, codeText));
        }
        if (!refusal.isEmpty()) {
            result.refused.push_back({r, refusal});
            return;
        }
        if (memberRules)
            memberRules->accept(mappedFields, values);
        if (!batch) {
            batch = std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL1"));
            batch->open(emptySet);
        }
        batch->append();
        for (std::size_t k = 0; k < map.size(); ++k)
            if (values[k])
                batch->setValue(map[k].field, *values[k]);
        for (const auto& [field, value] : extra)
            batch->setValue(field, value);
        sheetRowOfRecord.push_back(r);
        if (int(sheetRowOfRecord.size()) >= BatchRows)
            send();
    };
    try {
        SheetReader::readRows(sheetPath, [&](int r, SheetReader::RowCells& cells) {
            if (!records.take(r, cells))
                return false;
            if (r == 1)
                return true;
            if (progress && checked % 200 == 0 && !progress(checked, total)) {
                result.cancelled = true;
                return false;
            }
            ++checked;
            importRow(r, cells);
            return true;
        });
    } catch (const SheetReader::SheetError& e) {
        // Changed under the reader since the first reading: what was sent stays.
        send();
        throw ImportError(e.text());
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
