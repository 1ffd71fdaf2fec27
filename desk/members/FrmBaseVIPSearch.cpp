/*
 * Finds one member and leaves the id in MemberAut_ID, valid only when Accepted is true. Typed text
 * and a swipe code both end in LookupMember, which accepts the dialog on a hit. With CardEntryMode
 * 0 the swipe prompt opens by itself shortly after the window appears.
 */
#include "FrmBaseVIPSearch.h"

#include "MemberLookup.h"
#include "MemberPrompts.h"
#include "QuoletPublic.h"
#include "kit/DeskButtons.h"
#include "kit/WindowKeys.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TFrmBaseVIPSearch::TFrmBaseVIPSearch(QWidget* owner)
    : TFrmBase(owner)
{
    setObjectName(QStringLiteral("FrmBaseVIPSearch"));
    setWindowTitle(QStringLiteral("会员查找"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("请输入会员卡号或手机号码，回车查找"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("F5 刷卡"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->installEventFilter(this);
    TFrmBase::handlesEnter(Edit1);
    bsSkinButton2 = DeskButtons::button(this, "bsSkinButton2", "关闭");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Edit1, 1, 0, 1, 2);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(bsSkinButton2, 2, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TFrmBaseVIPSearch::Timer1Timer);

    F5 = new QAction(this);
    F5->setObjectName(QStringLiteral("F5"));
    F5->setShortcut(Qt::Key_F5);
    F5->setShortcutContext(Qt::WindowShortcut);
    addAction(F5);
    connect(F5, &QAction::triggered, this, &TFrmBaseVIPSearch::F5Execute);

    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        // LookupMember takes an empty code as the sign to search by the text in Edit1.
        if (!Edit1->text().isEmpty())
            LookupMember(QString(), false);
    });
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseVIPSearch::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    Accepted = false;
    // The short delay lets the showing finish first; opening the prompt straight from this event
    // would hold it up.
    Timer1->start();
}

void TFrmBaseVIPSearch::Timer1Timer()
{
    Timer1->stop();
    if (golPub().CardEntryMode == 0)
        F5Execute();
}

void TFrmBaseVIPSearch::F5Execute()
{
    // A cancelled prompt gives no value, and the search window stays open for typing.
    if (const std::optional<QString> code = MemberPrompts::ReadSwipeCode(this))
        LookupMember(*code, true);
}

// The flag decides what a miss does: after a swipe the window closes, after typed text it stays
// open with the field cleared for another try.
void TFrmBaseVIPSearch::LookupMember(const QString& code, bool closeWhenNothing)
{
    const MemberLookup::Result r = code.isEmpty()
        ? MemberLookup::Find(Edit1->text(), MemberLookup::By::NumberOrMobile)
        : MemberLookup::Find(code, MemberLookup::By::SwipeCode);
    if (r.accepted()) {
        // The id is stored before accept, so it is there when the caller continues.
        MemberAut_ID = r.autId;
        Accepted = true;
        accept();
        return;
    }
    Edit1->clear();
    if (closeWhenNothing)
        reject();
}

bool TFrmBaseVIPSearch::eventFilter(QObject* watched, QEvent* e)
{
    // The filter sees the key before the edit does; true keeps it from being handled twice.
    if (WindowKeys::escapeClearsThenCloses(*this, Edit1, watched, e))
        return true;
    return TFrmBase::eventFilter(watched, e);
}
