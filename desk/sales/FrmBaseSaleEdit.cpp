/*
 * Runs the window where a consumption bill is built line by line, checked out and printed, or a
 * stored bill is shown without editing. Opening branches on ViewYID: empty starts a new bill,
 * otherwise that bill is loaded read-only. The bill object owns the lines and the member, and the
 * grid, labels, totals and print templates read from it, so a change to the lines must be followed
 * by a grid reset and LinesChanged. Two states block editing: read-only, which lasts, and held,
 * which covers a running checkout or one whose answer is still pending.
 */
#include "FrmBaseSaleEdit.h"
#include "catalog/CategoryRules.h"

#include "DM.h"
#include "DeskApplication.h"
#include "FrmBaseSaleEditGoods.h"
#include "FrmBaseSaleEditJXXF.h"
#include "MoneyAttempt.h"
#include "Captions.h"
#include "GridModel.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "NamedDataSets.h"
#include "MemberPanel.h"
#include "QuoletPublic.h"
#include "SaleDesk.h"
#include "DeskModal.h"
#include "SaleHooks.h"
#include "catalog/Pickers.h"
#include "devices/PosDevices.h"
#include "members/FrmBaseVIPEdit.h"
#include "print/FrmPrintDesign.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Stands in for the member's own card type when a line is charged to a package;
// bsSkinSpeedButton1Click passes it to addLine as cardType.
const QString KindCount = QStringLiteral("计次卡");

// Dates lose their time part and an invalid date becomes an empty string; other values use their
// own text form.
QString shownValue(const Value& v)
{
    if (v.isDateTime())
        return v.toDateTime().isValid() ? v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    return v.toString();
}

} // namespace

// The checkout keeps working on the same bill object as the window, so m_bill has to be
// constructed before m_checkout.
TFrmBaseSaleEdit::TFrmBaseSaleEdit(QWidget* owner)
    : TFrmBase(owner)
    , m_bill(std::make_unique<SaleBill>(DM().SocketCon))
    , m_checkout(std::make_unique<SaleCheckout>(DM().SocketCon, *m_bill))
{
    setObjectName(QStringLiteral("FrmBaseSaleEdit"));
    setWindowTitle(QStringLiteral("会员消费单"));
    setTag(SaleDesk::ModuleTag);

    auto* memberBox = new QGroupBox(QStringLiteral("会员信息"), this);
    memberBox->setObjectName(QStringLiteral("bsSkinGroupBox2"));
    auto* mg = new QGridLayout(memberBox);
    int i = 0;
    for (const auto& [field, title] : SaleDesk::MemberPanelFields()) {
        auto* caption = new QLabel(title, memberBox);
        caption->setObjectName(QStringLiteral("lbl") + field);
        auto* value = new QLabel(memberBox);
        value->setObjectName(field);
        value->setProperty("dataField", field);
        value->setMinimumWidth(90);
        memberLabels.insert(field, value);
        // Four caption and value pairs fit in a row: field 5 lands in row 1 with its caption in
        // column 2 and its value in column 3.
        mg->addWidget(caption, i / 4, (i % 4) * 2);
        mg->addWidget(value, i / 4, (i % 4) * 2 + 1);
        ++i;
    }
    bsSkinSpeedButton14 = new QPushButton(QStringLiteral("..."), memberBox);
    bsSkinSpeedButton14->setObjectName(QStringLiteral("bsSkinSpeedButton14"));
    // The four pairs take columns 0 to 7, so 8 is the first free one.
    mg->addWidget(bsSkinSpeedButton14, 0, 8);

    bsSkinPanel4 = new QWidget(this);
    bsSkinPanel4->setObjectName(QStringLiteral("bsSkinPanel4"));
    lblNo = new QLabel(bsSkinPanel4);
    lblNo->setObjectName(QStringLiteral("lblNo"));
    lblNo->setProperty("dataField", QStringLiteral("YID"));
    bsSkinDateEdit1 = new QDateEdit(bsSkinPanel4);
    bsSkinDateEdit1->setObjectName(QStringLiteral("bsSkinDateEdit1"));
    bsSkinDateEdit1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    bsSkinDateEdit1->setCalendarPopup(true);
    bsSkinComboBox1 = new QComboBox(bsSkinPanel4);
    bsSkinComboBox1->setObjectName(QStringLiteral("bsSkinComboBox1"));
    // The base window fills tag-889 boxes with the category list named by the hint.
    Captions::setTag(bsSkinComboBox1, 889);
    // fillBranches reads this hint back as the BType to query, so it must stay a category kind and
    // not become display text.
    Captions::setHint(bsSkinComboBox1, Categories::kindOf(Categories::Branches));
    auto* h4 = new QHBoxLayout(bsSkinPanel4);
    auto* l1 = new QLabel(QStringLiteral("单号"), bsSkinPanel4);
    l1->setObjectName(QStringLiteral("Label1"));
    auto* l2 = new QLabel(QStringLiteral("日期"), bsSkinPanel4);
    l2->setObjectName(QStringLiteral("Label2"));
    auto* l3 = new QLabel(QStringLiteral("分店"), bsSkinPanel4);
    l3->setObjectName(QStringLiteral("Label3"));
    h4->addWidget(l1);
    h4->addWidget(lblNo, 1);
    h4->addWidget(l2);
    h4->addWidget(bsSkinDateEdit1);
    h4->addWidget(l3);
    h4->addWidget(bsSkinComboBox1, 1);

    bsSkinPanel5 = new QWidget(this);
    bsSkinPanel5->setObjectName(QStringLiteral("bsSkinPanel5"));
    edtTEL = new QLineEdit(bsSkinPanel5);
    edtTEL->setObjectName(QStringLiteral("edtTEL"));
    edtTEL->setMaxLength(50);
    edtRemark = new QLineEdit(bsSkinPanel5);
    edtRemark->setObjectName(QStringLiteral("edtRemark"));
    edtRemark->setMaxLength(50);
    bsSkinCheckRadioBox4 = new QCheckBox(QStringLiteral("金额积分"), bsSkinPanel5);
    bsSkinCheckRadioBox4->setObjectName(QStringLiteral("bsSkinCheckRadioBox4"));
    auto* h5 = new QHBoxLayout(bsSkinPanel5);
    auto* l4 = new QLabel(QStringLiteral("电话"), bsSkinPanel5);
    l4->setObjectName(QStringLiteral("Label4"));
    auto* l5 = new QLabel(QStringLiteral("备注"), bsSkinPanel5);
    l5->setObjectName(QStringLiteral("Label5"));
    h5->addWidget(l4);
    h5->addWidget(edtTEL, 1);
    h5->addWidget(l5);
    h5->addWidget(edtRemark, 2);
    h5->addWidget(bsSkinCheckRadioBox4);

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumns(SaleDesk::LineGridColumns());
    // The source is bound once, before the bill is opened; later changes to the lines reach the
    // view through model()->reset().
    Grid->setSource(std::make_shared<DataSetSource>(m_bill->lines()));
    auto* editColumns = new QAction(QStringLiteral("编辑显示列"), Grid->view());
    editColumns->setObjectName(QStringLiteral("N1"));
    Grid->view()->addAction(editColumns);
    Grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    lblSum = new QLabel(this);
    lblSum->setObjectName(QStringLiteral("lblSum"));
    lblSum->setProperty("dataField", QStringLiteral("Total"));

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    sptNew = button("sptNew", "增加项目");
    bsSkinSpeedButton1 = button("bsSkinSpeedButton1", "计次消费");
    sptDelete = button("sptDelete", "删除");
    sptEdit = button("sptEdit", "打印");
    sbtField = button("sbtField", "字段");
    sptOK = button("sptOK", "结账");
    sptClose = button("sptClose", "关闭");
    imgReadonly = new QLabel(QStringLiteral("只读"), this);
    imgReadonly->setObjectName(QStringLiteral("imgReadonly"));
    imgReadonly->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    imgReadonly->hide();
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {sptNew, bsSkinSpeedButton1, sptDelete, sptEdit, sbtField, sptOK, sptClose})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(imgReadonly);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(memberBox);
    lay->addWidget(bsSkinPanel4);
    lay->addWidget(bsSkinPanel5);
    lay->addWidget(Grid, 1);
    lay->addWidget(lblSum);
    resize(960, 640);

    // Turns a handler into a slot that runs inside DeskGuard. Both lambdas capture the method
    // pointer by value, so the connections stay valid after the constructor has returned.
    auto guard = [this](void (TFrmBaseSaleEdit::*fn)()) {
        return [this, fn] { DeskGuard([this, fn] { (this->*fn)(); }); };
    };
    connect(sptNew, &QPushButton::clicked, this, guard(&TFrmBaseSaleEdit::sptNewClick));
    connect(CtrlN, &QAction::triggered, this, guard(&TFrmBaseSaleEdit::sptNewClick));
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, guard(&TFrmBaseSaleEdit::bsSkinSpeedButton1Click));
    connect(sptDelete, &QPushButton::clicked, this, guard(&TFrmBaseSaleEdit::sptDeleteClick));
    connect(sptEdit, &QPushButton::clicked, this, guard(&TFrmBaseSaleEdit::sptEditClick));
    connect(ctrlP, &QAction::triggered, this, guard(&TFrmBaseSaleEdit::sptEditClick));
    connect(sptOK, &QPushButton::clicked, this, guard(&TFrmBaseSaleEdit::sptOKClick));
    // Uses the same pending state that holdBill follows, and the same handler as the OK button.
    MoneyAttempt::Hold(this, [this] { return m_checkout->pending(); }, guard(&TFrmBaseSaleEdit::sptOKClick));
    connect(ctrlEnter, &QAction::triggered, this, guard(&TFrmBaseSaleEdit::sptOKClick));
    connect(sptClose, &QPushButton::clicked, this, &QWidget::close);
    connect(bsSkinCheckRadioBox4, &QCheckBox::clicked, this, guard(&TFrmBaseSaleEdit::bsSkinCheckRadioBox4Click));
    connect(bsSkinSpeedButton14, &QPushButton::clicked, this, guard(&TFrmBaseSaleEdit::bsSkinSpeedButton14Click));
    // The layout is loaded again only when the column setup reports a change to apply; otherwise
    // the grid keeps its present columns.
    auto columnsEditor = [this] {
        DeskGuard([this] {
            if (ListPub::ShowGridColSetup(objectName(), this))
                ListPub::LoadGridLayout(*Grid, objectName());
        });
    };
    connect(editColumns, &QAction::triggered, this, columnsEditor);
    connect(sbtField, &QPushButton::clicked, this, columnsEditor);
    // Clicking a line matters for a stored bill, whose header boxes follow the chosen line;
    // headerFromLine returns at once for an editable one.
    connect(Grid->view(), &QTableView::clicked, this, [this] { DeskGuard([this] { headerFromLine(); }); });

    // What the print templates receive; the lines, registered last, are the
    // main data set. None of them holds the card password.
    m_emp = std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL"));
    // Registered here while still closed; Open fills it. The registrations refer to data sets
    // owned by this window and its bill.
    NamedDataSets::add(*this, QStringLiteral("CDEmp"), *m_emp);
    NamedDataSets::add(*this, QStringLiteral("CDVIP"), m_bill->member());
    NamedDataSets::add(*this, QStringLiteral("TCD"), m_bill->lines());
}

TFrmBaseSaleEdit::~TFrmBaseSaleEdit()
{
    // Members such as m_bill are destroyed before the QWidget base deletes its child widgets.
    // Without this the grid would outlive the lines it reads from.
    Grid->setSource(nullptr);
}

// A window can be shown more than once, but the bill must be opened once only. Open sets m_opened
// as its first step, so even an opening that fails is not repeated at the next show.
void TFrmBaseSaleEdit::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (!m_opened)
        DeskGuard([this] { Open(); });
}

void TFrmBaseSaleEdit::closeEvent(QCloseEvent* e)
{
    // Saved under objectName(), the same key that LoadGridLayout uses, so renaming the window
    // would lose the stored columns.
    DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

// Leaves a box that already has entries alone, so the base window's own filling is not doubled.
// Sorting by Aut_ID makes entry 0 the one with the lowest Aut_ID, which Open selects when no
// BranchID is set.
void TFrmBaseSaleEdit::fillBranches()
{
    if (bsSkinComboBox1->count() > 0)
        return;
    const QString list = Captions::hint(bsSkinComboBox1);
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select TName from B_BaseType where BType = ? order by Aut_ID"), {Value(list)});
    bsSkinComboBox1->clear();
    for (int i = 0; i < ds.recordCount(); ++i)
        bsSkinComboBox1->addItem(ds.value(i, QStringLiteral("TName")).toString());
}

// The order matters: branches are filled before one is selected, the bill is opened before the
// member and the grid are shown, and the totals come last.
void TFrmBaseSaleEdit::Open()
{
    m_opened = true;
    fillBranches();
    const int maxKid = golPub().GetMaxKID();
    m_emp->open(QStringLiteral("select * from B_Emp order by EID"));
    if (ViewYID.isEmpty()) {
        // This number is provisional. sptOKClick checks it again before the checkout and may
        // replace it.
        const QString no = golPub().GetBillNo(BillKind::Stock, QStringLiteral("D_YW"), QStringLiteral("YID"));
        m_bill->OpenNew(MemberAut_ID, no, maxKid);
        // The customer display follows the new bill from its first line.
        if (golPub().CustDisplayType != 0)
            PosDevices::ResetCustomerDisplay(PosDevices::DisplayPortName());
        lblNo->setText(no);
        bsSkinDateEdit1->setDate(QDate::currentDate());
        const QString branch = golPub().BranchID;
        // findText returns -1 for a branch that is not in the list, which leaves the box with
        // nothing selected.
        if (!branch.isEmpty())
            bsSkinComboBox1->setCurrentIndex(bsSkinComboBox1->findText(branch));
        else if (bsSkinComboBox1->count() > 0)
            bsSkinComboBox1->setCurrentIndex(0);
    } else {
        m_bill->OpenExisting(ViewYID, maxKid);
        showReadOnly();
    }
    showMember();
    // Only a new bill takes the phone from the member card; a stored bill gets it from its own
    // lines in headerFromLine.
    if (ViewYID.isEmpty() && m_bill->hasMember())
        edtTEL->setText(m_bill->member().asString(QStringLiteral("VIPMobile")));
    Grid->model()->reset();
    ListPub::LoadGridLayout(*Grid, objectName());
    // A stored bill repeats its number, date, branch, remark and phone on its lines, so the header
    // boxes can be filled only when there is a line.
    if (!ViewYID.isEmpty() && m_bill->lines().recordCount() > 0) {
        m_bill->lines().first();
        headerFromLine();
    }
    // Any stored text other than "true" leaves the box unchecked. setChecked does not emit
    // clicked, so loading the setting does not write it back.
    bsSkinCheckRadioBox4->setChecked(golPub().ReadSetting(QStringLiteral("VIPSaleRecord")) == QLatin1String("true"));
    LinesChanged();
}

// Printing, column setup and closing stay available. Nothing here switches the widgets on again,
// so a later holdBill(false) that took effect would undo this.
void TFrmBaseSaleEdit::showReadOnly()
{
    for (QWidget* w : std::initializer_list<QWidget*>{bsSkinPanel4, bsSkinPanel5, sptDelete, sptNew,
                                                      bsSkinSpeedButton1, sptOK})
        w->setEnabled(false);
    imgReadonly->show();
}

// The map keys are the member's field names, so each label looks up its own value; without a
// member the labels are emptied.
void TFrmBaseSaleEdit::showMember()
{
    const bool shown = m_bill->hasMember();
    for (auto it = memberLabels.begin(); it != memberLabels.end(); ++it)
        it.value()->setText(shown ? shownValue(m_bill->member().value(it.key())) : QString());
}

// Gives a row in the lines data set, not in the view. With nothing selected it falls back to the
// last line: three lines give 2, and an empty bill gives -1.
int TFrmBaseSaleEdit::currentRow() const
{
    const QModelIndex cur = Grid->view()->currentIndex();
    if (!cur.isValid())
        return m_bill->lines().recordCount() > 0 ? m_bill->lines().recordCount() - 1 : -1;
    return Grid->model()->sourceRow(cur.row());
}

void TFrmBaseSaleEdit::headerFromLine()
{
    // On an editable bill these boxes are the operator's input, which header() reads, so they must
    // not be overwritten from a line.
    if (!m_bill->readOnly() || m_bill->lines().recordCount() == 0)
        return;
    ClientDataSet& l = m_bill->lines();
    const int row = currentRow();
    // The field reads below use the data set's current record, so it has to be moved to the chosen
    // line first.
    if (row >= 0)
        l.setRecNo(row);
    bsSkinComboBox1->setCurrentIndex(bsSkinComboBox1->findText(l.asString(QStringLiteral("EFD"))));
    lblNo->setText(l.asString(QStringLiteral("YID")));
    bsSkinDateEdit1->setDate(l.value(QStringLiteral("YDate")).toDateTime().date());
    edtRemark->setText(l.asString(QStringLiteral("MRemark")));
    edtTEL->setText(l.asString(QStringLiteral("DEFD")));
}

// Built afresh for each added line, so AddLine receives the date and branch as the boxes stand at
// that moment.
SaleBill::Header TFrmBaseSaleEdit::header() const
{
    SaleBill::Header h;
    h.date = bsSkinDateEdit1->date();
    h.shiftAutID = golPub().ShiftAutID;
    h.branch = bsSkinComboBox1->currentText();
    h.operatorName = golPub().UserName;
    return h;
}

// Shared end of both ways to add a line. An ordinary item comes with an empty maxAmount and no
// package; a package use brings both.
void TFrmBaseSaleEdit::addLine(const QString& goodsId, const QString& cardType, const QString& maxAmount,
                               const std::optional<SaleBill::Package>& package)
{
    TFrmBaseSaleEditGoods dlg(this);
    dlg.GoodsID = goodsId;
    dlg.CardType = cardType;
    dlg.MaxAmount = maxAmount;
    // A null discount is not passed on, so the dialog keeps its own default instead of receiving a
    // zero.
    if (m_bill->hasMember() && !m_bill->member().value(QStringLiteral("Discount")).isNull())
        dlg.MemberDiscount = m_bill->member().asCurrency(QStringLiteral("Discount"));
    DeskModal::run(dlg);
    // A cancelled dialog or one without an item leaves the bill, grid and totals as they were.
    if (!dlg.Accepted || dlg.item().recordCount() == 0)
        return;
    m_bill->AddLine(dlg.item(), dlg.values(), header(), package);
    // The reset must come before rowCount() is read, so that the new line is counted: with three
    // rows, row 2 gets selected.
    Grid->model()->reset();
    Grid->view()->selectRow(Grid->model()->rowCount() - 1);
    LinesChanged();
    ShowCustomerDisplay();
}

void TFrmBaseSaleEdit::sptNewClick()
{
    // The check is needed besides the disabled button, because the CtrlN action calls this handler
    // too.
    if (m_held || m_bill->readOnly())
        return;
    const std::optional<PickedRow> goods = Pickers::SelectGoods(this);
    if (!goods || goods->code.isEmpty())
        return;
    // The card type is taken from the text on the member panel, so it is empty when the bill has
    // no member.
    addLine(goods->code, memberLabels.value(QStringLiteral("VIPType"))->text(), QString(), std::nullopt);
}

// Adds a line paid from one of the member's packages: pick the package, work out the uses left,
// then enter the line with that number as its limit.
void TFrmBaseSaleEdit::bsSkinSpeedButton1Click()
{
    if (m_held || m_bill->readOnly() || !m_bill->hasMember())
        return;
    SaleBill::Package package;
    {
        // The block closes the picker's lifetime before the goods dialog opens; what is needed
        // from it is copied into package.
        TFrmBaseSaleEditJXXF picker(this);
        picker.MemberCardNo = m_bill->member().asString(QStringLiteral("P_VIP"));
        DeskModal::run(picker);
        if (!picker.Accepted || picker.ChosenG_ID.isEmpty())
            return;
        package.autId = picker.ChosenAut_ID;
        package.goodsId = picker.ChosenG_ID;
        package.remaining = picker.Remaining;
    }
    // The lines already on this bill count against the package too.
    const Currency left = m_bill->UsesLeft(package);
    // Currency holds scaled units, so they are divided back to a plain number: units of 3 times
    // Scale are passed as "3".
    addLine(package.goodsId, KindCount, QString::number(left.units() / Currency::Scale), package);
}

void TFrmBaseSaleEdit::sptDeleteClick()
{
    if (m_held || m_bill->readOnly() || m_bill->lines().recordCount() == 0)
        return;
    const int row = currentRow();
    if (row < 0)
        return;
    // DeleteCurrentLine works on the data set's current record, which need not be the row selected
    // in the grid. With no selection, currentRow makes this the last line.
    m_bill->lines().setRecNo(row);
    m_bill->DeleteCurrentLine();
    Grid->model()->reset();
    LinesChanged();
    ShowCustomerDisplay();
}

void TFrmBaseSaleEdit::sptEditClick()
{
    if (!m_bill->lines().isOpen() || m_bill->lines().recordCount() == 0)
        return;
    // The grid is detached from the data while printing goes through the same lines. The local
    // struct's destructor attaches it again on every way out, including an exception.
    Grid->setDataControlsEnabled(false);
    struct Enable {
        ListGrid* g;
        ~Enable() { g->setDataControlsEnabled(true); }
    } enable{Grid};
    // The template key is "88" followed by the window's tag; a tag of 3002 would give "883002".
    ShowPrintDesign(QStringLiteral("88") + QString::number(Tag()), *this);
}

// Checks the number, holds the bill, then runs the checkout. A pending checkout passes the first
// test, so pressing OK again resends it under its old number.
void TFrmBaseSaleEdit::sptOKClick()
{
    if (m_bill->readOnly() || m_checkout->done())
        return;
    // Another desk may have saved a bill under this number meanwhile. A
    // checkout whose answer never came keeps its number: it goes again as sent.
    if (!m_checkout->pending() && m_bill->lines().recordCount() > 0 && m_bill->EnsureBillNoFree([] {
            return golPub().GetBillNo(BillKind::Stock, QStringLiteral("D_YW"), QStringLiteral("YID"));
        }))
        lblNo->setText(m_bill->billNo());
    // From OK until the outcome is known the bill cannot change.
    holdBill(true);
    // The destructor also runs when RunCheckout throws. It reads pending() at that moment, so the
    // bill is released once the outcome is known and stays held while it is not.
    struct Release {
        TFrmBaseSaleEdit* e;
        ~Release() { e->holdBill(e->m_checkout->pending()); }
    } release{this};
    SaleHooks::RunCheckout(*this);
}

// Brings the window in line with the bill after a checkout. The hold is settled before
// showReadOnly, because releasing it enables the editing widgets and would otherwise reopen a
// booked bill.
void TFrmBaseSaleEdit::ShowCheckedOut()
{
    lblNo->setText(m_bill->billNo());
    Grid->model()->reset();
    showMember();
    LinesChanged();
    // Held while the checkout's answer is still to come; sent again at the next OK.
    holdBill(m_checkout->pending());
    // A booked bill is held as booked: no line can be added, changed or removed.
    if (m_bill->readOnly())
        showReadOnly();
    else
        sptOK->setEnabled(!m_checkout->done());
}

void TFrmBaseSaleEdit::holdBill(bool on)
{
    // Acting only on a change protects the read-only state. If ShowCheckedOut has already released
    // a booked bill and disabled its widgets, the second holdBill(false) from sptOKClick ends here
    // and does not enable them again.
    if (on == m_held)
        return;
    m_held = on;
    // The OK button is left out on purpose of the hold: it must stay usable so that a pending
    // checkout can be sent again.
    for (QWidget* w : std::initializer_list<QWidget*>{bsSkinPanel4, bsSkinPanel5, sptDelete, sptNew, bsSkinSpeedButton1})
        w->setEnabled(!on);
}

void TFrmBaseSaleEdit::bsSkinCheckRadioBox4Click()
{
    // Open compares the stored text with exactly "true", so both places must keep the same
    // spelling.
    golPub().WriteSetting(QStringLiteral("VIPSaleRecord"),
                          bsSkinCheckRadioBox4->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
}

void TFrmBaseSaleEdit::bsSkinSpeedButton14Click()
{
    // Without a member there is no Aut_ID with which to open the card.
    if (!m_bill->hasMember())
        return;
    TFrmBaseVIPEdit::Run(this, m_bill->member().asInt(QStringLiteral("Aut_ID")), true);
}

// Takes the sums from the bill itself, not from the grid, so it is correct whether or not the grid
// has been reset yet.
void TFrmBaseSaleEdit::LinesChanged()
{
    const SaleBill::Totals t = m_bill->totals();
    lblSum->setText(QStringLiteral("合计金额: %1    数量: %2").arg(t.total.toString(2), t.amount.toString()));
}

void TFrmBaseSaleEdit::ShowCustomerDisplay()
{
    if (m_bill->readOnly() || golPub().CustDisplayType == 0)
        return;
    const auto lines = CustomerDisplayLines();
    // Only the last pair, the bill total, is sent to the device; the unit price in front of it is
    // not. The order of the list therefore matters.
    PosDevices::ShowOnCustomerDisplay(lines.back().first, lines.back().second);
}

QList<QPair<QString, QString>> TFrmBaseSaleEdit::CustomerDisplayLines() const
{
    const ClientDataSet& l = m_bill->lines();
    // The price comes from the last line on the bill, not the selected one. An empty bill gives a
    // default Currency, so deleting the only line still yields both pairs.
    const Currency price = l.recordCount() > 0 ? l.value(l.recordCount() - 1, QStringLiteral("YPrice")).toCurrency()
                                               : Currency();
    return {{QStringLiteral("单价:"), PosDevices::FormatAmount(price)},
            {QStringLiteral("合计:"), PosDevices::FormatAmount(m_bill->totals().total)}};
}
