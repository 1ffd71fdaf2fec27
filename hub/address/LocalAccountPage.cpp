/*
 * Shows the saved server account in three fields and stores or clears it. The fields stay empty
 * until loadSaved() is called. login() writes the edits and then emits accountSaved(); the page
 * does not register anything itself but leaves that to whoever receives the signal.
 */
#include "LocalAccountPage.h"

#include "ErrorLog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

LocalAccountPage::LocalAccountPage(QWidget* parent)
    : QWidget(parent)
    , Edit1(new QLineEdit(this))
    , Edit2(new QLineEdit(this))
    , Edit3(new QLineEdit(this))
    , loginButton(new QPushButton(QStringLiteral("登陆"), this))
    , clearButton(new QPushButton(QStringLiteral("清空账号"), this))
{
    setObjectName(QStringLiteral("LocalAccountPage"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit2->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("账号"), Edit1);
    form->addRow(QStringLiteral("密码"), Edit2);
    form->addRow(QStringLiteral("公司"), Edit3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(loginButton);
    buttons->addWidget(clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addStretch();

    // login() reports through this function object, with a message box as the default.
    m_message = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    connect(loginButton, &QPushButton::clicked, this, &LocalAccountPage::login);
    connect(clearButton, &QPushButton::clicked, this, &LocalAccountPage::clearAccount);
}

void LocalAccountPage::loadSaved()
{
    const ServerAccount a = readServerAccount();
    Edit1->setText(a.account);
    Edit2->setText(a.password);
    Edit3->setText(a.company);
}

ServerAccount LocalAccountPage::edits() const
{
    // The values are assigned by position, so the order must match the fields of ServerAccount.
    return ServerAccount{Edit1->text(), Edit2->text(), Edit3->text()};
}

void LocalAccountPage::login()
{
    const ServerAccount a = edits();
    // Incomplete edits stop here: nothing is written, and the stored account stays as it was.
    if (!a.isComplete()) {
        m_message(EmptyFieldsMessage);
        return;
    }
    try {
        writeServerAccount(a);
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
        // Returning here skips the signal, so its receivers do not act on an account that was not
        // stored.
        return;
    }
    emit accountSaved();
}

void LocalAccountPage::clearAccount()
{
    // The fields are emptied first, so they stay empty even when clearing the stored accounts
    // throws; that error goes to the log. No signal is emitted here.
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    try {
        clearServerAccounts();
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}
