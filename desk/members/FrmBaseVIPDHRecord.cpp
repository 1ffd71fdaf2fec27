/*
 * Exchanges a member's points for a gift or for cash and books this as a P_VIPDHRecord row.
 * NewEntry opens the table empty and appends a record, which the new-record handler fills from the
 * card; the bound controls then edit that record. The kind of exchange decides which tab is
 * visible. OK checks and completes the record, posts it and saves it through VIPPoints. If the
 * answer to a save is missing, m_attempt stays pending and the next OK sends the posted record
 * again without touching it.
 */
#include "FrmBaseVIPDHRecord.h"
#include "kit/DeskLabels.h"
#include "catalog/CategoryRules.h"

#include "DM.h"
#include "MemberLookup.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "VIPPoints.h"
#include "catalog/Pickers.h"
#include "kit/Captions.h"
#include "kit/NumberBinding.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {



QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Columns that the goods table and the exchange record share by name. A gift copies them from the
// chosen goods row, and a cash exchange empties them.
const QString GoodsColumns[] = {QStringLiteral("AG_ID"), QStringLiteral("GType"), QStringLiteral("G_ID"),
                                QStringLiteral("G_Name"), QStringLiteral("G_Unit")};

} // namespace

// The binder is built on the source and the source on the dataset. Members are initialised in the
// order of their declaration, so the header must keep that order.
TFrmBaseVIPDHRecord::TFrmBaseVIPDHRecord(QWidget* owner, std::int64_t memberAutId)
    : TFrmMemberEntry(owner, memberAutId)
    , CDMoney(DM().SocketCon, QStringLiteral("DPSQL2"))
    , MoneySource(CDMoney)
    , MoneyBinder(MoneySource)
    , CDGoods(DM().SocketCon, QStringLiteral("DPSQL"))
{
    setObjectName(QStringLiteral("FrmBaseVIPDHRecord"));
    setWindowTitle(QStringLiteral("积分兑换"));
    setTag(3003);
    addPointsCardFields();
    addCardField(QStringLiteral("VIPMoney"), QStringLiteral("余额"));
    addCardField(QStringLiteral("VIPTotal"), QStringLiteral("累计消费"));

    lblPYID = DeskLabels::data(entryPanel, "lblPYID", "PYID");
    lblP_Date = DeskLabels::data(entryPanel, "lblP_Date", "P_Date");
    lblOperator = DeskLabels::data(entryPanel, "lblOperator", "Operator");
    lblTotalRecord = DeskLabels::data(entryPanel, "lblTotalRecord", "TotalRecord");
    bsSkinDBNumericEdit1 = edit(entryPanel, "bsSkinDBNumericEdit1");
    bsSkinDBComboBox1 = new QComboBox(entryPanel);
    bsSkinDBComboBox1->setObjectName(QStringLiteral("bsSkinDBComboBox1"));
    Captions::setTag(bsSkinDBComboBox1, 888);
    Captions::setHint(bsSkinDBComboBox1, QStringLiteral("VIPDHRecord"));
    bsSkinDBComboBox7 = new QComboBox(entryPanel);
    bsSkinDBComboBox7->setObjectName(QStringLiteral("bsSkinDBComboBox7"));
    Captions::setTag(bsSkinDBComboBox7, 889);
    Captions::setHint(bsSkinDBComboBox7, Categories::kindOf(Categories::Branches));
    bsSkinDBMemo1 = new QPlainTextEdit(entryPanel);
    bsSkinDBMemo1->setObjectName(QStringLiteral("bsSkinDBMemo1"));

    bsSkinPageControl1 = new QTabWidget(entryPanel);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));
    // Created without a parent because addTab gives the sheet to the tab widget, which then owns
    // it.
    bsSkinTabSheet1 = new QWidget;
    bsSkinTabSheet1->setObjectName(QStringLiteral("bsSkinTabSheet1"));
    bsSkinTabSheet2 = new QWidget;
    bsSkinTabSheet2->setObjectName(QStringLiteral("bsSkinTabSheet2"));
    // The order of the tabs must match the entries of the kind box, since bsSkinDBComboBox1Change
    // uses the same index for both: 0 for a gift, 1 for cash.
    bsSkinPageControl1->addTab(bsSkinTabSheet1, QStringLiteral("积分换赠品"));
    bsSkinPageControl1->addTab(bsSkinTabSheet2, QStringLiteral("积分换现金"));
    bsSkinDBLookupComboBox2 = new QComboBox(bsSkinTabSheet1);
    bsSkinDBLookupComboBox2->setObjectName(QStringLiteral("bsSkinDBLookupComboBox2"));
    bsSkinDBLookupComboBox2->setMaxVisibleItems(15);
    bsSkinSpeedButton3 = new QPushButton(QStringLiteral("..."), bsSkinTabSheet1);
    bsSkinSpeedButton3->setObjectName(QStringLiteral("bsSkinSpeedButton3"));
    bsSkinSpeedButton3->setAutoDefault(false);
    bsSkinDBNumericEdit3 = edit(bsSkinTabSheet1, "bsSkinDBNumericEdit3");
    bsSkinDBNumericEdit2 = edit(bsSkinTabSheet2, "bsSkinDBNumericEdit2");
    {
        auto* f = new QFormLayout(bsSkinTabSheet1);
        auto* row = new QHBoxLayout;
        row->addWidget(bsSkinDBLookupComboBox2, 1);
        row->addWidget(bsSkinSpeedButton3);
        f->addRow(DeskLabels::caption(bsSkinTabSheet1, "Label8", "赠品"), row);
        f->addRow(DeskLabels::caption(bsSkinTabSheet1, "Label9", "数量"), bsSkinDBNumericEdit3);
        auto* g = new QFormLayout(bsSkinTabSheet2);
        g->addRow(DeskLabels::caption(bsSkinTabSheet2, "Label10", "兑换金额"), bsSkinDBNumericEdit2);
    }

    auto* f = new QFormLayout;
    f->addRow(DeskLabels::caption(entryPanel, "Label1", "单号"), lblPYID);
    f->addRow(DeskLabels::caption(entryPanel, "Label2", "日期"), lblP_Date);
    f->addRow(DeskLabels::caption(entryPanel, "Label3", "操作员"), lblOperator);
    f->addRow(DeskLabels::caption(entryPanel, "Label4", "可用积分"), lblTotalRecord);
    f->addRow(DeskLabels::caption(entryPanel, "Label5", "兑换类型"), bsSkinDBComboBox1);
    f->addRow(DeskLabels::caption(entryPanel, "Label6", "兑换积分"), bsSkinDBNumericEdit1);
    f->addRow(DeskLabels::caption(entryPanel, "Label7", "分店"), bsSkinDBComboBox7);
    auto* v = new QVBoxLayout(entryPanel);
    v->addLayout(f);
    v->addWidget(bsSkinPageControl1);
    auto* m = new QFormLayout;
    m->addRow(DeskLabels::caption(entryPanel, "Label11", "备注"), bsSkinDBMemo1);
    v->addLayout(m);

    MoneyBinder.bindText(lblPYID, QStringLiteral("PYID"));
    MoneyBinder.bindText(lblP_Date, QStringLiteral("P_Date"));
    MoneyBinder.bindText(lblOperator, QStringLiteral("Operator"));
    MoneyBinder.bindText(lblTotalRecord, QStringLiteral("TotalRecord"));
    NumberBinding::bind(MoneyBinder, bsSkinDBNumericEdit1, QStringLiteral("P_Record"), 0, Currency(), VIPPoints::Limit());
    // More than the card holds comes down to what it holds.
    connect(bsSkinDBNumericEdit1, &QLineEdit::textEdited, this, [this](const QString& t) {
        // With a limit of 120, typing 150 puts 120 into both the record and the box. setText()
        // does not emit textEdited, so this handler is not entered again.
        const Value v = NumberBinding::valueOf(t);
        if (!v.isNull() && v.toCurrency() > m_limit) {
            MoneySource.SetField(QStringLiteral("P_Record"), m_limit);
            bsSkinDBNumericEdit1->setText(m_limit.toString());
        }
    });
    NumberBinding::bind(MoneyBinder, bsSkinDBNumericEdit3, QStringLiteral("Amount"), 0, Currency(), VIPPoints::Limit());
    NumberBinding::bind(MoneyBinder, bsSkinDBNumericEdit2, QStringLiteral("SJMoney"), 0, Currency(), VIPPoints::Limit());
    MoneyBinder.bindCombo(bsSkinDBComboBox1, QStringLiteral("PRemark"));
    MoneyBinder.bindCombo(bsSkinDBComboBox7, QStringLiteral("EFD"));
    MoneyBinder.bindMemo(bsSkinDBMemo1, QStringLiteral("PMemo"));
    MoneyBinder.bindComboData(bsSkinDBLookupComboBox2, QStringLiteral("AG_ID"));
    for (QWidget* w : {static_cast<QWidget*>(bsSkinDBComboBox1), static_cast<QWidget*>(bsSkinDBNumericEdit1),
                       static_cast<QWidget*>(bsSkinPageControl1), static_cast<QWidget*>(bsSkinDBMemo1),
                       static_cast<QWidget*>(bsSkinDBComboBox7)})
        addLockable(w);

    connect(bsSkinDBComboBox1, &QComboBox::currentIndexChanged, this, [this] { bsSkinDBComboBox1Change(); });
    connect(bsSkinSpeedButton3, &QPushButton::clicked, this, [this] {
        // An exception must not leave a slot and pass through Qt's event loop, so it is caught and
        // shown here.
        try {
            bsSkinSpeedButton3Click();
        } catch (const std::exception& e) {
            ServerMessages::show(QString::fromUtf8(e.what()));
        }
    });

    // Runs for the record that NewEntry appends. It draws a bill number, copies the card's figures
    // as they stand before the exchange, and presets the first branch and the first kind if those
    // lists have entries.
    MoneySource.setOnNewRecord([this](TDataSource& s) {
        TQuoletPublic& pub = golPub();
        // A booked entry leaves the input locked, so each new one has to unlock it.
        LockInput(false);
        s.SetField(QStringLiteral("PYID"), pub.GetBillNo(BillKind::VIPDH, QStringLiteral("P_VIPDHRecord"), QStringLiteral("PYID")));
        s.SetField(QStringLiteral("P_Date"), pub.Now());
        s.SetField(QStringLiteral("PAut_ID"), CardValue(QStringLiteral("Aut_ID")));
        s.SetField(QStringLiteral("P_VIP"), CardValue(QStringLiteral("P_VIP")));
        s.SetField(QStringLiteral("VIPRecord"), CardValue(QStringLiteral("VIPRecord")));
        s.SetField(QStringLiteral("VIPMoney"), CardValue(QStringLiteral("VIPMoney")));
        s.SetField(QStringLiteral("TotalRecord"), CardValue(QStringLiteral("VIPNoRecord")));
        s.SetField(QStringLiteral("P_Money"), Currency());
        // The units count fractions of a point, and the integer division by Currency::Scale drops
        // what is below one: 120.75 available points give a limit of 120. A zero or negative
        // balance gives 0. TotalRecord above keeps the full figure.
        const Currency available = CardValue(QStringLiteral("VIPNoRecord")).toCurrency();
        // Whole points only: the part of a point a card holds cannot be spent.
        m_limit = available > Currency() ? Currency::fromInt(available.units() / Currency::Scale) : Currency();
        s.SetField(QStringLiteral("Operator"), pub.UserName);
        s.SetField(QStringLiteral("Amount"), Currency());
        if (bsSkinDBComboBox7->count() > 0)
            s.SetField(QStringLiteral("EFD"), bsSkinDBComboBox7->itemText(0));
        if (bsSkinDBComboBox1->count() > 0)
            s.SetField(QStringLiteral("PRemark"), bsSkinDBComboBox1->itemText(0));
    });
}

void TFrmBaseVIPDHRecord::fillGifts()
{
    // Clearing and filling a combo box changes its current index, which must not reach the bound
    // AG_ID field as if the operator had chosen a gift.
    const QSignalBlocker quiet(bsSkinDBLookupComboBox2);
    CDGoods.close();
    // The dataset stays open after the box is filled, because SelectGift and OK look up goods in
    // it.
    CDGoods.open(QStringLiteral("select * from B_Goods"));
    bsSkinDBLookupComboBox2->clear();
    for (int i = 0; i < CDGoods.recordCount(); ++i)
        bsSkinDBLookupComboBox2->addItem(CDGoods.value(i, QStringLiteral("G_Name")).toString(),
                                         QVariant::fromValue(CDGoods.value(i, QStringLiteral("AG_ID")).toInt()));
    // A combo box selects its first item by itself when it is filled. Index -1 means no gift is
    // chosen, which OK refuses with message 2044.
    bsSkinDBLookupComboBox2->setCurrentIndex(-1);
}

// Starts a fresh exchange and gives up any earlier attempt. The condition 1<>1 matches no row, so
// the open brings only the columns, which have to be there before a record is appended. The card
// must already be loaded, as the new-record handler reads from it.
void TFrmBaseVIPDHRecord::NewEntry()
{
    m_attempt.end();
    HoldEntry(false);
    CDMoney.close();
    CDMoney.open(QStringLiteral("select * from P_VIPDHRecord where 1<>1"));
    fillGifts();
    MoneySource.Refresh();
    MoneySource.Append();
    bsSkinDBNumericEdit3->setText(QStringLiteral("0"));
    bsSkinPageControl1->setTabVisible(0, true);
    bsSkinPageControl1->setTabVisible(1, true);
    bsSkinPageControl1->setCurrentIndex(0);
    // Called directly because the kind may be the same as in the previous entry, in which case the
    // box emits no signal and both tabs would stay visible.
    bsSkinDBComboBox1Change();
}

void TFrmBaseVIPDHRecord::bsSkinDBComboBox1Change()
{
    // Any other index, including -1 for no kind, hides both tabs.
    const int i = bsSkinDBComboBox1->currentIndex();
    bsSkinPageControl1->setTabVisible(0, i == 0);
    bsSkinPageControl1->setTabVisible(1, i == 1);
    if (i == 0 || i == 1)
        bsSkinPageControl1->setCurrentIndex(i);
}

// Chooses a gift by its goods code. An unknown code changes nothing and returns false. If the
// goods exist but the box has no item for them, the box is left without a choice and the result is
// false as well.
bool TFrmBaseVIPDHRecord::SelectGift(const QString& goodsId)
{
    if (!CDGoods.locate(QStringLiteral("G_ID"), Value(goodsId)))
        return false;
    const qint64 key = CDGoods.asInt(QStringLiteral("AG_ID"));
    const int index = bsSkinDBLookupComboBox2->findData(QVariant::fromValue(key));
    bsSkinDBLookupComboBox2->setCurrentIndex(index);
    // Written to the record directly too, since the box emits no signal when the gift was already
    // selected.
    MoneySource.SetField(QStringLiteral("AG_ID"), Value(std::int64_t(key)));
    return index >= 0;
}

void TFrmBaseVIPDHRecord::bsSkinSpeedButton3Click()
{
    const std::optional<PickedRow> picked = Pickers::SelectGoods(this);
    // A cancelled picker, or a row without a code, leaves the present gift as it was.
    if (picked && !picked->code.isEmpty())
        SelectGift(picked->code);
}

void TFrmBaseVIPDHRecord::bsSkinButton1Click()
{
    try {
        TQuoletPublic& pub = golPub();
        // A call whose answer never came goes again as it was sent.
        if (!m_attempt.pending()) {
            // These checks and the completion of the record are skipped on a repeat, because the
            // record is already posted and has to stay the same.
            const Currency points = MoneySource.Field(QStringLiteral("P_Record")).toCurrency();
            if (points == Currency()) {
                pub.ShowMsg(QStringLiteral("2043"));
                return;
            }
            // The text in the record decides, not the visible tab; whatever is not the gift kind
            // is treated as a cash exchange.
            const bool gift = MoneySource.FieldText(QStringLiteral("PRemark")) == VIPPoints::GiftKind;
            if (gift) {
                if (bsSkinDBLookupComboBox2->currentIndex() < 0) {
                    pub.ShowMsg(QStringLiteral("2044"));
                    return;
                }
                if (MoneySource.Field(QStringLiteral("Amount")).toCurrency() == Currency()) {
                    pub.ShowMsg(QStringLiteral("2045"));
                    return;
                }
            } else if (MoneySource.Field(QStringLiteral("SJMoney")).toCurrency() == Currency()) {
                pub.ShowMsg(QStringLiteral("2046"));
                return;
            }
            // With no edit open and no change waiting, there is nothing to book and OK does
            // nothing.
            if (!MoneySource.IsPending() && CDMoney.changeCount() == 0)
                return;
            if (gift) {
                // Only one side of the exchange is booked. If 50 was typed as cash before the kind
                // was changed to a gift, it is set to zero here; a cash exchange likewise clears
                // the quantity and the goods columns.
                MoneySource.SetField(QStringLiteral("SJMoney"), Currency());
                const Value key(std::int64_t(bsSkinDBLookupComboBox2->currentData().toLongLong()));
                // Locating the key also moves CDGoods to the row from which the loop below copies.
                if (!CDGoods.locate(QStringLiteral("AG_ID"), key)) {
                    pub.ShowMsg(QStringLiteral("2044"));
                    return;
                }
                for (const QString& c : GoodsColumns)
                    MoneySource.SetField(c, CDGoods.value(c));
            } else {
                MoneySource.SetField(QStringLiteral("Amount"), Currency());
                for (const QString& c : GoodsColumns)
                    MoneySource.SetField(c, Value());
            }
            MoneySource.Post();
        }
        // Needs a name to last until the end of the block; an unnamed object would be destroyed
        // before the save starts.
        const EntryHold hold(*this, m_attempt);
        // Receives the save and a way to draw another PYID, made in the same way as the one set
        // for the new record.
        const VIPPoints::Outcome o = VIPPoints::SaveUnderFreeNumber(
            CDMoney, [this] { return VIPPoints::SaveExchange(DM().SocketCon, CDMoney, MemberAut_ID, m_attempt); },
            [&pub] { return pub.GetBillNo(BillKind::VIPDH, QStringLiteral("P_VIPDHRecord"), QStringLiteral("PYID")); });
        // Reached only when the save has returned. An exception skips it, so an attempt that is
        // still pending survives and the next OK repeats it.
        m_attempt.end();
        HoldEntry(false);
        MoneySource.Refresh();
        if (o.unconfirmed) {
            // Perhaps booked by its first call (the operator was told): it goes no more.
            LockInput(true);
            return;
        }
        if (!o.saved) {
            // The input is not locked in this case, so the operator can correct the entry and
            // press OK again.
            pub.ShowMsg(QStringLiteral("1030"));
            return;
        }
        // The card is read again so that the window shows its figures after the exchange, and the
        // finished entry is then locked against further changes.
        MemberLookup::OpenCard(TCD, MemberAut_ID);
        CardSource.Refresh();
        LockInput(true);
        pub.ShowMsg(QStringLiteral("1029"));
    } catch (const std::exception& e) {
        ServerMessages::show(QString::fromUtf8(e.what()));
    }
}
