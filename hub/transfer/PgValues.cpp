/*
 * Turns PostgreSQL result cells into typed values, turns typed values back into statement
 * parameters, and checks names before they go into SQL text. value reads the column's type number,
 * lets fieldType choose the kind and converts the cell to match; param works in the opposite
 * direction. identifier relies on isPlainName, since table and column names cannot be bound as
 * parameters.
 */
#include "PgValues.h"

#include "DateText.h"

#include <stdexcept>

namespace {
// PostgreSQL's fixed numbers for its built-in types, as a result reports them for each column.
constexpr unsigned kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
                   kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114,
                   kTimestamptz = 1184, kNumeric = 1700;
}

namespace PgValues {

FieldType fieldType(unsigned oid)
{
    switch (oid) {
    case kBool: return FieldType::Boolean;
    case kBytea: return FieldType::Blob;
    case kInt2:
    case kInt4:
    case kInt8: return FieldType::Integer;
    case kFloat4:
    case kFloat8: return FieldType::Double;
    case kNumeric: return FieldType::Currency;
    case kDate:
    case kTimestamp:
    case kTimestamptz: return FieldType::DateTime;
    case kText: return FieldType::Memo;
    case kBpchar:
    case kVarchar: return FieldType::Text;
    default: return FieldType::Text;
    }
}

Value value(const PgResult& r, int row, int col)
{
    if (r.isNull(row, col))
        return {};
    const QVariant v = r.value(row, col);
    switch (fieldType(r.typeOid(col))) {
    case FieldType::Boolean: return v.toBool();
    case FieldType::Blob: return v.toByteArray();
    case FieldType::Integer: return Value(std::int64_t(v.toLongLong()));
    case FieldType::Double: return v.toDouble();
    // Parsed from the text form, not through a double, to keep the amount exact; text that does
    // not parse throws instead of becoming zero.
    case FieldType::Currency: {
        const QString t = r.text(row, col);
        if (auto c = Currency::parse(t))
            return *c;
        throw std::runtime_error("not a money value: " + t.toStdString());
    }
    // Nineteen characters hold date and time to the second: "YYYY-MM-DD hh:mm:ss.25+08" loses
    // ".25+08". If parsing fails, the full text is returned.
    case FieldType::DateTime: {
        if (auto t = DateText::parse(r.text(row, col).left(19)))
            return *t;
        return r.text(row, col);
    }
    default: return r.text(row, col);
    }
}

QVariant param(const Value& v)
{
    if (v.isNull())
        return {};
    if (v.isInteger())
        return QVariant(qlonglong(v.toInt()));
    if (v.isDouble())
        return v.toDouble();
    if (v.isCurrency())
        return v.toCurrency().toString(4);
    if (v.isBool())
        return v.toBool();
    if (v.isDateTime())
        return DateText::storage(v.toDateTime());
    if (v.isBlob())
        return QString(QStringLiteral("\\x") + QString::fromLatin1(v.toBlob().toHex()));
    return v.toString();
}

std::vector<QVariant> params(const std::vector<Value>& values)
{
    std::vector<QVariant> out;
    out.reserve(values.size());
    for (const Value& v : values)
        out.push_back(param(v));
    return out;
}

bool isPlainName(const QString& name)
{
    // PostgreSQL's default limit is 63 bytes; the ASCII test below makes characters and bytes
    // equal in number.
    if (name.isEmpty() || name.size() > 63 || name[0].isDigit())
        return false;
    for (QChar c : name)
        if (!(c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber())))
            return false;
    return true;
}

QString identifier(const QString& name)
{
    const QString n = name.trimmed();
    if (!isPlainName(n))
        throw std::invalid_argument("not a plain table or column name: " + name.toStdString());
    return QLatin1Char('"') + n.toLower() + QLatin1Char('"');
}

} // namespace PgValues
