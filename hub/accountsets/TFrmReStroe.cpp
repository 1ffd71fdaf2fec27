#include "TFrmReStroe.h"

#include "AccountSetManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmReStroe::TFrmReStroe(AccountSetManager& manager, QString dbName, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmReStroe"));
    setWindowTitle(QStringLiteral("数据恢复"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("注意：恢复数据请确认备份文件，是不可逆操作！"), this));
    auto* row = new QHBoxLayout;
    edtFile = new QLineEdit(this);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    row->addWidget(edtFile);
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    row->addWidget(btnBrowse);
    layout->addLayout(row);
    btnRestore = new QPushButton(QStringLiteral("恢复数据"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnBrowse, &QPushButton::clicked, this, &TFrmReStroe::browseClicked);
    connect(btnRestore, &QPushButton::clicked, this, &TFrmReStroe::restoreClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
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
    if (!m_prompts.confirm(AccountSetTexts::ConfirmRestore))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_manager.restore(m_dbName, edtFile->text());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        m_prompts.warn(AccountSetTexts::RestoreFailed + QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    m_prompts.inform(AccountSetTexts::RestoreDone);
    m_prompts.quit();
    accept();
}
