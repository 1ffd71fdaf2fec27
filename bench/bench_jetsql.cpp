// The Jet SQL translator on hostile command texts up to the size one call
// may carry (16 MiB): long chains of OR, + and &, deep parentheses and NOTs,
// long IN and select lists, one huge literal. Each text must be translated
// or refused within a second of processor time. Beside each, the anchor: a
// plain tokenizer pass over the same text, and SQLite preparing what the
// translator gave (the work the statement costs next anyway). Prints figures;
// it is not a test.
//
//   bench_jetsql [repeats [name part]]
#include "JetSql.h"
#include "SqliteDb.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sqlite3.h>

namespace {

// The call block's payload also carries the provider and the parameters.
constexpr qsizetype MaxText = 16 * 1024 * 1024 - 4096;

// The clock counts processor time of the calling thread only, so waiting for the disk adds
// nothing, and neither would work that f handed to another thread.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The smallest processor time of `repeats` runs of f.
double timed(int repeats, const std::function<void()>& f)
{
    // The start value only has to exceed any real run. With repeats at 0 it would be returned as
    // it is, which is why main raises the count to at least 1.
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        const double t0 = cpuSeconds();
        f();
        best = std::min(best, cpuSeconds() - t0);
    }
    return best;
}

// The name is both the printed label and what the command line filter is matched against. It is
// kept as a bare pointer, so it must outlive the struct, as a string literal does.
struct Hostile {
    const char* name;
    QString text;
};

// head + n × item joined by sep + tail, n cut so that the UTF-8 text fits one call.
QString chain(const QString& head, const QString& item, const QString& sep, qsizetype n, const QString& tail = {})
{
    // Sizes are counted in UTF-16 units, which equal UTF-8 bytes only for ASCII, so the pieces
    // passed in must be ASCII. Item and separator must not both be empty, or this divides by zero.
    // Example: a 31-character head with "a=1" and " OR " gives (16773120 - 31) / 7 = 2396155
    // items.
    const qsizetype fit = (MaxText - head.size() - tail.size()) / (item.size() + sep.size());
    // Passing MaxText as n means "as many as fit", since an item of at least one character can
    // never fit more often than that.
    n = std::min(n, fit);
    QString s;
    s.reserve(head.size() + n * (item.size() + sep.size()) + tail.size());
    s += head;
    for (qsizetype k = 0; k < n; ++k) {
        // The separator goes before each item but the first, so the chain never ends in a dangling
        // operator: three items give a=1 OR a=1 OR a=1.
        if (k)
            s += sep;
        s += item;
    }
    return s + tail;
}

std::vector<Hostile> hostileTexts()
{
    const QString where = QStringLiteral("SELECT 1 AS a FROM P_VIP WHERE ");
    std::vector<Hostile> h;
    h.push_back({"OR x 10,000", chain(where, QStringLiteral("VIPName = 'a'"), QStringLiteral(" OR "), 10000)});
    h.push_back({"OR x 20,000", chain(where, QStringLiteral("VIPName = 'a'"), QStringLiteral(" OR "), 20000)});
    h.push_back({"OR x 40,000", chain(where, QStringLiteral("VIPName = 'a'"), QStringLiteral(" OR "), 40000)});
    h.push_back({"OR x 1,000,000", chain(where, QStringLiteral("a=1"), QStringLiteral(" OR "), 1000000)});
    h.push_back({"OR to 16 MiB", chain(where, QStringLiteral("a=1"), QStringLiteral(" OR "), MaxText)});
    h.push_back({"+ x 1,000,000", chain(QStringLiteral("SELECT "), QStringLiteral("1"), QStringLiteral("+"), 1000000)});
    h.push_back({"+ to 16 MiB", chain(QStringLiteral("SELECT "), QStringLiteral("1"), QStringLiteral("+"), MaxText)});
    h.push_back({"+ of texts to 16 MiB", chain(QStringLiteral("SELECT "), QStringLiteral("'a'"), QStringLiteral("+"), MaxText)});
    h.push_back({"^ to 16 MiB", chain(QStringLiteral("SELECT "), QStringLiteral("2"), QStringLiteral("^"), MaxText)});
    h.push_back({"& to 16 MiB", chain(QStringLiteral("SELECT "), QStringLiteral("'a'"), QStringLiteral("&"), MaxText)});
    // The 16 characters held back cover "SELECT " and the 1 in the middle: 8386552 parentheses on
    // each side make a text of 16773112 characters, 8 below MaxText.
    const qsizetype parens = (MaxText - 16) / 2;
    h.push_back({"( x 8M )", QStringLiteral("SELECT ") + QString(parens, u'(') + u'1' + QString(parens, u')')});
    h.push_back({"( x 8M unclosed", QStringLiteral("SELECT ") + QString(MaxText - 16, u'(')});
    // The tail supplies the single operand that the last NOT applies to; without it the text would
    // end on an operator.
    h.push_back({"NOT x 4M", chain(QStringLiteral("SELECT 1 FROM P_VIP WHERE "), QStringLiteral("NOT"), QStringLiteral(" "),
                                    MaxText, QStringLiteral(" a"))});
    h.push_back({"- x 16M", QStringLiteral("SELECT ") + QString(MaxText - 16, u'-') + u'1'});
    h.push_back({"IN list to 16 MiB", chain(QStringLiteral("SELECT 1 FROM P_VIP WHERE a IN ("), QStringLiteral("1"),
                                            QStringLiteral(","), MaxText, QStringLiteral(")"))});
    h.push_back({"select list to 16 MiB", chain(QStringLiteral("SELECT "), QStringLiteral("a"), QStringLiteral(","), MaxText)});
    // The longest texts that are translated: just under the token limit.
    const qsizetype under = JetSql::MaxTokens / 2 - 16;
    // Each item brings a literal and a comma, two tokens, so half the limit less 16 items leaves
    // 32 tokens for the head and the tail.
    h.push_back({"IN list under the token limit", chain(QStringLiteral("SELECT 1 FROM P_VIP WHERE a IN ("),
                                                         QStringLiteral("'abcdefgh'"), QStringLiteral(","), under,
                                                         QStringLiteral(")"))});
    h.push_back({"& under the token limit", chain(QStringLiteral("SELECT "), QStringLiteral("VIPName"), QStringLiteral("&"), under,
                                                        QStringLiteral(" FROM P_VIP"))});
    // Here an item is four tokens (a, +, 1 and the comma), hence a quarter of the limit; a longer
    // item needs a smaller share.
    h.push_back({"select list under the limit", chain(QStringLiteral("SELECT "), QStringLiteral("a+1"), QStringLiteral(","),
                                                      JetSql::MaxTokens / 4 - 16, QStringLiteral(" FROM P_VIP"))});
    h.push_back({"OR x 998 (the deepest taken)", chain(where, QStringLiteral("a=1"), QStringLiteral(" OR "), 998)});
    // Very few tokens in spite of the size, so this shows the cost per character apart from the
    // cost per token.
    h.push_back({"one 16 MiB literal", QStringLiteral("SELECT '") + QString(MaxText - 16, u'x') + u'\''});
    h.push_back({"words to 16 MiB", chain(QStringLiteral("SELECT "), QStringLiteral("abc"), QStringLiteral(" "), MaxText)});
    // One LIKE pattern of character lists filling the call.
    const QString like = QStringLiteral("SELECT VIPName FROM P_VIP WHERE VIPName LIKE '");
    h.push_back({"LIKE of [!a] lists to 16 MiB", chain(like, QStringLiteral("[!a]#?*"), QString(), MaxText, QStringLiteral("'"))});
    h.push_back({"LIKE of %[a-z] to 16 MiB", chain(like, QStringLiteral("%[a-z]"), QString(), MaxText, QStringLiteral("'"))});
    return h;
}

// A LIKE pattern given as a parameter, run over 10,000 members: read once
// for the statement, not once per row.
void runLikeOverRows(SqliteDb& db, int repeats)
{
    // Needs the P_VIP table that main creates. Emptying it first makes the row count exactly
    // 10,000 whatever was there before.
    db.exec(QStringLiteral("DELETE FROM P_VIP"));
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                           "INSERT INTO P_VIP (a, VIPName) SELECT i, printf('会员%05d [vip]', i) FROM n"));
    const QString lists = chain(QString(), QStringLiteral("[!a]#?*"), QString(), MaxText / 7);
    const QString runs = chain(QString(), QStringLiteral("%[a-z]"), QString(), MaxText / 6);
    // Names look like 会员00015 [vip], 13 characters. With % as any run and [[] as a literal
    // bracket, the short pattern takes numbers ending in 5, which is 1,000 rows. The two long ones
    // can match none: the first wants # right after one character, where the name has 员, and the
    // second needs a letter for each of its millions of runs.
    const struct {
        const char* name;
        QString pattern;
    } cases[] = {{"%[0-9]5 [[]%", QStringLiteral("%[0-9]5 [[]%")}, {"[!a]#?* to 16 MiB", lists}, {"%[a-z] to 16 MiB", runs}};
    std::printf("\nLIKE ? over 10,000 rows, processor time, best of %d\n", repeats);
    for (const auto& c : cases) {
        const QString sql = JetSql::translate(QStringLiteral("SELECT count(*) FROM P_VIP WHERE VIPName LIKE ?"));
        long long count = 0;
        const double t = timed(repeats, [&] {
            // A fresh statement for each run, so nothing read from the pattern is carried over
            // from the run before, and every measurement includes reading it once.
            SqliteStatement st = db.prepare(sql);
            st.bindAll({Value(c.pattern)});
            // One step is enough: count(*) visits all the rows before it yields its single result
            // row.
            st.step();
            count = st.value(0).toInt();
        });
        std::printf("%-32s %9.3fs  %lld rows match\n", c.name, t, count);
    }
}

// One long row against a long pattern, the pattern as a parameter and as a
// literal; anchor: a plain scan of the same row (instr over its text).
void runLongRowLike(SqliteDb& db, int repeats)
{
    auto as = [](const QString& item, qsizetype n) { return item.repeated(n); };
    struct Case {
        const char* name;
        qsizetype rowChars;
        QString pattern;
        bool hanzi = false;   // the row cycles through 20,000 different characters instead of 'a'
    };
    // No pattern can match, because each needs a character its row lacks: b or c among the a's, or
    // a among the hanzi. A matcher that retries at every position pays the full price: 50,000 a's
    // tried from 50,000 starts is 2.5 billion comparisons. Keep that property when adding a case.
    const Case cases[] = {
        {"% + a x 50,000 + b", 100000, u'%' + as("a", 50000) + u'b'},
        {"% + [a] x 50,000 + b", 100000, u'%' + as("[a]", 50000) + u'b'},
        {"% + a x 200,000 + b", 400000, u'%' + as("a", 200000) + u'b'},
        {"% + a x 200,000 + b%", 400000, u'%' + as("a", 200000) + QStringLiteral("b%")},
        {"%a%a%...%b (1,000 runs)", 400000, as("%a", 1000) + QStringLiteral("%b")},
        {"% + [ab] x 1,000 + c%", 100000, u'%' + as("[ab]", 1000) + QStringLiteral("c%")},
        {"% + [ab] x 10,000 + c%", 100000, u'%' + as("[ab]", 10000) + QStringLiteral("c%")},
        {"% + [ab] x 200,000 + c%", 400000, u'%' + as("[ab]", 200000) + QStringLiteral("c%")},
        {"% + [!a] x 10,000 + a% (hanzi)", 100000, u'%' + as("[!a]", 10000) + QStringLiteral("a%"), true},
        {"% + _ x 10,000 + a% (hanzi)", 100000, u'%' + as("_", 10000) + QStringLiteral("a%"), true},
    };
    std::printf("\nLIKE on one long row of 'a' (or of hanzi), processor time, best of %d; anchor: instr over the same row\n",
                repeats);
    std::printf("%-32s %8s %10s %10s %10s\n", "pattern", "row", "parameter", "literal", "scan");
    for (const Case& c : cases) {
        db.exec(QStringLiteral("DROP TABLE IF EXISTS LongRow; CREATE TABLE LongRow (t TEXT);"));
        QString row;
        row.reserve(c.rowChars);
        // The remainder keeps the hanzi between 0x4E00 and 0x9C1F, each a single UTF-16 unit, so
        // rowChars is the true number of characters in both kinds of row.
        for (qsizetype i = 0; i < c.rowChars; ++i)
            row += c.hanzi ? QChar(char16_t(0x4E00 + i % 20000)) : QChar(u'a');
        db.execute(QStringLiteral("INSERT INTO LongRow VALUES (?)"), {Value(row)});
        // Translation happens once, outside the clock; prepare, bind and step are inside it. The
        // literal form therefore includes SQLite parsing the long pattern as part of the
        // statement, while the parameter form includes binding it.
        auto run = [&](const QString& jet, const std::vector<Value>& params) {
            const QString sql = JetSql::translate(jet);
            return timed(repeats, [&] {
                SqliteStatement st = db.prepare(sql);
                st.bindAll(params);
                st.step();
            });
        };
        const double param = run(QStringLiteral("SELECT count(*) FROM LongRow WHERE t LIKE ?"), {Value(c.pattern)});
        // The pattern is pasted in without doubling quotes, which holds only while no case
        // contains an apostrophe.
        const double literal = run(QStringLiteral("SELECT count(*) FROM LongRow WHERE t LIKE '") + c.pattern + u'\'', {});
        // The row never contains b, so instr has to read it to the end, which makes this the cost
        // of one full pass.
        const double scan = run(QStringLiteral("SELECT count(*) FROM LongRow WHERE instr(t, 'b') > 0"), {});
        std::printf("%-32s %8lld %9.4fs %9.4fs %9.4fs\n", c.name, static_cast<long long>(c.rowChars), param, literal, scan);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and the lower bound turns that into one run.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Declared before db so that it is destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("t.db")), SqliteDb::Options{.create = true});
    // SQLite functions belong to one connection and are looked up when a statement is prepared, so
    // this must come before any translated text that calls them is prepared.
    JetSql::registerFunctions(db.handle());
    db.exec(QStringLiteral("CREATE TABLE P_VIP (a, b, VIPName TEXT COLLATE NOCASE)"));

    std::printf("Jet SQL translator on hostile texts up to one call's size (16 MiB), processor time, best of %d;\n"
                "anchors: a tokenizer pass over the same text, SQLite preparing the translation\n\n",
                repeats);
    std::printf("%-32s %9s %10s %10s %10s  %s\n", "text", "MiB", "translate", "tokenize", "prepare", "answer");
    double worst = 0;
    const char* worstName = "";
    for (const Hostile& h : hostileTexts()) {
        // An empty filter is contained in every name, so all texts run. The match is
        // case-sensitive, and the two LIKE sections at the end run whatever the filter.
        if (!QString::fromLatin1(h.name).contains(only))
            continue;
        QString out;
        QString error;
        const double translate = timed(repeats, [&] {
            // Caught inside the timed function, so a refusal is measured like a translation and
            // the remaining repeats still run. Each run sets both out and error, leaving exactly
            // one outcome for the code below.
            try {
                out = JetSql::translate(h.text);
                error.clear();
            } catch (const JetSqlError& e) {
                out.clear();
                error = e.text();
            }
        });
        // A refusal here leaves timed before it returns, so the figure stays 0 and the column
        // shows 0.000s.
        double tokenize = 0;
        try {
            tokenize = timed(repeats, [&] { (void)JetSql::tokenize(h.text); });
        } catch (const JetSqlError&) {
        }
        // Negative means that SQLite was not asked, and is printed as a dash.
        double prepare = -1;
        QString answer = error;
        if (error.isEmpty()) {
            const QByteArray utf8 = out.toUtf8();
            // Run once whatever the repeats. The conversion to UTF-8 is done beforehand, so only
            // SQLite's own work is counted.
            prepare = timed(1, [&] {
                sqlite3_stmt* st = nullptr;
                const int rc = sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &st, nullptr);
                answer = rc == SQLITE_OK ? QStringLiteral("translated; SQLite prepares it")
                                         : QStringLiteral("translated; SQLite: ") + QString::fromUtf8(sqlite3_errmsg(db.handle()));
                // After a failed prepare st is null, which sqlite3_finalize accepts. The error
                // message is fetched before this call, while it still belongs to the prepare.
                sqlite3_finalize(st);
            });
        }
        if (translate > worst) {
            worst = translate;
            worstName = h.name;
        }
        // The temporary byte arrays behind these pointers live until the whole printf call ends,
        // so they may be passed directly but not stored.
        std::printf("%-32s %9.2f %9.3fs %9.3fs %9s  %s\n", h.name, double(h.text.toUtf8().size()) / (1024 * 1024), translate,
                    tokenize, prepare < 0 ? "-" : QByteArray::number(prepare, 'f', 3).append('s').constData(),
                    answer.left(90).toUtf8().constData());
        std::fflush(stdout);
    }
    std::printf("\nworst translation: %.3f s of processor time (%s)  goal <= 1 s: %s\n", worst, worstName,
                worst <= 1.0 ? "met" : "NOT met");
    // Goes after the loop above, which only prepares statements and never steps them, so P_VIP is
    // still empty until here.
    runLikeOverRows(db, repeats);
    runLongRowLike(db, repeats);
    return 0;
}
