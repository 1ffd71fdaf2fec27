#pragma once
// TFrmBaseLogin "员工登陆": login number and password; on success the login
// values of golPub and the operator panel of the main window are set.
#include "RightsBaseDialog.h"

class QLineEdit;
class QPushButton;
class TFrmMain;

class TFrmBaseLogin : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmBaseLogin(TFrmMain* owner = nullptr);

    // True only after a successful login.
    bool Accepted = false;

    // "Ok": the checks, the messages and, on success, the login values.
    void Ok();

    QLineEdit* bsSkinEdit1 = nullptr;          // "编号"
    QLineEdit* bsSkinPasswordEdit1 = nullptr;  // "口令"
    QPushButton* btnOk = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void refuse(const QString& messageId);
    // Wide enough for the whole caption (it carries the main window's).
    void fitTitle();

    TFrmMain* m_owner;
};

// ShowLoginDialog of the main window: the dialog modally; true on a login.
bool RunLoginDialog(TFrmMain& main);
