/*
 * Declares the restore dialog, which copies the set's name and the prompts but refers to the
 * manager, so the manager must outlive it.
 */
#pragma once
// "数据恢复": replaces one account set by a backup of it.
#include "AccountSetPrompts.h"

#include <QDialog>

class AccountSetManager;
class QLineEdit;
class QPushButton;

class TFrmReStroe : public QDialog {
    Q_OBJECT
public:
    TFrmReStroe(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent = nullptr);

    QLineEdit* edtFile;
    QPushButton* btnBrowse;
    QPushButton* btnRestore;
    QPushButton* btnClose;

    void browseClicked();
    void restoreClicked();

private:
    AccountSetManager& m_manager;
    QString m_dbName;
    AccountSetPrompts m_prompts;
};
