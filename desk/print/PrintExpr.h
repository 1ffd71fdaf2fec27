#pragma once
// Expressions of the print templates: literals ('text', "text", 12.5),
// names (fields "RMDSTCD.Money", variables "CompanyName", "golPub.CompanyBank",
// "Page#", "TotalPages#", "Line#"), + - * /, comparisons = <> < > <= >=,
// and/or/not, parentheses and the functions SUM, COUNT, MoneyToCase,
// FormatFloat, FormatDateTime. There is no scripting: a function that is not
// one of these gives an empty value, and unknownFunctions() names it.
#include "Value.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Print {

class ExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An expression beyond what a template may hold (longer than MaxExprLength
// characters, or nested deeper than MaxExprDepth): the template that holds it
// is refused as damaged, so that a crafted file costs bounded stack and time.
class ExprTooLarge : public ExprError {
public:
    using ExprError::ExprError;
};
inline constexpr int MaxExprLength = 4000;
inline constexpr int MaxExprDepth = 100;

struct ExprNode {
    enum class Kind { Literal, Name, Unary, Binary, Call };
    Kind kind = Kind::Literal;
    Value literal;
    QString name;       // Name: the name; Unary/Binary: the operator; Call: the function
    std::vector<std::unique_ptr<ExprNode>> args;
    int depth = 1;      // of the tree below and including this node
};
using ExprPtr = std::shared_ptr<const ExprNode>;

// Throws ExprError with the position and what was expected; ExprTooLarge
// beyond the bounds above. An aggregate inside another aggregate's argument
// is refused: it would cost rows x rows per row laid out.
ExprPtr parseExpression(const QString& text);

// A text object's text: literal parts and [expressions]. A part whose
// expression does not parse keeps its error and shows empty.
struct TextPart {
    QString literal;
    ExprPtr expr;
    QString source;     // the expression's text, without brackets
    QString error;
    bool tooLarge = false;   // the error is ExprTooLarge
};
std::vector<TextPart> parseText(const QString& text);

// What names and aggregates mean where an expression is evaluated.
class EvalContext {
public:
    virtual ~EvalContext() = default;
    // A field, variable or system name; unknown: null.
    virtual Value name(const QString& name) = 0;
    // SUM(arg) over the rows of the aggregated data set.
    virtual Value sum(const ExprNode& arg) = 0;
    // COUNT() or COUNT(data set name): its row count.
    virtual Value count(const QString& sourceName) = 0;
};

Value evaluate(const ExprNode& node, EvalContext& ctx);
// a + b for sums: numbers add exactly (money as Currency), null counts as
// nothing, a text that is not a number is skipped.
Value addForSum(const Value& a, const Value& b);

// The functions an expression may call, as the designer offers them.
const QStringList& knownFunctions();
bool isKnownFunction(const QString& name);
// Names and function calls used by an expression (for the designer's checks).
void collectNames(const ExprNode& node, QStringList* names, QStringList* functions);

// A value as shown: with a number format ("#,##0.00", "0.00", "￥0.00") for
// numbers and a date format ("yyyy-MM-dd hh:mm") for dates; an empty format
// shows numbers in shortest form and dates as "yyyy-MM-dd hh:mm:ss".
QString formatValue(const Value& v, const QString& format);
QString formatNumber(const Value& v, const QString& format);

} // namespace Print
