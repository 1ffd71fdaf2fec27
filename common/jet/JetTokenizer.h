#pragma once
// Splits Jet SQL text into tokens once; the translator rewrites tokens, never
// the raw text. Jet has no comment syntax ("5--3" is 5 - -3), so "--" stays two
// operators; a /* ... */ block, which Jet would reject, is skipped.
#include <QString>
#include <QStringView>
#include <functional>
#include <stdexcept>
#include <vector>

class JetSqlError : public std::runtime_error {
public:
    explicit JetSqlError(const QString& message);
    QString text() const { return QString::fromUtf8(what()); }
};

namespace JetSql {

enum class TokenKind : unsigned char {
    Word,        // identifier or keyword, as written
    Name,        // [bracketed] or `quoted` name; value holds the name
    String,      // '...' or "..."; value holds the text without escapes
    Date,        // #...#; value holds the stored form YYYY-MM-DD HH:MM:SS
    Number,
    Parameter,   // ?, :name, @name
    Operator,    // punctuation and operators: ( ) , . ; + - * / \ & ^ = <> < > <= >= !=
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    int pos = 0;     // offset in the source
    int len = 0;
    QString value;   // only for Name, String and Date

    QStringView text(const QString& source) const { return QStringView(source).mid(pos, len); }
};

// Throws JetSqlError for an unterminated string, name or date literal, an
// invalid #date# or a character Jet does not know.
std::vector<Token> tokenize(const QString& sql);
// The same, calling progress (which may throw) every few thousand tokens
// with the number read so far: a long text can be given up midway.
std::vector<Token> tokenize(const QString& sql, const std::function<void(std::size_t tokens)>& progress);

// Reads the tokens of a text one at a time: a translation that fails early
// never reads the rest of a long text. The text must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const QString& sql);
    // The next token; End (again and again) at the end of the text. Throws
    // JetSqlError as tokenize() does.
    Token next();

private:
    const QString& m_sql;
    int m_pos = 0;
};

// "#3/5/2024#" body -> "2024-03-05 00:00:00"; nullopt-like empty string when invalid.
QString dateLiteralToStored(QStringView body);

} // namespace JetSql
