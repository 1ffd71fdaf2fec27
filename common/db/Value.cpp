/*
 * Converts a single field value from the kind it holds to the kind a caller wants, and maps
 * declared column types to field types. The plain conversions visit the stored variant and answer
 * zero, an empty or an invalid result when the held kind has no such reading. The conversion to a
 * column type builds on them but throws for text that is no integer or amount and for anything
 * that gives no valid date. Equality also relies on them when the two sides hold different kinds.
 * Nothing here changes the value it reads, so the calls need no order.
 */
#include "Value.h"

#include "DateText.h"

#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::AutoInc: return QStringLiteral("AutoInc");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Double: return QStringLiteral("Double");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::Text: return QStringLiteral("Text");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Blob: return QStringLiteral("Blob");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

// The declaration is matched by its beginning after trimming and upper-casing, so " varchar(50)"
// and "VARCHAR(50)" both give Text with width 50, and "INTEGER" is caught by "INT". An empty or
// unmatched declaration gives Unknown.
FieldType fieldTypeFromDecl(const QString& declType, int* width)
{
    // Cleared before any return, so a caller who passes a pointer reads 0 for every type without a
    // width and not its own old value.
    if (width)
        *width = 0;
    const QString d = declType.trimmed().toUpper();
    if (d.isEmpty())
        return FieldType::Unknown;
    if (d.startsWith(QLatin1String("VARCHAR")) || d.startsWith(QLatin1String("CHAR")) || d.startsWith(QLatin1String("NVARCHAR"))) {
        if (width) {
            // For "VARCHAR(50)" the brackets are at 7 and 10, so the two characters from 8 on give
            // 50. Without brackets indexOf gives -1 and the width stays 0; text between them that
            // is no whole number also gives 0, since toInt fails to 0.
            const int open = d.indexOf(u'(');
            const int close = d.indexOf(u')');
            if (open > 0 && close > open)
                *width = d.mid(open + 1, close - open - 1).trimmed().toInt();
        }
        return FieldType::Text;
    }
    if (d.startsWith(QLatin1String("CURRENCY")) || d.startsWith(QLatin1String("MONEY")))
        return FieldType::Currency;
    // DATE must match as a whole word, while DATETIME may be followed by more text.
    if (d.startsWith(QLatin1String("DATETIME")) || d == QLatin1String("DATE"))
        return FieldType::DateTime;
    if (d.startsWith(QLatin1String("BOOLEAN")) || d.startsWith(QLatin1String("BIT")))
        return FieldType::Boolean;
    if (d.startsWith(QLatin1String("INT")) || d.startsWith(QLatin1String("LONG")) || d.startsWith(QLatin1String("BIGINT")))
        return FieldType::Integer;
    if (d.startsWith(QLatin1String("DOUBLE")) || d.startsWith(QLatin1String("REAL")) || d.startsWith(QLatin1String("FLOAT")) || d.startsWith(QLatin1String("NUMERIC")))
        return FieldType::Double;
    if (d.startsWith(QLatin1String("TEXT")) || d.startsWith(QLatin1String("MEMO")) || d.startsWith(QLatin1String("CLOB")))
        return FieldType::Memo;
    if (d.startsWith(QLatin1String("BLOB")) || d.startsWith(QLatin1String("IMAGE")) || d.startsWith(QLatin1String("OLE")))
        return FieldType::Blob;
    return FieldType::Unknown;
}

namespace {
// Joins several lambdas into one callable, so std::visit picks the one that fits the kind held. A
// kind added to the variant that no lambda accepts stops the build at each visit.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} work out its template arguments from the lambdas; C++17 does not deduce
// them for an aggregate without this guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

// Fractions round to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives
// -3. Dates and blobs give 0.
std::int64_t Value::toInt() const
{
    return std::visit(Overloaded{
                          [](std::monostate) -> std::int64_t { return 0; },
                          [](std::int64_t v) { return v; },
                          [](double v) { return std::int64_t(std::llround(v)); },
                          [](Currency v) { return std::int64_t(std::llround(v.toDouble())); },
                          [](const QString& v) {
                              // The whole-number parse comes first because a double holds integers
                              // exactly only up to 2^53; a longer key kept as text would lose its
                              // last digits on the way through one.
                              bool ok = false;
                              const auto i = v.trimmed().toLongLong(&ok);
                              if (ok)
                                  return std::int64_t(i);
                              // Reached by text such as "12.6", which gives 13, or "1e3", which
                              // gives 1000.
                              const double d = v.trimmed().toDouble(&ok);
                              return ok ? std::int64_t(std::llround(d)) : std::int64_t(0);
                          },
                          [](const QDateTime&) -> std::int64_t { return 0; },
                          [](bool v) -> std::int64_t { return v ? 1 : 0; },
                          [](const QByteArray&) -> std::int64_t { return 0; },
                      },
                      m_v);
}

double Value::toDouble() const
{
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](std::int64_t v) { return double(v); },
                          [](double v) { return v; },
                          [](Currency v) { return v.toDouble(); },
                          [](const QString& v) { return v.trimmed().toDouble(); },
                          [](const QDateTime&) { return 0.0; },
                          [](bool v) { return v ? 1.0 : 0.0; },
                          [](const QByteArray&) { return 0.0; },
                      },
                      m_v);
}

Currency Value::toCurrency() const
{
    return std::visit(Overloaded{
                          [](std::monostate) { return Currency(); },
                          [](std::int64_t v) { return Currency::fromInt(v); },
                          [](double v) { return Currency::fromDouble(v); },
                          [](Currency v) { return v; },
                          [](const QString& v) { return Currency::parse(v).value_or(Currency()); },
                          [](const QDateTime&) { return Currency(); },
                          [](bool v) { return Currency::fromInt(v ? 1 : 0); },
                          [](const QByteArray&) { return Currency(); },
                      },
                      m_v);
}

// Doubles are written with 15 significant digits, which hides binary noise: 0.1 + 0.2 comes out as
// "0.3". The text may therefore not read back as the very same double.
QString Value::toString() const
{
    return std::visit(Overloaded{
                          [](std::monostate) { return QString(); },
                          [](std::int64_t v) { return QString::number(v); },
                          [](double v) { return QString::number(v, 'g', 15); },
                          [](Currency v) { return v.toString(); },
                          [](const QString& v) { return v; },
                          [](const QDateTime& v) { return v.isValid() ? DateText::storage(v) : QString(); },
                          [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); },
                          [](const QByteArray& v) { return QString::fromUtf8(v); },
                      },
                      m_v);
}

// Only a date or a text can give a date. Numbers, bools and blobs give an invalid QDateTime, which
// coerced() turns into an exception.
QDateTime Value::toDateTime() const
{
    if (const auto* d = std::get_if<QDateTime>(&m_v))
        return *d;
    if (const auto* s = std::get_if<QString>(&m_v))
        return DateText::parse(*s).value_or(QDateTime());
    return QDateTime();
}

bool Value::toBool() const
{
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [](std::int64_t v) { return v != 0; },
                          [](double v) { return v != 0.0; },
                          [](Currency v) { return !v.isZero(); },
                          [](const QString& v) {
                              // Only these four words count as true, in any case and with blanks
                              // around them. The text "2" is false although the integer 2 is true.
                              const QString t = v.trimmed().toLower();
                              return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1") || t == QLatin1String("yes");
                          },
                          [](const QDateTime&) { return false; },
                          [](bool v) { return v; },
                          [](const QByteArray& v) { return !v.isEmpty(); },
                      },
                      m_v);
}

QByteArray Value::toBlob() const
{
    if (const auto* b = std::get_if<QByteArray>(&m_v))
        return *b;
    if (const auto* s = std::get_if<QString>(&m_v))
        return s->toUtf8();
    return QByteArray();
}

// Null stays null for every target type, so it is answered before any check that could throw.
Value Value::coerced(FieldType t) const
{
    if (isNull())
        return Value();
    switch (t) {
    case FieldType::AutoInc:
    case FieldType::Integer:
        if (isText()) {
            bool ok = false;
            // Stricter than toInt(): there is no second try as a double, so "12.6" throws here
            // where toInt() gives 13.
            const auto i = std::get<QString>(m_v).trimmed().toLongLong(&ok);
            if (!ok)
                throw std::invalid_argument("not an integer: " + std::get<QString>(m_v).toStdString());
            return Value(std::int64_t(i));
        }
        return Value(toInt());
    case FieldType::Double:
        return Value(toDouble());
    case FieldType::Currency:
        if (isText()) {
            const auto c = Currency::parse(std::get<QString>(m_v));
            if (!c)
                throw std::invalid_argument("not an amount: " + std::get<QString>(m_v).toStdString());
            return Value(*c);
        }
        return Value(toCurrency());
    case FieldType::Text:
    case FieldType::Memo:
        return Value(toString());
    case FieldType::DateTime: {
        const QDateTime d = toDateTime();
        if (!d.isValid())
            throw std::invalid_argument("not a date: " + toString().toStdString());
        return Value(d);
    }
    case FieldType::Boolean:
        return Value(toBool());
    case FieldType::Blob:
        return Value(toBlob());
    case FieldType::Unknown:
        break;
    }
    // Unknown asks for no conversion, so the value is returned in the kind it has.
    return *this;
}

// Two values of one kind use that kind's own comparison, so two nulls are equal, unlike in SQL.
bool Value::operator==(const Value& o) const
{
    if (m_v.index() == o.m_v.index())
        return m_v == o.m_v;
    // Needed before the text comparison below: a null and an empty text both turn into "", and
    // would otherwise be equal.
    if (isNull() || o.isNull())
        return false;
    // Numbers of different kinds compare by value.
    const bool num = isInteger() || isDouble() || isCurrency() || isBool();
    const bool onum = o.isInteger() || o.isDouble() || o.isCurrency() || o.isBool();
    if (num && onum) {
        // With money on either side both are brought to Currency first, so the binary error of a
        // double does not spoil the match. Otherwise both go through double, and true equals 1.
        if (isCurrency() || o.isCurrency())
            return toCurrency() == o.toCurrency();
        return toDouble() == o.toDouble();
    }
    // What is left compares as written text: a bool true equals the text "True", but the integer 1
    // does not equal the text "1.0".
    return toString() == o.toString();
}
