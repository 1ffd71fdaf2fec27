#pragma once
// Data-aware editing: controls bound to the fields of one client data set.
//
// TDataSource sits over a ClientDataSet and owns the *edit buffer* of the
// current row: typing into a bound control changes the buffer, not the data
// set. Post() writes the buffer into the data set (the change log, sent to
// memberhub later with ApplyUpdates), Cancel() drops it. Observers hear of
// each step through the signals below; bound controls refresh themselves.
//
// The one "pending change" rule (what every OK button asks): a change is
// pending when the buffer holds a new row, or an edited field whose value
// differs from the row's stored value. Typing a value and typing it back
// leaves nothing pending. OK does nothing when nothing is pending:
//
//     if (!source.IsPending()) return;     // or: if (!source.PostIfPending()) return;
//
// TDataBinder binds controls to fields (one binder per window):
//
//     TDataBinder b(source);
//     b.bindEdit(ui->edtCardNo, "CardNo");       // QLineEdit, max length = column width
//     b.bindText(ui->lblMoney, "NowMoney");      // read-only text (QLabel)
//     b.bindCombo(ui->cmbKind, "KindName");      // QComboBox, its text
//     b.bindComboData(ui->cmbType, "TypeID");    // QComboBox, the item data
//     b.bindCheck(ui->chkStop, "IsStop");        // QCheckBox, Yes/No
//     b.bindRadio(group, "Sex", {"男", "女"});    // QButtonGroup, value per button id
//     b.bindDate(ui->dtBirth, "Birthday");       // TDBDateEdit, may stay empty (null)
//     b.bindMemo(ui->memNote, "Memo");           // QPlainTextEdit
//     b.bindImage(ui->imgPhoto, "Photo");        // QLabel showing the image bytes
#include "ClientDataSet.h"
#include "Value.h"

#include <QDateEdit>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TDataSource : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit TDataSource(ClientDataSet& data, QObject* parent = nullptr);

    ClientDataSet& DataSet() const { return m_data; }
    State state() const;

    // The current row. Moving while a change is pending posts it first (a
    // failed post throws and the cursor stays).
    int RecNo() const { return m_data.recNo(); }
    void MoveTo(int visibleRow);
    void First() { MoveTo(0); }
    void Next() { MoveTo(RecNo() + 1); }
    // Tells the observers that the rows were (re)opened or moved outside this source.
    void Refresh();

    // Starts editing the current row (setting a field does it by itself).
    void Edit();
    // Starts a new row: the buffer is emptied, the new-row hook fills the
    // defaults (through SetField), the controls show them. Nothing reaches
    // the data set before Post().
    void Append();
    using NewRecordHook = std::function<void(TDataSource&)>;
    void setOnNewRecord(NewRecordHook hook) { m_onNew = std::move(hook); }

    // A field of the row being shown: the buffer when it holds it, else the
    // data set's value (null on a new row, or when there is no row).
    Value Field(const QString& name) const;
    QString FieldText(const QString& name) const { return Field(name).toString(); }
    // Changes the buffer (starting Edit in Browse); throws for an unknown field.
    void SetField(const QString& name, const Value& v);
    // The field's column width (0: no limit), for text boxes.
    int FieldWidth(const QString& name) const;

    bool IsPending() const;
    // The pending field names (empty when nothing is pending).
    QStringList PendingFields() const;

    // Writes the buffer into the data set's change log and returns to Browse.
    // Nothing pending: only leaves Edit. Throws what the data set throws.
    void Post();
    // OK's rule: false (and nothing done) when nothing is pending; else Post(), true.
    bool PostIfPending();
    // Drops the buffer; the controls show the stored row again.
    void Cancel();

signals:
    void recordMoved();                        // another row (or rows reopened): show it
    void fieldChanged(const QString& field);   // a buffer value changed
    void newRecord();                          // Append() started a row (defaults set)
    void posted();                             // Post() wrote the buffer
    void cancelled();                          // Cancel() dropped the buffer
    void stateChanged();

private:
    void setState(State s);
    bool differs(const QString& field, const Value& v) const;

    ClientDataSet& m_data;
    State m_state = State::Browse;
    QHash<QString, Value> m_buffer;   // field name (as the data set spells it) -> value
    QStringList m_order;              // buffer keys in the order they were set
    NewRecordHook m_onNew;
};

// A date box that can be empty (a null field): the empty state shows no text.
// Clear() empties it; any date the operator picks fills it.
class TDBDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TDBDateEdit(QWidget* parent = nullptr);
    bool IsEmpty() const;
    void Clear();
    // Null when empty.
    Value DateValue() const;
    void setDateValue(const Value& v);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Tab leaves an empty box at once: it has no year, month or day to step through.
    bool focusNextPrevChild(bool next) override;

private:
    // A box whose text was deleted is empty, not back at its last date.
    void clearWhenBlank();
};

class TDataBinder : public QObject {
    Q_OBJECT
public:
    explicit TDataBinder(TDataSource& source, QObject* parent = nullptr);

    TDataSource& Source() const { return m_source; }

    void bindEdit(QLineEdit* edit, const QString& field);
    void bindText(QLabel* label, const QString& field);
    void bindCombo(QComboBox* combo, const QString& field);
    void bindComboData(QComboBox* combo, const QString& field);
    void bindCheck(QCheckBox* check, const QString& field);
    // values[i] is the field value of the button with id i (QButtonGroup::addButton(b, i)).
    void bindRadio(QButtonGroup* group, const QString& field, const std::vector<Value>& values);
    void bindDate(TDBDateEdit* date, const QString& field);
    void bindMemo(QPlainTextEdit* memo, const QString& field);
    // The image's file bytes are the field value; LoadImageFile/ClearImage change it.
    void bindImage(QLabel* image, const QString& field);
    void LoadImageFile(const QString& field, const QString& path);
    void ClearImage(const QString& field);

    // Shows the current values in every bound control.
    void ShowAll();

private:
    struct Binding {
        QString field;
        QPointer<QObject> control;
        std::function<void(const Value&)> show;
    };
    void add(QObject* control, const QString& field, std::function<void(const Value&)> show);
    // A control's edit, unless it comes from showing a value.
    void fromControl(const QString& field, const Value& v);
    void showField(const QString& field);

    TDataSource& m_source;
    std::vector<Binding> m_bindings;
    bool m_showing = false;
};
