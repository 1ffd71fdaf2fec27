/*
 * Turns template text with bracketed expressions into parts, and expressions into trees that are
 * evaluated against a context. Text goes through a tokenizer and a recursive-descent parser, which
 * throws on bad syntax; parseText() catches these errors and stores them in the part. evaluate()
 * walks the finished tree and asks the EvalContext for names, sums and counts, so data access
 * stays outside. Values that cannot be computed, such as a division by zero, come back as a null
 * Value instead of an exception. The format functions turn results into display text, preferring
 * exact integer or Currency arithmetic and using floating point for doubles or beyond the money
 * range.
 */
#include "PrintExpr.h"

#include "MoneyToCase.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace Print {

namespace {

// ---------------------------------------------------------------- tokens
struct Token {
    enum class Kind { End, Number, String, Name, Op };
    Kind kind = Kind::End;
    QString text;
    // Zero-based offset into the source; error messages print it plus one.
    int pos = 0;
};

bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// The dot belongs to the name, so "RMDSTCD.Money" arrives as one token and the parser needs no
// member operator. A digit may follow but not start a name: "12ab" gives the number 12 and then
// the name ab, which parseAll() rejects.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('#');
}

// Splits the whole text in one pass. Each branch must move i forward or throw, otherwise the loop
// would not end.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        // A leading dot counts only when a digit follows, so ".5" is a number and a lone "." is an
        // error. The run takes in every dot it meets; whether the result is a valid number is
        // decided in primary().
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s.at(i + 1).isDigit())) {
            t.kind = Token::Kind::Number;
            while (i < n && (s.at(i).isDigit() || s.at(i) == QLatin1Char('.')))
                t.text += s.at(i++);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // The text may hold the other kind of quote freely, and its own kind doubled: 'it''s'
            // yields it's, and '' yields an empty text.
            t.kind = Token::Kind::String;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s.at(i) == c) {
                    if (i + 1 < n && s.at(i + 1) == c) {   // a doubled quote is one quote
                        t.text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.text += s.at(i++);
            }
            if (!closed)
                throw ExprError(QStringLiteral("unterminated text at %1").arg(t.pos + 1).toStdString());
        } else if (isNameStart(c)) {
            t.kind = Token::Kind::Name;
            while (i < n && isNameChar(s.at(i)))
                t.text += s.at(i++);
        } else {
            t.kind = Token::Kind::Op;
            // Two-character operators are tried first; otherwise "<=" would split into "<" and "="
            // and no longer parse as one comparison.
            const QString two = s.mid(i, 2);
            if (two == QLatin1String("<>") || two == QLatin1String("<=") || two == QLatin1String(">=")) {
                t.text = two;
                i += 2;
            } else if (QStringLiteral("+-*/(),=<>").contains(c)) {
                t.text = c;
                ++i;
            } else {
                throw ExprError(QStringLiteral("unexpected '%1' at %2").arg(c).arg(i + 1).toStdString());
            }
        }
        out.push_back(std::move(t));
    }
    // The closing End token lets peek() go without a bounds check: the parser steps only over
    // tokens it has matched as something else. Its position is the text length, so "ends early"
    // errors point just behind the text.
    Token end;
    end.pos = n;
    out.push_back(end);
    return out;
}

// ---------------------------------------------------------------- parser
class Parser {
public:
    // Tokenizing finishes before parsing starts, so an unreadable character late in the text is
    // reported ahead of a syntax error near its beginning.
    explicit Parser(const QString& s) : m_tokens(tokenize(s)) {}

    // Anything left after a complete expression is an error; without this check "1 2" would
    // quietly parse as 1.
    std::unique_ptr<ExprNode> parseAll()
    {
        auto e = orExpr();
        if (peek().kind != Token::Kind::End)
            fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        return e;
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    bool isOp(const char* op) const { return peek().kind == Token::Kind::Op && peek().text == QLatin1String(op); }
    bool isWord(const char* w) const
    {
        return peek().kind == Token::Kind::Name && peek().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    // Reports the position of the current token, so whether m_pos was advanced before the call
    // decides where the message points.
    [[noreturn]] void fail(const QString& what) const
    {
        throw ExprError(QStringLiteral("%1 at %2").arg(what).arg(peek().pos + 1).toStdString());
    }
    static std::unique_ptr<ExprNode> node(ExprNode::Kind k, const QString& name)
    {
        auto n = std::make_unique<ExprNode>();
        n->kind = k;
        n->name = name;
        return n;
    }
    // Takes ownership of both operands and checks the depth. A chain such as 1+1+1+1 is parsed by
    // a loop without recursion, yet each operator puts the tree so far one level lower, so only
    // this check limits it.
    std::unique_ptr<ExprNode> binary(const QString& op, std::unique_ptr<ExprNode> a, std::unique_ptr<ExprNode> b)
    {
        auto n = node(ExprNode::Kind::Binary, op);
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return withDepth(std::move(n));
    }

    // Bounds the parser's recursion; the trees it builds stay as deep as
    // their text is nested (left-leaning chains are bounded in binary()).
    class Nest {
    public:
        explicit Nest(Parser& p) : m_p(p)
        {
            if (++m_p.m_nesting > MaxExprDepth)
                throw ExprTooLarge(QStringLiteral("expression nested deeper than %1 at %2")
                                       .arg(MaxExprDepth)
                                       .arg(m_p.peek().pos + 1)
                                       .toStdString());
        }
        ~Nest() { --m_p.m_nesting; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& m_p;
    };

    // Looks at direct arguments only, which works because nodes are built bottom-up and composite
    // arguments already carry their depth.
    static int depthOf(const ExprNode& n)
    {
        int d = 0;
        for (const auto& a : n.args)
            d = std::max(d, a->depth);
        return d + 1;
    }
    // Every node that gets arguments passes through here once they are complete. The limit matters
    // after parsing too, since evaluate() and collectNames() recurse once per tree level.
    std::unique_ptr<ExprNode> withDepth(std::unique_ptr<ExprNode> n) const
    {
        n->depth = depthOf(*n);
        if (n->depth > MaxExprDepth)
            throw ExprTooLarge(QStringLiteral("expression nested deeper than %1 at %2")
                                   .arg(MaxExprDepth)
                                   .arg(peek().pos + 1)
                                   .toStdString());
        return n;
    }

    // Lowest precedence level. Each level calls the next tighter one: or, and, not, comparison, +
    // and -, * and /, sign, primary. Parentheses and call arguments come back in here, so the Nest
    // guard counts them; parentheses add no node, and the depth check alone would miss
    // "((((1))))".
    std::unique_ptr<ExprNode> orExpr()
    {
        const Nest nest(*this);
        auto a = andExpr();
        while (isWord("or")) {
            ++m_pos;
            a = binary(QStringLiteral("or"), std::move(a), andExpr());
        }
        return a;
    }
    std::unique_ptr<ExprNode> andExpr()
    {
        auto a = notExpr();
        while (isWord("and")) {
            ++m_pos;
            a = binary(QStringLiteral("and"), std::move(a), notExpr());
        }
        return a;
    }
    // "not" binds looser than a comparison: "not a = b" means not (a = b). Repeated "not" recurses
    // without passing orExpr(), hence its own Nest.
    std::unique_ptr<ExprNode> notExpr()
    {
        if (isWord("not")) {
            const Nest nest(*this);
            ++m_pos;
            auto n = node(ExprNode::Kind::Unary, QStringLiteral("not"));
            n->args.push_back(notExpr());
            return withDepth(std::move(n));
        }
        return comparison();
    }
    // Takes at most one comparison, so "1 < 2 < 3" leaves the second "<" over and fails as
    // unexpected. The order of the list does not matter, as isOp() compares whole tokens.
    std::unique_ptr<ExprNode> comparison()
    {
        auto a = additive();
        for (const char* op : {"=", "<>", "<", ">", "<=", ">="}) {
            if (isOp(op)) {
                ++m_pos;
                return binary(QString::fromLatin1(op), std::move(a), additive());
            }
        }
        return a;
    }
    // The loop makes the tree lean left: 10-3-2 becomes (10-3)-2 = 5, where right recursion would
    // give 9.
    std::unique_ptr<ExprNode> additive()
    {
        auto a = multiplicative();
        while (isOp("+") || isOp("-")) {
            const QString op = peek().text;
            ++m_pos;
            a = binary(op, std::move(a), multiplicative());
        }
        return a;
    }
    std::unique_ptr<ExprNode> multiplicative()
    {
        auto a = unary();
        while (isOp("*") || isOp("/")) {
            const QString op = peek().text;
            ++m_pos;
            a = binary(op, std::move(a), unary());
        }
        return a;
    }
    // A sign binds tighter than * and /, and may follow them, as in "2*-3". Signs can be stacked,
    // which is why each one counts as nesting.
    std::unique_ptr<ExprNode> unary()
    {
        if (isOp("-") || isOp("+")) {
            const Nest nest(*this);
            const QString op = peek().text;
            ++m_pos;
            auto n = node(ExprNode::Kind::Unary, op);
            n->args.push_back(unary());
            return withDepth(std::move(n));
        }
        return primary();
    }
    std::unique_ptr<ExprNode> primary()
    {
        const Token t = peek();
        switch (t.kind) {
        case Token::Kind::Number: {
            ++m_pos;
            auto n = node(ExprNode::Kind::Literal, {});
            // ok stays false both for a number with a dot and for digits too long for 64 bits, and
            // both then go to Currency. So "19" is an integer literal and "19.50" a money literal.
            bool ok = false;
            if (!t.text.contains(QLatin1Char('.'))) {
                const qlonglong v = t.text.toLongLong(&ok);
                if (ok)
                    n->literal = Value(std::int64_t(v));
            }
            if (!ok) {
                const auto c = Currency::parse(t.text);
                if (!c)
                    throw ExprError(QStringLiteral("bad number %1").arg(t.text).toStdString());
                n->literal = Value(*c);
            }
            return n;
        }
        case Token::Kind::String: {
            ++m_pos;
            auto n = node(ExprNode::Kind::Literal, {});
            n->literal = Value(t.text);
            return n;
        }
        case Token::Kind::Name: {
            ++m_pos;
            // Only a following "(" makes a name a call. Function names are not checked here; an
            // unknown one parses and evaluates to null.
            if (!isOp("("))
                return node(ExprNode::Kind::Name, t.text);
            ++m_pos;
            auto call = node(ExprNode::Kind::Call, t.text);
            const bool aggregate = isAggregate(t.text);
            if (aggregate && m_inAggregate)
                fail(QStringLiteral("%1 inside an aggregate").arg(t.text));
            // The flag stays set for the whole argument list, so SUM(1 + FormatFloat('0', SUM(x)))
            // is refused although the inner SUM is not a direct argument. The old value is put
            // back after ")", so SUM(a) + SUM(b) is allowed.
            const bool outer = m_inAggregate;
            m_inAggregate = m_inAggregate || aggregate;
            if (!isOp(")")) {
                for (;;) {
                    call->args.push_back(orExpr());
                    if (isOp(","))
                        ++m_pos;
                    else
                        break;
                }
            }
            if (!isOp(")"))
                fail(QStringLiteral("')' expected"));
            ++m_pos;
            m_inAggregate = outer;
            return withDepth(std::move(call));
        }
        case Token::Kind::Op:
            if (t.text == QLatin1String("(")) {
                ++m_pos;
                auto e = orExpr();
                if (!isOp(")"))
                    fail(QStringLiteral("')' expected"));
                ++m_pos;
                return e;
            }
            fail(QStringLiteral("unexpected '%1'").arg(t.text));
        case Token::Kind::End:
            fail(QStringLiteral("expression ends early"));
        }
        fail(QStringLiteral("unexpected token"));
    }

    static bool isAggregate(const QString& name)
    {
        // COUNT reads a row count and never evaluates its argument.
        return name.compare(QLatin1String("SUM"), Qt::CaseInsensitive) == 0;
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_nesting = 0;
    bool m_inAggregate = false;
};

// ---------------------------------------------------------------- values
bool isNumeric(const Value& v) { return v.isInteger() || v.isDouble() || v.isCurrency() || v.isBool(); }

// A text operand that reads as a number counts as one in arithmetic.
Value asNumber(const Value& v)
{
    if (v.isText()) {
        if (const auto c = Currency::parse(v.toString().trimmed()))
            return Value(*c);
    }
    if (v.isBool())
        return Value(std::int64_t(v.toBool() ? 1 : 0));
    return v;
}

// Expects a numeric value. The conversion can throw beyond the money range, so calls to it stand
// inside a try block.
Currency toMoney(const Value& v)
{
    if (v.isCurrency())
        return v.toCurrency();
    if (v.isDouble())
        return Currency::fromDouble(v.toDouble());
    return Currency::fromInt(v.toInt());
}

// Computes + - * / on two values. Doubles win over exact types, integers stay integers where they
// can, and the rest is done in Currency. Operands that are not numbers, and a zero divisor, give
// null.
Value arithmetic(const QString& op, Value a, Value b)
{
    // Decided before nulls are replaced by zero, so joining a caption to an empty field does not
    // add a 0. "Qty: " + 5 gives "Qty: 5", while '12' + '3' gives 15 because both texts read as
    // numbers.
    if (op == QLatin1String("+") && ((a.isText() && !Currency::parse(a.toString().trimmed())) ||
                                     (b.isText() && !Currency::parse(b.toString().trimmed())) ||
                                     a.isDateTime() || b.isDateTime()))
        return Value(a.toString() + b.toString());
    // Two nulls stay null, so the result shows empty; a single null counts as 0, so null + 5 is 5.
    if (a.isNull() && b.isNull())
        return Value();
    a = a.isNull() ? Value(std::int64_t(0)) : asNumber(a);
    b = b.isNull() ? Value(std::int64_t(0)) : asNumber(b);
    if (!isNumeric(a) || !isNumeric(b))
        return Value();
    const QChar o = op.at(0);
    if (a.isDouble() || b.isDouble()) {
        const double x = a.toDouble(), y = b.toDouble();
        switch (o.unicode()) {
        case '+': return Value(x + y);
        case '-': return Value(x - y);
        case '*': return Value(x * y);
        default: return y == 0 ? Value() : Value(x / y);
        }
    }
    // Division skips this branch, as integer division would drop the fraction: 7/2 is divided as
    // money. On overflow the unfinished result is ignored and the same operation is tried in
    // Currency below.
    if (a.isInteger() && b.isInteger() && o != QLatin1Char('/')) {
        std::int64_t r = 0;
        const std::int64_t x = a.toInt(), y = b.toInt();
        const bool overflow = o == QLatin1Char('+')   ? __builtin_add_overflow(x, y, &r)
                            : o == QLatin1Char('-') ? __builtin_sub_overflow(x, y, &r)
                                                    : __builtin_mul_overflow(x, y, &r);
        if (!overflow)
            return Value(r);
    }
    try {
        const Currency x = toMoney(a), y = toMoney(b);
        switch (o.unicode()) {
        case '+': return Value(x + y);
        case '-': return Value(x - y);
        case '*': return Value(x * y);
        default: return y.isZero() ? Value() : Value(x / y);
        }
    } catch (const std::exception&) {
        return Value();   // beyond the money range: shown empty
    }
}

// Returns a negative, zero or positive number. Numeric texts compare as numbers, so '10' is
// greater than '9', which a text comparison would turn round. If either side is neither a number
// nor a numeric text, the original values are compared as case-sensitive text, except for two
// dates.
int compareValues(const Value& a0, const Value& b0)
{
    if (a0.isDateTime() && b0.isDateTime()) {
        const QDateTime a = a0.toDateTime(), b = b0.toDateTime();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const Value a = asNumber(a0), b = asNumber(b0);
    if (isNumeric(a) && isNumeric(b)) {
        if (a.isDouble() || b.isDouble()) {
            const double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        try {
            const Currency x = toMoney(a), y = toMoney(b);
            return x < y ? -1 : x > y ? 1 : 0;
        } catch (const std::exception&) {
            // Beyond the money range: compared as floating point.
            const double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        }
    }
    return a0.toString().compare(b0.toString());
}

// A text is true when it is not empty, so even '0' is true.
bool truth(const Value& v)
{
    if (v.isText())
        return !v.toString().isEmpty();
    return v.toBool();
}

// Drops trailing zeros of the fraction down to minDecimals, and the point when nothing follows it:
// "1.50" with 0 becomes "1.5", "2.00" becomes "2". The early return without a point keeps "100"
// from losing its zeros.
QString trimDecimals(QString s, int minDecimals)
{
    const int point = int(s.indexOf(QLatin1Char('.')));
    if (point < 0)
        return s;
    while (s.size() - point - 1 > minDecimals && s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

} // namespace

// The length is checked before tokenizing, so an oversized text costs no token list. Throws
// ExprTooLarge for a limit and ExprError for bad syntax.
ExprPtr parseExpression(const QString& text)
{
    if (text.size() > MaxExprLength)
        throw ExprTooLarge(QStringLiteral("expression longer than %1 characters").arg(MaxExprLength).toStdString());
    Parser p(text);
    return ExprPtr(p.parseAll());
}

// Splits text into literal and expression parts in reading order: "No. [Code]/[Line]" gives "No.
// ", Code, "/" and Line. It does not throw on a bad expression, and a "]" without an opening
// bracket is plain text.
std::vector<TextPart> parseText(const QString& text)
{
    std::vector<TextPart> parts;
    QString literal;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('[')) {
            literal += c;
            ++i;
            continue;
        }
        // The matching ']' outside quotes and nested brackets.
        int depth = 0;
        // Holds the open quote character, or null outside quotes, so the bracket in
        // [FormatFloat('0]', x)] does not end the expression. A doubled quote closes and reopens
        // at once, which leaves the state right.
        QChar quote;
        int j = i;
        for (; j < n; ++j) {
            const QChar d = text.at(j);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == QLatin1Char('\'') || d == QLatin1Char('"')) {
                quote = d;
            } else if (d == QLatin1Char('[')) {
                ++depth;
            } else if (d == QLatin1Char(']') && --depth == 0) {
                break;
            }
        }
        if (j >= n) {   // no closing bracket: the rest is text
            literal += text.mid(i);
            break;
        }
        if (!literal.isEmpty()) {
            TextPart lit;
            lit.literal = literal;
            parts.push_back(std::move(lit));
            literal.clear();
        }
        TextPart part;
        part.source = text.mid(i + 1, j - i - 1);
        // A failed expression still becomes a part, with its source and error kept, so the
        // neighbouring parts are unaffected. An empty "[]" lands here too, with "expression ends
        // early". The length limit applies to each bracket, not to the whole text.
        try {
            part.expr = parseExpression(part.source);
        } catch (const ExprTooLarge& e) {
            part.error = QString::fromUtf8(e.what());
            part.tooLarge = true;
        } catch (const ExprError& e) {
            part.error = QString::fromUtf8(e.what());
        }
        parts.push_back(std::move(part));
        i = j + 1;
    }
    if (!literal.isEmpty()) {
        TextPart lit;
        lit.literal = literal;
        parts.push_back(std::move(lit));
    }
    return parts;
}

// Must name the same functions as the Call case of evaluate(); one added only there would work but
// be reported as unknown by isKnownFunction().
const QStringList& knownFunctions()
{
    static const QStringList names = {QStringLiteral("SUM"), QStringLiteral("COUNT"), QStringLiteral("MoneyToCase"),
                                      QStringLiteral("FormatFloat"), QStringLiteral("FormatDateTime")};
    return names;
}

bool isKnownFunction(const QString& name)
{
    return knownFunctions().contains(name, Qt::CaseInsensitive);
}

// Appends in tree order and keeps duplicates; either list may be null if the caller does not want
// it. FormatFloat('0.00', SUM(RMDSTCD.Money)) yields the functions FormatFloat and SUM and the
// name RMDSTCD.Money.
void collectNames(const ExprNode& node, QStringList* names, QStringList* functions)
{
    if (node.kind == ExprNode::Kind::Name && names)
        names->append(node.name);
    if (node.kind == ExprNode::Kind::Call && functions)
        functions->append(node.name);
    // COUNT(RMDSX) names a data set, not a field.
    if (node.kind == ExprNode::Kind::Call && node.name.compare(QLatin1String("COUNT"), Qt::CaseInsensitive) == 0)
        return;
    for (const auto& a : node.args)
        collectNames(*a, names, functions);
}

// Computes a node by recursion. A wrong argument count or type in a call gives null instead of an
// error, so one bad expression does not stop the output.
Value evaluate(const ExprNode& node, EvalContext& ctx)
{
    switch (node.kind) {
    case ExprNode::Kind::Literal:
        return node.literal;
    case ExprNode::Kind::Name:
        return ctx.name(node.name);
    case ExprNode::Kind::Unary: {
        const Value a = evaluate(*node.args[0], ctx);
        if (node.name == QLatin1String("not"))
            return Value(!truth(a));
        // Computed as 0 - a, so the rules of arithmetic() apply: a numeric text is negated as a
        // number, other text gives null, and a null operand gives 0.
        if (node.name == QLatin1String("-"))
            return arithmetic(QStringLiteral("-"), Value(std::int64_t(0)), a);
        return a;
    }
    case ExprNode::Kind::Binary: {
        const QString& op = node.name;
        // "and" and "or" are handled before both operands are evaluated, because the right side
        // must be skipped when the left side already decides. The result is a bool, not one of the
        // operands.
        if (op == QLatin1String("and"))
            return Value(truth(evaluate(*node.args[0], ctx)) && truth(evaluate(*node.args[1], ctx)));
        if (op == QLatin1String("or"))
            return Value(truth(evaluate(*node.args[0], ctx)) || truth(evaluate(*node.args[1], ctx)));
        const Value a = evaluate(*node.args[0], ctx);
        const Value b = evaluate(*node.args[1], ctx);
        if (op.size() == 1 && QStringLiteral("+-*/").contains(op))
            return arithmetic(op, a, b);
        const int c = compareValues(a, b);
        if (op == QLatin1String("=")) return Value(c == 0);
        if (op == QLatin1String("<>")) return Value(c != 0);
        if (op == QLatin1String("<")) return Value(c < 0);
        if (op == QLatin1String(">")) return Value(c > 0);
        if (op == QLatin1String("<=")) return Value(c <= 0);
        return Value(c >= 0);
    }
    case ExprNode::Kind::Call: {
        const QString& f = node.name;
        auto is = [&](const char* name) { return f.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        // The argument is handed over as a tree, not as a value, so the context can evaluate it as
        // often as it needs.
        if (is("SUM"))
            return node.args.size() == 1 ? ctx.sum(*node.args[0]) : Value();
        // Without an argument the context gets an empty name and picks the source itself. Anything
        // but a plain name, such as COUNT(1+2), gives null.
        if (is("COUNT")) {
            if (node.args.empty())
                return ctx.count({});
            return node.args[0]->kind == ExprNode::Kind::Name ? ctx.count(node.args[0]->name) : Value();
        }
        if (is("MoneyToCase")) {
            if (node.args.empty())
                return Value();
            const Value a = asNumber(evaluate(*node.args[0], ctx));
            if (!isNumeric(a) && !a.isNull())
                return Value();
            try {
                return Value(MoneyToCase(toMoney(a)));
            } catch (const std::exception&) {
                return Value();
            }
        }
        // The format comes first and the value second: FormatFloat('0.00', x). A value that is not
        // a number comes back as its own text.
        if (is("FormatFloat")) {
            if (node.args.size() != 2)
                return Value();
            return Value(formatNumber(asNumber(evaluate(*node.args[1], ctx)), evaluate(*node.args[0], ctx).toString()));
        }
        // A text value must match this pattern exactly; one holding only a date gives null. The
        // format follows Qt's rules, where MM is the month and mm the minutes.
        if (is("FormatDateTime")) {
            if (node.args.size() != 2)
                return Value();
            const Value d = evaluate(*node.args[1], ctx);
            const QDateTime t = d.isDateTime() ? d.toDateTime()
                                               : QDateTime::fromString(d.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            return t.isValid() ? Value(t.toString(evaluate(*node.args[0], ctx).toString())) : Value();
        }
        return Value();   // no scripting: an unknown function shows empty
    }
    }
    return Value();
}

// One step of a running sum, where a is the total so far and null means nothing added yet. Values
// that are not numbers are skipped, so a sum over none of them stays null instead of showing 0.
Value addForSum(const Value& a, const Value& b)
{
    const Value x = asNumber(b);
    if (!isNumeric(x))
        return a;
    return a.isNull() ? arithmetic(QStringLiteral("+"), Value(std::int64_t(0)), x) : arithmetic(QStringLiteral("+"), a, x);
}

// Applies a pattern such as "#,##0.00" to a number: the double 1234567.5 becomes "1,234,567.50".
// Each # or 0 behind the point allows a decimal, and each 0 there demands one. Text around the
// placeholders is kept; a value that is not a number returns its own text.
QString formatNumber(const Value& v0, const QString& format)
{
    const Value v = asNumber(v0);
    if (v.isNull() || !isNumeric(v))
        return v0.toString();
    int first = -1;
    for (int i = 0; i < format.size() && first < 0; ++i)
        if (format.at(i) == QLatin1Char('#') || format.at(i) == QLatin1Char('0'))
            first = i;
    // Without a placeholder the format is just a prefix. The empty format passed on keeps
    // formatValue() from calling back here.
    if (first < 0)
        return format + formatValue(v, {});
    // Only # and 0 move last, so a comma or point behind the final placeholder belongs to the
    // suffix. The run ends at the first other character: in "#,##0 (0)" the suffix is " (0)".
    int last = first;
    for (int i = first; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('#') || c == QLatin1Char('0'))
            last = i;
        else if (c != QLatin1Char(',') && c != QLatin1Char('.'))
            break;
    }
    const QString prefix = format.left(first);
    const QString suffix = format.mid(last + 1);
    const QString core = format.mid(first, last - first + 1);
    const int point = int(core.indexOf(QLatin1Char('.')));
    const QString decimals = point < 0 ? QString() : core.mid(point + 1);
    const int maxDecimals = int(decimals.count(QLatin1Char('#')) + decimals.count(QLatin1Char('0')));
    const int minDecimals = int(decimals.count(QLatin1Char('0')));
    const bool grouping = core.left(point < 0 ? core.size() : point).contains(QLatin1Char(','));

    QString digits;
    bool negative = false;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return QString();
        digits = QString::number(std::fabs(d), 'f', std::min(maxDecimals, 15));
        // The digits are built without a sign, which is put back at the end. Grouping can then
        // count digits alone.
        negative = d < 0;
    } else {
        Currency c;
        try {
            c = toMoney(v);
        } catch (const std::exception&) {
            // Goes round once at most, since the value is now a double and takes the branch above.
            return formatNumber(Value(v.toDouble()), format);   // beyond the money range
        }
        negative = c < Currency();
        if (negative)
            c = -c;
        digits = c.toString(std::min(maxDecimals, 4));
        // Currency is asked for at most 4 decimals, so a longer pattern is filled up with zeros.
        // trimDecimals() then removes those that only a # allowed.
        while (digits.contains(QLatin1Char('.')) && digits.size() - digits.indexOf(QLatin1Char('.')) - 1 < maxDecimals)
            digits += QLatin1Char('0');
        if (maxDecimals > 4 && !digits.contains(QLatin1Char('.')))
            digits += QLatin1Char('.') + QString(maxDecimals, QLatin1Char('0'));
    }
    digits = trimDecimals(digits, minDecimals);
    // True when nothing but zeros and the point remain: the double -0.004 with "0.00" gives
    // "0.00". It has to wait until the digits are rounded.
    if (negative && digits.count(QLatin1Char('0')) + digits.count(QLatin1Char('.')) == digits.size())
        negative = false;   // rounds to zero: no "-0"
    if (grouping) {
        const int p = int(digits.indexOf(QLatin1Char('.')));
        // Starts at the point, or at the end of a whole number, and works leftwards, so an
        // inserted comma does not shift the places still to come. Stopping above 0 avoids a
        // leading comma: "123456" becomes "123,456".
        int end = p < 0 ? int(digits.size()) : p;
        for (int i = end - 3; i > 0; i -= 3)
            digits.insert(i, QLatin1Char(','));
    }
    // The minus goes before the prefix: the double -5 with "<0.0>" gives "-<5.0>".
    return (negative ? QStringLiteral("-") : QString()) + prefix + digits + suffix;
}

// Text for display: null gives an empty text, and dates take the format as a Qt date pattern.
QString formatValue(const Value& v, const QString& format)
{
    if (v.isNull())
        return QString();
    if (v.isDateTime()) {
        const QDateTime t = v.toDateTime();
        return format.isEmpty() ? v.toString() : t.toString(format);
    }
    // Numeric texts are formatted like numbers; a bool ignores the format, as it would otherwise
    // print as 1 or 0.
    if (!format.isEmpty() && (isNumeric(v) || Currency::parse(v.toString().trimmed())) && !v.isBool())
        return formatNumber(v, format);
    // 15 significant digits hide binary rounding: 0.1 + 0.2 in doubles shows 0.3, not
    // 0.30000000000000004.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

} // namespace Print
