/*
 * Shows a modal prompt that takes one card code from a line edit. Enter on a non-empty text keeps
 * it in CardCode, sets Accepted and closes the window; Enter on an empty box leaves the prompt
 * waiting.
 */
#include "FrmBaseVIPCode.h"

#include "kit/DeskButtons.h"
#include "kit/WindowKeys.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TFrmBaseVIPCode::TFrmBaseVIPCode(QWidget* owner)
    : TFrmBase(owner)
{
    setObjectName(QStringLiteral("FrmBaseVIPCode"));
    setWindowTitle(QStringLiteral("刷卡"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("请刷卡"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setPointSize(big.pointSize() * 2);
    Label1->setFont(big);
    Label1->setAlignment(Qt::AlignCenter);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->installEventFilter(this);
    TFrmBase::handlesEnter(Edit1);
    bsSkinButton2 = DeskButtons::button(this, "bsSkinButton2", "关闭");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Edit1, 1, 0, 1, 2);
    grid->addWidget(bsSkinButton2, 2, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TFrmBaseVIPCode::Timer1Timer);
    Timer1->start();

    connect(Edit1, &QLineEdit::returnPressed, this, &TFrmBaseVIPCode::Edit1Enter);
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseVIPCode::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // CardCode is not cleared here and may hold an earlier read, so it counts only while Accepted
    // is true.
    Accepted = false;
    Edit1->setFocus();
}

void TFrmBaseVIPCode::Timer1Timer()
{
    Label1->setVisible(!Label1->isVisible());
    Edit1->setFocus();
}

void TFrmBaseVIPCode::Edit1Enter()
{
    const QString text = Edit1->text();
    if (text.isEmpty()) {
        Edit1->clear();
        Edit1->setFocus();
        return;
    }
    CardCode = text;
    Accepted = true;
    // Stopped before closing, so that no later tick pulls the focus back to this box.
    Timer1->stop();
    accept();
}

bool TFrmBaseVIPCode::eventFilter(QObject* watched, QEvent* e)
{
    // A true result means the key has been dealt with; returning true keeps Qt from passing the
    // event on to the box.
    if (WindowKeys::escapeClearsThenCloses(*this, Edit1, watched, e))
        return true;
    return TFrmBase::eventFilter(watched, e);
}
