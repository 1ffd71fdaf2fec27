/*
 * Builds SQL from stored definitions by taking them apart and writing them anew, so no piece of
 * the stored text is copied unchecked. Names must pass isIdentifier and come out in brackets,
 * comparisons come from a fixed list, and literals become parameters behind a question mark.
 * parseCondition collects its comparisons through SqlCondition::andWith, and valueListQuery puts
 * the result behind its own select. Whatever does not fit ends in a DefinitionError, and no
 * partial condition is returned.
 */
#include "SqlSafe.h"

#include "JetTokenizer.h"

// Text and parameters must grow in the same order, since each question mark is matched by
// position: "[A] = ?" with 1 and "[B] = ?" with 2 give "[A] = ? and [B] = ?" with 1, 2. No
// parentheses are added, so a part containing "or" would bind differently once joined.
void SqlCondition::andWith(const SqlCondition& other)
{
    if (other.isEmpty())
        return;
    text = isEmpty() ? other.text : text + QStringLiteral(" and ") + other.text;
    params.insert(params.end(), other.params.begin(), other.params.end());
}

namespace SqlSafe {
namespace {

bool isNameStart(QChar c)
{
    // isLetter() covers all Unicode letters, so Chinese column names count as plain names too.
    return c == u'_' || c.isLetter();
}

bool isNameChar(QChar c)
{
    return c == u'_' || c.isLetterOrNumber();
}

bool isPlainPart(const QString& p)
{
    if (p.isEmpty() || !isNameStart(p.front()))
        return false;
    for (QChar c : p)
        if (!isNameChar(c))
            return false;
    return true;
}

// A bracketed part may hold blanks (Jet allows them) but no brackets, quotes
// or control characters.
bool isBracketedPart(const QString& p)
{
    // Three characters are the least that leaves something between the brackets; a part of blanks
    // alone is refused below.
    if (p.size() < 3 || p.front() != u'[' || p.back() != u']')
        return false;
    const QString inner = p.mid(1, p.size() - 2);
    if (inner.trimmed().isEmpty())
        return false;
    for (QChar c : inner)
        if (c == u'[' || c == u']' || c == u'\'' || c == u'"' || c == u'`' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Brackets stay in the parts, so "[a.b].c" gives "[a.b]" and "c". Empty parts are kept as well,
// which makes isIdentifier reject ".a", "a." and an empty name.
QStringList parts(const QString& name)
{
    // Split on dots outside brackets.
    QStringList out;
    QString cur;
    bool inBracket = false;
    for (QChar c : name) {
        if (c == u'[')
            inBracket = true;
        else if (c == u']')
            inBracket = false;
        if (c == u'.' && !inBracket) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

QString bare(const QString& part)
{
    // Expects a part that isIdentifier has accepted, where an opening bracket implies a closing
    // one.
    return part.startsWith(u'[') ? part.mid(1, part.size() - 2) : part;
}

[[noreturn]] void refuse(const QString& text, const QString& why)
{
    throw DefinitionError(QStringLiteral("Condition \"%1\" refused: %2").arg(text, why));
}

} // namespace

bool isIdentifier(const QString& name)
{
    const QStringList ps = parts(name.trimmed());
    // At most one qualifier is accepted, as in table.field.
    if (ps.size() > 2)
        return false;
    for (const QString& p : ps)
        if (!isPlainPart(p) && !isBracketedPart(p))
            return false;
    return true;
}

QString quoted(const QString& name)
{
    if (!isIdentifier(name))
        throw DefinitionError(QStringLiteral("\"%1\" is not a field or table name").arg(name));
    QStringList out;
    for (const QString& p : parts(name.trimmed()))
        out << QLatin1Char('[') + bare(p) + QLatin1Char(']');
    return out.join(QLatin1Char('.'));
}

// Reads name, comparison and literal in turn until the End token. For example, Kind = 'A' and Qty
// > 5 becomes "[Kind] = ? and [Qty] > ?" with the parameters A and 5. Blank text gives an empty
// condition, not an error.
SqlCondition parseCondition(const QString& text)
{
    SqlCondition out;
    if (text.trimmed().isEmpty())
        return out;
    std::vector<JetSql::Token> tokens;
    try {
        tokens = JetSql::tokenize(text);
    } catch (const JetSqlError& e) {
        // Tokenizer errors are turned into DefinitionError, so callers meet one kind of error for
        // a bad condition.
        refuse(text, e.text());
    }
    std::size_t i = 0;
    // An index past the end yields the last token, so a condition that breaks off, such as "Qty
    // >", meets the End token and is refused instead of reading outside the vector.
    auto at = [&](std::size_t k) -> const JetSql::Token& { return tokens[std::min(k, tokens.size() - 1)]; };
    auto word = [&](const JetSql::Token& t) { return t.text(text).toString(); };
    for (;;) {
        // Name, optionally qualified.
        QString name;
        for (;;) {
            const JetSql::Token& t = at(i);
            if (t.kind == JetSql::TokenKind::Word)
                name += word(t);
            else if (t.kind == JetSql::TokenKind::Name)
                name += QLatin1Char('[') + t.value + QLatin1Char(']');
            else
                refuse(text, QStringLiteral("a field name was expected"));
            ++i;
            if (at(i).kind == JetSql::TokenKind::Operator && word(at(i)) == QLatin1String(".")) {
                // After a dot the loop must find another name, so "T." is refused here; longer
                // chains such as a.b.c fail in isIdentifier.
                name += QLatin1Char('.');
                ++i;
                continue;
            }
            break;
        }
        if (!isIdentifier(name))
            refuse(text, QStringLiteral("\"%1\" is not a field name").arg(name));
        // Operator.
        const JetSql::Token& op = at(i++);
        QString opText = word(op);
        static const QStringList ops{"=", "<>", "<", ">", "<=", ">="};
        if (op.kind == JetSql::TokenKind::Word && opText.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0)
            opText = QStringLiteral("like");
        else if (op.kind != JetSql::TokenKind::Operator || !ops.contains(opText))
            refuse(text, QStringLiteral("a comparison was expected"));
        // Literal.
        const JetSql::Token& lit = at(i++);
        Value v;
        if (lit.kind == JetSql::TokenKind::String) {
            v = lit.value;
        } else if (lit.kind == JetSql::TokenKind::Number) {
            bool ok = false;
            const QString n = word(lit);
            // Whole numbers stay 64-bit integers; whatever toLongLong cannot take, such as 2.5, is
            // tried as Currency.
            const qlonglong asInt = n.toLongLong(&ok);
            if (ok) {
                v = std::int64_t(asInt);
            } else {
                const auto c = Currency::parse(n);
                if (!c)
                    refuse(text, QStringLiteral("bad number"));
                v = *c;
            }
        } else if (lit.kind == JetSql::TokenKind::Word && word(lit).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            v = true;
        } else if (lit.kind == JetSql::TokenKind::Word && word(lit).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            v = false;
        } else {
            refuse(text, QStringLiteral("a value was expected"));
        }
        out.andWith({quoted(name) + QLatin1Char(' ') + opText + QStringLiteral(" ?"), {v}});
        const JetSql::Token& next = at(i);
        if (next.kind == JetSql::TokenKind::End)
            break;
        if (next.kind == JetSql::TokenKind::Word && word(next).compare(QLatin1String("and"), Qt::CaseInsensitive) == 0) {
            ++i;
            continue;
        }
        refuse(text, QStringLiteral("only comparisons joined with and are allowed"));
    }
    return out;
}

// Names are quoted before the condition is parsed, and any of them can throw. Code, Title and
// Goods with an empty condition give "Select distinct [Code],[Title] from [Goods]" and no
// parameters.
SqlCondition valueListQuery(const QString& table, const QString& keyField, const QString& listField,
                            const QString& where)
{
    SqlCondition q;
    q.text = QStringLiteral("Select distinct %1,%2 from %3")
                 .arg(quoted(keyField), quoted(listField), quoted(table));
    const SqlCondition w = parseCondition(where);
    if (!w.isEmpty()) {
        q.text += QStringLiteral(" where ") + w.text;
        q.params = w.params;
    }
    return q;
}

Value containing(const QString& text)
{
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern += u'%';
    for (const QChar c : text) {
        // In a LIKE pattern an opening bracket starts a character set, so it is written as a set
        // holding only itself: a[1 becomes %a[[]1%. Empty text gives %%, which matches any text.
        if (c == u'[')
            pattern += QStringLiteral("[[]");
        else
            pattern += c;
    }
    pattern += u'%';
    return Value(pattern);
}

} // namespace SqlSafe
