/*
 * Translates one Jet SQL statement into SQLite's dialect in a single pass, with an LRU cache in
 * front of the work. Tokens are read from the lexer as the cursor reaches them, a recursive
 * descent over the statement and its expressions writes the SQLite text straight away, and
 * anything with no translation ends in a JetSqlError. Expression results carry their text together
 * with its precedence, guessed kind and tree depth, and these decide on parentheses, on plain
 * operators or jet_ functions, and on refusal of trees too deep for SQLite. The text lives as
 * joined pieces in an arena that must be set for the thread before any piece is made, and is
 * assembled only once the whole statement has been read.
 */
#include "JetSql.h"
#include "JetLike.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <sqlite3.h>

namespace JetSql {

namespace {

// SQLite operator precedence, loosest first; an operand is parenthesised when
// it binds more loosely than its operator (right operands also at equal level).
enum SqlPrec { P_OR = 1, P_AND, P_NOT, P_EQ, P_REL, P_BIT, P_ADD, P_MUL, P_CAT, P_UNARY, P_PRIMARY };

// Jet precedence, loosest first.
enum JetLevel { L_IMP = 1, L_EQV, L_XOR, L_OR, L_AND, L_NOT, L_CMP, L_CAT, L_ADD, L_MOD, L_IDIV, L_MUL, L_NEG, L_POW };

// What is known of a value's type from the text alone. Columns and parameters are Unknown, and
// code that needs a certain type must treat Unknown as possibly any of the others.
enum class Kind { Unknown, Numeric, Text, Date };

// The translated text is built from pieces joined without copying them: a
// wrap in parentheses or a call around a long operand, and every operator of
// a long chain, would otherwise copy all that was built before it, and the
// translation would take time in the square of the text's length. The pieces
// live in the arena of the translation running on this thread; the text is
// put together once, at the end.
class Arena {
public:
    // A node is either a piece or a join, told apart by a < 0. A join names only nodes added
    // before it, so the nodes can never form a cycle.
    struct Node {
        qsizetype off = 0;   // a piece: its text in m_text
        qsizetype len = 0;   // the length of the whole text under the node
        int a = -1;          // a join: its two halves (a piece has none)
        int b = -1;
        // The outermost characters are kept in every node, so that spacing and sign decisions need
        // not assemble the text.
        QChar first;
        QChar last;
    };

    // The text is copied into m_text at once, so the caller's view may be a temporary. Empty text
    // has no node: it is -1, which join() and text() both understand.
    int piece(QStringView text)
    {
        if (text.isEmpty())
            return -1;
        Node n;
        n.off = m_text.size();
        n.len = text.size();
        n.first = text.front();
        n.last = text.back();
        m_text.append(text);
        return add(n);
    }
    // value as an SQL text literal, quotes doubled, written straight into the arena.
    int quoted(QStringView value)
    {
        Node n;
        n.off = m_text.size();
        m_text.append(u'\'');
        // O'Brien, 7 characters, is written as 'O''Brien', so the node's length becomes 10.
        for (QChar c : value) {
            if (c == u'\'')
                m_text.append(c);
            m_text.append(c);
        }
        m_text.append(u'\'');
        n.len = m_text.size() - n.off;
        n.first = n.last = u'\'';
        return add(n);
    }
    // Takes constant time whatever the length of the halves. When one side is empty the other is
    // returned as it is, so a join node has two real halves.
    int join(int a, int b)
    {
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        Node n;
        n.len = m_nodes[a].len + m_nodes[b].len;
        n.a = a;
        n.b = b;
        n.first = m_nodes[a].first;
        n.last = m_nodes[b].last;
        return add(n);
    }
    // k must be a real node, not -1. The reference holds only until the next node is added, since
    // the vector may then move.
    const Node& node(int k) const { return m_nodes[std::size_t(k)]; }

    // The text under node k; `tick` is called every so many nodes.
    QString text(int k, const std::function<void()>& tick) const
    {
        QString out;
        if (k < 0)
            return out;
        out.reserve(node(k).len);
        // An explicit stack replaces recursion: a chain built with += is as deep as it has joins,
        // and recursing down it could exhaust the thread's stack.
        std::vector<int> stack{k};
        std::size_t visited = 0;
        while (!stack.empty()) {
            const Node& n = node(stack.back());
            stack.pop_back();
            if (tick && ++visited % 65536 == 0)
                tick();
            if (n.a < 0) {
                out.append(QStringView(m_text).mid(n.off, n.len));
            } else {
                // The right half is pushed first so that the left one is popped, and written,
                // first.
                stack.push_back(n.b);
                stack.push_back(n.a);
            }
        }
        return out;
    }

    // Counts capacity rather than size, because the spare room of both containers is allocated
    // too. A QChar takes 2 bytes.
    std::int64_t bytes() const
    {
        return std::int64_t(m_text.capacity()) * 2 + std::int64_t(m_nodes.capacity()) * std::int64_t(sizeof(Node));
    }

private:
    int add(const Node& n)
    {
        // Nodes are numbered by int, with negative values kept for the empty text, so the count
        // must not pass what an int can hold.
        if (m_nodes.size() >= std::size_t(std::numeric_limits<int>::max()))
            throw JetSqlError(QStringLiteral("Jet SQL: the statement is too long"));
        m_nodes.push_back(n);
        return int(m_nodes.size() - 1);
    }

    QString m_text;
    std::vector<Node> m_nodes;
};

// Set by translateUncached for the length of one translation. Making an Sql from text or joining
// two needs it to be non-null; a default Sql does not touch it.
thread_local Arena* t_arena = nullptr;

// A translated text (or part of one) in the current arena.
class Sql {
public:
    // An Sql is just a node number, so copying one is cheap however long its text. It means
    // something only while the arena it was made in is current, and must not be kept after the
    // translation.
    Sql() = default;
    Sql(QStringView text) : m_node(t_arena->piece(text)) {}
    Sql(const QString& text) : Sql(QStringView(text)) {}
    Sql(QLatin1String text) : Sql(QString(text)) {}
    // The view points at the parameter itself, which works because piece() copies the character
    // before the constructor returns.
    Sql(char16_t c) : Sql(QStringView(&c, 1)) {}
    Sql(QChar c) : Sql(QStringView(&c, 1)) {}

    static Sql quoted(QStringView value) { return Sql(t_arena->quoted(value), 0); }
    friend Sql operator+(const Sql& a, const Sql& b) { return Sql(t_arena->join(a.m_node, b.m_node), 0); }
    Sql& operator+=(const Sql& b)
    {
        // Appending makes a new node and leaves the old one alone, so other Sql values that share
        // the old node keep their text.
        m_node = t_arena->join(m_node, b.m_node);
        return *this;
    }
    bool isEmpty() const { return m_node < 0; }
    QChar first() const { return isEmpty() ? QChar() : t_arena->node(m_node).first; }
    QChar last() const { return isEmpty() ? QChar() : t_arena->node(m_node).last; }
    qsizetype size() const { return isEmpty() ? 0 : t_arena->node(m_node).len; }
    QString text(const std::function<void()>& tick = {}) const { return t_arena->text(m_node, tick); }

private:
    // The spare int keeps a node number from being taken for a character by the constructors
    // above.
    Sql(int node, int) : m_node(node) {}
    int m_node = -1;
};

// The start of a LIKE pattern that SQLite's own LIKE (ASCII case only)
// takes as jet_like does; at most 64 characters.
QString likeIndexPrefix(const QString& pattern)
{
    // 'Ma%' gives "Ma", 'Bosch%' gives "Bo" because it stops at the s, and '%x' gives an empty
    // prefix, which means that no index test can be added.
    qsizetype n = 0;
    while (n < pattern.size() && n < 64) {
        const char16_t c = pattern[n].unicode();
        if (c < 0x20 || c > 0x7e || c == u'%' || c == u'_' || c == u'[' || c == u'k' || c == u'K' || c == u's'
            || c == u'S')
            break;
        ++n;
    }
    return pattern.left(n);
}

// The result of reading one expression: its SQLite text and what the operators around it need to
// know about it.
struct Ex {
    Sql sql;
    int prec = P_PRIMARY;
    Kind kind = Kind::Unknown;
    bool column = false;   // a plain, possibly qualified, column reference
    int depth = 1;         // the height of SQLite's tree for the expression
    // While this is not empty, sql is still empty and the expression is unfinished; finish() turns
    // the operands into text. It holds at least two operands once the operator has been read.
    std::vector<Ex> cat;   // operands of an open `&` chain
};

// minPrec is the loosest precedence that may stand bare. A sum (P_ADD) asked for at P_MUL comes
// back in parentheses, while a product asked for at P_ADD comes back unchanged.
Sql wrap(const Ex& e, int minPrec)
{
    if (e.prec >= minPrec)
        return e.sql;
    return u'(' + e.sql + u')';
}

// Words that belong to the statement's syntax and are never taken as names.
bool isReserved(QStringView w)
{
    static const char* const words[] = {
        "select", "from", "where", "group", "by", "having", "order", "union", "into", "values", "set", "on",
        "as", "inner", "left", "right", "outer", "join", "distinct", "distinctrow", "top", "and", "or", "not",
        "like", "is", "in", "between", "exists", "null", "insert", "update", "delete", "transform", "pivot",
        "parameters", "percent", "asc", "desc", "mod", "xor", "eqv", "imp", "all", "with", "true", "false"};
    // A quick way out for most names: the listed words run from 2 letters to the 11 of
    // "distinctrow". A longer word added to the list needs this bound raised as well.
    if (w.size() < 2 || w.size() > 11 || w[0].unicode() >= 0x80)
        return false;
    for (const char* word : words)
        if (w.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Nesting limit: a statement nested deeper than this is refused rather than
// allowed to exhaust the server thread's stack.
constexpr int kMaxDepth = 200;

// Each reading method starts with the cursor on the first token of its construct and leaves it
// just behind the last. An object serves one statement, and keeps references to the text, the work
// and the arena, so all three must outlive it.
class Translator {
public:
    Translator(const QString& sql, const Work& work, const Arena& arena)
        : m_sql(sql)
        , m_lexer(sql)
        , m_work(work)
        , m_arena(arena)
    {
    }

    // Asks the work's stop and tells it the bytes now held: the arena, the
    // tokens read and not yet let go, `more` about to be made, and what
    // SQLite will need to read the translated text (its tree, some bytes a
    // token), which the translation's holder keeps for the statement.
    void check(std::int64_t more = 0) const
    {
        // The stop is asked before memory is counted, so a stopped translation ends even when no
        // hold is given.
        if (m_work.stopped && m_work.stopped())
            fail(QStringLiteral("translation stopped"));
        if (!m_work.hold)
            return;
        // Token values are counted besides the tokens themselves, because a single long literal
        // can outweigh thousands of small tokens.
        std::int64_t tokens = std::int64_t(m_t.size()) * std::int64_t(sizeof(Token));
        for (const Token& t : m_t)
            tokens += std::int64_t(t.value.capacity()) * 2;
        // m_read also counts tokens already let go, since SQLite will have to read the whole text:
        // 10,000 tokens count as 1,280,000 bytes.
        const std::int64_t parse = std::int64_t(m_read) * SqliteBytesPerToken;
        if (!m_work.hold(m_arena.bytes() + tokens + parse + more))
            fail(QStringLiteral("no memory left to translate the statement"));
    }
    // False when the work has neither hook; the periodic calls of check() are then skipped
    // altogether.
    bool checked() const { return m_work.stopped || m_work.hold; }

    // The first word picks the reader. Whatever the reader leaves behind must be one optional
    // semicolon and the end of the text, so a call translates exactly one statement.
    Sql statement()
    {
        Sql out;
        if (isWord("select"))
            out = selectStatement();
        else if (isWord("insert"))
            out = insertStatement();
        else if (isWord("update"))
            out = updateStatement();
        else if (isWord("delete"))
            out = deleteStatement();
        else if (isWord("transform"))
            fail(QStringLiteral("TRANSFORM ... PIVOT (crosstab) is not supported"));
        else if (isWord("parameters"))
            fail(QStringLiteral("PARAMETERS declarations are not supported"));
        else if (atEnd())
            fail(QStringLiteral("empty statement"));
        else
            fail(QStringLiteral("unsupported statement '%1'").arg(curText()));
        // Only one semicolon is passed over; a second one, or another statement after it, is
        // refused below.
        if (isOp(";"))
            ++m_i;
        if (!atEnd())
            fail(QStringLiteral("unexpected '%1' after the end of the statement").arg(curText()));
        return out;
    }

private:
    const QString& m_sql;
    // The tokens from a little before the cursor on, read as the cursor
    // reaches them; m_t[0] is token number m_base.
    mutable Lexer m_lexer;
    // Mutable because the const helpers that look ahead may have to read more tokens.
    mutable std::deque<Token> m_t;
    mutable std::size_t m_base = 0;
    // Tokens read so far without the End token, including those already dropped from m_t. Both the
    // token limit and the memory estimate rest on it.
    mutable std::size_t m_read = 0;
    const Work& m_work;
    const Arena& m_arena;
    static constexpr std::int64_t SqliteBytesPerToken = 128;
    // The cursor, counted from the start of the statement and not from m_t[0]; at() subtracts
    // m_base.
    size_t m_i = 0;
    // Levels now open, shared by selects, FROM clauses and expressions, so that a mix of them
    // meets the same limit.
    int m_depth = 0;
    int m_selectDepth = 0;       // the deepest expression of the select being read
    int m_lastSelectDepth = 0;   // ... of the select read last
    unsigned m_paced = 0;

    // Token k, read when first asked for (a deque keeps references to the
    // tokens before it valid while it grows).
    const Token& at(std::size_t k) const
    {
        // k must not lie before m_base. Reading is done in a loop since a look ahead may be
        // several tokens past what has been read.
        while (m_base + m_t.size() <= k) {
            // Nothing is read past the End token: for any later k the End token itself is
            // returned, so looking ahead near the end needs no bounds check.
            if (!m_t.empty() && m_t.back().kind == TokenKind::End)
                return m_t.back();
            m_t.push_back(m_lexer.next());
            if (m_t.back().kind == TokenKind::End)
                continue;
            // Counted as each token is read, so an overlong statement is refused at the first
            // token too many instead of after it has been read whole.
            if (++m_read > std::size_t(MaxTokens))
                fail(QStringLiteral("the statement is too long (more than %1 tokens)").arg(MaxTokens));
            // Asked every so many tokens, and after a long one, the stop and
            // memory checks see the whole work.
            if (checked() && (m_read % 4096 == 0 || m_t.back().value.size() > 65536))
                check();
        }
        return m_t[k - m_base];
    }

    // Every expression starts with a primary; no token before the cursor is
    // held by then, and the ones read long ago are let go.
    void pace()
    {
        // The 8 tokens before the cursor stay: with the cursor at token 20, tokens up to 11 go and
        // m_base becomes 12. A reference to a token dropped here dies, so methods copy what they
        // need of a token before they read another expression.
        while (m_base + 8 < m_i && !m_t.empty()) {
            m_t.pop_front();
            ++m_base;
        }
    }

    // Held as a local for the length of one level, so that each way out of the method gives the
    // level back.
    struct Nest {
        explicit Nest(Translator* t) : tr(t)
        {
            if (++tr->m_depth > kMaxDepth)
                tr->fail(QStringLiteral("statement nested too deeply"));
        }
        ~Nest() { --tr->m_depth; }
        Translator* tr;
    };

    // ---- token helpers ----
    const Token& cur() const { return at(m_i); }
    // May read tokens but does not move the cursor.
    const Token& peek(size_t ahead = 1) const { return at(m_i + ahead); }
    QStringView textOf(const Token& t) const { return t.text(m_sql); }
    QString curText() const { return atEnd() ? QStringLiteral("end of text") : textOf(cur()).toString(); }
    bool atEnd() const { return cur().kind == TokenKind::End; }
    // A Name token never matches, so a name marked as such in the text stays a name even when it
    // is spelled like a keyword.
    bool wordIs(const Token& t, const char* w) const
    {
        return t.kind == TokenKind::Word && textOf(t).compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool isWord(const char* w) const { return wordIs(cur(), w); }
    bool opIs(const Token& t, const char* op) const
    {
        return t.kind == TokenKind::Operator && textOf(t) == QLatin1String(op);
    }
    bool isOp(const char* op) const { return opIs(cur(), op); }
    // The accept methods move the cursor only on a match and so can be tried one after another;
    // the expect methods throw when there is none.
    bool acceptWord(const char* w)
    {
        if (!isWord(w))
            return false;
        ++m_i;
        return true;
    }
    bool acceptOp(const char* op)
    {
        if (!isOp(op))
            return false;
        ++m_i;
        return true;
    }
    void expectWord(const char* w)
    {
        if (!acceptWord(w))
            fail(QStringLiteral("expected '%1' but found '%2'").arg(QLatin1String(w).toString().toUpper(), curText()));
    }
    void expectOp(const char* op)
    {
        if (!acceptOp(op))
            fail(QStringLiteral("expected '%1' but found '%2'").arg(QLatin1String(op), curText()));
    }
    // Being noreturn, it may stand as the last statement of a method that returns a value.
    [[noreturn]] void fail(const QString& what) const
    {
        throw JetSqlError(QStringLiteral("Jet SQL: ") + what);
    }
    // A plain word is a name only if it is not reserved; a Name token always is one.
    bool isNameToken(const Token& t) const
    {
        return t.kind == TokenKind::Name || (t.kind == TokenKind::Word && !isReserved(textOf(t)));
    }

    QString nameOf(const Token& t) const
    {
        if (t.kind == TokenKind::Name) {
            // A value that starts with a semicolon names a table in another database, which has no
            // counterpart in the translated text.
            if (t.value.startsWith(u';'))
                fail(QStringLiteral("external database reference [%1] is not supported").arg(t.value));
            return quoteIdentifier(t.value);
        }
        return quoteIdentifier(textOf(t).toString());
    }

    // name(.name)* ; the last part alone when lastOnly.
    QString qualifiedName(bool lastOnly = false)
    {
        if (!isNameToken(cur()))
            fail(QStringLiteral("expected a name but found '%1'").arg(curText()));
        QString out = nameOf(cur());
        ++m_i;
        // The dot is taken only when a name follows. Otherwise it is left at the cursor for the
        // caller to accept or refuse.
        while (isOp(".") && isNameToken(peek())) {
            ++m_i;
            const QString part = nameOf(cur());
            // Orders.Id stays Orders.Id, or becomes Id alone with lastOnly. Each part has been
            // quoted on its own, so a dot inside a quoted name is not a separator.
            out = lastOnly ? part : out + u'.' + part;
            ++m_i;
        }
        if (isOp("!"))
            fail(QStringLiteral("'!' references (forms, controls) are not supported"));
        return out;
    }

    QString alias()
    {
        // After AS any word will do, reserved ones included, because nothing else can stand there.
        // Text literals are taken as aliases too.
        const Token& t = cur();
        QString name;
        if (t.kind == TokenKind::Name || t.kind == TokenKind::String)
            name = t.value;
        else if (t.kind == TokenKind::Word)
            name = textOf(t).toString();
        else
            fail(QStringLiteral("expected an alias after AS but found '%1'").arg(curText()));
        ++m_i;
        // The alias is always quoted, which makes a keyword check needless and keeps its spelling;
        // a double quote inside it is doubled.
        return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
    }

    void rejectExternal()
    {
        // Only IN followed directly by a text literal names a database. The operator IN is
        // followed by a parenthesis and is read by predicate().
        if (isWord("in") && peek().kind == TokenKind::String)
            fail(QStringLiteral("external database (IN '%1') is not supported").arg(peek().value));
    }

    // ---- statements ----
    Sql selectStatement()
    {
        const Nest nest(this);
        // A nested select measures its own depth from 0. The outer value is put aside and restored
        // below, so the two are not mixed up.
        const int outerDepth = std::exchange(m_selectDepth, 0);
        Sql out = selectBody();
        // The depth of this select is handed over in m_lastSelectDepth. Callers must read it
        // before another select is translated, which overwrites it.
        m_lastSelectDepth = std::exchange(m_selectDepth, outerDepth);
        return out;
    }

    Sql selectBody()
    {
        // One select of a union and the number from its TOP, empty when it has none.
        struct Core {
            Sql sql;
            QString limit;
        };
        std::vector<Core> cores;
        QStringList ops;
        cores.push_back({});
        // The pointers are used up when selectCore returns, before the next push_back may move the
        // vector.
        selectCore(&cores.back().sql, &cores.back().limit);
        while (isWord("union")) {
            ++m_i;
            ops << (acceptWord("all") ? QStringLiteral(" UNION ALL ") : QStringLiteral(" UNION "));
            cores.push_back({});
            selectCore(&cores.back().sql, &cores.back().limit);
        }
        Sql order;
        // ORDER BY is read once, after the last select, and so applies to the whole union.
        if (acceptWord("order")) {
            expectWord("by");
            order = QStringLiteral(" ORDER BY ") + orderList();
        }
        if (isWord("with"))
            fail(QStringLiteral("WITH OWNERACCESS OPTION is not supported"));
        if (cores.size() == 1) {
            // SQLite wants LIMIT at the very end, so TOP moves behind the order: SELECT TOP 5 a
            // FROM t ORDER BY a becomes SELECT a FROM t ORDER BY a LIMIT 5.
            Sql out = cores[0].sql + order;
            if (!cores[0].limit.isEmpty())
                out += QStringLiteral(" LIMIT ") + cores[0].limit;
            return out;
        }
        // In a union TOP belongs to its own select.
        Sql out;
        // SQLite takes no LIMIT before UNION, hence the subselect: SELECT TOP 3 a FROM t UNION
        // SELECT b FROM u becomes SELECT * FROM (SELECT a FROM t LIMIT 3) UNION SELECT b FROM u.
        // The operator in ops[k - 1] stands before select k.
        for (size_t k = 0; k < cores.size(); ++k) {
            if (k > 0)
                out += ops[int(k - 1)];
            if (cores[k].limit.isEmpty())
                out += cores[k].sql;
            else
                out += QStringLiteral("SELECT * FROM (") + cores[k].sql + QStringLiteral(" LIMIT ") + cores[k].limit + u')';
        }
        return out + order;
    }

    void selectCore(Sql* out, QString* limit)
    {
        expectWord("select");
        *out = QStringLiteral("SELECT");
        // DISTINCT is kept; DISTINCTROW and ALL are read and dropped.
        if (acceptWord("distinct"))
            *out += QStringLiteral(" DISTINCT");
        else if (!acceptWord("distinctrow"))
            acceptWord("all");
        if (acceptWord("top")) {
            const Token& n = cur();
            // The number goes into LIMIT as written, so forms such as 2.5 or 1e1 are refused here
            // along with parameters and expressions.
            if (n.kind != TokenKind::Number || textOf(n).contains(u'.') || textOf(n).contains(u'e', Qt::CaseInsensitive))
                fail(QStringLiteral("TOP needs a whole number but found '%1'").arg(curText()));
            *limit = textOf(n).toString();
            ++m_i;
            if (isWord("percent"))
                fail(QStringLiteral("TOP n PERCENT is not supported"));
        }
        // Jet names columns without an alias Expr1000, Expr1001 and so on. The count starts anew
        // in each select of a union.
        int exprNo = 1000;
        for (;;) {
            *out += u' ';
            *out += selectItem(&exprNo);
            if (!acceptOp(","))
                break;
            *out += u',';
        }
        if (isWord("into"))
            fail(QStringLiteral("SELECT ... INTO is not supported"));
        if (acceptWord("from"))
            *out += QStringLiteral(" FROM ") + fromClause();
        if (acceptWord("where"))
            *out += QStringLiteral(" WHERE ") + expr().sql;
        if (acceptWord("group")) {
            expectWord("by");
            *out += QStringLiteral(" GROUP BY ") + exprList();
        }
        if (acceptWord("having"))
            *out += QStringLiteral(" HAVING ") + expr().sql;
        if (isWord("pivot"))
            fail(QStringLiteral("PIVOT is not supported"));
    }

    Sql selectItem(int* exprNo)
    {
        if (acceptOp("*"))
            return QStringLiteral("*");
        // Looked for before expr() is called, because qualifiedName would stop at the dot and
        // leave ".*" behind. All three tokens are passed at once.
        if (isNameToken(cur()) && opIs(peek(), ".") && opIs(peek(2), "*")) {
            const QString t = nameOf(cur());
            m_i += 3;
            return t + QStringLiteral(".*");
        }
        Ex e = expr();
        if (acceptWord("as"))
            return e.sql + QStringLiteral(" AS ") + alias();
        // A plain column keeps its name, anything else is given one: Id, Qty*2 becomes Id, Qty * 2
        // AS Expr1000. A column in parentheses no longer counts as plain and is numbered too.
        if (e.column)
            return e.sql;
        return e.sql + QStringLiteral(" AS Expr") + QString::number((*exprNo)++);
    }

    // The clause is not parsed into a tree of joins. Its parts are translated one by one in their
    // order, and SQLite judges whether they form a proper join.
    Sql fromClause()
    {
        const Nest nest(this);
        Sql out;
        // Pieces joined by one space, none after '(' or before ',' and ')'.
        auto add = [&out](const Sql& piece) {
            // With this rule (a INNER JOIN b ON a.x=b.x),c comes out as (a INNER JOIN b ON a.x =
            // b.x), c.
            const QChar c = piece.first();
            if (!out.isEmpty() && out.last() != u'(' && c != u',' && c != u')')
                out += u' ';
            out += piece;
        };
        for (;;) {
            const Token& t = cur();
            // These tokens end the clause and stay at the cursor: a parenthesis for the level
            // outside, a word for the clause that follows.
            if (atEnd() || opIs(t, ";") || opIs(t, ")") || wordIs(t, "where") || wordIs(t, "group")
                || wordIs(t, "having") || wordIs(t, "order") || wordIs(t, "union") || wordIs(t, "with")
                || wordIs(t, "pivot"))
                break;
            rejectExternal();
            if (acceptOp("(")) {
                add(QStringLiteral("("));
                // A parenthesis opens either a subselect or a group of joins; both recurse and
                // stop at the closing one, which is expected next.
                out += isWord("select") ? selectStatement() : fromClause();
                expectOp(")");
                add(QStringLiteral(")"));
            } else if (acceptOp(",")) {
                add(QStringLiteral(","));
            } else if (wordIs(t, "inner") || wordIs(t, "left") || wordIs(t, "right") || wordIs(t, "outer")
                       || wordIs(t, "join")) {
                add(textOf(t).toString().toUpper());
                ++m_i;
            } else if (acceptWord("on")) {
                // The condition ends by itself at the next token that is no binary operator, such
                // as INNER or a closing parenthesis.
                add(QStringLiteral("ON ") + expr().sql);
            } else if (acceptWord("as")) {
                add(QStringLiteral("AS ") + alias());
            } else if (isNameToken(t)) {
                // An alias without AS also arrives here as a name of its own, so Orders o passes
                // through as two names with a space between.
                add(qualifiedName());
            } else {
                fail(QStringLiteral("unexpected '%1' in FROM").arg(curText()));
            }
        }
        if (out.isEmpty())
            fail(QStringLiteral("FROM without a table"));
        return out;
    }

    // *depth: the deepest of the expressions.
    Sql exprList(int* depth = nullptr)
    {
        Ex e = expr();
        Sql out = e.sql;
        // The deepest item counts and not their sum, since the items lie side by side in SQLite's
        // tree.
        int deepest = e.depth;
        while (acceptOp(",")) {
            e = expr();
            out += QStringLiteral(", ") + e.sql;
            deepest = std::max(deepest, e.depth);
        }
        if (depth)
            *depth = deepest;
        return out;
    }

    Sql orderList()
    {
        Sql out;
        for (;;) {
            // Reading the expression stops at ASC, DESC or a comma, as none of them is a binary
            // operator.
            out += expr().sql;
            if (acceptWord("desc"))
                out += QStringLiteral(" DESC");
            else if (acceptWord("asc"))
                out += QStringLiteral(" ASC");
            if (!acceptOp(","))
                break;
            out += QStringLiteral(", ");
        }
        return out;
    }

    Sql insertStatement()
    {
        expectWord("insert");
        expectWord("into");
        Sql out = QStringLiteral("INSERT INTO ") + qualifiedName();
        rejectExternal();
        if (acceptOp("(")) {
            out += QStringLiteral(" (");
            for (;;) {
                // SQLite takes bare column names in this list, so a table in front of the name is
                // dropped.
                out += qualifiedName(true);
                if (!acceptOp(","))
                    break;
                out += QStringLiteral(", ");
            }
            expectOp(")");
            out += u')';
        }
        if (acceptWord("values")) {
            expectOp("(");
            out += QStringLiteral(" VALUES (") + exprList() + u')';
            expectOp(")");
        } else if (isWord("select")) {
            // The select may have its own union, order and TOP, since it goes through the same
            // method as a statement.
            out += u' ' + selectStatement();
        } else {
            fail(QStringLiteral("expected VALUES or SELECT but found '%1'").arg(curText()));
        }
        return out;
    }

    Sql updateStatement()
    {
        expectWord("update");
        acceptWord("distinctrow");
        Sql out = QStringLiteral("UPDATE ") + qualifiedName();
        if (!isWord("set"))
            fail(QStringLiteral("UPDATE of a join or several tables is not supported"));
        ++m_i;
        out += QStringLiteral(" SET ");
        for (;;) {
            // SQLite takes bare column names in SET.
            out += qualifiedName(true);
            expectOp("=");
            // The first = has been taken as the assignment, so any further one compares: SET a = b
            // = 1 stores the result of b = 1 in a.
            out += QStringLiteral(" = ") + expr().sql;
            if (!acceptOp(","))
                break;
            out += QStringLiteral(", ");
        }
        if (acceptWord("where"))
            out += QStringLiteral(" WHERE ") + expr().sql;
        return out;
    }

    Sql deleteStatement()
    {
        expectWord("delete");
        acceptWord("distinctrow");
        // DELETE * FROM t and DELETE t.* FROM t both become DELETE FROM t. The star or the three
        // tokens before FROM are passed over without being written.
        if (!acceptOp("*") && isNameToken(cur()) && opIs(peek(), ".") && opIs(peek(2), "*"))
            m_i += 3;
        expectWord("from");
        Sql out = QStringLiteral("DELETE FROM ") + qualifiedName();
        rejectExternal();
        // Only WHERE or the end may follow the single table; a join, a comma or an alias ends up
        // in this refusal.
        if (!atEnd() && !isOp(";") && !isWord("where"))
            fail(QStringLiteral("DELETE from a join or several tables is not supported"));
        if (acceptWord("where"))
            out += QStringLiteral(" WHERE ") + expr().sql;
        return out;
    }

    // ---- expressions ----
    Ex expr()
    {
        // Starts at the loosest level and closes an `&` chain left open. The depth is noted for
        // the select around it, so nested expressions must be read through this method or be part
        // of one that is.
        Ex e = finish(binary(L_IMP));
        m_selectDepth = std::max(m_selectDepth, e.depth);
        return e;
    }

    // A node of SQLite's expression tree over operands `below` deep; refused
    // past the depth SQLite takes, before the rest of the text is translated.
    Ex over(Sql sql, int prec, Kind kind, int below) const
    {
        // The new node is one deeper than its deepest operand; operands already MaxExprDepth deep
        // are refused.
        if (below + 1 > MaxExprDepth)
            fail(QStringLiteral("expression tree is too large (maximum depth %1)").arg(MaxExprDepth));
        Ex e = make(std::move(sql), prec, kind);
        e.depth = below + 1;
        return e;
    }

    Ex finish(Ex e) const
    {
        // Without an open chain there is nothing to do, so finish() may be called on any result.
        if (e.cat.empty())
            return e;
        // SQLite caps a function's argument count: a long chain nests in
        // groups, as a balanced tree so that it stays shallow; the result is
        // the same (Null only when every operand is Null).
        constexpr std::size_t kMaxArgs = 100;
        // 250 operands become three calls of 100, 100 and 50 in the first round and one call over
        // those three in the second: two levels of nesting instead of 249. The loop runs at least
        // once, so two operands still get their jet_cat.
        std::vector<Ex> level = std::move(e.cat);
        do {
            std::vector<Ex> up;
            up.reserve(level.size() / kMaxArgs + 1);
            for (std::size_t k = 0; k < level.size(); k += kMaxArgs) {
                const std::size_t end = std::min(level.size(), k + kMaxArgs);
                Sql s = QStringLiteral("jet_cat(");
                int below = 0;
                for (std::size_t j = k; j < end; ++j) {
                    if (j > k)
                        s += u',';
                    s += level[j].sql;
                    below = std::max(below, level[j].depth);
                }
                up.push_back(over(s + u')', P_PRIMARY, Kind::Text, below));
            }
            level = std::move(up);
        } while (level.size() > 1);
        return std::move(level.front());
    }

    // Level of the binary operator at the cursor, 0 when there is none.
    int binaryLevel() const
    {
        // Only looks at the token. The level is Jet's precedence, which differs from SQLite's for
        // several operators; the parentheses are worked out later from SQLite's.
        const Token& t = cur();
        if (t.kind == TokenKind::Operator) {
            const QStringView op = textOf(t);
            if (op == u"^")
                return L_POW;
            if (op == u"*" || op == u"/")
                return L_MUL;
            if (op == u"\\")
                return L_IDIV;
            if (op == u"+" || op == u"-")
                return L_ADD;
            if (op == u"&")
                return L_CAT;
            if (op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=" || op == u"!="
                || op == u"=<" || op == u"=>")
                return L_CMP;
            return 0;
        }
        if (t.kind != TokenKind::Word)
            return 0;
        if (wordIs(t, "mod"))
            return L_MOD;
        if (wordIs(t, "and"))
            return L_AND;
        if (wordIs(t, "or"))
            return L_OR;
        if (wordIs(t, "xor"))
            return L_XOR;
        if (wordIs(t, "eqv"))
            return L_EQV;
        if (wordIs(t, "imp"))
            return L_IMP;
        if (wordIs(t, "like") || wordIs(t, "is") || wordIs(t, "between") || wordIs(t, "in"))
            return L_CMP;
        // NOT counts as a binary operator only in front of these words. Anywhere else after an
        // operand it returns 0 and ends the expression.
        if (wordIs(t, "not") && (wordIs(peek(), "like") || wordIs(peek(), "between") || wordIs(peek(), "in")))
            return L_CMP;
        return 0;
    }

    Ex binary(int minLevel)
    {
        // Precedence climbing: an operand is read, then operators at minLevel or tighter are taken
        // in a loop. A long chain on one level stays in this one call and so does not use up the
        // nesting limit. The result may still be an open `&` chain, which each caller passes to
        // finish().
        const Nest nest(this);
        Ex left = unary(minLevel);
        for (;;) {
            const int level = binaryLevel();
            // A looser operator stays at the cursor for the call further out that asked for its
            // level.
            if (level == 0 || level < minLevel)
                return left;
            const Token& opTok = cur();
            // Copied in lower case, both for the comparisons in combine() and predicate() and
            // because pace() may drop the token while the right side is read.
            const QString op = textOf(opTok).toString().toLower();
            ++m_i;
            // LIKE, IS, BETWEEN, IN and NOT before them have a grammar of their own to their
            // right, so no right operand is read here.
            if (level == L_CMP && opTok.kind == TokenKind::Word) {
                left = predicate(finish(std::move(left)), op);
                continue;
            }
            if (level == L_EQV || level == L_IMP)
                fail(QStringLiteral("unsupported operator '%1'").arg(op));
            if (level == L_CAT) {
                Ex right = finish(binary(level + 1));
                // The first `&` turns the left side into a list; later ones add to it. Building
                // the call at each step would nest jet_cat once per operand.
                if (left.cat.empty()) {
                    Ex first = std::move(left);
                    left = Ex();
                    left.cat.push_back(std::move(first));
                }
                left.cat.push_back(std::move(right));
                continue;
            }
            // Another operator ends the chain: in a & b = c the left side of = is the finished
            // jet_cat(a,b).
            Ex l = finish(std::move(left));
            // Reading the right side one level tighter makes operators of equal level group to the
            // left: in a - b - c it takes b alone, and the loop then subtracts c.
            Ex r = finish(binary(level + 1));
            left = combine(l, op, r, level);
        }
    }

    // Gives a leaf of depth 1 that is not a column; callers change either where it does not hold.
    static Ex make(Sql sql, int prec, Kind kind)
    {
        Ex e;
        e.sql = std::move(sql);
        e.prec = prec;
        e.kind = kind;
        return e;
    }

    static int deepest(const Ex& a, const Ex& b) { return std::max(a.depth, b.depth); }

    // Arguments are separated by commas, so none needs parentheses whatever its precedence.
    Ex call(const char* fn, const Ex& a, const Ex& b, Kind kind) const
    {
        return over(Sql(QLatin1String(fn)) + u'(' + a.sql + u',' + b.sql + u')', P_PRIMARY, kind, deepest(a, b));
    }

    // The right side must bind one step tighter, since SQLite groups equal operators to the left.
    // It also catches a loose operand that Jet allows there: a AND NOT b = c keeps its NOT bare
    // only if P_NOT is tight enough for the place.
    Ex infix(const Ex& l, const char* op, const Ex& r, int prec, Kind kind) const
    {
        return over(wrap(l, prec) + u' ' + QLatin1String(op) + u' ' + wrap(r, prec + 1), prec, kind, deepest(l, r));
    }

    Ex combine(const Ex& l, const QString& op, const Ex& r, int level)
    {
        // True only when both sides are known to be numbers, so a column or a parameter makes it
        // false.
        const bool numeric = l.kind == Kind::Numeric && r.kind == Kind::Numeric;
        switch (level) {
        case L_POW:
            return call("jet_pow", l, r, Kind::Numeric);
        // Division casts the left side: 7/2 becomes CAST(7 AS REAL) / 2, which is 3.5. The operand
        // stands inside the CAST and needs no parentheses, but the CAST adds one to its depth.
        case L_MUL:
            if (op == u"*")
                return infix(l, "*", r, P_MUL, Kind::Numeric);
            // Jet's '/' never truncates.
            return over(QStringLiteral("CAST(") + l.sql + QStringLiteral(" AS REAL) / ") + wrap(r, P_MUL + 1), P_MUL,
                        Kind::Numeric, std::max(l.depth + 1, r.depth));
        case L_IDIV:
            return call("jet_idiv", l, r, Kind::Numeric);
        case L_MOD:
            return call("jet_mod", l, r, Kind::Numeric);
        case L_ADD:
            // 1+2 stays 1 + 2, but Price+1 becomes jet_add(Price,1), because a column's type shows
            // only in its values when the statement runs.
            if (numeric)
                return infix(l, op == u"+" ? "+" : "-", r, P_ADD, Kind::Numeric);
            return call(op == u"+" ? "jet_add" : "jet_sub", l, r, Kind::Unknown);
        case L_CMP: {
            // The spellings =<, => and != are brought to the usual form; other operators pass
            // unchanged.
            const char* sqlOp = op == u"=<" ? "<=" : op == u"=>" ? ">=" : op == u"!=" ? "<>" : nullptr;
            const QString o = sqlOp ? QString::fromLatin1(sqlOp) : op;
            // In Jet all comparisons share one level, while SQLite binds < and its kin tighter
            // than =. So a = b < c, which groups to the left, must become (a = b) < c, and a < b =
            // c can stay as it is.
            const int prec = (o == u"=" || o == u"<>") ? P_EQ : P_REL;
            Sql ls = wrap(l, prec);
            int below = deepest(l, r);
            // Jet compares text case-insensitively; a column brings its own
            // NOCASE collation, anything else gets it here.
            if (!l.column && !r.column && (l.kind == Kind::Text || r.kind == Kind::Text)) {
                // COLLATE binds tighter than any binary operator, so a looser left side is wrapped
                // first. Left(Code,2)='ab' becomes jet_left(Code,2) COLLATE NOCASE = 'ab'. SQLite
                // applies a collation stated on the left side to the whole comparison.
                ls = wrap(l, P_UNARY) + QStringLiteral(" COLLATE NOCASE");
                below = std::max(l.depth + 1, r.depth);
            }
            return over(ls + u' ' + o + u' ' + wrap(r, prec + 1), prec, Kind::Numeric, below);
        }
        case L_AND:
            return infix(l, "AND", r, P_AND, Kind::Numeric);
        case L_OR:
            return infix(l, "OR", r, P_OR, Kind::Numeric);
        case L_XOR:
            return call("jet_xor", l, r, Kind::Numeric);
        default:
            fail(QStringLiteral("unsupported operator '%1'").arg(op));
        }
    }

    // IS [NOT] NULL, [NOT] LIKE, [NOT] BETWEEN, [NOT] IN after the left operand.
    Ex predicate(const Ex& left, const QString& op)
    {
        QString neg;
        QString word = op;
        // binaryLevel() has already made sure that LIKE, BETWEEN or IN follows this NOT.
        if (word == u"not") {
            neg = QStringLiteral(" NOT");
            word = textOf(cur()).toString().toLower();
            ++m_i;
        }
        const Sql l = wrap(left, P_EQ);
        if (word == u"is") {
            const bool isNot = acceptWord("not");
            expectWord("null");
            return over(l + (isNot ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL")), P_EQ, Kind::Numeric,
                        left.depth);
        }
        if (word == u"like") {
            // The cursor is remembered to tell a lone literal from one that merely begins the
            // pattern: in LIKE 'A%' & x the cursor has moved by more than one token.
            const std::size_t first = m_i;
            const bool startsWithText = cur().kind == TokenKind::String;
            // Copied now, as the token may be gone once the pattern has been read.
            const QString value = startsWithText ? cur().value : QString();
            // One level tighter than comparison, so an `&` chain belongs to the pattern but a
            // following AND or = does not.
            const Ex pattern = finish(binary(L_CMP + 1));
            // Every pattern goes to jet_like, a literal as a parameter: the
            // same wildcards, case folding and bounds whichever way it comes.
            const bool literal = m_i == first + 1 && startsWithText;
            if (literal) {
                // Read under the work's stops: a pattern may be as long as the call.
                if (!LikePattern::read(value, [this] {
                        if (checked())
                            check();
                    }))
                    fail(QStringLiteral("LIKE pattern '%1' has an unterminated '['").arg(value.left(200)));
            }
            // The pattern comes first and the tested value second, as in SQLite's own like
            // function.
            const Sql call = QStringLiteral("jet_like(") + pattern.sql + QStringLiteral(", ") + left.sql + u')';
            // A NOT in front is a node of its own and adds one to the depth.
            const int below = deepest(left, pattern) + (neg.isEmpty() ? 0 : 1);
            if (literal && neg.isEmpty() && left.column) {
                // A literal's fixed start also goes to SQLite's LIKE, which a
                // column's NOCASE index can serve. It must let through all
                // that jet_like does: only characters that nothing but their
                // ASCII case partner folds to (not k and s: the Kelvin sign
                // and the long s fold to them).
                const QString prefix = likeIndexPrefix(value);
                // Name LIKE 'Ma%' becomes (jet_like('Ma%', Name) AND Name LIKE 'Ma%'). The prefix
                // holds no % or _, so the % added here is its only wildcard. AND adds one more
                // level to the depth.
                if (!prefix.isEmpty())
                    return over(u'(' + call + QStringLiteral(" AND ") + l + QStringLiteral(" LIKE ")
                                    + Sql::quoted(QString(prefix + u'%')) + u')',
                                P_PRIMARY, Kind::Numeric, below + 1);
            }
            return over(neg.isEmpty() ? call : QStringLiteral("NOT ") + call, neg.isEmpty() ? P_PRIMARY : P_NOT,
                        Kind::Numeric, below);
        }
        if (word == u"between") {
            // Both bounds are read tighter than AND, or the AND between them would be taken as the
            // logical one. In x BETWEEN 1 AND 5 AND y the bounds are 1 and 5, and the second AND
            // is left to binary().
            const Ex lo = finish(binary(L_CMP + 1));
            expectWord("and");
            const Ex hi = finish(binary(L_CMP + 1));
            return over(l + neg + QStringLiteral(" BETWEEN ") + wrap(lo, P_EQ + 1) + QStringLiteral(" AND ")
                            + wrap(hi, P_EQ + 1),
                        P_EQ, Kind::Numeric, std::max(left.depth, deepest(lo, hi)));
        }
        // IN
        if (cur().kind == TokenKind::String)
            fail(QStringLiteral("external database (IN '%1') is not supported").arg(cur().value));
        expectOp("(");
        Sql list;
        int below = left.depth;
        if (isWord("select")) {
            list = selectStatement();
            // Read straight after the select, while the value still belongs to it.
            below = std::max(below, m_lastSelectDepth + 1);
        } else {
            int items = 0;
            list = exprList(&items);
            // The list items lie beside the tested value, so the deepest of them all decides.
            below = std::max(below, items);
        }
        expectOp(")");
        return over(l + neg + QStringLiteral(" IN (") + list + u')', P_EQ, Kind::Numeric, below);
    }

    Ex unary(int minLevel)
    {
        if (isWord("not")) {
            ++m_i;
            // The operand takes in comparisons but not AND: NOT a = b negates the comparison, and
            // NOT a AND b negates a alone.
            const Ex e = finish(binary(L_NOT));
            return over(QStringLiteral("NOT ") + wrap(e, P_NOT), P_NOT, Kind::Numeric, e.depth);
        }
        if (isOp("-")) {
            ++m_i;
            // Jet's power binds tighter than the sign, so -2^2 is read as the negative of 2^2 and
            // becomes -jet_pow(2,2).
            const Ex e = finish(binary(L_NEG));
            const Sql inner = wrap(e, P_UNARY);
            // Two minus signs in a row would start a comment in SQLite and swallow the rest of the
            // line, so a negated -5 is written "- -5".
            return over((inner.first() == u'-' ? QStringLiteral("- ") : QStringLiteral("-")) + inner, P_UNARY,
                        e.kind == Kind::Numeric ? Kind::Numeric : Kind::Unknown, e.depth);
        }
        if (isOp("+")) {
            ++m_i;
            // A leading plus is dropped, and the operand keeps its kind and its text.
            return finish(binary(L_NEG));
        }
        (void)minLevel;
        return primary();
    }

    Ex primary()
    {
        pace();
        // The reference stays valid in this method while the cursor moves on, because reading
        // ahead only adds tokens at the back. It is not used after a nested expression or select
        // has been read.
        const Token& t = cur();
        switch (t.kind) {
        case TokenKind::Number:
            ++m_i;
            return make(textOf(t), P_PRIMARY, Kind::Numeric);
        case TokenKind::String:
            ++m_i;
            // The token holds the plain value, so the quotes are put back and doubled for SQLite.
            return make(Sql::quoted(t.value), P_PRIMARY, Kind::Text);
        case TokenKind::Date:
            ++m_i;
            return make(u'\'' + t.value + u'\'', P_PRIMARY, Kind::Date);
        case TokenKind::Parameter:
            ++m_i;
            return make(textOf(t), P_PRIMARY, Kind::Unknown);
        case TokenKind::Name: {
            Ex e = make(qualifiedName(), P_PRIMARY, Kind::Unknown);
            e.column = true;
            return e;
        }
        case TokenKind::Operator:
            if (acceptOp("(")) {
                if (isWord("select")) {
                    const Sql select = selectStatement();
                    // The value of a subselect is Unknown, because its select item is not looked
                    // at.
                    Ex e = over(u'(' + select + u')', P_PRIMARY, Kind::Unknown, m_lastSelectDepth);
                    expectOp(")");
                    return e;
                }
                // Parentheses of the Jet text are kept, which makes the result a primary. Its kind
                // goes on, so (1+2)+3 is still known to be a sum of numbers.
                Ex inner = expr();
                expectOp(")");
                // SQLite's tree has no node for the parentheses.
                Ex e = make(u'(' + inner.sql + u')', P_PRIMARY, inner.kind);
                e.depth = inner.depth;
                return e;
            }
            fail(QStringLiteral("unexpected '%1'").arg(curText()));
        case TokenKind::Word:
            break;
        case TokenKind::End:
            fail(QStringLiteral("unexpected end of statement"));
        }
        // Written as numbers and marked Numeric, so they can take part in plain SQLite arithmetic.
        if (wordIs(t, "true") || wordIs(t, "false")) {
            ++m_i;
            return make(wordIs(t, "true") ? QStringLiteral("1") : QStringLiteral("0"), P_PRIMARY, Kind::Numeric);
        }
        if (wordIs(t, "null")) {
            ++m_i;
            return make(QStringLiteral("NULL"), P_PRIMARY, Kind::Unknown);
        }
        if (wordIs(t, "exists")) {
            ++m_i;
            expectOp("(");
            const Sql select = selectStatement();
            Ex e = over(QStringLiteral("EXISTS (") + select + u')', P_PRIMARY, Kind::Numeric, m_lastSelectDepth);
            expectOp(")");
            return e;
        }
        // A word counts as a function only with a parenthesis behind it; Date alone is read as a
        // column name.
        if (opIs(peek(), "(")) {
            // Left, Right and Asc are functions as well as words of the syntax.
            if (isReserved(textOf(t)) && !wordIs(t, "left") && !wordIs(t, "right") && !wordIs(t, "asc"))
                fail(QStringLiteral("unexpected '%1'").arg(curText()));
            return function();
        }
        // What is left must be a name. A reserved word here means that an operand is missing, as
        // in a = AND b.
        if (!isNameToken(t))
            fail(QStringLiteral("unexpected '%1'").arg(curText()));
        Ex e = make(qualifiedName(), P_PRIMARY, Kind::Unknown);
        e.column = true;
        return e;
    }

    // ---- functions ----
    std::vector<Ex> arguments(const QString& name)
    {
        std::vector<Ex> args;
        expectOp("(");
        // A call without arguments gives an empty list; whether that is allowed is decided by the
        // arity check in function().
        if (acceptOp(")"))
            return args;
        for (;;) {
            if (isOp("*")) {
                if (name != u"count")
                    fail(QStringLiteral("'*' is only allowed in Count(*)"));
                // The star is passed on as an argument of its own, so Count(*) has one argument
                // like Count(x).
                ++m_i;
                args.push_back(make(QStringLiteral("*"), P_PRIMARY, Kind::Unknown));
            } else if (isWord("distinct") && args.empty()) {
                // DISTINCT becomes part of the first argument's text, which puts it right behind
                // the opening parenthesis of the call.
                ++m_i;
                Ex e = expr();
                e.sql = QStringLiteral("DISTINCT ") + e.sql;
                args.push_back(e);
            } else {
                args.push_back(expr());
            }
            if (!acceptOp(","))
                break;
        }
        expectOp(")");
        return args;
    }

    static Sql joined(const std::vector<Ex>& args, size_t from = 0)
    {
        Sql out;
        for (size_t k = from; k < args.size(); ++k) {
            if (k > from)
                out += u',';
            out += args[k].sql;
        }
        return out;
    }

    Ex function()
    {
        // The spelling of the text is kept for error messages, the lower-case form is compared.
        const QString written = textOf(cur()).toString();
        const QString name = written.toLower();
        // The arguments are translated before the name is looked up, so a fault inside them is
        // reported ahead of an unknown function.
        ++m_i;
        const std::vector<Ex> a = arguments(name);
        const int n = int(a.size());
        // Stays 0 without arguments, which makes a call such as Now() a leaf of depth 1.
        int below = 0;
        for (const Ex& arg : a)
            below = std::max(below, arg.depth);
        // Each branch calls this before it uses a[0] and the like, which would otherwise be out of
        // range for a short argument list.
        auto arity = [&](int lo, int hi) {
            if (n < lo || n > hi)
                fail(QStringLiteral("function '%1' takes %2 argument(s), not %3")
                         .arg(written, lo == hi ? QString::number(lo) : QStringLiteral("%1 to %2").arg(lo).arg(hi))
                         .arg(n));
        };
        auto fn = [&](const char* sqlName, Kind kind) {
            return over(QLatin1String(sqlName) + u'(' + joined(a) + u')', P_PRIMARY, kind, below);
        };
        // Puts a constant in front of the written arguments, for functions whose SQLite side
        // expects one more.
        auto fnWith = [&](const char* sqlName, const QString& firstArg, Kind kind) {
            return over(QLatin1String(sqlName) + u'(' + firstArg + (n ? QStringLiteral(",") : QString()) + joined(a)
                            + u')',
                        P_PRIMARY, kind, below);
        };

        // Aggregates
        if (name == u"sum" || name == u"avg" || name == u"min" || name == u"max" || name == u"count") {
            arity(1, 1);
            // Min and Max return one of their values and so keep the argument's kind. The
            // temporary Latin-1 text lives until fn() has returned, which is as long as its
            // pointer is needed.
            return fn(name.toLatin1().constData(), name == u"count" || name == u"sum" || name == u"avg" ? Kind::Numeric : a[0].kind);
        }
        if (name == u"first" || name == u"last") {
            arity(1, 1);
            return fn(name == u"first" ? "jet_first" : "jet_last", a[0].kind);
        }
        if (name == u"stdev" || name == u"stdevp" || name == u"var" || name == u"varp") {
            arity(1, 1);
            return fn(name == u"stdev" ? "jet_stdev" : name == u"stdevp" ? "jet_stdevp" : name == u"var" ? "jet_var" : "jet_varp",
                      Kind::Numeric);
        }
        // Logic
        if (name == u"iif") {
            arity(3, 3);
            // A condition that is Null goes to ELSE, as one that is false does. The kind is known
            // only if both values agree: with two texts the result is Text, and comparing it
            // ignores case.
            return over(QStringLiteral("CASE WHEN ") + a[0].sql + QStringLiteral(" THEN ") + a[1].sql
                            + QStringLiteral(" ELSE ") + a[2].sql + QStringLiteral(" END"),
                        P_PRIMARY, a[1].kind == a[2].kind ? a[1].kind : Kind::Unknown, below);
        }
        if (name == u"switch") {
            // At least one pair is needed and no odd argument may be left over, as the loop below
            // reads a[k + 1].
            if (n < 2 || n % 2)
                fail(QStringLiteral("function 'Switch' needs pairs of condition and value"));
            Sql s = QStringLiteral("CASE");
            for (int k = 0; k < n; k += 2)
                s += QStringLiteral(" WHEN ") + a[k].sql + QStringLiteral(" THEN ") + a[k + 1].sql;
            // There is no ELSE, so the result is Null when no condition holds.
            return over(s + QStringLiteral(" END"), P_PRIMARY, Kind::Unknown, below);
        }
        if (name == u"choose") {
            arity(2, 255);
            // Choose(n,'x','y') becomes CASE jet_fix(n) WHEN 1 THEN 'x' WHEN 2 THEN 'y' END, which
            // counts from 1 and gives Null for a number outside the list.
            Sql s = QStringLiteral("CASE jet_fix(") + a[0].sql + u')';
            for (int k = 1; k < n; ++k)
                s += QStringLiteral(" WHEN %1 THEN ").arg(k) + a[k].sql;
            return over(s + QStringLiteral(" END"), P_PRIMARY, Kind::Unknown, below);
        }
        if (name == u"nz") {
            arity(1, 2);
            // In a query Jet's Nz gives a zero-length string for Null.
            return over(QStringLiteral("coalesce(") + a[0].sql + u',' + (n == 2 ? a[1].sql : Sql(QStringLiteral("''"))) + u')',
                        P_PRIMARY, n == 2 && a[0].kind == a[1].kind ? a[0].kind : Kind::Unknown, below);
        }
        if (name == u"isnull") {
            arity(1, 1);
            // IS NULL binds no tighter than =, so the whole is put in parentheses before it is
            // called a primary.
            return over(u'(' + wrap(a[0], P_EQ) + QStringLiteral(" IS NULL)"), P_PRIMARY, Kind::Numeric, below);
        }
        if (name == u"isnumeric" || name == u"isdate") {
            arity(1, 1);
            return fn(name == u"isnumeric" ? "jet_isnumeric" : "jet_isdate", Kind::Numeric);
        }
        // Text
        if (name == u"len") {
            arity(1, 1);
            // Goes to SQLite's own length function, unlike most text functions here.
            return fn("length", Kind::Numeric);
        }
        if (name == u"mid") {
            arity(2, 3);
            return fn("jet_mid", Kind::Text);
        }
        if (name == u"left") {
            arity(2, 2);
            return fn("jet_left", Kind::Text);
        }
        if (name == u"right") {
            arity(2, 2);
            return fn("jet_right", Kind::Text);
        }
        if (name == u"ucase" || name == u"lcase") {
            arity(1, 1);
            return fn(name == u"ucase" ? "jet_ucase" : "jet_lcase", Kind::Text);
        }
        if (name == u"trim" || name == u"ltrim" || name == u"rtrim") {
            arity(1, 1);
            return fn(name.toLatin1().constData(), Kind::Text);
        }
        if (name == u"instr") {
            arity(2, 4);
            // The start position is optional and comes first, so the two-argument form gets a 1
            // put in front: InStr(Name,'a') becomes jet_instr(1,Name,'a'). Longer forms go through
            // as written.
            if (n == 2)
                return fnWith("jet_instr", QStringLiteral("1"), Kind::Numeric);
            return fn("jet_instr", Kind::Numeric);
        }
        if (name == u"replace") {
            arity(3, 3);
            return fn("jet_replace", Kind::Text);
        }
        if (name == u"space") {
            arity(1, 1);
            return fn("jet_space", Kind::Text);
        }
        if (name == u"string") {
            arity(2, 2);
            return fn("jet_string", Kind::Text);
        }
        if (name == u"strcomp") {
            arity(2, 3);
            return fn("jet_strcomp", Kind::Numeric);
        }
        if (name == u"strreverse") {
            arity(1, 1);
            return fn("jet_strreverse", Kind::Text);
        }
        if (name == u"asc" || name == u"ascw") {
            arity(1, 1);
            return fn("jet_asc", Kind::Numeric);
        }
        if (name == u"chr" || name == u"chrw") {
            arity(1, 1);
            return fn("jet_chr", Kind::Text);
        }
        if (name == u"format") {
            arity(1, 2);
            // Without a format string this is the same conversion as CStr.
            return n == 1 ? fn("jet_cstr", Kind::Text) : fn("jet_format", Kind::Text);
        }
        // Conversions
        if (name == u"val") {
            arity(1, 1);
            return fn("jet_val", Kind::Numeric);
        }
        if (name == u"cstr") {
            arity(1, 1);
            return fn("jet_cstr", Kind::Text);
        }
        if (name == u"cint" || name == u"clng" || name == u"cbyte") {
            arity(1, 1);
            // The three integer conversions share one function, which is not told which of them
            // was written.
            return fn("jet_clng", Kind::Numeric);
        }
        if (name == u"cdbl" || name == u"csng" || name == u"cdec") {
            arity(1, 1);
            return fn("jet_cdbl", Kind::Numeric);
        }
        if (name == u"ccur") {
            arity(1, 1);
            return fn("jet_ccur", Kind::Numeric);
        }
        if (name == u"cbool") {
            arity(1, 1);
            return fn("jet_cbool", Kind::Numeric);
        }
        if (name == u"cdate" || name == u"cvdate") {
            arity(1, 1);
            return fn("jet_cdate", Kind::Date);
        }
        if (name == u"cvar") {
            arity(1, 1);
            // The argument is returned whole, with its precedence and column mark, as if the call
            // were not there.
            return a[0];
        }
        // Numbers
        if (name == u"int" || name == u"fix" || name == u"sgn" || name == u"sqr" || name == u"exp" || name == u"log"
            || name == u"abs") {
            arity(1, 1);
            // The SQLite name is jet_ and the Jet name, so each word in the condition above needs
            // a function registered under that name.
            return fn(QByteArray("jet_" + name.toLatin1()).constData(), Kind::Numeric);
        }
        if (name == u"round") {
            arity(1, 2);
            return fn("jet_round", Kind::Numeric);
        }
        // Dates
        if (name == u"now" || name == u"date" || name == u"time") {
            // The parentheses are required for these to be read as functions, and must be empty.
            arity(0, 0);
            return fn(name == u"now" ? "jet_now" : name == u"date" ? "jet_date" : "jet_time", Kind::Date);
        }
        // Built once and only read afterwards, so threads may share it. Minute is "n" because "m"
        // is the month; Year(Due) becomes jet_datepart('yyyy',Due).
        static const QHash<QString, QString> parts = {{"year", "yyyy"},  {"month", "m"},   {"day", "d"},
                                                      {"hour", "h"},     {"minute", "n"},  {"second", "s"}};
        if (auto it = parts.find(name); it != parts.end()) {
            arity(1, 1);
            return fnWith("jet_datepart", u'\'' + it.value() + u'\'', Kind::Numeric);
        }
        if (name == u"weekday") {
            arity(1, 2);
            // An optional first day of the week follows the date: Weekday(d,2) becomes
            // jet_datepart('w',d,2).
            return fnWith("jet_datepart", QStringLiteral("'w'"), Kind::Numeric);
        }
        if (name == u"datepart") {
            arity(2, 3);
            return fn("jet_datepart", Kind::Numeric);
        }
        if (name == u"dateadd") {
            arity(3, 3);
            return fn("jet_dateadd", Kind::Date);
        }
        if (name == u"datediff") {
            arity(3, 4);
            return fn("jet_datediff", Kind::Numeric);
        }
        if (name == u"datevalue" || name == u"timevalue") {
            arity(1, 1);
            return fn(name == u"datevalue" ? "jet_datevalue" : "jet_timevalue", Kind::Date);
        }
        if (name == u"dateserial" || name == u"timeserial") {
            arity(3, 3);
            return fn(name == u"dateserial" ? "jet_dateserial" : "jet_timeserial", Kind::Date);
        }
        // Unknown names are refused here rather than handed to SQLite, whose function of the same
        // name might behave differently.
        fail(QStringLiteral("unsupported function '%1'").arg(written));
    }
};

QString translateUncached(const QString& jetSql, const Work& work)
{
    Arena arena;
    // Puts the former arena back on each way out, an exception included. It is declared after the
    // arena and so is destroyed before it, which means that t_arena never points at a dead one.
    struct Current {
        explicit Current(Arena* a) : outer(std::exchange(t_arena, a)) {}
        ~Current() { t_arena = outer; }
        Arena* outer;
    } current(&arena);
    Translator tr(jetSql, work, arena);
    const Sql sql = tr.statement();
    // Without hooks there is nobody to ask or tell, so the text is put together directly.
    if (!tr.checked())
        return sql.text();
    // The text put together is held too, before it is made.
    tr.check(std::int64_t(sql.size()) * 2);
    // The size is passed again at each tick, since check() states the whole amount held and not an
    // increase.
    return sql.text([&] { tr.check(std::int64_t(sql.size()) * 2); });
}

// Small LRU cache: the desks send the same statements over and over.
class TranslationCache {
public:
    bool find(const QString& key, QString* value)
    {
        // The lock covers lookups as well, because a hit also changes the order.
        std::lock_guard lock(m_mutex);
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        // Moves the entry to the front as the most recently used. Splicing neither copies it nor
        // invalidates iterators, so those stored in m_index stay right.
        m_order.splice(m_order.begin(), m_order, it.value());
        *value = it.value()->second;
        return true;
    }

    void insert(const QString& key, const QString& value)
    {
        std::lock_guard lock(m_mutex);
        // Two threads may miss the same statement and both translate it. The second result is
        // dropped, which keeps one list entry per key.
        if (m_index.contains(key))
            return;
        m_order.emplace_front(key, value);
        m_index.insert(key, m_order.begin());
        // The least recently used entry goes. Its index entry must be removed first, while the key
        // can still be read from the list.
        if (m_order.size() > kCapacity) {
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
    }

private:
    static constexpr size_t kCapacity = 512;
    // In characters. With 512 entries the keys hold at most 1,048,576 characters, so long one-off
    // statements cannot fill the cache.
    static constexpr int kMaxKeyLength = 2048;
    std::mutex m_mutex;
    std::list<std::pair<QString, QString>> m_order;
    // Each key of the index points at its list entry; the two must be changed together under the
    // mutex.
    QHash<QString, std::list<std::pair<QString, QString>>::iterator> m_index;

public:
    static bool cacheable(const QString& sql) { return sql.size() <= kMaxKeyLength; }
};

TranslationCache& cache()
{
    // Made on first use; the language guarantees that this happens once even when several threads
    // arrive together.
    static TranslationCache c;
    return c;
}

} // namespace

QString translate(const QString& jetSql)
{
    // An empty Work has no hooks, so the translation runs to its end without being stopped or
    // counted.
    return translate(jetSql, Work());
}

QString translate(const QString& jetSql, const Work& work)
{
    QString out;
    const bool cacheable = TranslationCache::cacheable(jetSql);
    // A hit returns without asking the work's stop or telling it any memory.
    if (cacheable && cache().find(jetSql, &out))
        return out;
    // Runs without the cache's lock, so a long statement does not hold up other threads. If it
    // throws, nothing is stored and the same text is translated anew next time.
    out = translateUncached(jetSql, work);
    if (cacheable)
        cache().insert(jetSql, out);
    return out;
}

QString quoteIdentifier(const QString& name)
{
    // An empty name cannot stand bare and becomes a pair of double quotes. Orders stays as it is,
    // while Order Details and 2nd are quoted for the space and the leading digit.
    bool bare = !name.isEmpty();
    for (int k = 0; bare && k < name.size(); ++k) {
        const QChar c = name[k];
        // ASCII characters follow SQLite's rule for bare names, with digits allowed from the
        // second place on. Other characters must be letters or numbers, so half of a surrogate
        // pair leads to quoting.
        if (c.unicode() < 0x80)
            bare = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (k > 0 && c >= u'0' && c <= u'9');
        else
            bare = c.isLetterOrNumber();
    }
    if (bare) {
        const QByteArray utf8 = name.toUtf8();
        // A name such as Order has the right characters but is a keyword to SQLite and would be
        // misread without quotes. The linked library is asked, so the answer fits its own list of
        // keywords.
        bare = !sqlite3_keyword_check(utf8.constData(), int(utf8.size()));
    }
    if (bare)
        return name;
    QString out;
    out.reserve(name.size() + 2);
    out += u'"';
    // A double quote inside the name is doubled, or it would end the identifier early.
    for (QChar c : name) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace JetSql
