#pragma once
// "系统级管理员确认": the administrator check before the clearing.
#include <QDialog>

class QLineEdit;
class QPushButton;
class SqliteDb;
class MessageSink;

class TFrmAdmin : public QDialog {
    Q_OBJECT
public:
    // db: the clearing dialog's connection, where B_User is read.
    TFrmAdmin(SqliteDb& db, MessageSink& sink, QWidget* parent = nullptr);
    bool confirmed() const { return m_confirmed; }

private:
    void okClicked();

    SqliteDb& m_db;
    MessageSink& m_sink;
    QLineEdit* m_id = nullptr;
    QLineEdit* m_password = nullptr;
    bool m_confirmed = false;
};
