/*
 * Books a manual change of a card's points as one row. NewEntry opens an empty set and appends the
 * row, and the new-record handler fills it with number, time, card data and defaults. The controls
 * edit that row through MoneyBinder; OK works out the new total, posts the row locally and sends
 * it through VIPPoints. m_attempt links the OKs: while it is pending, the next OK skips checks and
 * calculation and sends the same row again.
 */
#include "FrmBaseVIPRecord.h"
#include "kit/DeskLabels.h"
#include "catalog/CategoryRules.h"

#include "DM.h"
#include "MemberLookup.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "VIPPoints.h"
#include "kit/Captions.h"
#include "kit/NumberBinding.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// MoneySource is built on CDMoney and MoneyBinder on MoneySource. Members are initialised in the
// order of their declaration, so the header has to keep these three in that order.
TFrmBaseVIPRecord::TFrmBaseVIPRecord(QWidget* owner, std::int64_t memberAutId)
    : TFrmMemberEntry(owner, memberAutId)
    , CDMoney(DM().SocketCon, QStringLiteral("DPSQL2"))
    , MoneySource(CDMoney)
    , MoneyBinder(MoneySource)
{
    setObjectName(QStringLiteral("FrmBaseVIPRecord"));
    setWindowTitle(QStringLiteral("加减积分"));
    setTag(3004);
    addPointsCardFields();

    lblPYID = DeskLabels::data(entryPanel, "lblPYID", "PYID");
    lblP_Date = DeskLabels::data(entryPanel, "lblP_Date", "P_Date");
    lblOperator = DeskLabels::data(entryPanel, "lblOperator", "Operator");
    bsSkinDBNumericEdit1 = new QLineEdit(entryPanel);
    bsSkinDBNumericEdit1->setObjectName(QStringLiteral("bsSkinDBNumericEdit1"));
    bsSkinDBComboBox1 = new QComboBox(entryPanel);
    bsSkinDBComboBox1->setObjectName(QStringLiteral("bsSkinDBComboBox1"));
    Captions::setTag(bsSkinDBComboBox1, 888);
    Captions::setHint(bsSkinDBComboBox1, QStringLiteral("VIPRecord"));
    bsSkinDBComboBox7 = new QComboBox(entryPanel);
    bsSkinDBComboBox7->setObjectName(QStringLiteral("bsSkinDBComboBox7"));
    Captions::setTag(bsSkinDBComboBox7, 889);
    Captions::setHint(bsSkinDBComboBox7, Categories::kindOf(Categories::Branches));
    bsSkinDBMemo1 = new QPlainTextEdit(entryPanel);
    bsSkinDBMemo1->setObjectName(QStringLiteral("bsSkinDBMemo1"));

    auto* f = new QFormLayout(entryPanel);
    f->addRow(DeskLabels::caption(entryPanel, "Label1", "单号"), lblPYID);
    f->addRow(DeskLabels::caption(entryPanel, "Label2", "日期"), lblP_Date);
    f->addRow(DeskLabels::caption(entryPanel, "Label3", "操作员"), lblOperator);
    f->addRow(DeskLabels::caption(entryPanel, "Label4", "积分(负数为减)"), bsSkinDBNumericEdit1);
    f->addRow(DeskLabels::caption(entryPanel, "Label5", "类型"), bsSkinDBComboBox1);
    f->addRow(DeskLabels::caption(entryPanel, "Label6", "分店"), bsSkinDBComboBox7);
    f->addRow(DeskLabels::caption(entryPanel, "Label7", "备注"), bsSkinDBMemo1);

    MoneyBinder.bindText(lblPYID, QStringLiteral("PYID"));
    MoneyBinder.bindText(lblP_Date, QStringLiteral("P_Date"));
    MoneyBinder.bindText(lblOperator, QStringLiteral("Operator"));
    // The range is the same on both sides of zero, because a negative entry takes points away.
    NumberBinding::bind(MoneyBinder, bsSkinDBNumericEdit1, QStringLiteral("P_Record"), 2,
                        Currency() - VIPPoints::Limit(), VIPPoints::Limit());
    MoneyBinder.bindCombo(bsSkinDBComboBox1, QStringLiteral("PRemark"));
    MoneyBinder.bindCombo(bsSkinDBComboBox7, QStringLiteral("EFD"));
    MoneyBinder.bindMemo(bsSkinDBMemo1, QStringLiteral("PMemo"));
    for (QWidget* w : {static_cast<QWidget*>(bsSkinDBNumericEdit1), static_cast<QWidget*>(bsSkinDBComboBox1),
                       static_cast<QWidget*>(bsSkinDBComboBox7), static_cast<QWidget*>(bsSkinDBMemo1)})
        addLockable(w);

    // Runs when NewEntry appends the row. The input is unlocked first, since a finished save
    // leaves it locked.
    MoneySource.setOnNewRecord([this](TDataSource& s) {
        TQuoletPublic& pub = golPub();
        LockInput(false);
        s.SetField(QStringLiteral("PYID"), pub.GetBillNo(BillKind::Record, QStringLiteral("P_VIPRecord"), QStringLiteral("PYID")));
        s.SetField(QStringLiteral("P_Date"), pub.Now());
        s.SetField(QStringLiteral("PAut_ID"), CardValue(QStringLiteral("Aut_ID")));
        s.SetField(QStringLiteral("P_VIP"), CardValue(QStringLiteral("P_VIP")));
        // The card's points at this moment, kept in the row as the base for TotalRecord at OK.
        s.SetField(QStringLiteral("VIPRecord"), CardValue(QStringLiteral("VIPRecord")));
        s.SetField(QStringLiteral("Operator"), pub.UserName);
        // Each box starts on its first entry; with an empty list the field is left unset.
        if (bsSkinDBComboBox7->count() > 0)
            s.SetField(QStringLiteral("EFD"), bsSkinDBComboBox7->itemText(0));
        if (bsSkinDBComboBox1->count() > 0)
            s.SetField(QStringLiteral("PRemark"), bsSkinDBComboBox1->itemText(0));
    });
}

// Drops any attempt still under way and releases the entry, so the new row cannot be taken for a
// repeat of the old one. The set must be open before Append, which triggers the handler that fills
// the row.
void TFrmBaseVIPRecord::NewEntry()
{
    m_attempt.end();
    HoldEntry(false);
    CDMoney.close();
    CDMoney.open(QStringLiteral("select * from P_VIPRecord where 1<>1"));
    MoneySource.Refresh();
    MoneySource.Append();
}

void TFrmBaseVIPRecord::bsSkinButton1Click()
{
    try {
        TQuoletPublic& pub = golPub();
        // A call whose answer never came goes again as it was sent.
        if (!m_attempt.pending()) {
            const Currency change = MoneySource.Field(QStringLiteral("P_Record")).toCurrency();
            // A change of zero would book a movement without effect, so it is refused before the
            // row is posted.
            if (change == Currency()) {
                pub.ShowMsg(QStringLiteral("2042"));
                return;
            }
            // Without an open edit or an unsaved change there is nothing to book, and OK does
            // nothing.
            if (!MoneySource.IsPending() && CDMoney.changeCount() == 0)
                return;
            // The total is the stored base plus the signed change: 120 points and an entry of -50
            // give 70. It has to be set before Post so that it goes out with the row.
            MoneySource.SetField(QStringLiteral("TotalRecord"),
                                 MoneySource.Field(QStringLiteral("VIPRecord")).toCurrency() + change);
            MoneySource.Post();
        }
        const EntryHold hold(*this, m_attempt);
        // The helper gets the save and the drawing of another bill number as callbacks, so the row
        // may be booked under a number other than the one first drawn. The Refresh below brings
        // the controls up to date.
        const VIPPoints::Outcome o = VIPPoints::SaveUnderFreeNumber(
            CDMoney, [this] { return VIPPoints::SaveRecord(DM().SocketCon, CDMoney, MemberAut_ID, m_attempt); },
            [&pub] { return pub.GetBillNo(BillKind::Record, QStringLiteral("P_VIPRecord"), QStringLiteral("PYID")); });
        // Reached only when the call returned an outcome. An exception goes to the handler below
        // without ending the attempt, and this is what lets the next OK send the same row again.
        m_attempt.end();
        HoldEntry(false);
        MoneySource.Refresh();
        if (o.unconfirmed) {
            // Perhaps booked by its first call (the operator was told): it goes no more.
            LockInput(true);
            return;
        }
        // The entry has been released by now and is not locked, so the operator can correct it and
        // press OK again.
        if (!o.saved) {
            pub.ShowMsg(QStringLiteral("1030"));
            return;
        }
        // The card as it now stands on the server.
        MemberLookup::OpenCard(TCD, MemberAut_ID);
        CardSource.Refresh();
        pub.ShowMsg(QStringLiteral("1029"));
        // Locks the booked row against further edits; the next NewEntry unlocks the fields.
        LockInput(true);
    } catch (const std::exception& e) {
        ServerMessages::show(QString::fromUtf8(e.what()));
    }
}
