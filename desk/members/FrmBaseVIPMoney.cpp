/*
 * Takes a top-up for one stored-value card, books it and prints the receipt. NewEntry opens an
 * empty row that the on-new-record handler fills; the bound controls edit it, and Save turns it
 * into a TopUp::Entry that goes out in one booking call. What was sent is kept in m_sent and the
 * state of the call in m_attempt, so an unanswered call can be repeated unchanged. After a
 * booking, showSaved replaces the edited rows with the stored ones, and Print works from those. A
 * saved entry stays closed to Save until NewEntry starts another.
 */
#include "FrmBaseVIPMoney.h"
#include "kit/DeskLabels.h"

#include "Captions.h"
#include "DM.h"
#include "DeskApplication.h"
#include "FrmBaseVIPList.h"
#include "MemberPrompts.h"
#include "NamedDataSets.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "RemoteConnection.h"
#include "kit/DeskModal.h"
#include "MemberLookup.h"
#include "kit/NumberBinding.h"
#include "print/FrmPrintDesign.h"
#include "shift/PosShift.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The parent owns the control; the object name is set here so that it can be found by name.
template <class W>
W* named(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}


// The condition is never true, so these queries give the columns without any row: a dataset ready
// for an append or an empty receipt part.
const QString EmptyMoney = QStringLiteral("select * from P_VIPMoney where 1<>1");
const QString EmptyRecord = QStringLiteral("select * from P_VIPRecord where 1<>1");

} // namespace

TFrmBaseVIPMoney::TFrmBaseVIPMoney(QWidget* owner, std::int64_t memberAutId, int tag)
    : TFrmMemberEntry(owner, memberAutId)
    , CDMoney(DM().SocketCon, QStringLiteral("DPSQL2"))
    , CDRecord(DM().SocketCon, QStringLiteral("DPSQL4"))
    , MoneySource(CDMoney)
    , MoneyBinder(MoneySource)
{
    setObjectName(QStringLiteral("FrmBaseVIPMoney"));
    setWindowTitle(QStringLiteral("会员充值"));
    // The tag later selects the receipt form in Print.
    setTag(tag);
    CDMoney.setTableName(QStringLiteral("P_VIPMoney"));
    CDMoney.setKeyField(QStringLiteral("Aut_ID"));
    CDRecord.setTableName(QStringLiteral("P_VIPRecord"));
    CDRecord.setKeyField(QStringLiteral("Aut_ID"));

    addCardField(QStringLiteral("P_VIP"), QStringLiteral("卡号"));
    addCardField(QStringLiteral("VIPType"), QStringLiteral("卡类型"));
    addCardField(QStringLiteral("VIPClass"), QStringLiteral("会员等级"));
    addCardField(QStringLiteral("VIPStatus"), QStringLiteral("状态"));
    addCardField(QStringLiteral("EndDate"), QStringLiteral("截止日期"));
    addCardField(QStringLiteral("EFD"), QStringLiteral("分店"));
    addCardField(QStringLiteral("VIPName"), QStringLiteral("姓名"));
    addCardField(QStringLiteral("VIPMoney"), QStringLiteral("余额"));

    auto* form = new QFormLayout(entryPanel);
    auto* billNo = named<QLabel>(entryPanel, "DBTextPYID");
    auto* date = named<QLabel>(entryPanel, "DBTextP_Date");
    auto* op = named<QLabel>(entryPanel, "DBTextOperator");
    // Cuts the six letters of "DBText" off the object name, leaving the field: "DBTextP_Date"
    // gives "P_Date". A label named otherwise would get a wrong field here.
    for (QLabel* l : {billNo, date, op})
        l->setProperty("dataField", l->objectName().mid(6));
    bsSkinDBNumericEdit1 = named<QLineEdit>(entryPanel, "bsSkinDBNumericEdit1");
    bsSkinDBNumericEdit2 = named<QLineEdit>(entryPanel, "bsSkinDBNumericEdit2");
    bsSkinDBComboBox1 = named<QComboBox>(entryPanel, "bsSkinDBComboBox1");
    Captions::setTag(bsSkinDBComboBox1, 888);
    Captions::setHint(bsSkinDBComboBox1, QStringLiteral("VIPMoney"));
    bsSkinDBComboBox7 = named<QComboBox>(entryPanel, "bsSkinDBComboBox7");
    Captions::setTag(bsSkinDBComboBox7, 889);
    Captions::setHint(bsSkinDBComboBox7, TFrmBaseVIP::BranchListName());
    bsSkinDBMemo1 = named<QPlainTextEdit>(entryPanel, "bsSkinDBMemo1");
    bsSkinDBMemo1->setMaximumHeight(60);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel1", "单据号"), billNo);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel2", "日期"), date);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel3", "操作员"), op);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel4", "充值金额"), bsSkinDBNumericEdit1);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel5", "实充金额"), bsSkinDBNumericEdit2);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel6", "充值类型"), bsSkinDBComboBox1);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel7", "分店"), bsSkinDBComboBox7);
    form->addRow(DeskLabels::caption(entryPanel, "bsSkinStdLabel8", "备注"), bsSkinDBMemo1);
    for (QWidget* w : std::initializer_list<QWidget*>{bsSkinDBNumericEdit1, bsSkinDBNumericEdit2, bsSkinDBComboBox1,
                                                      bsSkinDBComboBox7, bsSkinDBMemo1})
        addLockable(w);

    MoneyBinder.bindText(billNo, QStringLiteral("PYID"));
    MoneyBinder.bindText(date, QStringLiteral("P_Date"));
    MoneyBinder.bindText(op, QStringLiteral("Operator"));
    NumberBinding::bind(MoneyBinder, bsSkinDBNumericEdit1, QStringLiteral("P_Money"), 0);
    NumberBinding::bind(MoneyBinder, bsSkinDBNumericEdit2, QStringLiteral("SJMoney"), 0);
    MoneyBinder.bindCombo(bsSkinDBComboBox1, QStringLiteral("PRemark"));
    MoneyBinder.bindCombo(bsSkinDBComboBox7, QStringLiteral("EFD"));
    MoneyBinder.bindMemo(bsSkinDBMemo1, QStringLiteral("PMemo"));

    // The credited amount follows every change of the amount paid.
    connect(&MoneySource, &TDataSource::fieldChanged, this, [this](const QString& field) {
        if (field == QLatin1String("P_Money"))
            MoneySource.SetField(QStringLiteral("SJMoney"), MoneySource.Field(QStringLiteral("P_Money")));
    });

    // Runs for the row appended in NewEntry. Number, time, operator and card values are copied
    // into the row, so they stay as they were at that moment even if the card is read again later.
    MoneySource.setOnNewRecord([this](TDataSource& s) {
        TQuoletPublic& pub = golPub();
        s.SetField(QStringLiteral("PYID"), pub.GetBillNo(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")));
        s.SetField(QStringLiteral("P_Date"), pub.Now());
        const bool card = TCD.isOpen() && TCD.recordCount() > 0;
        s.SetField(QStringLiteral("PAut_ID"), card ? TCD.value(QStringLiteral("Aut_ID")) : Value());
        s.SetField(QStringLiteral("P_VIP"), card ? TCD.value(QStringLiteral("P_VIP")) : Value());
        // The balance before this top-up; prepareEntry adds the credited amount to it for
        // TotalMoney.
        s.SetField(QStringLiteral("VIPMoney"), Value(card ? TCD.asCurrency(QStringLiteral("VIPMoney")) : Currency()));
        s.SetField(QStringLiteral("Operator"), pub.UserName);
        s.SetField(QStringLiteral("BCAut_ID"), Value(std::int64_t(pub.ShiftAutID)));
        // An empty list has no first item, so the field is then left unset.
        if (bsSkinDBComboBox7->count() > 0)
            s.SetField(QStringLiteral("EFD"), bsSkinDBComboBox7->itemText(0));
        if (bsSkinDBComboBox1->count() > 0)
            s.SetField(QStringLiteral("PRemark"), bsSkinDBComboBox1->itemText(0));
    });

    // The names are registered on the window itself, the object that Print hands to
    // ShowPrintDesign.
    NamedDataSets::add(*this, QStringLiteral("TCD"), TCD);
    NamedDataSets::add(*this, QStringLiteral("CDRecord"), CDRecord);
    NamedDataSets::add(*this, QStringLiteral("CDMoney"), CDMoney);
    resize(620, 380);
}

TFrmBaseVIPMoney::~TFrmBaseVIPMoney() = default;

// The order differs from the constructor's: here the tag comes before the card id. Both are
// integers, so swapped arguments would compile without an error.
void TFrmBaseVIPMoney::Run(QWidget* owner, int tag, std::int64_t autId)
{
    TFrmBaseVIPMoney w(owner, autId, tag);
    DeskModal::run(w);
}

// Starts over with a blank row. The previous attempt is ended and the hold released first, since
// Save would otherwise take the new entry for a repeat of the old one. Clearing m_recordBillNo
// makes prepareEntry draw a fresh points number.
void TFrmBaseVIPMoney::NewEntry()
{
    m_attempt.end();
    HoldEntry(false);
    m_recordBillNo.clear();
    m_recordDate = QDateTime();
    m_saved = false;
    CDRecord.close();
    CDMoney.close();
    CDMoney.open(EmptyMoney);
    MoneySource.Refresh();
    // Append comes last: the handler needs the dataset open, with its columns known.
    MoneySource.Append();
}

// Copies the row into a plain value that later edits cannot change. Points come from the card,
// since the row does not hold them; the award, its number and date, and readBack are left to
// prepareEntry.
TopUp::Entry TFrmBaseVIPMoney::entryOfRow() const
{
    const auto f = [this](const char* n) { return MoneySource.Field(QString::fromLatin1(n)); };
    TopUp::Entry e;
    e.cardAutId = f("PAut_ID").toInt();
    e.cardNo = f("P_VIP").toString();
    e.balance = f("VIPMoney").toCurrency();
    e.points = TCD.recordCount() > 0 ? TCD.asCurrency(QStringLiteral("VIPRecord")) : Currency();
    e.billNo = f("PYID").toString();
    e.date = f("P_Date").toDateTime();
    e.paid = f("P_Money").toCurrency();
    e.credited = f("SJMoney").toCurrency();
    e.kind = f("PRemark").toString();
    e.branch = f("EFD").toString();
    e.memo = f("PMemo").toString();
    e.operatorName = f("Operator").toString();
    e.shiftAutId = f("BCAut_ID").toInt();
    return e;
}

// Checks and prepares a new entry, or repeats a pending one, then books it and acts on the
// outcome. Unconfirmed is handled first, because it is neither a success nor a refusal; the
// handed-over shift comes next, since it needs a reload that other refusals do not. Only a booked
// entry reaches showSaved and the receipt.
void TFrmBaseVIPMoney::Save()
{
    DeskGuard([this] {
        TQuoletPublic& pub = golPub();
        // A call whose answer never came goes again as it was sent: the entry
        // was held since, and no check of the window comes between.
        if (!m_attempt.pending()) {
            if (CardKind() != TopUp::StoredValue)
                return void(pub.ShowMsg(QStringLiteral("2077")));
            if (MoneySource.Field(QStringLiteral("P_Money")).toCurrency().isZero())
                return void(pub.ShowMsg(QStringLiteral("2041")));
            if (!ShiftAllowed())
                return;
            // A refused entry was already posted, so IsPending may be false on the next try; its
            // change count still lets it through. With neither there is nothing to book.
            if (m_saved || (!MoneySource.IsPending() && CDMoney.changeCount() == 0))
                return;
            if (!prepareEntry())
                return;
        }
        // Lives until the lambda returns, so it spans the first call and the retries below.
        const EntryHold hold(*this, m_attempt);
        TopUp::Outcome o = TopUp::Book(DM().SocketCon, m_sent, m_attempt);
        // Another desk of this operator saved under the same numbers: new ones.
        for (int tries = 0; o.kind == TopUp::Outcome::NumberTaken && tries < 3; ++tries) {
            m_sent.billNo = pub.GetBillNo(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"));
            MoneySource.SetField(QStringLiteral("PYID"), m_sent.billNo);
            MoneySource.Post();
            // With an award the points row has a number of its own, which is renewed along with
            // the bill number.
            if (m_sent.award) {
                m_recordBillNo = pub.GetBillNo(BillKind::Record, QStringLiteral("P_VIPRecord"), QStringLiteral("PYID"));
                m_sent.recordBillNo = m_recordBillNo;
            }
            o = TopUp::Book(DM().SocketCon, m_sent, m_attempt);
        }
        if (o.kind == TopUp::Outcome::Unconfirmed) {
            // Perhaps this very top-up, booked before its answer was lost:
            // nothing more goes, under this number or another.
            m_attempt.showUnconfirmed();
            m_attempt.end();
            HoldEntry(false);
            // Set although nothing confirmed the booking: the attempt is no longer pending, so
            // this flag is what stops a second Save.
            m_saved = true;
            LockInput(true);
            // Reads the card afresh, so the balance on show is the stored one and the operator can
            // tell whether the money arrived.
            MemberLookup::OpenCard(TCD, MemberAut_ID);
            CardSource.Refresh();
            return;
        }
        // The outcome is known: booked, or refused with a reason.
        m_attempt.end();
        HoldEntry(false);
        if (o.reason == PosShift::ShiftHandedOver) {
            // Handed over at another copy of the desk: the desk takes the
            // machine's shift as it is now, and the row stays for another try.
            pub.LoadPosShift();
            pub.ShowMsg(PosShift::MsgShiftHandedOver);
            return;
        }
        if (!o.saved()) {
            // Nothing was written; the row stays for another try.
            pub.ShowText(pub.GetLangText(QStringLiteral("china"), QStringLiteral("1030")) + QLatin1Char('\n')
                         + ServerMessages::operatorText(o.reason));
            ServerMessages::logDetail(o.reason);
            return;
        }
        // Must precede Print, which would otherwise work from the edited row instead of the stored
        // ones.
        showSaved(m_sent, o);
        LockInput(true);
        pub.ShowMsg(QStringLiteral("1029"));
        Print();
    });
}

// Completes the entry and freezes it in m_sent. Returns false, with the reason shown and the row
// unposted, when the amounts are refused.
bool TFrmBaseVIPMoney::prepareEntry()
{
    TQuoletPublic& pub = golPub();
    TopUp::Entry e = entryOfRow();
    if (const QString r = TopUp::AmountRefusal(e.paid, e.credited); !r.isEmpty()) {
        pub.ShowText(r);
        return false;
    }
    // The row takes the current shift: one opened since the window was shown counts.
    e.shiftAutId = pub.ShiftAutID;
    // The entry was copied from the row before this, so the shift has to be set in both.
    MoneySource.SetField(QStringLiteral("BCAut_ID"), Value(std::int64_t(pub.ShiftAutID)));
    // A balance of 50 and a credit of 120 give 170.
    MoneySource.SetField(QStringLiteral("TotalMoney"), Value(e.balance + e.credited));
    MoneySource.Post();
    // Zero switches the points award off: no number is drawn and the entry goes out without one.
    if (pub.VIPRule.CHRecordType != 0) {
        // Drawn once per entry, so trying again after a refusal reuses the number and date instead
        // of using up another.
        if (m_recordBillNo.isEmpty()) {
            m_recordBillNo = pub.GetBillNo(BillKind::Record, QStringLiteral("P_VIPRecord"), QStringLiteral("PYID"));
            m_recordDate = pub.Now();
        }
        // Points are worked out from the amount paid, not the amount credited: 100 paid with 120
        // credited counts as 100.
        e.award = TopUp::PointsFor(e.paid, pub.VIPRule.RecordMoney);
        e.recordBillNo = m_recordBillNo;
        e.recordDate = m_recordDate;
    }
    e.readBack = true;
    m_sent = e;
    return true;
}

// Takes the outcome by reference because its row sets are moved into the datasets; they must not
// be used afterwards. If the booking call brought no rows back, the same rows are queried by
// number or card id instead.
void TFrmBaseVIPMoney::showSaved(const TopUp::Entry& e, TopUp::Outcome& o)
{
    // The receipt shows the card and the rows as stored: read back by the
    // booking call itself (anew when an earlier call had booked them).
    m_saved = true;
    // Worked out before anything is moved, since moving would alter the sets tested here. Card and
    // money rows count together: if either is absent, both are queried.
    const bool readBack = o.saved() && !o.card.fields.empty() && !o.money.fields.empty();
    CDMoney.close();
    if (readBack)
        CDMoney.openRows(TopUp::MoneyRowSql, {Value(e.billNo)}, std::move(o.money));
    else
        CDMoney.open(TopUp::MoneyRowSql, {Value(e.billNo)});
    MoneySource.Refresh();
    CDRecord.close();
    // Points rows are tested separately, as they may be absent even when the others came back.
    // Each branch leaves CDRecord open, without an award as an empty set.
    if (e.award && readBack && !o.points.fields.empty())
        CDRecord.openRows(TopUp::RecordRowSql, {Value(e.recordBillNo)}, std::move(o.points));
    else if (e.award)
        CDRecord.open(TopUp::RecordRowSql, {Value(e.recordBillNo)});
    else
        CDRecord.open(EmptyRecord);
    TCD.close();
    if (readBack)
        TCD.openRows(TopUp::CardRowSql(), {Value(MemberAut_ID)}, std::move(o.card));
    else
        MemberLookup::OpenCard(TCD, MemberAut_ID);
    CardSource.Refresh();
}

void TFrmBaseVIPMoney::Print()
{
    DeskGuard([this] {
        // Before the first NewEntry there is no row to print.
        if (!CDMoney.isOpen())
            return;
        if (!CDRecord.isOpen())
            CDRecord.open(EmptyRecord);
        // The controls stay frozen while the receipt window is open.
        const bool wasLocked = InputLocked();
        LockInput(true);
        // The destructor restores the lock state on every way out, also when ShowPrintDesign
        // throws.
        struct Release {
            TFrmBaseVIPMoney* w;
            bool locked;
            ~Release() { w->LockInput(locked); }
        } release{this, wasLocked};
        // The form number is text, not a sum: tag 3 gives "883".
        ShowPrintDesign(QStringLiteral("88") + QString::number(Tag()), *this);
    });
}
