#pragma once
// "清除帐套": clears an account set's business data, optionally its base data too.
#include "AccountSetPrompts.h"

#include <QDialog>

class AccountSetManager;
class QCheckBox;
class QPushButton;

class TFrmClearAccount : public QDialog {
    Q_OBJECT
public:
    TFrmClearAccount(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent = nullptr);

    QCheckBox* chkBase;
    QPushButton* btnClear;
    QPushButton* btnClose;

    void clearClicked();

private:
    AccountSetManager& m_manager;
    QString m_dbName;
    AccountSetPrompts m_prompts;
};
