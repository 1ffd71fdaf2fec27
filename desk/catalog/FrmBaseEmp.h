#pragma once
// TFrmBaseEmp: the employees, an MDI list window on the list frame
// (layout and search fields "FrmBaseEmp", rows "select * from B_Emp").
// New, edit and delete open TFrmBaseEmpEdit.
#include "BaseDataList.h"

class TFrmBaseEmp : public TFrmBaseDataList {
    Q_OBJECT
public:
    explicit TFrmBaseEmp(QWidget* parent = nullptr);

protected:
    std::unique_ptr<QDialog> makeEditor(qint64 key) override;
};
