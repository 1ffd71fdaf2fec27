#pragma once
// "编号管理": the bill-number prefixes (Dit_BillID) of an account set.
#include "AccountSetManager.h"
#include "AccountSetPrompts.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

class TFrmBNoManger : public QDialog {
    Q_OBJECT
public:
    // dbName empty: no account set to edit (the grid stays empty).
    TFrmBNoManger(AccountSetManager* manager, QString dbName, AccountSetPrompts prompts, QWidget* parent = nullptr);

    QTableWidget* grid;
    QPushButton* btnSave;
    QPushButton* btnClose;

    void load();
    void saveClicked();

private:
    QList<BillIdRow> edited() const;

    AccountSetManager* m_manager;
    QString m_dbName;
    AccountSetPrompts m_prompts;
    QList<BillIdRow> m_original;
};
