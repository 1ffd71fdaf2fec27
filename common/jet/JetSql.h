#pragma once
// Jet 4.0 SQL, as the desk and the sender send it, turned into SQLite SQL.
//
// The text is tokenized once and rewritten by a small recursive-descent parser
// that knows Jet's operator precedence, so that `a & b`, `\`, `Mod`, `^`, `/`
// and `+` keep Jet's meaning in SQLite. Anything the translator does not know
// is a JetSqlError naming it, never silently different SQL.
//
// Decisions worth knowing:
// - #date# literals become the stored text 'YYYY-MM-DD HH:MM:SS' (a time alone
//   on 1899-12-30), so comparisons with stored dates are text comparisons.
// - true/false become 1/0 (Yes/No columns hold 0/1).
// - `a & b` is jet_cat(a, b): Null counts as '' unless every operand is Null.
// - `+` and `-` stay native between numbers; otherwise jet_add/jet_sub, which
//   concatenate two texts (`+`), add days to a stored date and subtract dates.
// - `/` is always a real division; `\` and `Mod` round their operands first.
// - Unnamed computed columns of a select list are named Expr1000, Expr1001 ...
// - TOP n becomes LIMIT n (ties on the ORDER BY are not added); TOP n PERCENT,
//   TRANSFORM, SELECT ... INTO, PARAMETERS, IN 'file', Eqv/Imp are errors.
// - First/Last are aggregates of the first/last row's value in scan order.
#include "JetTokenizer.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

struct sqlite3;

namespace JetSql {

// Throws JetSqlError. Translations are kept in a small thread-safe cache.
QString translate(const QString& jetSql);

// The deepest expression a statement may hold: SQLite's own limit
// (SQLITE_LIMIT_EXPR_DEPTH, left at its default), which would refuse the
// translated text anyway; the translator refuses it as soon as it is reached.
constexpr int MaxExprDepth = 1000;
// The most tokens (words, literals, signs) one statement may have: Jet took
// statements of some 64,000 characters; this bounds the work of one far
// beyond any statement a desk sends.
constexpr int MaxTokens = 250000;

// What a translation on a server is held to. The work takes time in
// proportion to the text's length; these end it early.
struct Work {
    // Asked every few thousand tokens; true stops the translation
    // (JetSqlError "translation stopped"): the call's deadline passed, its
    // peer is gone, the server is stopping.
    std::function<bool()> stopped;
    // Told the bytes the translation holds now, as they grow, with what
    // SQLite will need to read the text it gives (some bytes a token); false
    // refuses the statement (JetSqlError "no memory left").
    std::function<bool(std::int64_t bytes)> hold;
};
QString translate(const QString& jetSql, const Work& work);

// Registers the jet_* scalar and aggregate functions the translated text relies
// on. Call once per connection. `stop` (with `arg`), if given, is asked on
// the statement's thread as a long LIKE match goes, as SQLite asks a progress
// handler: non-zero ends the statement with SQLITE_INTERRUPT.
using StopCheck = int (*)(void* arg);
void registerFunctions(sqlite3* db, StopCheck stop = nullptr, void* arg = nullptr);

// Asked (process-wide, on the statement's thread) before a function builds a
// text or binary value of `bytes` bytes; false refuses the value with "out of
// memory". What it grants it may hold until it is asked again on that thread:
// it is asked with 0 once the value is handed to SQLite.
using ValueGuard = bool (*)(double bytes);
void setValueGuard(ValueGuard guard);

// Whether text matches a Jet LIKE pattern (JetLike.h); nothing for a
// pattern with an unterminated '['. Behind the SQL function jet_like(pattern, text).
std::optional<bool> likeMatch(const QString& pattern, const QString& text);

// A name as an SQLite identifier: left bare when it is a plain identifier that
// is not an SQLite keyword, else double-quoted.
QString quoteIdentifier(const QString& name);

} // namespace JetSql
