#pragma once
// TFrmBaseEditPWD "修改密码": the logged-in operator's password, old, new
// and confirmation; every refusal is an information box, the dialog stays open.
#include "RightsBaseDialog.h"

class QLineEdit;
class QPushButton;

class TFrmBaseEditPWD : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmBaseEditPWD(QWidget* owner = nullptr);

    // "Ok": checks, saves and closes on success.
    void Ok();

    QLineEdit* bsSkinPasswordEdit1 = nullptr;  // "旧口令"
    QLineEdit* bsSkinPasswordEdit2 = nullptr;  // "新口令"
    QLineEdit* bsSkinPasswordEdit3 = nullptr;  // "确认口令"
    QPushButton* btnOk = nullptr;
    QPushButton* btnClose = nullptr;
};
