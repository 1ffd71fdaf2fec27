#pragma once
// TFrmBaseVCEdit: one business partner (B_VC), modal. After each OK a new
// row with the list defaults only.
#include "BaseDataEdit.h"

class TFrmBaseVCEdit : public TFrmBaseDataEdit {
    Q_OBJECT
public:
    TFrmBaseVCEdit(QWidget* parent, qint64 recordKey);

    QComboBox* cmbVCType;
    QLineEdit* edtVCID;
    QLineEdit* edtVCName;

protected:
    void StartNext() override;
};
