// The jet_* SQL functions that translated statements call. They follow the
// Jet functions of the same names: Null in gives Null out (except where Jet
// says otherwise), dates are read from the stored text or from Jet serial
// numbers and returned in the stored text form, and a value of the wrong kind
// is an error, as in Jet, rather than a silent 0.
#include "JetDate.h"
#include "JetFormat.h"
#include "JetLike.h"
#include "JetSql.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace JetSql {

namespace {

using JetDate::Parts;

// ---- reading arguments ----

bool isNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// The view borrows SQLite's own buffer, so it lasts only while the function runs and the value is
// not converted to another form. A null pointer from SQLite becomes an empty view, which callers
// can't tell from an empty text.
std::string_view utf8(sqlite3_value* v)
{
    // The text is asked for before the byte count: this call may convert the value to UTF-8, and
    // the count then belongs to that form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, size_t(sqlite3_value_bytes(v))) : std::string_view();
}

// Numbers go through JetFormat::numberText rather than SQLite's own conversion, so each function
// that treats a number as text sees the same digits. Null comes back as a null QString, which is
// why callers test isNull first.
QString qtext(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return JetFormat::numberText(static_cast<long long>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return JetFormat::numberText(sqlite3_value_double(v));
    case SQLITE_NULL:
        return {};
    default: {
        const std::string_view s = utf8(v);
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    }
}

// A number written as text: optional spaces, sign, digits, point, exponent.
std::optional<double> parseNumber(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    // The 64-byte limit keeps the copy and its terminator inside buf. A longer text is reported as
    // not a number, even if it is all digits.
    if (s.empty() || s.size() > 64)
        return std::nullopt;
    char buf[72];
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
    // strtod also accepts words such as "inf" and "nan" and hexadecimal forms, so every character
    // is checked against the plain decimal set first.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(buf, &end);
    // The whole text has to be used up: "1.5e3" passes, while "1-2" stops after the 1 and is
    // refused.
    if (end != buf + s.size())
        return std::nullopt;
    return d;
}

// The one place where a value becomes a number. Text is tried as Empty, then as a plain number,
// then as a stored date, which gives its serial number. Null and blobs give nullopt, so a caller
// that wants Null out for Null in must test for it before.
std::optional<double> numberOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return double(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT: {
        const std::string_view s = utf8(v);
        if (s.empty())
            return 0.0; // Jet's Empty counts as 0
        if (auto d = parseNumber(s))
            return d;
        // parseText is dereferenced unchecked, so looksStored must accept only texts that
        // parseText can read. The same pairing is relied on in addOrSub and jetFormat.
        if (JetDate::looksStored(s))
            return JetDate::toSerial(*JetDate::parseText(s));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Numbers are taken as Jet serials. Text is tried in the stored form first, then as a date literal
// that is rewritten to the stored form. No branch here reads a text as a serial number; jetFormat
// does that step itself.
std::optional<Parts> dateOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return JetDate::fromSerial(sqlite3_value_double(v));
    case SQLITE_TEXT: {
        const std::string_view s = utf8(v);
        if (auto p = JetDate::parseText(s))
            return p;
        // The forms a #literal# accepts (3/5/2024, 5 Mar 2024 ...).
        const QString stored = dateLiteralToStored(QString::fromUtf8(s.data(), qsizetype(s.size())));
        // An empty string from dateLiteralToStored means the text was no date literal.
        if (!stored.isEmpty())
            return JetDate::parseText(stored.toStdString());
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// ---- results ----

std::atomic<ValueGuard> g_valueGuard{nullptr};

// SQLITE_TRANSIENT makes SQLite copy the bytes, as b is gone on return. The guard is then called
// with 0, closing what tooBig may have announced to it for the text just built.
void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    if (const ValueGuard guard = g_valueGuard.load())
        guard(0);
}

// The last range check for date results: date arithmetic may produce any year, and only 100 to
// 9999 is let through. Callers therefore need not check the year they computed.
void resultDate(sqlite3_context* ctx, const Parts& p)
{
    if (p.year < 100 || p.year > 9999) {
        sqlite3_result_error(ctx, "Jet SQL: date out of range", -1);
        return;
    }
    // The stored form fills all 19 bytes with no terminator, so the length is passed explicitly
    // below.
    char buf[19];
    JetDate::toStored(p, buf);
    sqlite3_result_text(ctx, buf, 19, SQLITE_TRANSIENT);
}

// Whole values leave as SQLite integers and the others as reals: 4.0 gives 4, while 2.5 stays 2.5.
// The bound of 9.0e15 lies just under 2^53, where each whole double is exact, so the cast loses
// nothing. Infinity and NaN both become the overflow error.
void resultNumber(sqlite3_context* ctx, double d)
{
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
    else if (!std::isfinite(d))
        sqlite3_result_error(ctx, "Jet SQL: overflow", -1);
    else
        sqlite3_result_double(ctx, d);
}

void mismatch(sqlite3_context* ctx, const char* fn)
{
    // SQLite copies the message, so the local array may go out of scope afterwards.
    const QByteArray m = QByteArray("Jet SQL: type mismatch in ") + fn;
    sqlite3_result_error(ctx, m.constData(), -1);
}

bool anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (isNull(argv[i]))
            return true;
    return false;
}

// Reads numeric argument i or reports the mismatch; nullopt means "result set".
std::optional<double> num(sqlite3_context* ctx, sqlite3_value* v, const char* fn)
{
    // A Null reaching this point is reported as a type mismatch, because numberOf gives nullopt
    // for it too. Each caller has to deal with Null first.
    auto d = numberOf(v);
    if (!d)
        mismatch(ctx, fn);
    return d;
}

std::optional<Parts> date(sqlite3_context* ctx, sqlite3_value* v, const char* fn)
{
    auto p = dateOf(v);
    if (!p)
        mismatch(ctx, fn);
    return p;
}

// In the default rounding mode nearbyint sends ties to the even neighbour: 2.5 gives 2, 3.5 gives
// 4 and -2.5 gives -2. Operands, CLng and integer arguments all share this rule.
double bankers(double d) { return std::nearbyint(d); }

// ---- operators ----

void jetCat(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // A Null operand adds nothing to the text, and the result is Null only if no operand had a
    // value: 'a' with Null gives 'a', Null with Null gives Null.
    bool allNull = true;
    QByteArray out;
    for (int i = 0; i < argc; ++i) {
        switch (sqlite3_value_type(argv[i])) {
        case SQLITE_NULL:
            continue;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            out += qtext(argv[i]).toUtf8();
            break;
        default: {
            // Text is appended as the UTF-8 bytes it already is, without a detour through QString.
            const std::string_view s = utf8(argv[i]);
            out.append(s.data(), qsizetype(s.size()));
        }
        }
        allNull = false;
    }
    if (allNull)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// The case is picked by storage type, in this order: Null, two texts, one date with a number of
// days, two integers, and last plain arithmetic on doubles. The order matters, since a stored date
// is itself a text and numberOf would also turn it into a number.
void addOrSub(sqlite3_context* ctx, sqlite3_value** argv, bool add)
{
    const char* fn = add ? "+" : "-";
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    const int ta = sqlite3_value_type(argv[0]);
    const int tb = sqlite3_value_type(argv[1]);
    if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
        const std::string_view a = utf8(argv[0]);
        const std::string_view b = utf8(argv[1]);
        // This holds even for texts that look like numbers or dates: '1' + '2' gives '12'.
        // Subtraction has no text meaning, so '5' - '3' goes on to the arithmetic below and gives
        // 2.
        if (add) { // two texts: '+' concatenates in Jet
            QByteArray out(a.data(), qsizetype(a.size()));
            out.append(b.data(), qsizetype(b.size()));
            sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
            return;
        }
        if (JetDate::looksStored(a) && JetDate::looksStored(b)) {
            const auto pa = JetDate::parseText(a);
            const auto pb = JetDate::parseText(b);
            // The difference is in days, with the time as a fraction: 36 hours apart is 129600 /
            // 86400 = 1.5. A difference of full days comes out as an integer through resultNumber.
            resultNumber(ctx, double(JetDate::toSeconds(*pa) - JetDate::toSeconds(*pb)) / 86400.0);
            return;
        }
    }
    // A stored date and a number of days gives a date.
    const bool dateA = ta == SQLITE_TEXT && JetDate::looksStored(utf8(argv[0]));
    // A date on the right counts only for addition. In 5 - date the date is read as its serial
    // number instead, by the numeric path below.
    const bool dateB = add && tb == SQLITE_TEXT && JetDate::looksStored(utf8(argv[1]));
    // Two dates never get this far, since both operands would be text and were answered above.
    // Unequal flags therefore mean exactly one date, and the other operand is the number of days.
    if (dateA != dateB) {
        const auto days = num(ctx, argv[dateA ? 1 : 0], fn);
        if (!days)
            return;
        const Parts p = *JetDate::parseText(utf8(argv[dateA ? 0 : 1]));
        // Days become whole seconds, rounded to the nearest: 0.5 day is 43200 seconds. Working in
        // seconds avoids the drift of fractional serial numbers.
        const std::int64_t delta = std::llround(*days * 86400.0);
        resultDate(ctx, JetDate::fromSeconds(JetDate::toSeconds(p) + (add ? delta : -delta)));
        return;
    }
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
        sqlite3_int64 r;
        const sqlite3_int64 x = sqlite3_value_int64(argv[0]), y = sqlite3_value_int64(argv[1]);
        // The builtins return true on overflow. The wrapped r is then ignored and the sum is taken
        // again in doubles, so a large result loses precision instead of changing sign.
        if (!(add ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r))) {
            sqlite3_result_int64(ctx, r);
            return;
        }
    }
    const auto x = num(ctx, argv[0], fn);
    if (!x)
        return;
    const auto y = num(ctx, argv[1], fn);
    if (!y)
        return;
    const double r = add ? *x + *y : *x - *y;
    // An operand stored as a real keeps the result real, so 1.5 + 1.5 gives 3.0. Only text
    // operands and overflowed integers reach resultNumber, where '4' - 1 gives the integer 3.
    if (ta == SQLITE_FLOAT || tb == SQLITE_FLOAT)
        sqlite3_result_double(ctx, r);
    else
        resultNumber(ctx, r);
}

void jetAdd(sqlite3_context* ctx, int, sqlite3_value** argv) { addOrSub(ctx, argv, true); }
void jetSub(sqlite3_context* ctx, int, sqlite3_value** argv) { addOrSub(ctx, argv, false); }

// Shared start of the two-operand operators: Null in either operand gives Null, the left operand
// is converted first, and a mismatch has already been reported when this returns early. On success
// f must set the result itself.
template <typename F>
void binaryNumeric(sqlite3_context* ctx, sqlite3_value** argv, const char* fn, F f)
{
    if (isNull(argv[0]) || isNull(argv[1]))
        return sqlite3_result_null(ctx);
    const auto x = num(ctx, argv[0], fn);
    if (!x)
        return;
    const auto y = num(ctx, argv[1], fn);
    if (!y)
        return;
    f(*x, *y);
}

void jetPow(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    binaryNumeric(ctx, argv, "^", [&](double x, double y) { resultNumber(ctx, std::pow(x, y)); });
}

void jetIdiv(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    binaryNumeric(ctx, argv, "\\", [&](double x, double y) {
        const double a = bankers(x), b = bankers(y);
        if (b == 0)
            return sqlite3_result_null(ctx);
        resultNumber(ctx, std::trunc(a / b));
    });
}

void jetMod(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    binaryNumeric(ctx, argv, "Mod", [&](double x, double y) {
        // The operands are rounded as for the integer division: 10 Mod 2.6 is 10 Mod 3 = 1. A
        // divisor that rounds to zero gives Null.
        const double a = bankers(x), b = bankers(y);
        if (b == 0)
            return sqlite3_result_null(ctx);
        // fmod keeps the sign of the left operand, so -7 Mod 3 is -1.
        resultNumber(ctx, std::fmod(a, b));
    });
}

void jetXor(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    binaryNumeric(ctx, argv, "Xor", [&](double x, double y) {
        // A bitwise operation on the rounded operands, not a truth value: 5 Xor 3 gives 6.
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(bankers(x)) ^ static_cast<sqlite3_int64>(bankers(y)));
    });
}

// ---- tests and conversions ----

void jetIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int t = sqlite3_value_type(argv[0]);
    bool r = t == SQLITE_INTEGER || t == SQLITE_FLOAT;
    // parseNumber is used rather than numberOf, because numberOf would also accept an empty text
    // and a stored date. Null is answered with 0 instead of Null.
    if (t == SQLITE_TEXT)
        r = parseNumber(utf8(argv[0])).has_value();
    sqlite3_result_int(ctx, r ? 1 : 0);
}

void jetIsDate(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Only text can be a date here. A number gives 0 although dateOf would read it as a serial,
    // and Null gives 0 too.
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_TEXT && dateOf(argv[0]) ? 1 : 0);
}

void jetVal(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT)
        return sqlite3_result_value(ctx, argv[0]);
    // Val skips blanks anywhere and stops at the first character that cannot
    // continue a number.
    std::string compact;
    // Blanks go first, so that the scan below sees one unbroken run: "1 2 abc" becomes "12abc" and
    // gives 12.
    for (char c : utf8(argv[0]))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            compact += c;
    // From here i marks the end of the longest prefix that still reads as a number: sign, digits,
    // point, digits, exponent.
    size_t i = 0;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-'))
        ++i;
    while (i < compact.size() && isdigit(static_cast<unsigned char>(compact[i])))
        ++i;
    if (i < compact.size() && compact[i] == '.') {
        ++i;
        while (i < compact.size() && isdigit(static_cast<unsigned char>(compact[i])))
            ++i;
    }
    // An exponent counts only if a digit follows, directly or after a sign: "3e" gives 3 and "1d3"
    // gives 1000. The looking ahead is done with j, so i stays before the letter when the exponent
    // is refused.
    if (i < compact.size() && (compact[i] == 'e' || compact[i] == 'E' || compact[i] == 'd' || compact[i] == 'D')) {
        size_t j = i + 1;
        if (j < compact.size() && (compact[j] == '+' || compact[j] == '-'))
            ++j;
        if (j < compact.size() && isdigit(static_cast<unsigned char>(compact[j]))) {
            // The letter d is a valid exponent mark here but not for strtod, so it is rewritten.
            compact[i] = 'e';
            i = j;
            while (i < compact.size() && isdigit(static_cast<unsigned char>(compact[i])))
                ++i;
        }
    }
    compact.resize(i);
    // A prefix without digits, such as "-" or ".", converts to 0, like an empty one. A huge
    // exponent becomes infinity and is reported as overflow by resultNumber.
    const double d = compact.empty() ? 0.0 : std::strtod(compact.c_str(), nullptr);
    resultNumber(ctx, d);
}

void jetCStr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    resultText(ctx, qtext(argv[0]));
}

void jetCLng(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const auto d = num(ctx, argv[0], "CLng");
    if (!d)
        return;
    // The range is tested after rounding, so 2147483647.4 is accepted while 2147483647.6
    // overflows.
    const double r = bankers(*d);
    if (r < -2147483648.0 || r > 2147483647.0)
        return sqlite3_result_error(ctx, "Jet SQL: overflow in CLng", -1);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(r));
}

void jetCDbl(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    // The result stays a real even when it is whole, unlike what resultNumber would give: 3
    // becomes 3.0.
    if (const auto d = num(ctx, argv[0], "CDbl"))
        sqlite3_result_double(ctx, *d);
}

void jetCCur(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    // Four decimals are kept, ties going to even: 2.34567 is scaled to 23456.7, rounded to 23457
    // and gives 2.3457.
    if (const auto d = num(ctx, argv[0], "CCur"))
        sqlite3_result_double(ctx, bankers(*d * 10000.0) / 10000.0);
}

void jetCBool(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    // The words are tried before the number, ignoring case and outer blanks. Other text falls
    // through to num: '2' gives 1, an empty text gives 0 and 'abc' is a mismatch.
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const QString s = qtext(argv[0]).trimmed().toLower();
        if (s == u"true" || s == u"yes" || s == u"on")
            return sqlite3_result_int(ctx, 1);
        if (s == u"false" || s == u"no" || s == u"off")
            return sqlite3_result_int(ctx, 0);
    }
    if (const auto d = num(ctx, argv[0], "CBool"))
        sqlite3_result_int(ctx, *d != 0 ? 1 : 0);
}

void jetCDate(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (const auto p = date(ctx, argv[0], "CDate"))
        resultDate(ctx, *p);
}

// ---- numbers ----

template <typename F>
void unaryNumeric(sqlite3_context* ctx, sqlite3_value** argv, const char* fn, F f)
{
    // Counterpart of binaryNumeric for one operand: f runs only on a number and sets the result,
    // and a mismatch has already been reported by num.
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (const auto d = num(ctx, argv[0], fn))
        f(*d);
}

void jetInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Int goes down and Fix below goes toward zero, which differs for negatives: Int(-2.5) is -3
    // and Fix(-2.5) is -2.
    unaryNumeric(ctx, argv, "Int", [&](double d) { resultNumber(ctx, std::floor(d)); });
}
void jetFix(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    unaryNumeric(ctx, argv, "Fix", [&](double d) { resultNumber(ctx, std::trunc(d)); });
}
void jetSgn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    unaryNumeric(ctx, argv, "Sgn", [&](double d) { sqlite3_result_int(ctx, d > 0 ? 1 : d < 0 ? -1 : 0); });
}
void jetAbs(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Integers are handled apart to stay exact beyond 2^53 and to remain integers. The smallest
    // 64-bit integer has no positive counterpart in that type, so it goes through the double path.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) != std::numeric_limits<sqlite3_int64>::min())
        return sqlite3_result_int64(ctx, std::llabs(sqlite3_value_int64(argv[0])));
    unaryNumeric(ctx, argv, "Abs", [&](double d) { sqlite3_result_double(ctx, std::fabs(d)); });
}
void jetSqr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    unaryNumeric(ctx, argv, "Sqr", [&](double d) {
        if (d < 0)
            return sqlite3_result_error(ctx, "Jet SQL: invalid argument to Sqr", -1);
        sqlite3_result_double(ctx, std::sqrt(d));
    });
}
void jetExp(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    unaryNumeric(ctx, argv, "Exp", [&](double d) { sqlite3_result_double(ctx, std::exp(d)); });
}
void jetLog(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    unaryNumeric(ctx, argv, "Log", [&](double d) {
        // Zero is refused along with the negatives, since its logarithm would be minus infinity.
        if (d <= 0)
            return sqlite3_result_error(ctx, "Jet SQL: invalid argument to Log", -1);
        sqlite3_result_double(ctx, std::log(d));
    });
}

// Round to even, as Jet does. The tie is judged on the decimal the value was
// written as (the shortest decimal that reads back as the same double: 2.675
// is a tie, 51921.5429 is not), exactly, whatever the value's size; no
// tolerance, which would grow with the value and call every large amount a tie.
double roundHalfEven(double v, int places)
{
    if (!std::isfinite(v))
        return v;
    // Fixed notation of a double can take over 300 digits at either end of its range, hence the
    // size. The text is not terminated: written.ptr marks its end.
    char digits[400];
    const auto written = std::to_chars(digits, digits + sizeof digits, std::fabs(v), std::chars_format::fixed);
    if (written.ec != std::errc())
        return v;
    std::string whole(digits, written.ptr);
    std::string fraction;
    if (const auto dot = whole.find('.'); dot != std::string::npos) {
        fraction = whole.substr(dot + 1);
        whole.resize(dot);
    }
    // Nothing would be dropped, so the value goes back untouched. Past this test the dropped part
    // has at least one digit, which the indexing below relies on.
    if (int(fraction.size()) <= places)
        return v;
    // The digits to keep, without the point. For 2.675 and two places, kept is "267" and dropped
    // is "5": a tie after an odd 7, so it goes up to 2.68. For 2.665 the 6 is even and the result
    // is 2.66.
    std::string kept = whole + fraction.substr(0, size_t(places));
    const std::string dropped = fraction.substr(size_t(places));
    bool up = dropped[0] > '5';
    if (dropped[0] == '5') {
        // A nonzero digit after the 5 means more than half. 0.251 to one place drops "51" and
        // gives 0.3, while 0.25 drops only "5" and stays at 0.2.
        const bool moreThanHalf = dropped.find_first_not_of('0', 1) != std::string::npos;
        up = moreThanHalf || (kept.back() - '0') % 2 == 1;
    }
    if (up) {
        // Adds one in decimal, with a carry over trailing nines. For 9.96 to one place kept is
        // "99", both digits turn to 0, i runs below zero and a leading 1 makes "100", read as
        // 10.0.
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[size_t(i)] == '9')
            kept[size_t(i--)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[size_t(i)];
    }
    // Counted from the right and only after the carry, because the carry may have added a digit to
    // the whole part.
    const size_t wholeDigits = kept.size() - size_t(places);
    std::string text;
    text.reserve(kept.size() + 2);
    if (v < 0)
        text += '-';
    text.append(kept, 0, wholeDigits);
    if (places > 0) {
        text += '.';
        text.append(kept, wholeDigits);
    }
    double out = 0;
    // Reading the decimal text back gives the double nearest to the rounded decimal. Scaling by a
    // power of ten would bring in an error of its own.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out == 0 ? 0.0 : out;  // no negative zero

}

void jetRound(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const auto d = num(ctx, argv[0], "Round");
    if (!d)
        return;
    int places = 0;
    if (argc > 1) {
        const auto p = num(ctx, argv[1], "Round");
        if (!p)
            return;
        // The fraction is cut off here, not rounded: 2.9 asks for two places.
        places = int(*p);
        if (places < 0 || places > 15)
            return sqlite3_result_error(ctx, "Jet SQL: invalid argument to Round", -1);
    }
    // An integer has nothing to round and is returned exactly, without passing through a double.
    // The test comes after the check of places, so a bad second argument is an error for integers
    // too.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        return sqlite3_result_value(ctx, argv[0]);
    const double out = roundHalfEven(*d, places);
    // Round to no places gives an integer where it fits one, so 2.5 becomes 2. With places asked
    // for, the result stays real.
    if (places == 0)
        resultNumber(ctx, out);
    else
        sqlite3_result_double(ctx, out);
}

// ---- text ----

// A text of `bytes` UTF-8 bytes would pass the connection's length limit:
// refused before anything is allocated (Space(1000000000) must not take gigabytes).
bool tooBig(sqlite3_context* ctx, double bytes)
{
    // A limit of -1 only reads the current setting. Sizes are held as doubles so that a product of
    // a count and a width can't overflow before it is compared.
    if (bytes > double(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1))) {
        sqlite3_result_error_toobig(ctx);
        return true;
    }
    // With no guard set, only the connection's limit counts. A guard that refuses the size turns
    // into an out-of-memory error for the statement.
    if (const ValueGuard guard = g_valueGuard.load(); guard && !guard(bytes)) {
        sqlite3_result_error_nomem(ctx);
        return true;
    }
    return false;
}

// Reads counts, positions and character codes: rounded with ties to even, then limited to 0
// through 1e9. On false the error is already set and *out is unchanged. Zero is allowed, so
// functions with positions counted from 1 test for it themselves.
bool intArg(sqlite3_context* ctx, sqlite3_value* v, const char* fn, qsizetype* out)
{
    const auto d = num(ctx, v, fn);
    if (!d)
        return false;
    const double r = bankers(*d);
    if (r < 0 || r > 1e9) {
        const QByteArray m = QByteArray("Jet SQL: invalid argument to ") + fn;
        sqlite3_result_error(ctx, m.constData(), -1);
        return false;
    }
    *out = qsizetype(r);
    return true;
}

void jetMid(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    // A length of -1 makes QString::mid take everything up to the end, which is what Mid without a
    // third argument means.
    qsizetype start = 0, len = -1;
    if (!intArg(ctx, argv[1], "Mid", &start))
        return;
    if (start < 1)
        return sqlite3_result_error(ctx, "Jet SQL: invalid argument to Mid", -1);
    if (argc > 2 && !intArg(ctx, argv[2], "Mid", &len))
        return;
    // Jet counts positions from 1 and Qt from 0. A start past the end gives an empty text: no
    // error and no Null.
    resultText(ctx, qtext(argv[0]).mid(start - 1, len));
}

void jetLeft(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    qsizetype n = 0;
    // A count beyond the length gives the whole text, and the same holds for right() in jetRight.
    if (intArg(ctx, argv[1], "Left", &n))
        resultText(ctx, qtext(argv[0]).left(n));
}

void jetRight(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    qsizetype n = 0;
    if (intArg(ctx, argv[1], "Right", &n))
        resultText(ctx, qtext(argv[0]).right(n));
}

void jetUCase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    resultText(ctx, qtext(argv[0]).toUpper());
}

void jetLCase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    resultText(ctx, qtext(argv[0]).toLower());
}

// Reads the optional compare argument: 0 asks for case-sensitive, another number or no argument
// for case-insensitive. A Null counts as a mismatch. When *ok is false the returned mode has no
// meaning and the caller has to leave.
Qt::CaseSensitivity compareMode(sqlite3_context* ctx, int argc, sqlite3_value** argv, int index, bool* ok)
{
    *ok = true;
    if (argc <= index)
        return Qt::CaseInsensitive; // text comparison, as the database compares
    const auto d = numberOf(argv[index]);
    if (!d) {
        mismatch(ctx, "compare");
        *ok = false;
    }
    return d && *d == 0 ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// The start position is a required argument here, since the function is registered with three or
// four arguments, the fourth being the compare mode.
void jetInStr(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[1]) || isNull(argv[2]))
        return sqlite3_result_null(ctx);
    qsizetype start = 1;
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    if (!intArg(ctx, argv[0], "InStr", &start))
        return;
    if (start < 1)
        return sqlite3_result_error(ctx, "Jet SQL: invalid argument to InStr", -1);
    bool ok = true;
    const Qt::CaseSensitivity cs = compareMode(ctx, argc, argv, 3, &ok);
    if (!ok)
        return;
    const QString hay = qtext(argv[1]);
    const QString needle = qtext(argv[2]);
    // This test comes before the one for an empty needle, so an empty needle with a start past the
    // end gives 0 and not the start.
    if (start > hay.size())
        return sqlite3_result_int(ctx, 0);
    if (needle.isEmpty())
        return sqlite3_result_int64(ctx, start);
    // indexOf counts from 0 and gives -1 for no match, so adding 1 yields both Jet's position and
    // its 0. InStr(1, 'Hello', 'L') finds index 2 and returns 3.
    sqlite3_result_int64(ctx, hay.indexOf(needle, start - 1, cs) + 1);
}

void jetReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    QString s = qtext(argv[0]);
    const QString find = qtext(argv[1]);
    // An empty search text leaves the input as it is.
    if (!find.isEmpty()) {
        const QString with = qtext(argv[2]);
        // The size is worked out before the replacement is made: matches times the bytes each one
        // adds. Turning ',' into ', ' in 'a,b,c' adds 2 to 5 bytes. A shrinking replacement is
        // counted as no growth. The count must use the same case rule as the replacement.
        const double grows = double(s.count(find, Qt::CaseSensitive))
            * double(sqlite3_value_bytes(argv[2]) - sqlite3_value_bytes(argv[1]));
        if (tooBig(ctx, double(sqlite3_value_bytes(argv[0])) + std::max(0.0, grows)))
            return;
        s.replace(find, with, Qt::CaseSensitive);
    }
    resultText(ctx, s);
}

void jetSpace(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    qsizetype n = 0;
    // A space is one byte of UTF-8, so n is also the size in bytes. The size check has to stand
    // before the QString is built.
    if (intArg(ctx, argv[0], "Space", &n) && !tooBig(ctx, double(n)))
        resultText(ctx, QString(n, u' '));
}

void jetString(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    qsizetype n = 0;
    if (!intArg(ctx, argv[0], "String", &n))
        return;
    QChar c;
    // A text supplies its first character and a number is a character code: String(3, 'ab') gives
    // 'aaa' and String(3, 65) gives 'AAA'.
    if (sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
        const QString s = qtext(argv[1]);
        if (s.isEmpty())
            return sqlite3_result_error(ctx, "Jet SQL: invalid argument to String", -1);
        c = s[0];
    } else {
        qsizetype code = 0;
        if (!intArg(ctx, argv[1], "String", &code))
            return;
        c = QChar(char16_t(code));
    }
    // The width of the character counts: 'é' takes two bytes of UTF-8, so n of them need 2n.
    if (tooBig(ctx, double(n) * double(QString(c).toUtf8().size())))
        return;
    resultText(ctx, QString(n, c));
}

void jetStrComp(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[0]) || isNull(argv[1]))
        return sqlite3_result_null(ctx);
    bool ok = true;
    const Qt::CaseSensitivity cs = compareMode(ctx, argc, argv, 2, &ok);
    if (!ok)
        return;
    const int r = QString::compare(qtext(argv[0]), qtext(argv[1]), cs);
    // Qt promises only the sign of a comparison, so it is reduced to -1, 0 or 1.
    sqlite3_result_int(ctx, r < 0 ? -1 : r > 0 ? 1 : 0);
}

void jetStrReverse(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    QString s = qtext(argv[0]);
    std::reverse(s.begin(), s.end());
    resultText(ctx, s);
}

// A LIKE pattern as text while it is read or built, held as a value of its
// size is (a pattern may be as long as a call).
QString heldPattern(sqlite3_value* v)
{
    // The guard is asked before the text is converted. A refusal is thrown as bad_alloc, so
    // callers need a handler; jetLike turns it into SQLite's out-of-memory error.
    if (const ValueGuard guard = g_valueGuard.load(); guard && !guard(double(sqlite3_value_bytes(v))))
        throw std::bad_alloc();
    return qtext(v);
}

// The pattern is read once per statement (SQLite keeps what a function
// leaves on a constant argument: a literal or a parameter), and a text too
// short for it is refused before it is even converted.
void jetLike(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]) || isNull(argv[1]))
        return sqlite3_result_null(ctx);
    // Declared outside the try block so that the guard gets its 0 on every way out, including
    // returns and exceptions, and after the texts and the pattern inside the block are destroyed.
    struct Release {
        ~Release()
        {
            if (const ValueGuard guard = g_valueGuard.load())
                guard(0);
        }
    } release;
    // The connection's stop, asked while a long pattern is read and a long
    // text matched: a row's match may take long, and must end with its call.
    const auto* stop = static_cast<const JetSql::LikePattern::Stop*>(sqlite3_user_data(ctx));
    const JetSql::LikePattern::Stop none;
    const JetSql::LikePattern::Stop& asked = stop ? *stop : none;
    // Thrown out of the reading callback to leave LikePattern::read early; it is caught below and
    // reported as an interrupt.
    struct Stopped {};
    try {
        // Owns a pattern read in this call until SQLite takes it over, so an error or exception in
        // between frees it. The raw pointer below refers either to this one or to the one SQLite
        // keeps.
        std::unique_ptr<JetSql::LikePattern> own;
        // Null on the first row, and also whenever SQLite has dropped the saved pattern or the
        // argument is not constant. The pattern is then read again.
        auto* pattern = static_cast<JetSql::LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            std::optional<JetSql::LikePattern> read = JetSql::LikePattern::read(heldPattern(argv[0]), [&asked] {
                if (asked.check && asked.check(asked.arg))
                    throw Stopped{};
            });
            if (!read)
                return sqlite3_result_error(ctx, "Jet SQL: invalid LIKE pattern (unterminated '[')", -1);
            own = std::make_unique<JetSql::LikePattern>(std::move(*read));
            pattern = own.get();
        }
        // A character takes at least one byte of UTF-8.
        std::optional<bool> m = false;
        // m starts as false, so a text that fails either length test is an ordinary non-match.
        // Only matches() can leave m empty, which means it was stopped.
        if (sqlite3_value_bytes(argv[1]) >= pattern->fixedLength()) {
            const QString text = qtext(argv[1]);
            if (pattern->mayMatch(text.size())) {
                // Building waits until some text has passed the length tests. The pattern then
                // stays built for later rows if SQLite keeps it.
                if (!pattern->built())
                    pattern->build(heldPattern(argv[0]));
                m = pattern->matches(text, asked);
            }
        }
        // Handed over only after the match, because SQLite may discard the data at once, even
        // during this call. Neither pattern nor own may be used after this line.
        if (own)
            sqlite3_set_auxdata(ctx, 0, own.release(), [](void* p) { delete static_cast<JetSql::LikePattern*>(p); });
        if (!m)
            return sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
        sqlite3_result_int(ctx, *m ? 1 : 0);
    } catch (const Stopped&) {
        sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

void jetAsc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    const QString s = qtext(argv[0]);
    if (s.isEmpty())
        return sqlite3_result_error(ctx, "Jet SQL: invalid argument to Asc", -1);
    // The code of the first UTF-16 unit: 'A' gives 65.
    sqlite3_result_int(ctx, s[0].unicode());
}

void jetChr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    qsizetype code = 0;
    if (!intArg(ctx, argv[0], "Chr", &code))
        return;
    // intArg lets codes up to 1e9 through, but a QChar holds a single 16-bit unit.
    if (code > 0xFFFF)
        return sqlite3_result_error(ctx, "Jet SQL: invalid argument to Chr", -1);
    resultText(ctx, QString(QChar(char16_t(code))));
}

void jetFormat(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    // A Null pattern is treated as no pattern and does not make the result Null; only a Null value
    // does.
    const QString pattern = isNull(argv[1]) ? QString() : qtext(argv[1]);
    const int t = sqlite3_value_type(argv[0]);
    const bool numberPattern = JetFormat::isNumberPattern(pattern);
    if (t == SQLITE_TEXT) {
        const std::string_view s = utf8(argv[0]);
        // For a date pattern the text is read as a date first, and only then as a number taken as
        // a serial. A number pattern skips the date reading, so a numeric text is formatted as the
        // number it shows.
        if (!numberPattern) {
            if (auto p = dateOf(argv[0]))
                return resultText(ctx, JetFormat::formatDate(*p, pattern));
        }
        if (auto d = parseNumber(s)) {
            if (numberPattern)
                return resultText(ctx, JetFormat::formatNumber(*d, pattern));
            if (auto p = JetDate::fromSerial(*d))
                return resultText(ctx, JetFormat::formatDate(*p, pattern));
        }
        // A stored date under a number pattern is formatted as its serial number.
        if (numberPattern && JetDate::looksStored(s))
            return resultText(ctx, JetFormat::formatNumber(JetDate::toSerial(*JetDate::parseText(s)), pattern));
        return sqlite3_result_value(ctx, argv[0]); // text that is neither stays as it is
    }
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(argv[0]);
        // Without a pattern a number is formatted as a number; a serial becomes a date only when a
        // date pattern asks for it.
        if (numberPattern || pattern.isEmpty())
            return resultText(ctx, JetFormat::formatNumber(d, pattern));
        if (auto p = JetDate::fromSerial(d))
            return resultText(ctx, JetFormat::formatDate(*p, pattern));
        return mismatch(ctx, "Format");
    }
    mismatch(ctx, "Format");
}

// ---- dates ----

Parts nowParts()
{
    // The clock is read once for both parts. Two readings around midnight could pair the old date
    // with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return Parts{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

void jetNow(sqlite3_context* ctx, int, sqlite3_value**) { resultDate(ctx, nowParts()); }

void jetDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    Parts p = nowParts();
    p.hour = p.minute = p.second = 0;
    resultDate(ctx, p);
}

void jetTime(sqlite3_context* ctx, int, sqlite3_value**)
{
    const Parts n = nowParts();
    // 30 December 1899 is day 0 of Jet's serial numbers, so a value on that day stands for a time
    // alone. jetTimeValue builds its result the same way.
    sqlite3_result_text(ctx, JetDate::toStored(Parts{1899, 12, 30, n.hour, n.minute, n.second}).toLatin1().constData(),
                        19, SQLITE_TRANSIENT);
}

enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, Bad };

// Case and outer blanks are ignored. Minutes are "n" because "m" is the month. A Null interval
// reads as an empty text and so ends as Bad, an error and not a Null result.
Interval intervalOf(sqlite3_value* v)
{
    const QString s = qtext(v).trimmed().toLower();
    if (s == u"yyyy")
        return Interval::Year;
    if (s == u"q")
        return Interval::Quarter;
    if (s == u"m")
        return Interval::Month;
    if (s == u"y")
        return Interval::DayOfYear;
    if (s == u"d")
        return Interval::Day;
    if (s == u"w")
        return Interval::Weekday;
    if (s == u"ww")
        return Interval::Week;
    if (s == u"h")
        return Interval::Hour;
    if (s == u"n")
        return Interval::Minute;
    if (s == u"s")
        return Interval::Second;
    return Interval::Bad;
}

bool interval(sqlite3_context* ctx, sqlite3_value* v, Interval* out)
{
    *out = intervalOf(v);
    if (*out == Interval::Bad) {
        sqlite3_result_error(ctx, "Jet SQL: invalid interval", -1);
        return false;
    }
    return true;
}

// Leaves the time of day out, so differences between day numbers count calendar days.
std::int64_t dayNumber(const Parts& p) { return JetDate::daysFromCivil(p.year, p.month, p.day); }

// Counts months from year 0, adds, and splits again. 31 January 2024 plus one month: 24288 + 0 + 1
// = 24289, which is year 2024 and month 2, and the day is cut from 31 to 29. The time of day is
// kept.
Parts addMonths(Parts p, std::int64_t months)
{
    const std::int64_t total = std::int64_t(p.year) * 12 + (p.month - 1) + months;
    p.year = int(total / 12);
    p.month = int(total % 12) + 1;
    p.day = std::min(p.day, JetDate::daysInMonth(p.year, p.month));
    return p;
}

// Gives 1 to 7 in the numbering of JetDate::weekday. A missing argument, Null and 0 all mean 1.
// The 1 returned with *ok false is only a filler, as the error has been set.
int firstDayArg(sqlite3_context* ctx, int argc, sqlite3_value** argv, int index, bool* ok)
{
    *ok = true;
    if (argc <= index || isNull(argv[index]))
        return 1;
    const auto d = numberOf(argv[index]);
    if (!d || *d < 0 || *d > 7) {
        sqlite3_result_error(ctx, "Jet SQL: invalid first day of week", -1);
        *ok = false;
        return 1;
    }
    return *d == 0 ? 1 : int(*d);
}

void jetDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Only a Null date gives Null. A Null first day of week falls back to the default in
    // firstDayArg.
    if (isNull(argv[1]))
        return sqlite3_result_null(ctx);
    Interval iv;
    if (!interval(ctx, argv[0], &iv))
        return;
    bool ok = true;
    const int first = firstDayArg(ctx, argc, argv, 2, &ok);
    if (!ok)
        return;
    const auto p = date(ctx, argv[1], "DatePart");
    if (!p)
        return;
    int r = 0;
    switch (iv) {
    case Interval::Year: r = p->year; break;
    case Interval::Quarter: r = (p->month - 1) / 3 + 1; break;
    case Interval::Month: r = p->month; break;
    case Interval::DayOfYear: r = int(dayNumber(*p) - JetDate::daysFromCivil(p->year, 1, 1)) + 1; break;
    case Interval::Day: r = p->day; break;
    // Adding 7 before the remainder keeps it from going negative: weekday 1 with first day 2 is (1
    // - 2 + 7) % 7 + 1 = 7, the last day of that week.
    case Interval::Weekday: r = (JetDate::weekday(*p) - first + 7) % 7 + 1; break;
    case Interval::Week: {
        // How many days into its week 1 January falls. Week 1 is the one holding that day, however
        // short. With an offset of 3, 4 January gives (3 + 3) / 7 + 1 = 1 and 5 January gives (4 +
        // 3) / 7 + 1 = 2.
        const int jan1 = (JetDate::weekday({p->year, 1, 1, 0, 0, 0}) - first + 7) % 7;
        r = int(dayNumber(*p) - JetDate::daysFromCivil(p->year, 1, 1) + jan1) / 7 + 1;
        break;
    }
    case Interval::Hour: r = p->hour; break;
    case Interval::Minute: r = p->minute; break;
    case Interval::Second: r = p->second; break;
    case Interval::Bad: break;
    }
    sqlite3_result_int(ctx, r);
}

void jetDateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[1]) || isNull(argv[2]))
        return sqlite3_result_null(ctx);
    Interval iv;
    if (!interval(ctx, argv[0], &iv))
        return;
    const auto n = num(ctx, argv[1], "DateAdd");
    if (!n)
        return;
    const auto p = date(ctx, argv[2], "DateAdd");
    if (!p)
        return;
    // Checked before the cast to an integer. The bound also keeps the largest product below, weeks
    // in seconds, well inside 64 bits; resultDate then judges the year.
    if (std::fabs(*n) > 1e9)
        return sqlite3_result_error(ctx, "Jet SQL: date out of range", -1);
    const auto k = static_cast<std::int64_t>(bankers(*n));
    const std::int64_t secs = JetDate::toSeconds(*p);
    switch (iv) {
    // Years and quarters are added as months, so the day is cut to the target month: 29 February
    // 2024 plus one year is 28 February 2025.
    case Interval::Year: return resultDate(ctx, addMonths(*p, k * 12));
    case Interval::Quarter: return resultDate(ctx, addMonths(*p, k * 3));
    case Interval::Month: return resultDate(ctx, addMonths(*p, k));
    // All three add calendar days; "w" does not skip weekends.
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday: return resultDate(ctx, JetDate::fromSeconds(secs + k * 86400));
    case Interval::Week: return resultDate(ctx, JetDate::fromSeconds(secs + k * 7 * 86400));
    case Interval::Hour: return resultDate(ctx, JetDate::fromSeconds(secs + k * 3600));
    case Interval::Minute: return resultDate(ctx, JetDate::fromSeconds(secs + k * 60));
    case Interval::Second: return resultDate(ctx, JetDate::fromSeconds(secs + k));
    case Interval::Bad: break;
    }
}

// C++ division cuts toward zero, which would merge the hours on both sides of zero: -1 / 3600 is
// 0, while the floor is -1. DateDiff needs each hour and minute to have its own number, also where
// toSeconds is negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void jetDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[1]) || isNull(argv[2]))
        return sqlite3_result_null(ctx);
    Interval iv;
    if (!interval(ctx, argv[0], &iv))
        return;
    bool ok = true;
    const int first = firstDayArg(ctx, argc, argv, 3, &ok);
    if (!ok)
        return;
    const auto a = date(ctx, argv[1], "DateDiff");
    if (!a)
        return;
    const auto b = date(ctx, argv[2], "DateDiff");
    if (!b)
        return;
    const std::int64_t sa = JetDate::toSeconds(*a), sb = JetDate::toSeconds(*b);
    std::int64_t r = 0;
    switch (iv) {
    // Years, quarters and months count the boundaries crossed, not the time elapsed: 31 December
    // 2023 to 1 January 2024 is one year. The result is negative when the second date is earlier.
    case Interval::Year: r = b->year - a->year; break;
    case Interval::Quarter: r = (b->year * 4 + (b->month - 1) / 3) - (a->year * 4 + (a->month - 1) / 3); break;
    case Interval::Month: r = (b->year * 12 + b->month) - (a->year * 12 + a->month); break;
    case Interval::DayOfYear:
    case Interval::Day: r = dayNumber(*b) - dayNumber(*a); break;
    // Full spans of seven days, cut toward zero: 13 days give 1. The first day of week plays no
    // part here, unlike in the next case.
    case Interval::Weekday: r = (dayNumber(*b) - dayNumber(*a)) / 7; break;
    case Interval::Week: {
        // Number of week starts (the first day of week) crossed.
        auto weekStart = [&](const Parts& p) { return dayNumber(p) - (JetDate::weekday(p) - first + 7) % 7; };
        // Both week starts fall on the same weekday, so their distance is a multiple of 7 and the
        // division is exact.
        r = (weekStart(*b) - weekStart(*a)) / 7;
        break;
    }
    // Clock hours are counted, not spans of 60 minutes: 10:59 to 11:01 gives 1.
    case Interval::Hour: r = floorDiv(sb, 3600) - floorDiv(sa, 3600); break;
    case Interval::Minute: r = floorDiv(sb, 60) - floorDiv(sa, 60); break;
    case Interval::Second: r = sb - sa; break;
    case Interval::Bad: break;
    }
    sqlite3_result_int64(ctx, r);
}

void jetDateValue(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    auto p = date(ctx, argv[0], "DateValue");
    if (!p)
        return;
    p->hour = p->minute = p->second = 0;
    resultDate(ctx, *p);
}

void jetTimeValue(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    auto p = date(ctx, argv[0], "TimeValue");
    if (!p)
        return;
    resultDate(ctx, Parts{1899, 12, 30, p->hour, p->minute, p->second});
}

void jetDateSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const auto d = num(ctx, argv[i], "DateSerial");
        if (!d)
            return;
        // Bounded before the casts below, so that the year fits an int and the month and day sums
        // stay small.
        if (std::fabs(*d) > 1e7)
            return sqlite3_result_error(ctx, "Jet SQL: date out of range", -1);
        v[i] = bankers(*d);
    }
    int year = int(v[0]);
    // Years below 100 are placed in a century: 29 becomes 2029 and 30 becomes 1930. From 100 on
    // they are used as given.
    if (year >= 0 && year < 30)
        year += 2000;
    else if (year >= 30 && year < 100)
        year += 1900;
    // Months and days beyond their range roll over, as in Jet.
    Parts p = addMonths(Parts{year, 1, 1, 0, 0, 0}, std::int64_t(v[1]) - 1);
    // Counting starts at the first of the month, so day 0 is the last day of the month before:
    // DateSerial(2024, 3, 0) gives 29 February 2024.
    const std::int64_t day = JetDate::daysFromCivil(p.year, p.month, 1) + std::int64_t(v[2]) - 1;
    JetDate::civilFromDays(day, &p.year, &p.month, &p.day);
    resultDate(ctx, p);
}

void jetTimeSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const auto d = num(ctx, argv[i], "TimeSerial");
        if (!d)
            return;
        if (std::fabs(*d) > 1e9)
            return sqlite3_result_error(ctx, "Jet SQL: date out of range", -1);
        v[i] = bankers(*d);
    }
    // The parts are simply added up and need not stay below 60: TimeSerial(1, 90, 0) is 3600 +
    // 5400 = 9000 seconds, or 2:30. The bound of 1e9 keeps the sum inside 64 bits.
    const std::int64_t secs = std::int64_t(v[0]) * 3600 + std::int64_t(v[1]) * 60 + std::int64_t(v[2]);
    resultDate(ctx, JetDate::fromSeconds(secs));
}

// ---- aggregates ----

struct FirstLast {
    // A copy owned by the aggregate, since SQLite's argument values do not outlast the step.
    // firstLastFinal frees it.
    sqlite3_value* value;
    // Kept apart from value so that the first row settles the answer even if its copy could not be
    // made.
    bool seen;
};

void firstStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // SQLite fills this block with zeros on the first row of a group and returns the same block
    // for later rows, so seen starts false and value null.
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(ctx, sizeof(FirstLast)));
    if (!s || s->seen)
        return;
    // Null rows are not skipped: if the first row holds Null, the result is Null.
    s->value = sqlite3_value_dup(argv[0]);
    s->seen = true;
}

void lastStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(ctx, sizeof(FirstLast)));
    if (!s)
        return;
    // Each row replaces the last copy, which has to be freed first. On the first row value is
    // null, which sqlite3_value_free accepts.
    sqlite3_value_free(s->value);
    s->value = sqlite3_value_dup(argv[0]);
    s->seen = true;
}

void firstLastFinal(sqlite3_context* ctx)
{
    // A size of 0 asks for the existing block without making one, so a group without rows gives
    // null here and Null as the result.
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || !s->value)
        return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, s->value);
    sqlite3_value_free(s->value);
    s->value = nullptr;
}

struct Moments {
    // The count of values, their running mean, and the sum of squared deviations from that mean.
    double n, mean, m2;
};

void momentsStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Nulls are left out of the count as well, so they do not pull the mean.
    if (isNull(argv[0]))
        return;
    auto* s = static_cast<Moments*>(sqlite3_aggregate_context(ctx, sizeof(Moments)));
    if (!s)
        return;
    const auto x = numberOf(argv[0]);
    if (!x)
        return mismatch(ctx, "StDev/Var");
    // Welford's update keeps the sums stable.
    s->n += 1;
    // The order matters: delta uses the mean before this value, and the last line multiplies it by
    // the distance from the new mean. For 2 and then 4, delta is 2, the mean becomes 3 and m2
    // becomes 2 * 1 = 2.
    const double delta = *x - s->mean;
    s->mean += delta / s->n;
    s->m2 += delta * (*x - s->mean);
}

// Population divides by n and needs one value; otherwise the divisor is n - 1 and two are needed.
// Root takes the square root for the deviation. For 2 and 4, m2 is 2, which gives a variance of 2,
// or 1 for the population.
template <bool Population, bool Root>
void momentsFinal(sqlite3_context* ctx)
{
    auto* s = static_cast<Moments*>(sqlite3_aggregate_context(ctx, 0));
    const double n = s ? s->n : 0;
    // Also covers a null s: n is then 0 and the function returns before s is used.
    if (n < (Population ? 1 : 2))
        return sqlite3_result_null(ctx);
    const double var = s->m2 / (Population ? n : n - 1);
    sqlite3_result_double(ctx, Root ? std::sqrt(var) : var);
}

using Scalar = void (*)(sqlite3_context*, int, sqlite3_value**);

// A deterministic function may be evaluated once for constant arguments and its result reused, so
// functions that read the clock must pass false. A failed registration throws JetSqlError.
void scalar(sqlite3* db, const char* name, int nArg, Scalar f, bool deterministic = true)
{
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(db, name, nArg, flags, nullptr, f, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw JetSqlError(QStringLiteral("Jet SQL: cannot register %1: %2").arg(name, sqlite3_errmsg(db)));
}

void aggregate(sqlite3* db, const char* name, Scalar step, void (*final)(sqlite3_context*))
{
    if (sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, nullptr, step, final, nullptr)
        != SQLITE_OK)
        throw JetSqlError(QStringLiteral("Jet SQL: cannot register %1: %2").arg(name, sqlite3_errmsg(db)));
}

} // namespace

// One guard serves the whole process, not a single connection, and null turns it off. It is atomic
// because functions may load it on other threads.
void setValueGuard(ValueGuard guard) { g_valueGuard = guard; }

// To be called for each connection that runs translated statements. The arg pointer is kept as it
// is and handed back at each stop check, so it must outlive the connection's use of jet_like.
void registerFunctions(sqlite3* db, StopCheck stop, void* arg)
{
    // jet_like keeps its stop as its own data, freed with the connection.
    auto* likeStop = new LikePattern::Stop{stop, arg};
    // SQLite runs the given destructor even when the registration fails, so likeStop must not be
    // deleted before the throw.
    if (sqlite3_create_function_v2(db, "jet_like", 2, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, likeStop,
                                   jetLike, nullptr, nullptr, [](void* p) { delete static_cast<LikePattern::Stop*>(p); })
        != SQLITE_OK)
        throw JetSqlError(QStringLiteral("Jet SQL: cannot register jet_like: %1").arg(sqlite3_errmsg(db)));
    // The -1 accepts any number of operands, so a chain of joins can be a single call.
    scalar(db, "jet_cat", -1, jetCat);
    scalar(db, "jet_add", 2, jetAdd);
    scalar(db, "jet_sub", 2, jetSub);
    scalar(db, "jet_pow", 2, jetPow);
    scalar(db, "jet_idiv", 2, jetIdiv);
    scalar(db, "jet_mod", 2, jetMod);
    scalar(db, "jet_xor", 2, jetXor);
    scalar(db, "jet_isnumeric", 1, jetIsNumeric);
    scalar(db, "jet_isdate", 1, jetIsDate);
    scalar(db, "jet_val", 1, jetVal);
    scalar(db, "jet_cstr", 1, jetCStr);
    scalar(db, "jet_clng", 1, jetCLng);
    scalar(db, "jet_cdbl", 1, jetCDbl);
    scalar(db, "jet_ccur", 1, jetCCur);
    scalar(db, "jet_cbool", 1, jetCBool);
    scalar(db, "jet_cdate", 1, jetCDate);
    scalar(db, "jet_int", 1, jetInt);
    scalar(db, "jet_fix", 1, jetFix);
    scalar(db, "jet_sgn", 1, jetSgn);
    scalar(db, "jet_abs", 1, jetAbs);
    scalar(db, "jet_sqr", 1, jetSqr);
    scalar(db, "jet_exp", 1, jetExp);
    scalar(db, "jet_log", 1, jetLog);
    // Functions with an optional argument are registered once for each count, so SQLite itself
    // rejects a call with another number of arguments.
    scalar(db, "jet_round", 1, jetRound);
    scalar(db, "jet_round", 2, jetRound);
    scalar(db, "jet_mid", 2, jetMid);
    scalar(db, "jet_mid", 3, jetMid);
    scalar(db, "jet_left", 2, jetLeft);
    scalar(db, "jet_right", 2, jetRight);
    scalar(db, "jet_ucase", 1, jetUCase);
    scalar(db, "jet_lcase", 1, jetLCase);
    scalar(db, "jet_instr", 3, jetInStr);
    scalar(db, "jet_instr", 4, jetInStr);
    scalar(db, "jet_replace", 3, jetReplace);
    scalar(db, "jet_space", 1, jetSpace);
    scalar(db, "jet_string", 2, jetString);
    scalar(db, "jet_strcomp", 2, jetStrComp);
    scalar(db, "jet_strcomp", 3, jetStrComp);
    scalar(db, "jet_strreverse", 1, jetStrReverse);
    scalar(db, "jet_asc", 1, jetAsc);
    scalar(db, "jet_chr", 1, jetChr);
    scalar(db, "jet_format", 2, jetFormat);
    // The three clock functions are the ones registered as not deterministic.
    scalar(db, "jet_now", 0, jetNow, false);
    scalar(db, "jet_date", 0, jetDate, false);
    scalar(db, "jet_time", 0, jetTime, false);
    scalar(db, "jet_datepart", 2, jetDatePart);
    scalar(db, "jet_datepart", 3, jetDatePart);
    scalar(db, "jet_dateadd", 3, jetDateAdd);
    scalar(db, "jet_datediff", 3, jetDateDiff);
    scalar(db, "jet_datediff", 4, jetDateDiff);
    scalar(db, "jet_datevalue", 1, jetDateValue);
    scalar(db, "jet_timevalue", 1, jetTimeValue);
    scalar(db, "jet_dateserial", 3, jetDateSerial);
    scalar(db, "jet_timeserial", 3, jetTimeSerial);
    aggregate(db, "jet_first", firstStep, firstLastFinal);
    aggregate(db, "jet_last", lastStep, firstLastFinal);
    // All four statistics collect the same Moments and differ only in the final step.
    aggregate(db, "jet_stdev", momentsStep, momentsFinal<false, true>);
    aggregate(db, "jet_stdevp", momentsStep, momentsFinal<true, true>);
    aggregate(db, "jet_var", momentsStep, momentsFinal<false, false>);
    aggregate(db, "jet_varp", momentsStep, momentsFinal<true, false>);
}

} // namespace JetSql
