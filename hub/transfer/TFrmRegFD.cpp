/*
 * Collects a branch number and password and hands them, with the GUID given at construction, to
 * BranchTransfer. An empty result from registerBranch counts as success; another result, or an
 * exception, keeps the dialog open for a further try with the same GUID. Whoever opened the dialog
 * reads registered() and guid() afterwards.
 */
#include "TFrmRegFD.h"

#include "BranchTransfer.h"
#include "ErrorLog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmRegFD::TFrmRegFD(BranchTransfer& transfer, QString guid, QWidget* owner)
    : QDialog(owner)
    , m_transfer(transfer)
    , m_guid(std::move(guid))
{
    setObjectName(QStringLiteral("FrmRegFD"));
    // Uses m_guid because the guid parameter was already moved from in the initialiser list.
    setWindowTitle(QStringLiteral("注册分店") + QLatin1Char(' ') + m_guid);
    bsSkinEdit1 = new QLineEdit(this);
    bsSkinEdit1->setObjectName(QStringLiteral("bsSkinEdit1"));
    bsSkinPasswordEdit1 = new QLineEdit(this);
    bsSkinPasswordEdit1->setObjectName(QStringLiteral("bsSkinPasswordEdit1"));
    bsSkinPasswordEdit1->setEchoMode(QLineEdit::Password);
    registerButton = new QPushButton(QStringLiteral("注册"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("店编号"), bsSkinEdit1);
    form->addRow(QStringLiteral("店密码"), bsSkinPasswordEdit1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(registerButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("向总部获得注册店编号，和注册密码"), this));
    layout->addLayout(buttons);
    connect(registerButton, &QPushButton::clicked, this, &TFrmRegFD::registerClick);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmRegFD::registerClick()
{
    try {
        if (m_transfer.registerBranch(bsSkinEdit1->text(), bsSkinPasswordEdit1->text(), m_guid).isEmpty()) {
            // Set before accept(), which ends the dialog, so code that reacts to the closing
            // already sees registered() as true.
            m_registered = true;
            accept();
        }
    } catch (const std::exception& e) {
        // A lost connection while sending: logged, the window stays open.
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}
