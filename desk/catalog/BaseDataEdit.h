#pragma once
// The part the item, partner and employee editors share: the row of
// RecordKey (-1: a new row) opened on TCD (DPSQL1) when the editor is shown,
// new rows filled with the first entry of each list box, OK (also
// Ctrl+Enter) through BaseRecordSave and then the next new row (each editor
// says how: StartNext). Closing drops a new row not yet saved.
#include "BaseRecord.h"
#include "ClientDataSet.h"
#include "DataBinding.h"
#include "kit/FrmBase.h"

#include <vector>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

class TFrmBaseDataEdit : public TFrmBase {
    Q_OBJECT
public:
    TFrmBaseDataEdit(QWidget* parent, const UniqueFields& fields, qint64 recordKey);

    qint64 RecordKey;
    ClientDataSet TCD;
    TDataSource Source;

    QPushButton* btnOk;
    QPushButton* btnClose;

    void Ok();

protected:
    void showEvent(QShowEvent* e) override;
    // After a save (or an OK with nothing to send): the next new row.
    virtual void StartNext() = 0;

    // Builders of the editor's boxes (bound, object names "edt"/"cmb" + field).
    QLineEdit* textBox(QFormLayout* form, const char* label, const char* field);
    QLineEdit* numberBox(QFormLayout* form, const char* label, const char* field, bool money);
    // A list box filled by the caption loader: 888 dictionary or 889 category
    // list (hint: the list's name). Its first entry is a new row's default.
    QComboBox* listBox(QFormLayout* form, const char* label, const char* field, int tag, const QString& hint);
    // Fills the defaults of a new row (the first entry of each list box).
    void setListDefaults(TDataSource& s);
    // The buttons row and the outer layout around `body`.
    void finishLayout(QWidget* body);

    TDataBinder Binder;
    BaseRecordSave Saver;

private:
    QString m_table;
    QString m_keyColumn;
    bool m_opened = false;
    std::vector<std::pair<QComboBox*, QString>> m_lists;
    int m_labels = 0;
};
