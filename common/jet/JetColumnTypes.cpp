/*
 * Works out the column types of a Jet SELECT from its tokens alone, without running it. The
 * statement is tokenized and its brackets are paired once; the outermost select is then split into
 * item ranges and FROM sources, and each item is typed by walking its operands. Columns are
 * resolved through the caller's lookup, functions through a fixed table, and bracketed parts and
 * subqueries by recursion over the same token list. Ranges are half open, [first, last), and hold
 * indexes into that list. What cannot be deduced is Unknown, and a statement whose columns cannot
 * be listed gives an empty result.
 */
#include "JetColumnTypes.h"

#include "JetTokenizer.h"

#include <QHash>
#include <optional>

namespace JetSql {

namespace {

// A Null literal: it takes the type of what it meets in IIf or Nz.
constexpr auto NullType = FieldType(0xFF);

// Boolean counts as a number because Yes/No values can be added up. NullType does not, so a Null
// inside a sum makes the whole Unknown.
bool isNumber(FieldType t)
{
    return t == FieldType::Integer || t == FieldType::AutoInc || t == FieldType::Double || t == FieldType::Currency
           || t == FieldType::Boolean;
}

// Numbers met in one sum or product: money stays money, a fraction makes
// the whole a double.
FieldType numeric(FieldType a, FieldType b)
{
    if (a == FieldType::Double || b == FieldType::Double)
        return FieldType::Double;
    if (a == FieldType::Currency || b == FieldType::Currency)
        return FieldType::Currency;
    // AutoInc and Boolean end here too, so adding two Yes/No columns gives Integer.
    return FieldType::Integer;
}

// Either of two branches (IIf, Nz).
FieldType either(FieldType a, FieldType b)
{
    // A Null gives way to the other branch: IIf(x, Null, 5) is Integer. If both are Null the
    // result stays NullType, and the caller has to deal with it.
    if (a == NullType)
        return b;
    if (b == NullType || a == b)
        return a;
    if (isNumber(a) && isNumber(b))
        return numeric(a, b);
    // Two Memos have already been returned as Memo by the equality test above; only a mix of the
    // two comes out as Text.
    if ((a == FieldType::Text || a == FieldType::Memo) && (b == FieldType::Text || b == FieldType::Memo))
        return FieldType::Text;
    return FieldType::Unknown;
}

// One entry of a FROM list. An empty table name makes column() pass over the entry.
struct Source {
    QString table;   // empty for a derived table
    QString alias;
};

// Groups the functions by how their result type follows from the call: a fixed type, the type of
// an argument, or a choice between two arguments.
enum class Fn { Count, Aggregate, Double, Integer, Currency, Text, Date, Boolean, SameAsArgument, Nz, IIf };

// The keys are lower case, so call() has to lower a name before looking it up. The table is built
// once, on the first call.
const QHash<QString, Fn>& functions()
{
    static const QHash<QString, Fn> map = [] {
        QHash<QString, Fn> m;
        const auto add = [&m](Fn kind, std::initializer_list<const char*> names) {
            for (const char* n : names)
                m.insert(QString::fromLatin1(n), kind);
        };
        add(Fn::Count, {"count"});
        add(Fn::Aggregate, {"sum", "min", "max", "first", "last"});
        add(Fn::Double, {"avg", "stdev", "stdevp", "var", "varp", "cdbl", "val", "sqr", "log", "exp", "rnd", "sin",
                         "cos", "tan", "atn"});
        add(Fn::Integer, {"clng", "cint", "len", "instr", "year", "month", "day", "hour", "minute", "second",
                          "weekday", "datepart", "datediff", "sgn", "asc"});
        add(Fn::Currency, {"ccur"});
        add(Fn::Text, {"cstr", "format", "left", "right", "mid", "ucase", "lcase", "trim", "ltrim", "rtrim", "space",
                       "string", "chr", "str", "hex", "oct", "replace"});
        add(Fn::Date, {"cdate", "dateadd", "datevalue", "timevalue", "now", "date", "time", "dateserial",
                       "timeserial"});
        add(Fn::Boolean, {"cbool"});
        add(Fn::SameAsArgument, {"abs", "int", "fix", "round"});
        add(Fn::Nz, {"nz"});
        add(Fn::IIf, {"iif"});
        return m;
    }();
    return map;
}

// Types one statement. It keeps references to the SQL text and the lookup, so both must outlive
// it; the tokens read their text back from that same string.
class Typer {
public:
    Typer(const QString& sql, std::vector<Token> tokens, const ColumnTypeLookup& lookup)
        : m_sql(sql)
        , m_t(std::move(tokens))
        , m_lookup(lookup)
        , m_match(m_t.size(), -1)
    {
        // The stack holds the positions of brackets still open. For "( a ( b ) )", tokens 0 to 5,
        // it sets m_match[2] to 4 and then m_match[0] to 5. A bracket that never closes keeps -1,
        // which later code tests for.
        std::vector<int> open;
        for (int i = 0; i < int(m_t.size()); ++i) {
            if (isOp(i, "("))
                open.push_back(i);
            else if (isOp(i, ")") && !open.empty()) {
                m_match[std::size_t(open.back())] = i;
                open.pop_back();
            }
        }
    }

    std::vector<FieldType> outermost()
    {
        // The End token and trailing semicolons are cut off first; otherwise they would belong to
        // the last item of a select without FROM and make it Unknown.
        int end = int(m_t.size()) - (m_t.empty() || m_t.back().kind != TokenKind::End ? 0 : 1);
        while (end > 0 && isOp(end - 1, ";"))
            --end;
        int b = 0;
        while (b < end && isOp(b, "("))
            ++b;
        if (b >= end || !isWord(b, "select"))
            return {};
        const Select s = select(b, end, {});
        // A star stands for a number of columns that the tokens do not tell. A partial list would
        // put types on the wrong columns, so none is returned.
        if (s.star)
            return {};
        std::vector<FieldType> types;
        for (const auto& [first, last] : s.items) {
            const FieldType t = typeOf(first, last, s.sources);
            // NullType is a marker for use inside this code and no declared FieldType, so it must
            // not reach the caller.
            types.push_back(t == NullType ? FieldType::Unknown : t);
        }
        return types;
    }

private:
    // The parts of one SELECT: a token range per item, the sources in the order they are searched,
    // and whether any item ends in a star.
    struct Select {
        std::vector<std::pair<int, int>> items;
        std::vector<Source> sources;
        bool star = false;
    };

    QStringView text(int i) const { return m_t[std::size_t(i)].text(m_sql); }
    TokenKind kind(int i) const { return m_t[std::size_t(i)].kind; }
    bool isOp(int i, const char* op) const { return kind(i) == TokenKind::Operator && text(i) == QLatin1String(op); }
    bool isWord(int i, const char* w) const
    {
        return kind(i) == TokenKind::Word && text(i).compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool isAnyWord(int i, std::initializer_list<const char*> words) const
    {
        for (const char* w : words)
            if (isWord(i, w))
                return true;
        return false;
    }
    // A Name token gives its value field, a plain word its text as written in the statement.
    QString name(int i) const
    {
        return kind(i) == TokenKind::Name ? m_t[std::size_t(i)].value : text(i).toString();
    }
    // The index after the bracketed group opened at i (or after i).
    int skip(int i, int end) const
    {
        // Jumping over a whole group keeps the commas and the FROM of a nested call or subquery
        // out of the caller's sight. An unpaired bracket advances by one token only, so the loops
        // still come to an end.
        if (isOp(i, "(") && m_match[std::size_t(i)] > i)
            return std::min(m_match[std::size_t(i)] + 1, end);
        return i + 1;
    }

    // A select from tokens [b, end), b being its SELECT; `outer` are the
    // sources of the statement around it (a correlated subquery).
    Select select(int b, int end, const std::vector<Source>& outer)
    {
        Select s;
        int i = b + 1;
        while (i < end && isAnyWord(i, {"distinct", "distinctrow", "all"}))
            ++i;
        // For "TOP 10 PERCENT" this passes TOP and its number together and then PERCENT, so the
        // first item starts at the real expression.
        if (i < end && isWord(i, "top")) {
            i += 2;
            if (i < end && isWord(i, "percent"))
                ++i;
        }
        int from = end;
        int start = i;
        // Splits at the commas of this level only: "a, f(b, c) FROM t" gives the items "a" and
        // "f(b, c)", because skip() passes the brackets in one go.
        for (; i < end; i = skip(i, end)) {
            if (isWord(i, "from")) {
                from = i;
                break;
            }
            if (isOp(i, ",")) {
                s.items.push_back(item(start, i, &s.star));
                start = i + 1;
            }
        }
        // The last item has no comma after it and ends at FROM, or at the end of the range when
        // there is none. The list therefore has at least one item.
        s.items.push_back(item(start, from, &s.star));
        if (from < end)
            s.sources = sources(from + 1, end);
        // The select's own sources stay in front, so an unqualified name is looked for in the
        // inner tables first and in the surrounding ones after that.
        s.sources.insert(s.sources.end(), outer.begin(), outer.end());
        return s;
    }

    // One select item without its "AS name".
    std::pair<int, int> item(int b, int e, bool* star) const
    {
        // In "a AS b" the word AS is second from the end, so dropping two tokens leaves "a".
        if (e - b >= 2 && isWord(e - 2, "as"))
            e -= 2;
        // Catches both "*" and "t.*". Count(*) ends in a bracket and is not taken for a star.
        if (e > b && isOp(e - 1, "*"))
            *star = true;
        return {b, e};
    }

    // Walks the FROM clause with one flag, expectTable, which says whether the next name is a
    // table. In "t AS a INNER JOIN u ON a.x = u.y" it reads t with alias a, JOIN sets the flag
    // again, u is read, and the names after ON are stepped over because the flag is off.
    std::vector<Source> sources(int b, int end) const
    {
        static const std::initializer_list<const char*> stops{"where", "group", "order", "having", "union"};
        static const std::initializer_list<const char*> joins{"inner", "left", "right", "outer", "cross", "join", "on"};
        std::vector<Source> out;
        bool expectTable = true;
        int i = b;
        while (i < end && !isAnyWord(i, stops)) {
            if (isOp(i, "(")) {
                if (expectTable && i + 1 < end && !isWord(i + 1, "select")) {
                    ++i;   // a bracketed join: its tables follow
                    continue;
                }
                // Without a table expected, the group is a bracketed part of a join condition and
                // is passed as a whole.
                i = skip(i, end);
                if (expectTable) {
                    // A derived table: its columns are not looked up.
                    Source derived;
                    if (i < end && isWord(i, "as"))
                        ++i;
                    // The words of a join and of the next clause are ruled out as aliases, since
                    // an alias may be left out and such a word may follow directly.
                    if (i < end && (kind(i) == TokenKind::Word || kind(i) == TokenKind::Name) && !isAnyWord(i, joins)
                        && !isAnyWord(i, stops))
                        derived.alias = name(i++);
                    out.push_back(derived);
                    expectTable = false;
                }
                continue;
            }
            if (isOp(i, ",") || isWord(i, "join")) {
                expectTable = true;
                ++i;
                continue;
            }
            if (expectTable && (kind(i) == TokenKind::Word || kind(i) == TokenKind::Name) && !isAnyWord(i, joins)) {
                Source s;
                s.table = name(i++);
                if (i < end && isWord(i, "as"))
                    ++i;
                if (i < end && (kind(i) == TokenKind::Word || kind(i) == TokenKind::Name) && !isAnyWord(i, joins)
                    && !isAnyWord(i, stops))
                    s.alias = name(i++);
                out.push_back(s);
                expectTable = false;
                continue;
            }
            ++i;
        }
        return out;
    }

    // Searches the sources in order and takes the first that knows the column. An alias hides the
    // table name: with "orders AS o", "o.id" matches and "orders.id" does not.
    FieldType column(const QString& qualifier, const QString& col, const std::vector<Source>& sources) const
    {
        for (const Source& s : sources) {
            if (s.table.isEmpty())
                continue;
            if (!qualifier.isEmpty() && qualifier.compare(s.alias, Qt::CaseInsensitive) != 0
                && !(s.alias.isEmpty() && qualifier.compare(s.table, Qt::CaseInsensitive) == 0))
                continue;
            const FieldType t = m_lookup(s.table, col);
            // Unknown from the lookup means the search goes on with the next source. A counter
            // column is reported as Integer, so AutoInc does not appear among the result types.
            if (t != FieldType::Unknown)
                return t == FieldType::AutoInc ? FieldType::Integer : t;
        }
        return FieldType::Unknown;
    }

    // The arguments of the call whose "(" is at `open`.
    std::vector<std::pair<int, int>> arguments(int open) const
    {
        // The bracket must have a partner; typeOf() checks that before it calls call(). Empty
        // brackets, as in "now()", give no arguments instead of one empty range.
        std::vector<std::pair<int, int>> args;
        const int close = m_match[std::size_t(open)];
        int start = open + 1;
        for (int i = start; i < close; i = skip(i, close)) {
            if (isOp(i, ",")) {
                args.emplace_back(start, i);
                start = i + 1;
            }
        }
        if (close > open + 1)
            args.emplace_back(start, close);
        return args;
    }

    FieldType call(const QString& fn, int open, const std::vector<Source>& sources)
    {
        const auto found = functions().constFind(fn.toLower());
        if (found == functions().constEnd())
            return FieldType::Unknown;
        const auto args = arguments(open);
        // Arguments are typed only when a rule asks for them. A missing one is Unknown, so a call
        // with too few arguments needs no check of its own.
        const auto arg = [&](std::size_t n) {
            return n < args.size() ? typeOf(args[n].first, args[n].second, sources) : FieldType::Unknown;
        };
        switch (*found) {
        case Fn::Count:
            return FieldType::Integer;
        case Fn::Aggregate: {
            const FieldType t = arg(0);
            if (t == NullType)
                return FieldType::Unknown;
            // Min, Max, First and Last return one of the values they read, so they keep its type,
            // texts and dates included.
            if (fn.compare(QLatin1String("sum"), Qt::CaseInsensitive) != 0)
                return t;
            // A sum is a number whatever it adds; Yes/No adds up as counts.
            return t == FieldType::Boolean ? FieldType::Integer : isNumber(t) ? t : FieldType::Unknown;
        }
        case Fn::SameAsArgument: {
            const FieldType t = arg(0);
            return isNumber(t) ? t : FieldType::Unknown;
        }
        case Fn::Double:
            return FieldType::Double;
        case Fn::Integer:
            return FieldType::Integer;
        case Fn::Currency:
            return FieldType::Currency;
        case Fn::Text:
            return FieldType::Text;
        case Fn::Date:
            return FieldType::DateTime;
        case Fn::Boolean:
            return FieldType::Boolean;
        case Fn::Nz:
            // With one argument the type is that of the argument; with two, the replacement value
            // counts as well, so Nz of an Integer column and 0.5 is Double.
            return args.size() < 2 ? arg(0) : either(arg(0), arg(1));
        case Fn::IIf:
            // The condition, argument 0, has no influence on the type and is not looked at.
            return either(arg(1), arg(2));
        }
        return FieldType::Unknown;
    }

    // An expression in tokens [b, e): its operands joined by arithmetic or
    // "&"; anything else (a comparison, "and", "like") is not typed.
    FieldType typeOf(int b, int e, const std::vector<Source>& sources)
    {
        // Collects operand types first and decides at the end. Precedence does not matter, since
        // only the kinds met count: for a Currency column, "price * 2 + 1.5" collects Currency,
        // Integer and Double, and the result is Double.
        std::vector<FieldType> operands;
        bool concatenated = false, divided = false, whole = false;
        int i = b;
        while (i < e) {
            // Signs before an operand do not change its type. The loop runs before each operand,
            // so "a - -b" is read as well.
            while (i < e && (isOp(i, "-") || isOp(i, "+")))
                ++i;
            if (i >= e)
                return FieldType::Unknown;
            FieldType t = FieldType::Unknown;
            if (isOp(i, "(")) {
                const int close = m_match[std::size_t(i)];
                // A partner outside the range would carry the walk past the end of this
                // expression.
                if (close < 0 || close >= e)
                    return FieldType::Unknown;
                if (isWord(i + 1, "select")) {
                    // A subquery used as a value has the type of its first item. The current
                    // sources are handed in, so it can refer to columns of the statement around
                    // it.
                    const Select inner = select(i + 1, close, sources);
                    t = inner.star || inner.items.empty()
                            ? FieldType::Unknown
                            : typeOf(inner.items.front().first, inner.items.front().second, inner.sources);
                } else {
                    t = typeOf(i + 1, close, sources);
                }
                i = close + 1;
            } else if (kind(i) == TokenKind::Word && i + 1 < e && isOp(i + 1, "(")) {
                const int close = m_match[std::size_t(i + 1)];
                if (close < 0 || close >= e)
                    return FieldType::Unknown;
                t = call(text(i).toString(), i + 1, sources);
                i = close + 1;
            } else if ((kind(i) == TokenKind::Word || kind(i) == TokenKind::Name) && i + 2 < e && isOp(i + 1, ".")
                       && (kind(i + 2) == TokenKind::Word || kind(i + 2) == TokenKind::Name)) {
                t = column(name(i), name(i + 2), sources);
                i += 3;
            } else if (kind(i) == TokenKind::Word) {
                // Null, True and the other keywords count only as Word tokens; a Name token with
                // the same spelling goes to the column lookup below.
                if (isWord(i, "null"))
                    t = NullType;
                else if (isAnyWord(i, {"true", "false"}))
                    t = FieldType::Boolean;
                else if (isAnyWord(i, {"not", "exists", "case"}))
                    return FieldType::Unknown;
                else
                    t = column(QString(), name(i), sources);
                ++i;
            } else if (kind(i) == TokenKind::Name) {
                t = column(QString(), name(i), sources);
                ++i;
            } else if (kind(i) == TokenKind::Number) {
                const QStringView n = text(i);
                // A point or an exponent makes a Double, so "1.0" and "1e3" are Double and "10" is
                // Integer.
                t = n.contains(u'.') || n.contains(u'e', Qt::CaseInsensitive) ? FieldType::Double : FieldType::Integer;
                ++i;
            } else if (kind(i) == TokenKind::String) {
                t = FieldType::Text;
                ++i;
            } else if (kind(i) == TokenKind::Date) {
                t = FieldType::DateTime;
                ++i;
            } else {
                return FieldType::Unknown;
            }
            operands.push_back(t);
            if (i >= e)
                break;
            if (isOp(i, "&"))
                concatenated = true;
            else if (isOp(i, "/") || isOp(i, "^"))
                divided = true;
            else if (isOp(i, "\\") || isWord(i, "mod"))
                whole = true;
            else if (!isOp(i, "+") && !isOp(i, "-") && !isOp(i, "*"))
                return FieldType::Unknown;
            ++i;
        }
        // A lone operand keeps its type untouched. This is how texts, dates and NullType get
        // through, which the number test below would turn away.
        if (operands.size() == 1)
            return operands.front();
        // Must come before the number test: "&" gives a text whatever it joins, so "name & 1" is
        // Text.
        if (concatenated)
            return FieldType::Text;
        // Integer is the weakest kind, so it is a neutral start that any Currency or Double
        // operand replaces.
        FieldType sum = FieldType::Integer;
        for (FieldType t : operands) {
            if (!isNumber(t))
                return FieldType::Unknown;   // a text or a date: "+" may join or shift it
            sum = numeric(sum, t);
        }
        // Division overrides the kind found so far: a Currency divided by 2 is Double.
        if (divided)
            return FieldType::Double;
        // "\" and Mod give whole numbers; mixed with fractions the whole is one.
        if (whole)
            return sum == FieldType::Integer ? FieldType::Integer : FieldType::Double;
        return sum;
    }

    const QString& m_sql;
    std::vector<Token> m_t;
    const ColumnTypeLookup& m_lookup;
    // Declared after m_t because members are initialized in this order and its size is taken from
    // m_t once the tokens have been moved in.
    std::vector<int> m_match;
};

} // namespace

// Text that cannot be tokenized gives the same empty list as a star or a statement that is no
// select, so a caller reads it as "types not known", not as an error.
std::vector<FieldType> selectColumnTypes(const QString& jetSql, const ColumnTypeLookup& lookup)
{
    std::vector<Token> tokens;
    try {
        tokens = tokenize(jetSql);
    } catch (const JetSqlError&) {
        return {};
    }
    return Typer(jetSql, std::move(tokens), lookup).outermost();
}

} // namespace JetSql
