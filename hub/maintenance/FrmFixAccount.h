#pragma once
// "修复数据帐套": repair of the account set from the template.
#include <QDialog>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class MaintenanceService;
class MainConnection;
class MessageSink;

class TFrmFixAccount : public QDialog {
    Q_OBJECT
public:
    TFrmFixAccount(const MaintenanceService& service, MainConnection* con, MessageSink& sink, QWidget* parent = nullptr);

    // "修复帐套"; true when the live file was replaced by the repaired one.
    bool fixAccount();

    QString logText() const;

private:
    friend class FixAccountProgress;
    void setBusy(bool busy);

    const MaintenanceService& m_service;
    MainConnection* m_con;
    MessageSink& m_sink;
    QPlainTextEdit* m_memo = nullptr;
    QProgressBar* m_gauge1 = nullptr;   // tables
    QProgressBar* m_gauge2 = nullptr;   // rows of the current table
    QPushButton* m_fix = nullptr;
    QPushButton* m_close = nullptr;
};
