/*
 * Puts an edit buffer over the current row of a ClientDataSet and ties controls to it. TDataSource
 * collects changed fields in m_buffer and writes them to the data set only in Post(); until then
 * Field() answers from the buffer first. TDataBinder takes what the operator enters to SetField()
 * and shows fields again on recordMoved and fieldChanged, with m_showing keeping one direction
 * from setting off the other. TDBDateEdit is a date box that can also be empty, which it passes on
 * as a null value.
 */
#include "DataBinding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QSignalBlocker>
#include <stdexcept>

// --- TDataSource ------------------------------------------------------------------

TDataSource::TDataSource(ClientDataSet& data, QObject* parent)
    : QObject(parent)
    , m_data(data)
{
}

TDataSource::State TDataSource::state() const
{
    return m_data.isOpen() ? m_state : State::Inactive;
}

void TDataSource::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void TDataSource::MoveTo(int visibleRow)
{
    // The buffer belongs to the row being left, so it is posted before the move. If Post() throws,
    // the move does not take place.
    if (m_state != State::Browse)
        Post();
    m_data.setRecNo(visibleRow);
    emit recordMoved();
}

void TDataSource::Refresh()
{
    m_buffer.clear();
    m_order.clear();
    setState(State::Browse);
    emit recordMoved();
}

void TDataSource::Edit()
{
    if (m_state != State::Browse)
        return;
    if (!m_data.isOpen() || m_data.recNo() < 0)
        throw std::logic_error("No record to edit");
    setState(State::Edit);
}

void TDataSource::Append()
{
    if (!m_data.isOpen())
        throw std::logic_error("The data set is not open");
    if (m_state != State::Browse)
        Post();
    m_buffer.clear();
    m_order.clear();
    // Insert is set before m_onNew runs, so default values it sets go to the buffer of the new
    // record instead of starting an edit of the current row. The data set gets no row before
    // Post().
    setState(State::Insert);
    if (m_onNew)
        m_onNew(*this);
    emit newRecord();
    emit recordMoved();
}

Value TDataSource::Field(const QString& name) const
{
    const int i = m_data.fieldIndex(name);
    if (i < 0)
        throw std::out_of_range(QStringLiteral("Field '%1' not found").arg(name).toStdString());
    const QString& key = m_data.fields()[std::size_t(i)].name;
    if (auto it = m_buffer.constFind(key); it != m_buffer.constEnd())
        return it.value();
    // A new record has no row yet; without this test its untouched fields would show the values of
    // the current row.
    if (m_state == State::Insert || m_data.recNo() < 0)
        return Value();
    return m_data.valueAt(m_data.recNo(), i);
}

void TDataSource::SetField(const QString& name, const Value& v)
{
    const int i = m_data.fieldIndex(name);
    if (i < 0)
        throw std::out_of_range(QStringLiteral("Field '%1' not found").arg(name).toStdString());
    if (m_state == State::Browse)
        Edit();
    const QString& key = m_data.fields()[std::size_t(i)].name;
    if (!m_buffer.contains(key))
        m_order.append(key);
    m_buffer.insert(key, v);
    emit fieldChanged(key);
}

int TDataSource::FieldWidth(const QString& name) const
{
    const int i = m_data.fieldIndex(name);
    if (i < 0)
        return 0;
    const Wire::FieldMeta& f = m_data.fields()[std::size_t(i)];
    return f.type == FieldType::Text ? f.width : 0;
}

bool TDataSource::differs(const QString& field, const Value& v) const
{
    const int i = m_data.fieldIndex(field);
    const Value stored = m_data.recNo() < 0 ? Value() : m_data.valueAt(m_data.recNo(), i);
    // An empty text and a null field are the same to the operator.
    const auto blank = [](const Value& x) { return x.isNull() || (x.isText() && x.toString().isEmpty()); };
    if (blank(stored) && blank(v))
        return false;
    return stored != v;
}

bool TDataSource::IsPending() const
{
    // A new record is pending even with no field set. An edit is pending only while a value
    // differs: typing "ab" over "a" and then going back to "a" leaves nothing to post.
    if (m_state == State::Insert)
        return true;
    if (m_state != State::Edit)
        return false;
    for (const QString& f : m_order)
        if (differs(f, m_buffer.value(f)))
            return true;
    return false;
}

QStringList TDataSource::PendingFields() const
{
    QStringList out;
    if (m_state == State::Insert)
        return m_order;
    if (m_state == State::Edit)
        for (const QString& f : m_order)
            if (differs(f, m_buffer.value(f)))
                out.append(f);
    return out;
}

void TDataSource::Post()
{
    if (m_state == State::Browse || m_state == State::Inactive)
        return;
    // Listed before the writing, as each setValue() makes the row equal to the buffer and the
    // field would no longer count as different.
    const QStringList fields = PendingFields();
    if (m_state == State::Insert) {
        m_data.append();
        try {
            for (const QString& f : fields)
                m_data.setValue(f, m_buffer.value(f));
        } catch (...) {
            // The half-written row leaves the data set; the buffer stays for a retry.
            m_data.deleteRecord();
            throw;
        }
    } else {
        for (const QString& f : fields)
            m_data.setValue(f, m_buffer.value(f));
    }
    m_buffer.clear();
    m_order.clear();
    // Worked out before the state goes back to Browse. An added row counts as a change even when
    // no field was set; an edit without differences ends without posted().
    const bool changed = !fields.isEmpty() || m_state == State::Insert;
    setState(State::Browse);
    if (changed)
        emit posted();
}

bool TDataSource::PostIfPending()
{
    if (!IsPending())
        return false;
    Post();
    return true;
}

void TDataSource::Cancel()
{
    m_buffer.clear();
    m_order.clear();
    setState(State::Browse);
    emit cancelled();
    emit recordMoved();
}

// --- TDBDateEdit -----------------------------------------------------------------

namespace {
const QDate EmptyDate(1752, 9, 14);   // the box's minimum: shown as no text
}

TDBDateEdit::TDBDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    setMinimumDate(EmptyDate);
    // Qt shows this text in place of the minimum date. It is a blank because an empty string would
    // switch the feature off.
    setSpecialValueText(QStringLiteral(" "));
    Clear();
}

bool TDBDateEdit::IsEmpty() const
{
    return date() == minimumDate();
}

void TDBDateEdit::Clear()
{
    setDate(minimumDate());
}

Value TDBDateEdit::DateValue() const
{
    return IsEmpty() ? Value() : Value(date());
}

void TDBDateEdit::setDateValue(const Value& v)
{
    const QDateTime dt = v.toDateTime();
    if (v.isNull() || !dt.isValid())
        Clear();
    else
        setDate(dt.date());
}

void TDBDateEdit::keyPressEvent(QKeyEvent* e)
{
    // Delete or Backspace on the whole box empties it.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && e->modifiers() == Qt::NoModifier
        && (IsEmpty() || lineEdit()->selectedText() == lineEdit()->text())) {
        Clear();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        clearWhenBlank();
    // A digit typed into an empty box starts from today, so that it lands in a year, month or day
    // section instead of the blank text.
    if (IsEmpty() && e->text().size() == 1 && e->text().at(0).isDigit())
        setDate(QDate::currentDate());
    QDateEdit::keyPressEvent(e);
}

void TDBDateEdit::focusOutEvent(QFocusEvent* e)
{
    clearWhenBlank();
    QDateEdit::focusOutEvent(e);
}

bool TDBDateEdit::focusNextPrevChild(bool next)
{
    clearWhenBlank();
    // QDateEdit uses Tab to walk through year, month and day; an empty box hands it to QWidget,
    // which goes to the next control at once.
    if (IsEmpty())
        return QWidget::focusNextPrevChild(next);
    return QDateEdit::focusNextPrevChild(next);
}

void TDBDateEdit::clearWhenBlank()
{
    // What is left after blanks and dashes are taken out decides: a text of two dashes and blanks
    // is blank, while "2024- - " keeps "2024" and is not cleared.
    QString rest = lineEdit()->text();
    rest.remove(u' ').remove(u'-');
    if (rest.isEmpty() && !IsEmpty())
        Clear();
}

// --- TDataBinder -----------------------------------------------------------------

TDataBinder::TDataBinder(TDataSource& source, QObject* parent)
    : QObject(parent)
    , m_source(source)
{
    connect(&source, &TDataSource::recordMoved, this, &TDataBinder::ShowAll);
    connect(&source, &TDataSource::fieldChanged, this, &TDataBinder::showField);
}

void TDataBinder::add(QObject* control, const QString& field, std::function<void(const Value&)> show)
{
    m_bindings.push_back({field, control, std::move(show)});
    // Setting a control may raise its change signal; while m_showing is on, fromControl() drops it
    // and no edit is started by mere display.
    m_showing = true;
    try {
        m_bindings.back().show(m_source.Field(field));
    } catch (const std::out_of_range&) {
        // Not open yet: shown at the first recordMoved.
    }
    m_showing = false;
}

void TDataBinder::fromControl(const QString& field, const Value& v)
{
    if (m_showing)
        return;
    m_showing = true;   // the control already shows v
    try {
        // The fieldChanged this emits comes back to showField(), which returns at once, so the
        // text and cursor under the operator's hands are not reset. The flag is taken back on a
        // throw too, or no later input would get through.
        m_source.SetField(field, v);
    } catch (...) {
        m_showing = false;
        throw;
    }
    m_showing = false;
}

void TDataBinder::showField(const QString& field)
{
    if (m_showing)
        return;
    m_showing = true;
    for (Binding& b : m_bindings)
        if (b.control && b.field.compare(field, Qt::CaseInsensitive) == 0)
            b.show(m_source.Field(b.field));
    m_showing = false;
}

void TDataBinder::ShowAll()
{
    m_showing = true;
    for (Binding& b : m_bindings) {
        if (!b.control)
            continue;
        try {
            b.show(m_source.Field(b.field));
        } catch (const std::out_of_range&) {
            b.show(Value());
        }
    }
    m_showing = false;
}

void TDataBinder::bindEdit(QLineEdit* edit, const QString& field)
{
    if (const int w = m_source.FieldWidth(field); w > 0)
        edit->setMaxLength(w);
    // textEdited comes only from typing, not from setText(), so showing a value does not write it
    // back.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& t) { fromControl(field, Value(t)); });
    add(edit, field, [this, edit, field](const Value& v) {
        // The width is known once the rows are open.
        if (const int w = m_source.FieldWidth(field); w > 0)
            edit->setMaxLength(w);
        edit->setText(v.toString());
    });
}

void TDataBinder::bindText(QLabel* label, const QString& field)
{
    add(label, field, [label](const Value& v) { label->setText(v.toString()); });
}

void TDataBinder::bindCombo(QComboBox* combo, const QString& field)
{
    if (combo->isEditable()) {
        connect(combo, &QComboBox::editTextChanged, this, [this, field](const QString& t) { fromControl(field, Value(t)); });
    }
    connect(combo, &QComboBox::activated, this, [this, combo, field](int) { fromControl(field, Value(combo->currentText())); });
    add(combo, field, [combo](const Value& v) {
        const QSignalBlocker block(combo);
        const int i = combo->findText(v.toString());
        // An editable box keeps its index when the text is not in the list and just shows the
        // text; a fixed list goes to -1, which shows nothing selected.
        if (i >= 0 || !combo->isEditable())
            combo->setCurrentIndex(i);
        if (combo->isEditable())
            combo->setEditText(v.toString());
    });
}

void TDataBinder::bindComboData(QComboBox* combo, const QString& field)
{
    connect(combo, &QComboBox::activated, this, [this, combo, field](int i) {
        fromControl(field, i < 0 ? Value() : Value(combo->itemData(i).toString()));
    });
    add(combo, field, [combo](const Value& v) {
        const QSignalBlocker block(combo);
        // Compared as text, so item data 3 matches a field "3". The first match wins; a null or
        // unknown value leaves -1, no selection.
        int found = -1;
        for (int i = 0; i < combo->count() && found < 0; ++i)
            if (!v.isNull() && combo->itemData(i).toString() == v.toString())
                found = i;
        combo->setCurrentIndex(found);
    });
}

void TDataBinder::bindCheck(QCheckBox* check, const QString& field)
{
    connect(check, &QCheckBox::clicked, this, [this, field](bool on) { fromControl(field, Value(on)); });
    add(check, field, [check](const Value& v) {
        const QSignalBlocker block(check);
        check->setChecked(v.toBool());
    });
}

void TDataBinder::bindRadio(QButtonGroup* group, const QString& field, const std::vector<Value>& values)
{
    // Button ids are positions in values: with {"M", "F"}, id 1 writes "F". Ids outside the list,
    // such as the negative ones Qt gives out itself, write nothing.
    connect(group, &QButtonGroup::idClicked, this, [this, field, values](int id) {
        if (id >= 0 && id < int(values.size()))
            fromControl(field, values[std::size_t(id)]);
    });
    add(group, field, [group, values](const Value& v) {
        int id = -1;
        for (int i = 0; i < int(values.size()) && id < 0; ++i)
            if (!v.isNull() && values[std::size_t(i)] == v)
                id = i;
        const bool exclusive = group->exclusive();
        group->setExclusive(false);   // lets "no button" be shown for a null field
        for (QAbstractButton* b : group->buttons()) {
            const QSignalBlocker block(b);
            b->setChecked(group->id(b) == id);
        }
        group->setExclusive(exclusive);
    });
}

void TDataBinder::bindDate(TDBDateEdit* date, const QString& field)
{
    // dateChanged also comes from setDate(), hence the blocker below. DateValue() is asked instead
    // of the signal's date so that an emptied box writes null, not the minimum date.
    connect(date, &QDateEdit::dateChanged, this, [this, date, field](const QDate&) { fromControl(field, date->DateValue()); });
    add(date, field, [date](const Value& v) {
        const QSignalBlocker block(date);
        date->setDateValue(v);
    });
}

void TDataBinder::bindMemo(QPlainTextEdit* memo, const QString& field)
{
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, field] { fromControl(field, Value(memo->toPlainText())); });
    add(memo, field, [memo](const Value& v) {
        const QSignalBlocker block(memo);
        memo->setPlainText(v.toString());
    });
}

void TDataBinder::bindImage(QLabel* image, const QString& field)
{
    add(image, field, [image](const Value& v) {
        // Null or unreadable data leaves the pixmap null and clears the label. The picture is
        // scaled to the label's size at this moment; a later resize does not scale it again.
        QPixmap pm;
        if (!v.isNull())
            pm.loadFromData(v.toBlob());
        if (pm.isNull())
            image->clear();
        else
            image->setPixmap(pm.scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
}

void TDataBinder::LoadImageFile(const QString& field, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1").arg(path).toStdString());
    // Goes past fromControl(), so m_showing is not set here and the fieldChanged that follows can
    // show the new picture. A file that does not open leaves the field unchanged.
    m_source.SetField(field, Value(f.readAll()));
}

void TDataBinder::ClearImage(const QString& field)
{
    m_source.SetField(field, Value());
}
