/*
 * Declares the form for a new account set; it copies the prompts but keeps a reference to the
 * manager, which must therefore outlive the dialog.
 */
#pragma once
// "创建帐套": a new account set with its first administrator.
#include "AccountSetPrompts.h"

#include <QDialog>

class AccountSetManager;
class QLineEdit;
class QPushButton;

class TFrmAccountCreate : public QDialog {
    Q_OBJECT
public:
    TFrmAccountCreate(AccountSetManager& manager, AccountSetPrompts prompts, QWidget* parent = nullptr);

    QLineEdit* edtFileName;
    QLineEdit* edtName;
    QLineEdit* edtCompany;
    QLineEdit* edtAdmin;
    QLineEdit* edtPwd;
    QLineEdit* edtPwd2;
    QPushButton* btnOK;
    QPushButton* btnClose;

    void okClicked();

private:
    AccountSetManager& m_manager;
    AccountSetPrompts m_prompts;
};
