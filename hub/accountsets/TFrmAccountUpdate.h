#pragma once
// "修复帐套": rebuilds an account set from the template with its rows copied over.
#include "AccountSetPrompts.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class AccountSetManager;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TFrmAccountUpdate : public QDialog {
    Q_OBJECT
public:
    // tables: the rebuild's table list in `ordernum` order (UpGradeTable of the branding file).
    TFrmAccountUpdate(AccountSetManager& manager, QString dbName, const QString& setName,
                      std::function<QStringList()> tables, AccountSetPrompts prompts, QWidget* parent = nullptr);

    QLabel* lblTitle;
    QCheckBox* chkStock;
    QProgressBar* gauge1;
    QProgressBar* gauge2;
    QPlainTextEdit* memo;
    QPushButton* btnRepair;
    QPushButton* btnClose;

    void repairClicked();

private:
    AccountSetManager& m_manager;
    QString m_dbName;
    std::function<QStringList()> m_tables;
    AccountSetPrompts m_prompts;
};
