#include "FrmBaseEditPWD.h"

#include "DeskApplication.h"
#include "QuoletPublic.h"
#include "RightsRules.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* passwordBox(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TFrmBaseEditPWD::TFrmBaseEditPWD(QWidget* owner)
    : TRightsBaseDialog(owner)
{
    setObjectName(QStringLiteral("FrmBaseEditPWD"));
    setWindowTitle(QStringLiteral("修改密码"));

    bsSkinPasswordEdit1 = passwordBox(this, "bsSkinPasswordEdit1");
    bsSkinPasswordEdit2 = passwordBox(this, "bsSkinPasswordEdit2");
    bsSkinPasswordEdit3 = passwordBox(this, "bsSkinPasswordEdit3");
    auto* form = new QFormLayout;
    const struct {
        const char* name;
        const char* text;
        QLineEdit* box;
    } rows[] = {{"Label1", "旧口令", bsSkinPasswordEdit1},
                {"Label2", "新口令", bsSkinPasswordEdit2},
                {"Label3", "确认口令", bsSkinPasswordEdit3}};
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.text), this);
        label->setObjectName(QString::fromLatin1(r.name));
        form->addRow(label, r.box);
    }

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("bsSkinButton1"));
    btnOk->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("bsSkinButton2"));
    btnClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { DeskGuard([this] { Ok(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseEditPWD::Ok()
{
    const Rights::PwdOutcome outcome = Rights::ChangePassword(
        bsSkinPasswordEdit1->text(), bsSkinPasswordEdit2->text(), bsSkinPasswordEdit3->text());
    golPub().ShowText(Rights::PwdOutcomeText(outcome));
    if (outcome == Rights::PwdOutcome::Changed)
        accept();
}
