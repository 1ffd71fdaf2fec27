/*
 * Cuts one SQL text into typed tokens in a single left-to-right pass. tokenize pulls tokens from a
 * Lexer until the End token, which it keeps as the last element; the Lexer's position carries over
 * from one next() call to the following one. The body of a #...# literal goes through
 * dateLiteralToStored, which splits off the time and hands the two halves to parseTime and
 * parseDatePart. Those helpers report a bad literal as false, that becomes an empty text, and the
 * lexer turns it into a JetSqlError. The first error throws, so a caller gets a whole token list
 * or none.
 */
#include "JetTokenizer.h"

#include "JetDate.h"

#include <QStringList>
#include <algorithm>

// runtime_error keeps bytes, and toStdString gives UTF-8, so what() has to be read back as UTF-8.
JetSqlError::JetSqlError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace JetSql {

namespace {

// The non-ASCII test also lets through both halves of a surrogate pair, so a word holding such a
// character is not cut in two.
bool isWordStart(QChar c)
{
    // Any letter, including CJK; SQLite treats every non-ASCII character as an
    // identifier character, Jet accepts letters.
    return c.isLetter() || c == u'_' || (c.unicode() >= 0x80 && !c.isSpace() && !c.isPunct());
}

bool isWordPart(QChar c)
{
    // Digits and '$' count only after the first character, which keeps Left$ one word while 5
    // still starts a number.
    return isWordStart(c) || c.isDigit() || c == u'$';
}

// ASCII only, unlike QChar::isDigit, which also accepts the digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The position is reported counting from 1, and at most the first 200 characters of the statement
// are quoted.
[[noreturn]] void fail(const QString& what, const QString& sql, int pos)
{
    throw JetSqlError(QStringLiteral("Jet SQL: %1 at position %2 in \"%3\"").arg(what).arg(pos + 1).arg(sql.left(200)));
}

// Returns 1 to 12, or 0 when the word is no month. Only the listed short forms, the full names and
// "sept" match, in any letter case; "Janu" does not.
int monthFromName(QStringView w)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (w.size() < 3)
        return 0;
    const QString lower = w.toString().toLower();
    static const char* const full[] = {"january", "february", "march", "april", "may", "june", "july",
                                       "august", "september", "october", "november", "december"};
    for (int i = 0; i < 12; ++i) {
        if (lower == QLatin1String(names[i]) || lower == QLatin1String(full[i]) || (i == 8 && lower == u"sept"))
            return i + 1;
    }
    return 0;
}

// The window runs from 1930 to 2029: 29 gives 2029, 30 gives 1930.
int twoDigitYear(int y) { return y < 30 ? 2000 + y : 1900 + y; }

bool parseTime(QStringView text, int* h, int* mi, int* s)
{
    // h:mm[:ss] with an optional AM/PM glued on or given separately.
    QString t = text.toString().trimmed().toUpper();
    int meridiem = 0;
    if (t.endsWith(u"AM")) { meridiem = 1; t.chop(2); }
    else if (t.endsWith(u"PM")) { meridiem = 2; t.chop(2); }
    else if (t.endsWith(u'A')) { meridiem = 1; t.chop(1); }
    else if (t.endsWith(u'P')) { meridiem = 2; t.chop(1); }
    t = t.trimmed();
    const QStringList parts = t.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok || parts[i].isEmpty() || parts[i].size() > 2)
            return false;
    }
    if (meridiem) {
        if (v[0] < 1 || v[0] > 12)
            return false;
        // Hour 12 wraps to 0 before the PM half is added: 12:05 AM is 0:05, 12:05 PM is 12:05,
        // 3:00 PM is 15:00.
        v[0] = v[0] % 12 + (meridiem == 2 ? 12 : 0);
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59)
        return false;
    *h = v[0];
    *mi = v[1];
    *s = v[2];
    return true;
}

bool parseDatePart(QStringView text, int* y, int* m, int* d)
{
    // Fields separated by - / . , or spaces; a word is a month name.
    std::vector<QStringView> fields;
    int start = -1;
    // Runs one step past the end so that the last field is closed as well; the size test comes
    // first in sep, so text[i] is not read there. A run of separators, as in "March 5, 2024",
    // yields no empty field.
    for (int i = 0; i <= text.size(); ++i) {
        const bool sep = i == text.size() || text[i] == u'-' || text[i] == u'/' || text[i] == u'.' || text[i] == u','
                         || text[i].isSpace();
        if (sep) {
            if (start >= 0)
                fields.push_back(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (fields.size() != 3)
        return false;
    int nums[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int monthField = -1;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        nums[i] = fields[i].toInt(&ok);
        digits[i] = int(fields[i].size());
        if (!ok) {
            const int mn = monthFromName(fields[i]);
            // A word that is no month, or a second month name, refuses the date.
            if (mn == 0 || monthField >= 0)
                return false;
            monthField = i;
            nums[i] = mn;
        }
    }
    if (monthField >= 0) {
        // "5 Mar 2024", "March 5, 2024", "2024 Mar 5"
        int rest[2];
        int k = 0;
        for (int i = 0; i < 3; ++i)
            if (i != monthField)
                rest[k++] = i;
        // The first remaining number is the year when it has four digits or is too big for a day:
        // "2024 Mar 5" and "45 Mar 5" (1945). Otherwise the last one is, so "5 Mar 24" is 5 March
        // 2024.
        int yi = digits[rest[0]] == 4 || nums[rest[0]] > 31 ? rest[0] : rest[1];
        int di = yi == rest[0] ? rest[1] : rest[0];
        *m = nums[monthField];
        *d = nums[di];
        *y = digits[yi] <= 2 ? twoDigitYear(nums[yi]) : nums[yi];
    } else if (digits[0] >= 3) {
        *y = nums[0];
        *m = nums[1];
        *d = nums[2];
    } else {
        // Jet reads a literal as US month/day/year, and day/month when the
        // first number cannot be a month.
        *m = nums[0];
        *d = nums[1];
        // 13/5/2024 becomes 13 May, 5/13/2024 stays 13 May, and 5/6/2024 is 6 May. With both
        // numbers above 12 nothing is swapped and the month check below refuses it.
        if (*m > 12 && *d <= 12)
            std::swap(*m, *d);
        *y = digits[2] <= 2 ? twoDigitYear(nums[2]) : nums[2];
    }
    // The month range must be tested before daysInMonth is called with it. The outputs are already
    // written when this is false, so the caller has to discard them.
    return *y >= 100 && *y <= 9999 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= JetDate::daysInMonth(*y, *m);
}

} // namespace

// An empty result means the literal is invalid. A part left out keeps its default: a date alone is
// at midnight.
QString dateLiteralToStored(QStringView body)
{
    body = body.trimmed();
    if (body.isEmpty())
        return {};
    // The time is the first chunk holding ':' plus any AM/PM after it.
    int timeStart = -1;
    for (int i = 0; i < body.size(); ++i) {
        if (body[i] == u':') {
            // Steps back from the ':' to the start of its chunk, so in "3/5/2024 10:30 PM" the
            // time is "10:30 PM". All that follows goes to parseTime, hence a date written after
            // the time is refused.
            int j = i;
            while (j > 0 && !body[j - 1].isSpace())
                --j;
            timeStart = j;
            break;
        }
    }
    JetDate::Parts p{1899, 12, 30, 0, 0, 0};
    QStringView datePart = timeStart < 0 ? body : body.left(timeStart).trimmed();
    if (timeStart >= 0 && !parseTime(body.mid(timeStart), &p.hour, &p.minute, &p.second))
        return {};
    if (!datePart.isEmpty() && !parseDatePart(datePart, &p.year, &p.month, &p.day))
        return {};
    return JetDate::toStored(p);
}

std::vector<Token> tokenize(const QString& sql)
{
    return tokenize(sql, {});
}

std::vector<Token> tokenize(const QString& sql, const std::function<void(std::size_t tokens)>& progress)
{
    constexpr std::size_t ProgressEvery = 4096;
    std::vector<Token> out;
    // Reserved for the common case only: a long text of many short tokens
    // grows the vector as it goes (and its holder hears of it).
    out.reserve(std::min<qsizetype>(sql.size() / 4 + 4, 65536));
    Lexer lexer(sql);
    for (;;) {
        out.push_back(lexer.next());
        if (out.back().kind == TokenKind::End)
            return out;
        // Called with the count so far at each multiple of 4096 tokens, not at the end. An
        // exception thrown by progress ends the tokenizing.
        if (progress && out.size() % ProgressEvery == 0)
            progress(out.size());
    }
}

Lexer::Lexer(const QString& sql) : m_sql(sql) {}

Token Lexer::next()
{
    const QString& sql = m_sql;
    const int n = int(sql.size());
    const QChar* s = sql.constData();
    // A reference, so moving i moves the lexer itself; each branch must leave it just past its
    // token.
    int& i = m_pos;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            if (end < 0)
                fail(QStringLiteral("unterminated comment"), sql, i);
            i = end + 2;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // Jet accepts both quotes for text; a doubled quote is one quote.
            t.kind = TokenKind::String;
            // Found whole first, so that a long text is copied once, at its size.
            int j = i + 1;
            int doubled = 0;
            for (;;) {
                if (j >= n)
                    fail(QStringLiteral("unterminated string"), sql, i);
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        ++doubled;
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For 'it''s' the quotes are at 0 and 6 with one pair doubled, so 6 - 0 - 1 - 1 = 4
            // characters.
            t.value.reserve(j - i - 1 - doubled);
            for (int k = i + 1; k < j; ++k) {
                t.value += s[k];
                // Inside the body this quote is always the first of a pair, so its twin is
                // skipped.
                if (s[k] == c)
                    ++k;
            }
            i = j + 1;
        } else if (c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? u']' : u'`';
            const int end = int(sql.indexOf(close, i + 1));
            if (end < 0)
                fail(QStringLiteral("unterminated name"), sql, i);
            t.kind = TokenKind::Name;
            // Taken as written, spaces included; there is no escape for the closing sign.
            t.value = sql.mid(i + 1, end - i - 1);
            if (t.value.isEmpty())
                fail(QStringLiteral("empty name"), sql, i);
            i = end + 1;
        } else if (c == u'#') {
            const int end = int(sql.indexOf(u'#', i + 1));
            if (end < 0)
                fail(QStringLiteral("unterminated date literal"), sql, i);
            t.kind = TokenKind::Date;
            t.value = dateLiteralToStored(QStringView(sql).mid(i + 1, end - i - 1));
            if (t.value.isEmpty())
                fail(QStringLiteral("invalid date literal %1").arg(sql.mid(i, end - i + 1)), sql, i);
            i = end + 1;
        } else if (isDigit(c) || (c == u'.' && i + 1 < n && isDigit(s[i + 1]))) {
            t.kind = TokenKind::Number;
            int j = i;
            while (j < n && isDigit(s[j]))
                ++j;
            if (j < n && s[j] == u'.') {
                ++j;
                while (j < n && isDigit(s[j]))
                    ++j;
            }
            if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                int k = j + 1;
                if (k < n && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                // The exponent is taken only if a digit follows. In "1e+" the 'e' is left over and
                // the check below reports a malformed number.
                if (k < n && isDigit(s[k])) {
                    j = k;
                    while (j < n && isDigit(s[j]))
                        ++j;
                }
            }
            if (j < n && isWordStart(s[j]))
                fail(QStringLiteral("malformed number"), sql, i);
            i = j;
        } else if (c == u'?') {
            t.kind = TokenKind::Parameter;
            // A lone ':' or '@' is no parameter and ends as an unexpected character.
            ++i;
        } else if ((c == u':' || c == u'@') && i + 1 < n && isWordStart(s[i + 1])) {
            t.kind = TokenKind::Parameter;
            int j = i + 1;
            while (j < n && isWordPart(s[j]))
                ++j;
            i = j;
        } else if (isWordStart(c)) {
            t.kind = TokenKind::Word;
            int j = i + 1;
            while (j < n && isWordPart(s[j]))
                ++j;
            i = j;
        } else {
            t.kind = TokenKind::Operator;
            const QChar d = i + 1 < n ? s[i + 1] : QChar();
            // Two-character signs are tried first, or "<=" would come out as two tokens. "=<" and
            // "=>" are accepted too and keep their spelling.
            if ((c == u'<' && (d == u'>' || d == u'=')) || (c == u'>' && d == u'=') || (c == u'!' && d == u'=')
                || (c == u'=' && (d == u'<' || d == u'>')))
                i += 2;
            else if (QStringView(u"(),.;+-*/\\&^=<>!").contains(c))
                i += 1;
            else
                fail(QStringLiteral("unexpected character '%1'").arg(c), sql, i);
        }
        // The length covers quotes, brackets and '#' as well. Words, numbers, parameters and
        // operators set no value, so pos and len are what leads to their text.
        t.len = i - t.pos;
        return t;
    }
    // The kind stays at Token's default, which has to be End for the loop in tokenize to stop.
    Token end;
    end.pos = n;
    return end;
}

} // namespace JetSql
