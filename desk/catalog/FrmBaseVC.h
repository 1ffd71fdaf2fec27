#pragma once
// TFrmBaseVC: the business partners, an MDI list window on the list frame
// (layout and search fields "FrmBaseVC", rows "select * from B_VC").
// New, edit and delete open TFrmBaseVCEdit.
#include "BaseDataList.h"

class TFrmBaseVC : public TFrmBaseDataList {
    Q_OBJECT
public:
    explicit TFrmBaseVC(QWidget* parent = nullptr);

protected:
    std::unique_ptr<QDialog> makeEditor(qint64 key) override;
};
