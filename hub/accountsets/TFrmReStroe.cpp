/*
 * Restores one account set from a chosen backup file. browseClicked() fills the file field;
 * restoreClicked() checks it, asks for confirmation and runs the manager's restore under the wait
 * cursor. Success ends with a notice, quit() and accept(), while each earlier stop leaves the
 * dialog open.
 */
#include "TFrmReStroe.h"

#include "AccountSetManager.h"
#include "BackupFileDialog.h"

#include <QLineEdit>
#include <QPushButton>

TFrmReStroe::TFrmReStroe(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmReStroe"));
    setWindowTitle(QStringLiteral("数据恢复"));
    const BackupFileDialog::Widgets w = BackupFileDialog::build(
        *this, QStringLiteral("注意：恢复数据请确认备份文件，是不可逆操作！"), QString(), QStringLiteral("恢复数据"));
    edtFile = w.edtFile;
    btnBrowse = w.btnBrowse;
    btnRestore = w.btnAction;
    btnClose = w.btnClose;
    connect(btnBrowse, &QPushButton::clicked, this, &TFrmReStroe::browseClicked);
    connect(btnRestore, &QPushButton::clicked, this, &TFrmReStroe::restoreClicked);
}

void TFrmReStroe::browseClicked()
{
    const QString file = m_prompts.openFile(m_manager.backupFolder());
    if (!file.isEmpty())
        edtFile->setText(file);
}

void TFrmReStroe::restoreClicked()
{
    if (edtFile->text().isEmpty()) {
        m_prompts.warn(AccountSetTexts::ChooseBackupFile);
        return;
    }
    // Comes after the check for an empty field, so the user confirms a restore for which a file is
    // already named.
    if (!m_prompts.confirm(AccountSetTexts::ConfirmRestore))
        return;
    if (!BackupFileDialog::runWaiting(m_prompts, AccountSetTexts::RestoreFailed,
                                      [&] { m_manager.restore(m_dbName, edtFile->text()); }))
        return;
    m_prompts.inform(AccountSetTexts::RestoreDone);
    m_prompts.quit();
    // Reached after a successful restore; TFrmAccount takes Accepted as the sign to close too.
    accept();
}
