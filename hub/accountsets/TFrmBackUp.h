#pragma once
// "数据备份": a backup of one account set into a ".cbt" file.
#include "AccountSetPrompts.h"

#include <QDialog>

class AccountSetManager;
class QLineEdit;
class QPushButton;

class TFrmBackUp : public QDialog {
    Q_OBJECT
public:
    TFrmBackUp(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent = nullptr);

    QLineEdit* edtFile;
    QPushButton* btnBrowse;
    QPushButton* btnBackup;
    QPushButton* btnClose;

    void browseClicked();
    void backupClicked();

private:
    AccountSetManager& m_manager;
    QString m_dbName;
    AccountSetPrompts m_prompts;
};
