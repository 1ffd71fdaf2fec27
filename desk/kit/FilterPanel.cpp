/*
 * Turns a list of field definitions into rows of controls and reads those controls back as plain
 * inputs for FilterWhere. build() drops the old controls, copies the fields and fills m_editors in
 * step with m_fields, so index i means the same field in both. m_controls is a separate list of
 * the labels and editors that clear() has to delete. condition() goes through inputs(), so it
 * reflects what the editors hold when it is called.
 */
#include "FilterPanel.h"

#include "Captions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {
constexpr int FirstRow = 35;
constexpr int RowStep = 28;
constexpr int LabelRight = 60;
constexpr int EditorLeft = 70;
}

FilterPanel::FilterPanel(QWidget* parent)
    : QWidget(parent)
{
}

// Deletes the widgets at once, so editor pointers obtained earlier from editor() or editorFor()
// dangle after clear() or build().
void FilterPanel::clear()
{
    for (QWidget* w : m_controls)
        delete w;
    m_controls.clear();
    m_editors.clear();
    m_fields.clear();
}

void FilterPanel::build(const std::vector<FilterField>& fields, const ValueLoader& loader)
{
    clear();
    m_fields = fields;
    int y = FirstRow;
    int bottom = 0;
    for (const FilterField& f : fields) {
        // Right-aligned, sized to its text: it grows leftwards from where "l" ended.
        auto* label = new QLabel(QStringLiteral("l"), this);
        label->adjustSize();
        // The right edge is 60 plus the width of an "l". If that is 3 pixels, a 40 pixel title
        // starts at x 23 and ends at 63.
        const int right = LabelRight + label->width();
        label->setText(f.fieldTitle);
        label->adjustSize();
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->move(right - label->width(), y);
        label->show();
        m_controls.push_back(label);

        QWidget* editor = nullptr;
        switch (f.dataType) {
        case FilterField::Text:
            editor = new QLineEdit(this);
            break;
        case FilterField::Number: {
            auto* e = new QLineEdit(this);
            // Lets 12.3456 through but stops a fifth decimal, in line with the four-decimal value
            // FilterWhere compares.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d*(\\.\\d{0,4})?")), e));
            editor = e;
            break;
        }
        case FilterField::Date: {
            auto* e = new QLineEdit(this);
            e->setInputMask(QStringLiteral("9999-99-99; "));
            editor = e;
            break;
        }
        case FilterField::Lookup: {
            auto* c = new QComboBox(this);
            if (loader)
                for (const auto& [key, shown] : loader(f))
                    c->addItem(shown, key);
            // Without a selection currentData() is null and the input text empty; otherwise the
            // first entry would look chosen.
            c->setCurrentIndex(-1);
            editor = c;
            break;
        }
        case FilterField::DropDown: {
            auto* c = new QComboBox(this);
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            if (loader)
                for (const auto& pair : loader(f))
                    c->addItem(pair.second);
            c->setCurrentIndex(-1);
            c->setEditText(QString());
            editor = c;
            break;
        }
        case FilterField::Check:
            editor = new QCheckBox(this);
            break;
        default:
            break;
        }
        if (editor) {
            Captions::setHint(editor, f.fieldName);
            editor->setToolTip(f.fieldTitle);
            editor->move(EditorLeft, y - 5);
            editor->resize(f.width > 0 ? f.width : 120, editor->sizeHint().height());
            editor->show();
            m_controls.push_back(editor);
            bottom = std::max(bottom, editor->geometry().bottom());
        }
        // Stored even when null: a kind without an editor keeps its label and its row, and the
        // indexes stay aligned with m_fields.
        m_editors.push_back(editor);
        y += RowStep;
    }
    setMinimumHeight(bottom + 10);
}

// Ignores case. With duplicate names the first field wins; null means an unknown name or a field
// without an editor.
QWidget* FilterPanel::editorFor(const QString& fieldName) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return m_editors[i];
    return nullptr;
}

std::vector<FilterInput> FilterPanel::inputs() const
{
    std::vector<FilterInput> out;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        QWidget* e = m_editors[i];
        if (!e)
            continue;
        // The input carries a copy of its field, so the result stays usable after the panel is
        // rebuilt.
        FilterInput in;
        in.field = m_fields[i];
        if (auto* line = qobject_cast<QLineEdit*>(e))
            in.text = line->text();   // a date without digits counts as the empty mask
        else if (auto* combo = qobject_cast<QComboBox*>(e))
            in.text = combo->isEditable() ? combo->currentText() : combo->currentData().toString();
        else if (auto* box = qobject_cast<QCheckBox*>(e))
            in.checked = box->isChecked();
        out.push_back(in);
    }
    return out;
}

void FilterPanel::mouseDoubleClickEvent(QMouseEvent* e)
{
    QWidget::mouseDoubleClickEvent(e);
    emit doubleClicked();
}
