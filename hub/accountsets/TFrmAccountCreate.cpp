/*
 * Collects the data of a new account set and has the manager create it. okClicked() gathers the
 * six fields, lets checkNewSet() refuse them and then calls create(). The dialog accepts after a
 * successful creation; a refusal or failure leaves it open with the entries kept, so the user can
 * correct them and try again.
 */
#include "TFrmAccountCreate.h"

#include "AccountSetManager.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TFrmAccountCreate::TFrmAccountCreate(AccountSetManager& manager, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmAccountCreate"));
    setWindowTitle(QStringLiteral("创建帐套"));
    auto* form = new QFormLayout(this);
    auto edit = [&](const char* name, const QString& label) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        return e;
    };
    edtFileName = edit("edtFileName", QStringLiteral("帐套文件名称"));
    edtName = edit("edtName", QStringLiteral("帐套名称"));
    edtCompany = edit("edtCompany", QStringLiteral("公司名称"));
    edtAdmin = edit("edtAdmin", QStringLiteral("管理员"));
    edtPwd = edit("edtPwd", QStringLiteral("密码"));
    edtPwd2 = edit("edtPwd2", QStringLiteral("确认密码"));
    edtPwd->setEchoMode(QLineEdit::Password);
    edtPwd2->setEchoMode(QLineEdit::Password);
    // The limits come from the manager's own constants, so the fields cannot hold more than the
    // manager declares as the maximum.
    edtFileName->setMaxLength(AccountSetManager::MaxFileName);
    edtName->setMaxLength(AccountSetManager::MaxSetName);
    btnOK = new QPushButton(QStringLiteral("确定新增"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnClose);
    form->addRow(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TFrmAccountCreate::okClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmAccountCreate::okClicked()
{
    const NewAccountSet set{ edtFileName->text(), edtName->text(), edtCompany->text(), edtAdmin->text(), edtPwd->text(), edtPwd2->text() };
    // An empty answer means the data is acceptable; other text is the refusal itself and is shown
    // as it stands.
    const QString refusal = AccountSetManager::checkNewSet(set);
    if (!refusal.isEmpty()) {
        m_prompts.warn(refusal);
        return;
    }
    try {
        m_manager.create(set);
    } catch (const std::exception& e) {
        // The operator reads the message; the cause goes to the failure log.
        const QString text = QString::fromUtf8(e.what());
        m_prompts.log(text);
        // For a message "X\nY" the log gets both lines and the warning shows X; a message without
        // a line break is shown whole.
        m_prompts.warn(text.section(QLatin1Char('\n'), 0, 0));
        return;
    }
    accept();
}
