/*
 * Shows three masked boxes and hands their texts to Rights::ChangePassword, which decides on the
 * change. Ok shows the text of the outcome, success or refusal, and closes the dialog only when
 * the outcome is Changed.
 */
#include "FrmBaseEditPWD.h"

#include "DeskApplication.h"
#include "QuoletPublic.h"
#include "RightsRules.h"

#include <QLineEdit>
#include <QPushButton>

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
    // The boxes must exist before this call, which places them with their labels and returns the
    // two buttons that are connected below.
    const OkClose buttons = layOutForm({{"Label1", "旧口令", bsSkinPasswordEdit1},
                                        {"Label2", "新口令", bsSkinPasswordEdit2},
                                        {"Label3", "确认口令", bsSkinPasswordEdit3}});
    btnOk = buttons.ok;
    btnClose = buttons.close;

    connect(btnOk, &QPushButton::clicked, this, [this] { DeskGuard([this] { Ok(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseEditPWD::Ok()
{
    // The texts go over exactly as typed, without trimming, so leading and trailing spaces reach
    // the check.
    const Rights::PwdOutcome outcome = Rights::ChangePassword(
        bsSkinPasswordEdit1->text(), bsSkinPasswordEdit2->text(), bsSkinPasswordEdit3->text());
    golPub().ShowText(Rights::PwdOutcomeText(outcome));
    // Any other outcome leaves the boxes filled, so the operator can correct one entry and press
    // the button again.
    if (outcome == Rights::PwdOutcome::Changed)
        accept();
}
