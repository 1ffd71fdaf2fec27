/*
 * Clears the data of one account set after a confirmation. The check box is read when the clearing
 * starts and tells the manager whether the base data goes too. The outcome is shown as a message,
 * and the dialog stays open either way.
 */
#include "TFrmClearAccount.h"

#include "AccountSetManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmClearAccount::TFrmClearAccount(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmClearAccount"));
    setWindowTitle(QStringLiteral("清除帐套"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("清除数据前，请先备份数据！"), this));
    chkBase = new QCheckBox(QStringLiteral("清除基本资料"), this);
    layout->addWidget(chkBase);
    btnClear = new QPushButton(QStringLiteral("清除数据"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClear);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClear, &QPushButton::clicked, this, &TFrmClearAccount::clearClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmClearAccount::clearClicked()
{
    // Asked on each click, before anything is touched; a refusal ends the command without a
    // message.
    if (!m_prompts.confirm(AccountSetTexts::ConfirmClear))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_manager.clear(m_dbName, chkBase->isChecked());
    } catch (const std::exception& e) {
        // The override cursor is restored on both paths before the message appears; otherwise the
        // prompt would show under the wait cursor, and the cursor would stay after the command.
        QApplication::restoreOverrideCursor();
        m_prompts.warn(AccountSetTexts::ClearFailed + QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    m_prompts.inform(AccountSetTexts::ClearDone);
}
