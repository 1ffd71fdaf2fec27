#pragma once
// TFrmBTypeEdit: one entry of a category list (B_BaseType), modal. Receives
// the kind and the entry's Aut_ID (-1: a new entry). OK (also Ctrl+Enter)
// checks and saves, then starts the next new entry of the same kind: the
// dialog stays open until it is closed.
#include "BaseRecord.h"
#include "ClientDataSet.h"
#include "DataBinding.h"
#include "kit/FrmBase.h"

#include <memory>

class QLineEdit;
class QPushButton;
class QTabWidget;

class TFrmBTypeEdit : public TFrmBase {
    Q_OBJECT
public:
    TFrmBTypeEdit(QWidget* parent, const QString& kind, qint64 autId);

    const QString& Kind() const { return m_kind; }
    ClientDataSet TCD;   // DPSQL1: the entry
    TDataSource Source;

    QTabWidget* Pages;
    QLineEdit* edtTID;
    QLineEdit* edtTName;
    QLineEdit* edtTRemark;
    QPushButton* btnOk;
    QPushButton* btnClose;

    void Ok();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Open();
    QString m_kind;
    qint64 m_autId;
    bool m_opened = false;
    TDataBinder m_binder;
    BaseRecordSave m_save;
};
