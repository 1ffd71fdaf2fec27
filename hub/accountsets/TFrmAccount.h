#pragma once
// "帐套管理": the list of account sets on the PostgreSQL server and the
// commands on them. Every command on the current row except the rebuild asks
// for an administrator of that set first (ConfirmSqlAdmin).
#include "AccountSetManager.h"
#include "AccountSetPrompts.h"

#include <QDialog>

#include <functional>

class QMenu;
class QPushButton;
class QTableWidget;

class TFrmAccount : public QDialog {
    Q_OBJECT
public:
    TFrmAccount(AccountSetManager& manager, std::function<QStringList()> rebuildTables, AccountSetPrompts prompts,
                QWidget* parent = nullptr);

    // The administrator check for a set; replaceable for tests.
    std::function<bool(const QString& dbName)> confirmSqlAdmin;
    bool ConfirmSqlAdmin(const QString& dbName);

    void reload();
    std::optional<AccountSetRow> currentRow() const;

    void setMainClicked();
    void addClicked();
    void deleteClicked();
    void clearClicked();
    void backupClicked();
    void restoreClicked();
    void rebuildClicked();

    QTableWidget* grid;
    QMenu* popup;
    QPushButton* btnClose;
    QPushButton* btnAdd;
    QPushButton* btnBackup;
    QPushButton* btnRestore;

private:
    // The current row after the administrator check; empty: stop.
    std::optional<AccountSetRow> confirmedRow();
    void guarded(const std::function<void()>& action);

    AccountSetManager& m_manager;
    std::function<QStringList()> m_rebuildTables;
    AccountSetPrompts m_prompts;
    QList<AccountSetRow> m_rows;
};
