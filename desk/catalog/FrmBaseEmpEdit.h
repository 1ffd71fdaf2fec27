#pragma once
// TFrmBaseEmpEdit: one employee (B_Emp), modal. After each OK the editor
// goes on with a new employee: the next free code after the saved one, with
// the saved employee's branch, department, type, sex and marital state.
#include "BaseDataEdit.h"

class TFrmBaseEmpEdit : public TFrmBaseDataEdit {
    Q_OBJECT
public:
    TFrmBaseEmpEdit(QWidget* parent, qint64 recordKey);

    QComboBox* cmbEFD;
    QLineEdit* edtEID;
    QLineEdit* edtEName;

protected:
    void StartNext() override;

private:
    QString m_lastEID, m_lastEFD, m_lastEDep, m_lastEType, m_lastSex, m_lastMarry;
};
