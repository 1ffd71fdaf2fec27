// Jet's LIKE: ordinary patterns match as they always did; a pattern as long
// as a call is read under the translation's stops, once per statement when
// it runs, with its text held as a value is; the work a match takes is
// bounded by the text's length, not the pattern's.
#include "JetLike.h"
#include "JetSql.h"
#include "SqliteDb.h"
#include "SqlRows.h"
#include "TestDir.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QString repeated(const QString& item, qsizetype times)
{
    QString s;
    s.reserve(item.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        s += item;
    return s;
}

// A table of members whose names are at most a few dozen characters.
class JetLikeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = SqliteDb(dir.file("QXData.db"), SqliteDb::Options{.create = true});
        JetSql::registerFunctions(db.handle());
        db.exec(QStringLiteral("CREATE TABLE P_VIP (Aut_ID INTEGER PRIMARY KEY, VIPName VARCHAR(50) COLLATE NOCASE);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO P_VIP SELECT i, printf('会员%05d [vip]', i) FROM n")
                    .arg(Rows));
    }
    QString count(const QString& jet, const QString& pattern)
    {
        SqliteStatement st = db.prepare(JetSql::translate(jet));
        st.bindAll({Value(pattern)});
        return rowsAsText(st).join(u',');
    }
    static constexpr int Rows = 2000;
    TestDir dir;
    SqliteDb db;
};

std::int64_t g_refuseFrom = 0;
std::int64_t g_largestAsked = 0;
bool limitedGuard(double bytes)
{
    g_largestAsked = std::max(g_largestAsked, std::int64_t(bytes));
    return bytes < double(g_refuseFrom);
}

} // namespace

TEST(JetLike, OrdinaryPatternsMatchAsBefore)
{
    const struct {
        const char* pattern;
        const char* text;
        std::optional<bool> matches;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"%", "", true},
        {"%%%", "abc", true},
        {"_", "", false},
        {"a_c", "abc", true},
        {"a_c", "abbc", false},
        {"a%b%c", "aXbYc", true},
        {"a%b%c", "aXcYb", false},
        {"%a%", "", false},
        {"%aab", "aaaab", true},
        {"%ab%ab", "abababab", true},
        {"%ab%abc", "abababab", false},
        {"A[B-D]c", "abC", true},       // case ignored in lists and literals
        {"[!]", "!", true},             // "!" alone is no negation
        {"[a-]", "-", true},
        {"[a-]", "a", true},
        {"[z-a]", "m", false},          // a reversed range holds nothing
        {"%[%]", "50%", true},
        {"%[%]", "50", false},
        {"[]a", "a", true},             // an empty list is the empty string
        {"[[]vip]", "[vip]", true},
        {"[qwertyuiopasdfghjklzxcvbnm]%", "Zoo", true},   // a long list, looked up by halves
        {"[!0123456789abcdef]", "g", true},
        {"[!0123456789abcdef]", "A", false},
        {"[!0-4a-cx5-9]", "5", false},
        {"[0-4a-cx5-9d][0-4a-cx5-9d]", "dX", true},
        {"张%", "张三", true},
        {"[张李]_", "李四", true},
        {"[!张李]_", "李四", false},
        {"a[bc", "abc", std::nullopt},
        {"%]", "a]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(JetSql::likeMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.matches);
    }
}

// A pattern as long as a call is read under the translation's stop, which is
// asked all along it, and its text is held by the translation.
TEST(JetLike, ALongPatternIsReadUnderTheTranslationsStops)
{
    const QString pattern = repeated(QStringLiteral("[!a]#?*"), 4 * 1024 * 1024 / 7);
    const QString jet = QStringLiteral("SELECT VIPName FROM P_VIP WHERE VIPName LIKE '") + pattern + u'\'';

    int asked = 0;
    std::int64_t held = 0;
    JetSql::Work work;
    work.stopped = [&] {
        ++asked;
        return false;
    };
    work.hold = [&](std::int64_t bytes) {
        held = std::max(held, bytes);
        return true;
    };
    EXPECT_TRUE(JetSql::translate(jet, work).startsWith(QStringLiteral("SELECT VIPName FROM P_VIP WHERE jet_like(")));
    EXPECT_GE(asked, pattern.size() / (64 * 1024));
    EXPECT_GE(held, pattern.size() * 2);

    // A stop that comes while the pattern is read ends the translation there.
    int left = 4;
    JetSql::Work stop;
    stop.stopped = [&] { return --left < 0; };
    try {
        JetSql::translate(jet + u' ', stop);
        ADD_FAILURE() << "translated";
    } catch (const JetSqlError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Jet SQL: translation stopped"));
    }

    // An unterminated list at the very end is still found.
    EXPECT_THROW(JetSql::translate(QStringLiteral("SELECT 1 FROM P_VIP WHERE VIPName LIKE '") + pattern + QStringLiteral("['")),
                 JetSqlError);
}

// A long pattern given as a parameter costs its statement one reading, not
// one per row; an ordinary one keeps its rows.
TEST_F(JetLikeRun, APatternIsReadOncePerStatement)
{
    const QString like = QStringLiteral("SELECT count(*) FROM P_VIP WHERE VIPName LIKE ?");
    const QString notLike = QStringLiteral("SELECT count(*) FROM P_VIP WHERE VIPName NOT LIKE ?");
    for (const QString& pattern : {repeated(QStringLiteral("[!a]#?*"), 1024 * 1024 / 7),
                                   repeated(QStringLiteral("%[a-z]"), 1024 * 1024 / 6)}) {
        const std::int64_t before = JetSql::LikePattern::work();
        EXPECT_EQ(count(like, pattern), QStringLiteral("0"));
        EXPECT_EQ(count(notLike, pattern), QString::number(Rows));
        EXPECT_LE(JetSql::LikePattern::work() - before, 2 * (pattern.size() + Rows));
    }
    struct Case {
        const char* pattern;
        int rows;
    };
    for (const Case& c : {Case{"%[0-9]5 [[]%", Rows / 10}, Case{"会员0000_ [[]VIP]", 9}, Case{"%[!0-9] [[]%", 0},
                          Case{"%%%1%2%", 299}}) {
        SCOPED_TRACE(c.pattern);
        const std::int64_t before = JetSql::LikePattern::work();
        EXPECT_EQ(count(like, QString::fromUtf8(c.pattern)), QString::number(c.rows));
        // Each row: at most one step per element (twice the text's 13
        // characters, and one) for each character of the text, and one.
        EXPECT_LE(JetSql::LikePattern::work() - before, std::int64_t(Rows) * (14 * 28 + 1));
    }
}

// A match never takes more steps than the text's length for each element,
// however many runs the pattern has.
TEST(JetLike, MatchStepsAreBoundedByTheText)
{
    const QString text = repeated(QStringLiteral("a"), 2000);
    for (int runs : {10, 100, 1000}) {
        SCOPED_TRACE(runs);
        const QString pattern = repeated(QStringLiteral("%a"), runs) + QStringLiteral("%b");
        const std::int64_t before = JetSql::LikePattern::work();
        EXPECT_EQ(JetSql::likeMatch(pattern, text), false);
        EXPECT_LE(JetSql::LikePattern::work() - before, 2 * pattern.size() + 2 * std::int64_t(text.size()) * (text.size() + 1));
        const QString longer = repeated(QStringLiteral("%a"), 3000);
        const std::int64_t again = JetSql::LikePattern::work();
        EXPECT_EQ(JetSql::likeMatch(longer, text), false);
        // Longer than the text can be: refused after the reading alone.
        EXPECT_LE(JetSql::LikePattern::work() - again, longer.size() + 1);
    }
}

// The pattern's text is held as a value is while it is read: a server that
// has no room for it refuses the statement.
TEST_F(JetLikeRun, APatternsTextIsHeldWhileItIsRead)
{
    const QString pattern = repeated(QStringLiteral("[!a]#?*"), 256 * 1024 / 7);
    g_refuseFrom = 1024 * 1024;
    g_largestAsked = 0;
    JetSql::setValueGuard(&limitedGuard);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM P_VIP WHERE VIPName LIKE ?"), pattern), QStringLiteral("0"));
    EXPECT_GE(g_largestAsked, pattern.size());
    g_refuseFrom = pattern.size();
    EXPECT_ANY_THROW(count(QStringLiteral("SELECT count(*) FROM P_VIP WHERE VIPName LIKE ?"), pattern));
    JetSql::setValueGuard(nullptr);
}

namespace {

// Jet's LIKE the slow and obvious way: a table of which pattern element
// may end where in the text.
bool likeByTable(const QString& pattern, const QString& text)
{
    struct El {
        bool run = false, one = false, negate = false;
        QString chars;   // one of these (folded); a literal is a list of one
    };
    std::vector<El> els;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        El e;
        if (pattern[i] == u'%') {
            e.run = true;
        } else if (pattern[i] == u'_') {
            e.one = true;
        } else if (pattern[i] == u'[') {
            const qsizetype close = pattern.indexOf(u']', i + 1);
            QString body = pattern.mid(i + 1, close - i - 1);
            i = close;
            if (body.isEmpty())
                continue;
            if (body.size() > 1 && body[0] == u'!') {
                e.negate = true;
                body.remove(0, 1);
            }
            e.chars = body.toCaseFolded();
        } else {
            e.chars = QString(pattern[i]).toCaseFolded();
        }
        els.push_back(e);
    }
    const QString t = text.toCaseFolded();
    std::vector<char> can(std::size_t(t.size() + 1), 0), next(can.size());
    can[0] = 1;
    for (const El& e : els) {
        std::fill(next.begin(), next.end(), 0);
        for (qsizetype j = 0; j <= t.size(); ++j) {
            if (e.run)
                next[j] = char(can[j] || (j > 0 && next[j - 1]));
            else if (j > 0 && can[j - 1])
                next[j] = char(e.one || (e.chars.contains(t[j - 1]) != e.negate));
        }
        can.swap(next);
    }
    return can[std::size_t(t.size())];
}

} // namespace

// Patterns split at their runs match as a table of every element against
// every place of the text says: short pieces tried at each place, long ones
// (past 16 elements) searched bit-parallel, over a word's width too; texts
// made from the pattern itself, some with one character changed.
TEST(JetLike, PiecesBetweenRunsMatchAsEveryPlaceTriedWould)
{
    const QStringList items = {"a", "b", "A", "_", "%", "[ab]", "[!a]", "[b]", "ab", "aab"};
    const QString letters = QStringLiteral("abAB");
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // A text the pattern matches: each element by a character it takes.
    auto instance = [&](const QString& pattern) {
        QString text;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern[i];
            if (c == u'%') {
                for (std::uint32_t k = next(4); k > 0; --k)
                    text += letters[qsizetype(next(4))];
            } else if (c == u'_') {
                text += letters[qsizetype(next(4))];
            } else if (c == u'[') {
                const qsizetype close = pattern.indexOf(u']', i);
                text += pattern[i + 1] == u'!' ? QChar(u'b') : pattern[i + 1 + qsizetype(next(std::uint32_t(close - i - 1)))];
                i = close;
            } else {
                text += c;
            }
        }
        return text;
    };
    for (const int longest : {7, 40, 150}) {
        for (int k = 0; k < (longest < 100 ? 10000 : 1000); ++k) {
            QString pattern, text;
            for (std::uint32_t i = next(std::uint32_t(longest)); i > 0; --i) {
                // Long patterns: runs rarer, so that pieces grow long.
                const qsizetype item = qsizetype(next(std::uint32_t(items.size())));
                pattern += longest > 7 && item == 4 && next(4) > 0 ? items[5] : items[item];
            }
            if (next(2)) {
                text = instance(pattern);
                if (!text.isEmpty() && next(2))
                    text[qsizetype(next(std::uint32_t(text.size())))] = letters[qsizetype(next(4))];
            } else {
                for (std::uint32_t i = next(std::uint32_t(longest * 2)); i > 0; --i)
                    text += letters[qsizetype(next(4))];
            }
            ASSERT_EQ(JetSql::likeMatch(pattern, text), std::optional<bool>(likeByTable(pattern, text)))
                << pattern.toStdString() << " ~ " << text.toStdString();
        }
    }
}

// A long row against a long pattern: plain pieces are found in one pass over
// the text, whatever their length; a piece with _ or a list asks the
// statement's stop as it goes and ends when it answers.
TEST(JetLike, ALongRowIsMatchedInAPassOrAsksItsStop)
{
    const QString text = repeated(QStringLiteral("a"), 100000);
    const QString run = repeated(QStringLiteral("a"), 50000);
    const QString listed = repeated(QStringLiteral("[a]"), 50000);
    for (const QString& pattern : {u'%' + run + u'b', u'%' + listed + u'b', u'%' + run + QStringLiteral("b%"),
                                   u'%' + listed + QStringLiteral("b%a"), QStringLiteral("a%") + run + QStringLiteral("b%")}) {
        SCOPED_TRACE(pattern.left(8).toStdString());
        const std::int64_t before = JetSql::LikePattern::work();
        EXPECT_EQ(JetSql::likeMatch(pattern, text), false);
        EXPECT_LE(JetSql::LikePattern::work() - before, 4 * (pattern.size() + text.size()));
    }
    EXPECT_EQ(JetSql::likeMatch(u'%' + run + QStringLiteral("%b"), text + u'b'), true);

    // A piece that must be tried at each place: the stop is asked, and ends it.
    const QString hard = u'%' + repeated(QStringLiteral("[ab]"), 20000) + QStringLiteral("c%");
    std::optional<JetSql::LikePattern> p = JetSql::LikePattern::read(hard);
    ASSERT_TRUE(p);
    p->build(hard);
    struct Asked {
        int times = 0;
        int stopAt = 0;
    } asked;
    const JetSql::LikePattern::Stop stop{[](void* a) {
                                             auto* s = static_cast<Asked*>(a);
                                             return ++s->times >= s->stopAt ? 1 : 0;
                                         },
                                         &asked};
    asked.stopAt = 3;
    EXPECT_EQ(p->matches(text, stop), std::nullopt);
    EXPECT_EQ(asked.times, 3);
    // Asked as it goes: the work between two looks is bounded.
    asked = {0, 1 << 30};
    const std::int64_t before = JetSql::LikePattern::work();
    EXPECT_EQ(p->matches(text.left(22000), stop), false);
    EXPECT_GE(asked.times, (JetSql::LikePattern::work() - before) / (128 * 1024));
}
