#include "TFrmBackUp.h"

#include "AccountSetManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmBackUp::TFrmBackUp(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmBackUp"));
    setWindowTitle(QStringLiteral("数据备份"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("建议：应该在每天营业结束后备份一次数据！"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("备份文件"), this));
    edtFile = new QLineEdit(this);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    row->addWidget(edtFile);
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    row->addWidget(btnBrowse);
    layout->addLayout(row);
    btnBackup = new QPushButton(QStringLiteral("备份数据"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBackup);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnBrowse, &QPushButton::clicked, this, &TFrmBackUp::browseClicked);
    connect(btnBackup, &QPushButton::clicked, this, &TFrmBackUp::backupClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBackUp::browseClicked()
{
    const QString file = m_prompts.saveFile(m_manager.backupFolder());
    if (!file.isEmpty())
        edtFile->setText(AccountSetManager::withBackupExtension(file));
}

void TFrmBackUp::backupClicked()
{
    if (edtFile->text().isEmpty()) {
        m_prompts.warn(AccountSetTexts::ChooseBackupFile);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_manager.backup(m_dbName, edtFile->text());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        m_prompts.warn(AccountSetTexts::BackupFailed + QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    m_prompts.inform(AccountSetTexts::BackupDone);
}
