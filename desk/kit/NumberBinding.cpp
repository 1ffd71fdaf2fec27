/*
 * Ties a line edit to one field of the binder's record in both directions. Typing passes the
 * validator, is turned into a Value and is written to the data source; signals of the source bring
 * the field's value back into the box. The two directions do not chase each other, because the
 * write hangs on textEdited, which setText does not emit.
 */
#include "NumberBinding.h"

#include "DataBinding.h"
#include "Value.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace NumberBinding {

namespace {

// Digits with at most `decimals` places, and a sign only when negatives are allowed.
class RangeValidator : public QRegularExpressionValidator {
public:
    RangeValidator(int decimals, std::optional<Currency> min, std::optional<Currency> max, QObject* parent)
        : QRegularExpressionValidator(parent), m_min(min), m_max(max)
    {
        // A missing minimum allows negatives. With minimum 0 and two decimals the pattern becomes
        // ^\d{0,12}(\.\d{0,2})?$, which also accepts an empty box.
        const bool negative = !min || min->units() < 0;
        QString re = QStringLiteral("^%1\\d{0,12}").arg(negative ? QStringLiteral("-?") : QString());
        if (decimals > 0)
            re += QStringLiteral("(\\.\\d{0,%1})?").arg(decimals);
        setRegularExpression(QRegularExpression(re + QLatin1Char('$')));
    }
    State validate(QString& input, int& pos) const override
    {
        const State s = QRegularExpressionValidator::validate(input, pos);
        if (s == Invalid)
            return s;
        if (const auto c = Currency::parse(input)) {
            if ((m_max && *c > *m_max) || (m_min && *c < *m_min))
                return Invalid;
        }
        return s;
    }

private:
    std::optional<Currency> m_min, m_max;
};

} // namespace

Value valueOf(const QString& text)
{
    const auto c = Currency::parse(text);
    return c ? Value(*c) : Value();
}

void bind(TDataBinder& binder, QLineEdit* edit, const QString& field, int decimals, std::optional<Currency> min,
          std::optional<Currency> max)
{
    // The line edit does not own its validator; the parent passed here gets it deleted along with
    // the box.
    edit->setValidator(new RangeValidator(decimals, min, max, edit));
    TDataSource& src = binder.Source();
    QObject::connect(edit, &QLineEdit::textEdited, &binder, [&src, field](const QString& t) {
        src.SetField(field, valueOf(t));
    });
    auto show = [&src, edit, field] {
        const Value v = src.Field(field);
        const QString text = v.isNull() ? QString() : v.toCurrency().toString();
        // Text that already means the field's value is left as typed: 1.50 is not rewritten when
        // the field holds 1.5, so the cursor does not jump during typing.
        if (edit->text() != text && valueOf(edit->text()) != v)
            edit->setText(text);
    };
    QObject::connect(&src, &TDataSource::recordMoved, edit, show);
    QObject::connect(&src, &TDataSource::cancelled, edit, show);
    QObject::connect(&src, &TDataSource::posted, edit, show);
    QObject::connect(&src, &TDataSource::fieldChanged, edit, [show, field](const QString& f) {
        if (f.compare(field, Qt::CaseInsensitive) == 0)
            show();
    });
}

} // namespace NumberBinding
