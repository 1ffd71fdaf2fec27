/*
 * Asks for one password and hands it back in EnteredPWD. The showing clears Accepted and only
 * bsSkinButton1Click sets it, so it stays false after a close or a reject. Callers must test
 * Accepted before they read EnteredPWD, which is not cleared on a new showing.
 */
#include "FrmBaseVIPPWD.h"

#include "kit/DeskButtons.h"
#include "kit/DeskLabels.h"
#include "kit/WindowKeys.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

TFrmBaseVIPPWD::TFrmBaseVIPPWD(QWidget* owner)
    : TFrmBase(owner)
{
    setObjectName(QStringLiteral("FrmBaseVIPPWD"));
    setWindowTitle(QStringLiteral("会员卡密码"));
    setModal(true);

    Image1 = DeskLabels::picture(this, "Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    Label1 = new QLabel(QStringLiteral("输入密码"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->installEventFilter(this);
    TFrmBase::handlesEnter(Edit1);
    bsSkinButton1 = DeskButtons::button(this, "bsSkinButton1", "确定");
    bsSkinButton2 = DeskButtons::button(this, "bsSkinButton2", "关闭");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 2, 1);
    grid->addWidget(Label1, 0, 1, 1, 2);
    grid->addWidget(Edit1, 1, 1, 1, 2);
    grid->addWidget(bsSkinButton1, 2, 1);
    grid->addWidget(bsSkinButton2, 2, 2);

    // Enter in the field and the OK button share one handler, so the test for an empty password
    // covers both.
    connect(Edit1, &QLineEdit::returnPressed, this, &TFrmBaseVIPPWD::bsSkinButton1Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TFrmBaseVIPPWD::bsSkinButton1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseVIPPWD::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // A dialog that is shown again must not report the acceptance of its previous use.
    Accepted = false;
    Edit1->setFocus();
}

void TFrmBaseVIPPWD::bsSkinButton1Click()
{
    // An empty field leaves the dialog open and both results untouched.
    if (Edit1->text().isEmpty())
        return;
    EnteredPWD = Edit1->text();
    Accepted = true;
    accept();
}

bool TFrmBaseVIPPWD::eventFilter(QObject* watched, QEvent* e)
{
    // Returning true ends the event here, so a key the helper has dealt with is not handled again
    // by the edit or the dialog.
    if (WindowKeys::escapeClearsThenCloses(*this, Edit1, watched, e))
        return true;
    return TFrmBase::eventFilter(watched, e);
}
