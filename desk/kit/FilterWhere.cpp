/*
 * Builds parameterised conditions from search inputs and can write them out for reading. build()
 * picks a form by field kind and adds the pieces to one condition, with the text holding a ? for
 * each value and the values kept beside it in the same order. shownText() depends on that order
 * when it puts literals back in place of the marks. An input that cannot be read throws out of
 * build(), so no partial condition is returned.
 */
#include "FilterWhere.h"

#include <QDateTime>
#include <stdexcept>

namespace FilterWhere {
namespace {

// "12" becomes the integer 12 and "12.5" a Currency. Digits too long for 64 bits fail the first
// parse and go on to the Currency one.
Value numberValue(const FilterInput& in)
{
    const QString t = in.text.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        return std::int64_t(n);
    // A number with decimals is compared as an exact four-decimal value
    // (money and quantities are stored so).
    const auto c = Currency::parse(t);
    if (!c)
        throw std::invalid_argument(QStringLiteral("%1: \"%2\" is not a number").arg(in.field.fieldTitle, t).toStdString());
    return *c;
}

// Looks for digits instead of comparing with the mask, so the separators may come with or without
// their blanks.
bool dateIsEmpty(const QString& text)
{
    for (QChar c : text)
        if (c.isDigit())
            return false;
    return true;
}

QDate dateValue(const FilterInput& in)
{
    const QDate d = QDate::fromString(in.text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw std::invalid_argument(QStringLiteral("%1: \"%2\" is not a date").arg(in.field.fieldTitle, in.text).toStdString());
    return d;
}

} // namespace

SqlCondition equals(const QString& fieldName, const Value& value)
{
    return {SqlSafe::quoted(fieldName) + QStringLiteral(" = ?"), {value}};
}

// The upper bound is exclusive: from the 5th to the 7th gives >= the 5th 00:00 and < the 8th
// 00:00, which keeps a row stamped 23:59:59 on the 7th. With both ends null the condition stays
// empty.
SqlCondition dateRange(const QString& fieldName, const QDate& from, const QDate& to)
{
    SqlCondition c;
    const QString f = SqlSafe::quoted(fieldName);
    if (from.isValid())
        c.andWith({f + QStringLiteral(" >= ?"), {Value(QDateTime(from, QTime(0, 0)))}});
    if (to.isValid())
        c.andWith({f + QStringLiteral(" < ?"), {Value(QDateTime(to.addDays(1), QTime(0, 0)))}});
    return c;
}

SqlCondition build(const std::vector<FilterInput>& inputs)
{
    SqlCondition out;
    for (const FilterInput& in : inputs) {
        const QString& name = in.field.fieldName;
        switch (in.field.dataType) {
        case FilterField::Text:
            if (!in.text.isEmpty())
                out.andWith({SqlSafe::quoted(name) + QStringLiteral(" like ?"),
                             {SqlSafe::containing(in.text)}});
            break;
        case FilterField::Number:
            if (!in.text.trimmed().isEmpty())
                out.andWith(equals(name, numberValue(in)));
            break;
        case FilterField::Date:
            // A stored date carries its time, so "that day" is the whole day.
            if (!dateIsEmpty(in.text)) {
                const QDate d = dateValue(in);
                out.andWith(dateRange(name, d, d));
            }
            break;
        case FilterField::DropDown:
            if (!in.text.isEmpty())
                out.andWith(equals(name, Value(in.text)));
            break;
        case FilterField::Check:
            out.andWith(equals(name, Value(in.checked)));
            break;
        default:
            break;   // lookup lists and unknown kinds add nothing
        }
    }
    return out;
}

// Simply appends, so the base query must not already have a where clause or end in an order by.
QString withCondition(const QString& baseQuery, const SqlCondition& condition)
{
    return condition.isEmpty() ? baseQuery : baseQuery + QStringLiteral(" where ") + condition.text;
}

namespace {

QString literal(const Value& v)
{
    if (v.isNull())
        return QStringLiteral("Null");
    // Quotes are doubled, so O'Neil reads 'O''Neil'.
    if (v.isText())
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    if (v.isDateTime()) {
        const QDateTime d = v.toDateTime();
        return QLatin1Char('#')
               + d.toString(d.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               + QLatin1Char('#');
    }
    return v.toString();
}

} // namespace

QString shownText(const SqlCondition& condition)
{
    QString out;
    std::size_t next = 0;
    QChar quote;   // inside '...', "..." or [...]
    for (const QChar c : condition.text) {
        if (!quote.isNull()) {
            // A doubled quote inside a text closes it and the next character reopens it, so the
            // scan stays in step. A ? within quotes or brackets is copied as it is and uses up no
            // parameter.
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == u'\'' || c == u'"')
            quote = c;
        else if (c == u'[')
            quote = QLatin1Char(']');
        if (c == u'?' && next < condition.params.size())
            out += literal(condition.params[next++]);
        else
            out += c;
    }
    return out;
}

} // namespace FilterWhere
