// Fuzz target: the print template reader and the expression parser and
// evaluator. Any input must either read or fail with TemplateError (or
// ExprError), within bounded stack and time; what reads must write back to a
// file that reads to the same template.
#include "print/PrintExpr.h"
#include "print/PrintTemplate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstdint>
#include <cstdlib>

namespace {

// Every name is a number and every sum runs over three rows: evaluation
// reaches every operator without a data set.
class Rows : public Print::EvalContext {
public:
    Value name(const QString& n) override { return n.size() % 3 ? Value(std::int64_t(n.size())) : Value(n); }
    Value sum(const Print::ExprNode& arg) override
    {
        Value total;
        for (int i = 0; i < 3; ++i)
            total = Print::addForSum(total, Print::evaluate(arg, *this));
        return total;
    }
    Value count(const QString&) override { return Value(std::int64_t(3)); }
};

void evaluateText(const QString& text)
{
    Rows rows;
    for (const Print::TextPart& p : Print::parseText(text))
        if (p.expr)
            Print::formatValue(Print::evaluate(*p.expr, rows), QStringLiteral("#,##0.00"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Print::PrintTemplate t = Print::PrintTemplate::read(bytes);
        const QByteArray written = t.write();
        if (!(Print::PrintTemplate::read(written) == t))
            std::abort();
        for (const Print::PrintBand& b : t.bands)
            for (const Print::PrintObject& o : b.objects)
                evaluateText(o.text);
    } catch (const Print::TemplateError&) {
    }
    // The whole input as one expression and as a text object's text.
    const QString text = QString::fromUtf8(bytes);
    try {
        Rows rows;
        Print::evaluate(*Print::parseExpression(text), rows);
    } catch (const Print::ExprError&) {
    }
    evaluateText(text);
    return 0;
}

// Seeds: the shipped templates, and expressions of each kind.
QList<QByteArray> fuzzSeeds()
{
    QList<QByteArray> seeds;
    QDirIterator it(QStringLiteral(MEMBER_SOURCE_DIR "/desk/files/rep"), {QStringLiteral("*.mpt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    for (const char* e : {"SUM(RMDSTCD.Total) / COUNT() + 1.5 * -2", "not (a = 'x') and b <> \"y\" or c >= 3",
                          "MoneyToCase(RMDSTCD.Total)", "FormatFloat('#,##0.00', SUM(RMDSTCD.Total))",
                          "FormatDateTime('yyyy-MM-dd', RMDSTCD.YDate)", "合计 [SUM(RMDSTCD.Total)] 元 [Page#]/[TotalPages#]"})
        seeds << QByteArray(e);
    return seeds;
}
