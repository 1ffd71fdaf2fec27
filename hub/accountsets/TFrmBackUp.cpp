/*
 * Backs up one account set into a chosen file. browseClicked() fills the file field, and
 * backupClicked() takes whatever the field then holds and runs the manager's backup under the wait
 * cursor. The dialog stays open after success as well as failure, so another backup can follow.
 */
#include "TFrmBackUp.h"

#include "AccountSetManager.h"
#include "BackupFileDialog.h"

#include <QLineEdit>
#include <QPushButton>

TFrmBackUp::TFrmBackUp(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmBackUp"));
    setWindowTitle(QStringLiteral("数据备份"));
    const BackupFileDialog::Widgets w = BackupFileDialog::build(
        *this, QStringLiteral("建议：应该在每天营业结束后备份一次数据！"), QStringLiteral("备份文件"), QStringLiteral("备份数据"));
    edtFile = w.edtFile;
    btnBrowse = w.btnBrowse;
    btnBackup = w.btnAction;
    btnClose = w.btnClose;
    connect(btnBrowse, &QPushButton::clicked, this, &TFrmBackUp::browseClicked);
    connect(btnBackup, &QPushButton::clicked, this, &TFrmBackUp::backupClicked);
}

void TFrmBackUp::browseClicked()
{
    const QString file = m_prompts.saveFile(m_manager.backupFolder());
    // An empty result leaves the earlier choice in place. The extension is applied before the name
    // is shown, so the field displays the path that will be used.
    if (!file.isEmpty())
        edtFile->setText(AccountSetManager::withBackupExtension(file));
}

void TFrmBackUp::backupClicked()
{
    if (edtFile->text().isEmpty()) {
        m_prompts.warn(AccountSetTexts::ChooseBackupFile);
        return;
    }
    // runWaiting() has already warned with the reason when it returns false, so a second message
    // here would repeat it.
    if (!BackupFileDialog::runWaiting(m_prompts, AccountSetTexts::BackupFailed,
                                      [&] { m_manager.backup(m_dbName, edtFile->text()); }))
        return;
    m_prompts.inform(AccountSetTexts::BackupDone);
}
