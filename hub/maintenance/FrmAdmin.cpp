/*
 * Asks for an administrator number and password and passes them to a replaceable check function.
 * Enter in the first edit moves to the second, and Enter there or the OK button runs the check.
 * Success closes the dialog with confirmed() true; a refusal or an exception shows a message and
 * leaves it open for another try.
 */
#include "FrmAdmin.h"

#include "MaintenanceHost.h"
#include "ErrorLog.h"
#include "MaintenanceService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The lambda keeps a reference to db, so the connection must outlive the dialog.
TFrmAdmin::TFrmAdmin(SqliteDb& db, MessageSink& sink, QWidget* parent)
    : TFrmAdmin([&db](const QString& id, const QString& password) { return MaintenanceService::checkAdmin(db, id, password); },
                sink, parent)
{
}

TFrmAdmin::TFrmAdmin(Checker check, MessageSink& sink, QWidget* parent)
    : QDialog(parent)
    , m_check(std::move(check))
    , m_sink(sink)
{
    setObjectName(QStringLiteral("FrmAdmin"));
    setWindowTitle(QStringLiteral("系统级管理员确认"));
    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("edtID"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPwd"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    // Enter is handled by the edits themselves, never by a default button.
    for (QPushButton* b : { ok, close }) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("管理员编号"), this), 0, 0);
    grid->addWidget(m_id, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("口令"), this), 1, 0);
    grid->addWidget(m_password, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(m_id, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    connect(m_password, &QLineEdit::returnPressed, this, &TFrmAdmin::okClicked);
    connect(ok, &QPushButton::clicked, this, &TFrmAdmin::okClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_id->setFocus();
}

void TFrmAdmin::okClicked()
{
    AdminCheck result = AdminCheck::Wrong;
    try {
        // The check may throw, for instance on a database error; that is logged and shown, and
        // does not count as a wrong password.
        result = m_check(m_id->text(), m_password->text());
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(MaintenanceText::loggedText(e));
        m_sink.warn(MaintenanceText::shownText(e));
        return;
    }
    if (result == AdminCheck::Confirmed) {
        // Set nowhere else, so closing the dialog in another way leaves confirmed() false.
        m_confirmed = true;
        accept();
        return;
    }
    m_sink.warn(adminCheckMessage(result));
    // Focus returns to the number only for a wrong entry; after other refusals it stays where it
    // was.
    if (result == AdminCheck::Wrong)
        m_id->setFocus();
}
