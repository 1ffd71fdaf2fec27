/*
 * Provides the shared frame of the one-card money dialogs: card panel, button bar, loading of the
 * card and locking of the entry. The first showing and the next-member button both lead to
 * LoadMember, which opens the card, refreshes the panel, unlocks the input and calls the derived
 * NewEntry. OK, Ctrl+Enter and the resend of a held call all end in the derived Save. Two separate
 * flags, locked and held, decide together whether the entry controls are enabled.
 */
#include "FrmMemberEntry.h"

#include "DM.h"
#include "MemberLookup.h"
#include "MemberPrompts.h"
#include "MoneyAttempt.h"
#include "QuoletPublic.h"

#include <QAction>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// CardSource is built on TCD and CardBinder on CardSource, so the members must stay declared in
// this order.
TFrmMemberEntry::TFrmMemberEntry(QWidget* owner, std::int64_t memberAutId)
    : TFrmBase(owner)
    , MemberAut_ID(memberAutId)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL3"))
    , CardSource(TCD)
    , CardBinder(CardSource)
{
    setModal(true);
    setProperty("MemberAut_ID", qint64(memberAutId));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("cardPanel"));
    card->setFrameShape(QFrame::StyledPanel);
    cardPanel = card;
    m_cardForm = new QFormLayout(card);
    entryPanel = new QWidget(this);
    entryPanel->setObjectName(QStringLiteral("entryPanel"));

    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog an auto-default button is pressed by Enter; with this off, Enter in an entry
        // field does not trigger a button.
        b->setAutoDefault(false);
        return b;
    };
    bsSkinButton1 = button("bsSkinButton1", "确定");
    sbtRK = button("sbtRK", "下一会员");
    sptEdit = button("sptEdit", "打印");
    sptClose = button("sptClose", "关闭");

    auto* bar = new QHBoxLayout;
    bar->addWidget(sbtRK);
    bar->addWidget(sptEdit);
    bar->addStretch();
    bar->addWidget(bsSkinButton1);
    bar->addWidget(sptClose);
    auto* top = new QHBoxLayout;
    top->addWidget(cardPanel);
    top->addWidget(entryPanel, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(bar);

    connect(bsSkinButton1, &QPushButton::clicked, this, [this] { Save(); });
    MoneyAttempt::Hold(this, [this] { return m_held; }, [this] { Save(); });
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        // The shortcut does not go through the button, so it has to respect the lock that
        // LockInput puts on OK.
        if (bsSkinButton1->isEnabled())
            Save();
    });
    connect(sbtRK, &QPushButton::clicked, this, [this] { NextMember(); });
    connect(sptEdit, &QPushButton::clicked, this, [this] { Print(); });
    connect(ctrlP, &QAction::triggered, this, [this] { Print(); });
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmMemberEntry::addPointsCardFields()
{
    addCardField(QStringLiteral("P_VIP"), QStringLiteral("卡号"));
    addCardField(QStringLiteral("VIPType"), QStringLiteral("卡类型"));
    addCardField(QStringLiteral("VIPClass"), QStringLiteral("等级"));
    addCardField(QStringLiteral("VIPStatus"), QStringLiteral("状态"));
    addCardField(QStringLiteral("EndDate"), QStringLiteral("有效期"));
    addCardField(QStringLiteral("EFD"), QStringLiteral("分店"));
    addCardField(QStringLiteral("VIPName"), QStringLiteral("姓名"));
    addCardField(QStringLiteral("VIPRecord"), QStringLiteral("累计积分"));
    addCardField(QStringLiteral("VIPNoRecord"), QStringLiteral("可用积分"));
}

// For the field "P_VIP" this makes the caption "lblP_VIP" and the value label "DBTextP_VIP". The
// value is filled through CardBinder when CardSource is refreshed.
void TFrmMemberEntry::addCardField(const QString& field, const QString& caption)
{
    auto* label = new QLabel(caption, cardPanel);
    label->setObjectName(QStringLiteral("lbl") + field);
    auto* value = new QLabel(cardPanel);
    value->setObjectName(QStringLiteral("DBText") + field);
    value->setProperty("dataField", field);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cardForm->addRow(label, value);
    CardBinder.bindText(value, field);
}

void TFrmMemberEntry::addLockable(QWidget* control)
{
    m_lockable.push_back(control);
}

// Unlocking does not override a hold: with m_held set, LockInput(false) frees OK but leaves the
// entry controls disabled until HoldEntry(false).
void TFrmMemberEntry::LockInput(bool on)
{
    m_locked = on;
    for (QWidget* w : m_lockable)
        w->setEnabled(!on && !m_held);
    bsSkinButton1->setEnabled(!on);
}

// The counterpart of LockInput: releasing the hold leaves the controls disabled while the input is
// locked. OK is not touched, so a held call can be sent again.
void TFrmMemberEntry::HoldEntry(bool on)
{
    m_held = on;
    for (QWidget* w : m_lockable)
        w->setEnabled(!on && !m_locked);
    sbtRK->setEnabled(!on);
}

// Runs on every way out of the scope, exceptions included. A call still pending keeps the entry
// held, so its values cannot change before it goes again.
TFrmMemberEntry::EntryHold::~EntryHold()
{
    if (!m_a.pending())
        m_w.HoldEntry(false);
}

// The lock is lifted before NewEntry, so a derived window can lock the input again there and have
// it last.
void TFrmMemberEntry::LoadMember()
{
    setProperty("MemberAut_ID", qint64(MemberAut_ID));
    MemberLookup::OpenCard(TCD, MemberAut_ID);
    CardSource.Refresh();
    LockInput(false);
    NewEntry();
}

bool TFrmMemberEntry::NextMember()
{
    const std::optional<std::int64_t> id = MemberPrompts::LookupMember(this);
    // A cancelled lookup leaves the present card and its entry untouched.
    if (!id)
        return false;
    MemberAut_ID = *id;
    LoadMember();
    return true;
}

Value TFrmMemberEntry::CardValue(const QString& field) const
{
    // The row count is tested too, since the query for a card that no longer exists opens with no
    // rows.
    return TCD.isOpen() && TCD.recordCount() > 0 ? TCD.value(field) : Value();
}

QString TFrmMemberEntry::CardKind() const
{
    return TCD.isOpen() && TCD.recordCount() > 0 ? TCD.asString(QStringLiteral("VIPType")) : QString();
}

bool TFrmMemberEntry::ShiftAllowed()
{
    const QString refusal = MemberLookup::ShiftRefusal();
    if (refusal.isEmpty())
        return true;
    golPub().ShowMsg(refusal);
    return false;
}

void TFrmMemberEntry::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // Loading waits for the first showing because it calls the virtual NewEntry, which from the
    // base constructor would not reach the derived window. The flag is set before the load, so a
    // load that throws is not repeated at the next showing.
    if (!m_loaded) {
        m_loaded = true;
        LoadMember();
    }
}
