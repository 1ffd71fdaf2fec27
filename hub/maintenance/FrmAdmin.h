#pragma once
// "系统级管理员确认": the administrator check before the clearing.
#include "MaintenanceService.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class SqliteDb;
class MessageSink;

class TFrmAdmin : public QDialog {
    Q_OBJECT
public:
    // db: the clearing dialog's connection, where B_User is read.
    TFrmAdmin(SqliteDb& db, MessageSink& sink, QWidget* parent = nullptr);
    // The same check against other administrator rows (an SQL account set's B_User).
    using Checker = std::function<AdminCheck(const QString& id, const QString& password)>;
    TFrmAdmin(Checker check, MessageSink& sink, QWidget* parent = nullptr);
    bool confirmed() const { return m_confirmed; }

private:
    void okClicked();

    Checker m_check;
    MessageSink& m_sink;
    QLineEdit* m_id = nullptr;
    QLineEdit* m_password = nullptr;
    bool m_confirmed = false;
};
