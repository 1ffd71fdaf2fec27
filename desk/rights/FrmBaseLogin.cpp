/*
 * Asks for login number and password, has Rights::CheckLogin judge them and, on success, publishes
 * the operator row to the main window and through Rights::ApplyLogin. A refusal keeps the dialog
 * open with a message. RunLoginDialog runs it modally and reports the Accepted flag, which Ok sets
 * just before closing.
 */
#include "FrmBaseLogin.h"

#include "DeskApplication.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "RightsRules.h"
#include "TitleRoom.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TFrmBaseLogin::TFrmBaseLogin(TFrmMain* owner)
    : TRightsBaseDialog(owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("FrmBaseLogin"));
    setWindowTitle(QStringLiteral("员工登陆"));

    bsSkinEdit1 = new QLineEdit(this);
    bsSkinEdit1->setObjectName(QStringLiteral("bsSkinEdit1"));
    bsSkinPasswordEdit1 = new QLineEdit(this);
    bsSkinPasswordEdit1->setObjectName(QStringLiteral("bsSkinPasswordEdit1"));
    bsSkinPasswordEdit1->setEchoMode(QLineEdit::Password);

    const OkClose buttons = layOutForm({{"Label1", "编号", bsSkinEdit1}, {"Label2", "口令", bsSkinPasswordEdit1}});
    btnOk = buttons.ok;
    btnClose = buttons.close;

    handlesEnter(bsSkinEdit1);
    handlesEnter(bsSkinPasswordEdit1);
    // Enter in the number box moves on to the password; Enter in the password box logs in like the
    // button.
    connect(bsSkinEdit1, &QLineEdit::returnPressed, bsSkinPasswordEdit1, [this] { bsSkinPasswordEdit1->setFocus(); });
    connect(bsSkinPasswordEdit1, &QLineEdit::returnPressed, this, [this] { DeskGuard([this] { Ok(); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] { DeskGuard([this] { Ok(); }); });
    // Esc rejects the dialog as QDialog does; Accepted stays false.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseLogin::showEvent(QShowEvent* e)
{
    // After the base window's captions: the main window's caption joins in.
    TRightsBaseDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance on restoring a minimized
    // window; acting on them would append the main window's caption again.
    if (m_owner && !e->spontaneous()) {
        setWindowTitle(windowTitle() + QLatin1Char(' ') + m_owner->windowTitle());
        fitTitle();
    }
}

void TFrmBaseLogin::fitTitle()
{
    // The title bar shows the whole caption as the window manager gets it,
    // with room for the window's icon and buttons, within the screen.
    int need = TitleRoom::needed(*this);
    if (const QScreen* s = screen())
        need = qMin(need, s->availableGeometry().width());
    // The dialog is only widened: a form already wider than its caption keeps its size.
    if (width() < need)
        resize(need, height());
}

void TFrmBaseLogin::refuse(const QString& messageId)
{
    golPub().ShowMsg(messageId);
    // "2004" rejects the pair as a whole, so both boxes are emptied; after "2003" the entries
    // stay, so only the missing one has to be typed.
    if (messageId == QLatin1String("2004")) {
        bsSkinEdit1->clear();
        bsSkinPasswordEdit1->clear();
    }
    bsSkinEdit1->setFocus();
}

void TFrmBaseLogin::Ok()
{
    Rights::OperatorRow row;
    switch (Rights::CheckLogin(bsSkinEdit1->text(), bsSkinPasswordEdit1->text(), &row)) {
    case Rights::LoginOutcome::Empty:
        refuse(QStringLiteral("2003"));
        return;
    case Rights::LoginOutcome::Refused:
        refuse(QStringLiteral("2004"));
        return;
    case Rights::LoginOutcome::Accepted:
        break;
    }
    // The owner may be null, in which case the login values are still applied but no panel is set.
    if (m_owner)
        m_owner->SetOperatorText(row.name);
    Rights::ApplyLogin(row);
    // Removes the typed password from the box as soon as it has served its purpose.
    bsSkinPasswordEdit1->clear();
    Accepted = true;
    accept();
}

bool RunLoginDialog(TFrmMain& main)
{
    TFrmBaseLogin dlg(&main);
    // The result of exec is ignored because Accepted alone tells whether a login took place.
    dlg.exec();
    return dlg.Accepted;
}
