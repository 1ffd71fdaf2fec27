/*
 * Fills the dialog for one bill line from the item's row and the employee list, shows the running
 * total, and hands the entered values back. The caller sets GoodsID, CardType, MaxAmount and
 * MemberDiscount first; the first showing then runs LoadItem unless it has been called already.
 * The total label is computed from values(), the same function the caller reads, so both work from
 * the same converted numbers. Accepted turns true only through sptOKClick.
 */
#include "FrmBaseSaleEditGoods.h"

#include "DM.h"
#include "DeskApplication.h"
#include "QuoletPublic.h"
#include "catalog/Pickers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString KindCount = QStringLiteral("计次卡");
const QString KindAnnual = QStringLiteral("包年卡");
const QString MsgNoQuantity = QStringLiteral("2078");

// Leaves double behind before anything is multiplied, so the line's arithmetic runs in Currency
// and not in binary floating point.
Currency fromBox(double v)
{
    return Currency::fromDouble(v);
}

QDoubleSpinBox* decimalBox(QWidget* parent, const char* name, double max)
{
    auto* b = new QDoubleSpinBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    // The default of two decimals would round a value such as 0.8555 to 0.86 as soon as it is set.
    b->setDecimals(4);
    b->setRange(0, max);
    return b;
}

} // namespace

TFrmBaseSaleEditGoods::TFrmBaseSaleEditGoods(QWidget* owner)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL"))
    , CDEmp(DM().SocketCon, QStringLiteral("DPSQL"))
{
    setObjectName(QStringLiteral("FrmBaseSaleEditGoods"));
    setWindowTitle(QStringLiteral("消费项目"));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    valG_ID = label("valG_ID");
    valG_Name = label("valG_Name");
    valTypeName = label("valTypeName");
    valG_Unit = label("valG_Unit");
    valRemark = label("valRemark");
    chkIsCH = new QCheckBox(QStringLiteral("不打折"), this);
    chkIsCH->setObjectName(QStringLiteral("chkIsCH"));
    chkIsCH->setEnabled(false);
    // Prices are never negative, discounts lie in 0..1, quantities are whole.
    edtPrice = decimalBox(this, "edtPrice", 99999999.0);
    edtAmount = new QSpinBox(this);
    edtAmount->setObjectName(QStringLiteral("edtAmount"));
    // 0 can be entered but sptOKClick refuses it; it also gives the box a valid value when
    // LoadItem lowers the maximum to 0.
    edtAmount->setRange(0, 999999);
    edtAmount->setValue(1);
    edtDiscount = decimalBox(this, "edtDiscount", 1.0);
    edtDiscount->setSingleStep(0.05);
    edtDiscount->setValue(1.0);
    edtTCMoney = decimalBox(this, "edtTCMoney", 99999999.0);
    lblTotal = label("lblTotal");
    for (QLabel* l : {valG_ID, valG_Name, valTypeName, valG_Unit, valRemark, lblTotal})
        l->setProperty("dataField", l->objectName());
    lblTotal->setText(Currency().toString(2));
    bsSkinDBLookupComboBox3 = new QComboBox(this);
    bsSkinDBLookupComboBox3->setObjectName(QStringLiteral("bsSkinDBLookupComboBox3"));
    bsSkinSpeedButton11 = new QPushButton(QStringLiteral("..."), this);
    bsSkinSpeedButton11->setObjectName(QStringLiteral("bsSkinSpeedButton11"));
    sptOK = new QPushButton(QStringLiteral("确定"), this);
    sptOK->setObjectName(QStringLiteral("sptOK"));
    sptClose = new QPushButton(QStringLiteral("关闭"), this);
    sptClose->setObjectName(QStringLiteral("sptClose"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("项目编号"), valG_ID);
    form->addRow(QStringLiteral("项目名称"), valG_Name);
    form->addRow(QStringLiteral("类别"), valTypeName);
    form->addRow(QStringLiteral("单位"), valG_Unit);
    form->addRow(QStringLiteral("备注"), valRemark);
    form->addRow(QString(), chkIsCH);
    form->addRow(QStringLiteral("单价"), edtPrice);
    form->addRow(QStringLiteral("数量"), edtAmount);
    form->addRow(QStringLiteral("折扣"), edtDiscount);
    form->addRow(QStringLiteral("提成"), edtTCMoney);
    form->addRow(QStringLiteral("金额"), lblTotal);
    auto* emp = new QHBoxLayout;
    emp->addWidget(bsSkinDBLookupComboBox3, 1);
    emp->addWidget(bsSkinSpeedButton11);
    form->addRow(QStringLiteral("员工"), emp);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(sptOK);
    bar->addWidget(sptClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(bar);

    // The commission box is not connected because the total depends on price, quantity and
    // discount alone.
    for (QDoubleSpinBox* b : {edtPrice, edtDiscount})
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] { edtPriceChange(); });
    connect(edtAmount, &QSpinBox::valueChanged, this, [this] { edtPriceChange(); });
    connect(sptOK, &QPushButton::clicked, this, &TFrmBaseSaleEditGoods::sptOKClick);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseSaleEditGoods::sptOKClick);
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(bsSkinSpeedButton11, &QPushButton::clicked, this, [this] { DeskGuard([this] { pickEmployee(); }); });
}

void TFrmBaseSaleEditGoods::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // A second showing keeps what was entered; loading again would overwrite it with the proposed
    // values.
    if (!m_loaded)
        DeskGuard([this] { LoadItem(); });
}

void TFrmBaseSaleEditGoods::LoadItem()
{
    // Set before the queries, so a load that fails partway is not repeated at the next showing.
    m_loaded = true;
    Accepted = false;
    if (!MaxAmount.isEmpty()) {
        // The limit is cut to a whole number: 2.5 gives a maximum of 2. Text that does not parse
        // gives 0, which pulls the quantity from 1 down to 0, so OK is refused. An empty MaxAmount
        // keeps the constructor's limit of 999999.
        const std::optional<Currency> max = Currency::parse(MaxAmount);
        edtAmount->setMaximum(max ? int(max->units() / Currency::Scale) : 0);
    }
    CDEmp.open(QStringLiteral("select EID, EName from B_Emp order by EID"));
    bsSkinDBLookupComboBox3->clear();
    // The blank entry comes first and so is the current one after filling: no employee is chosen
    // until the user picks one.
    bsSkinDBLookupComboBox3->addItem(QString(), QString());
    for (int i = 0; i < CDEmp.recordCount(); ++i)
        bsSkinDBLookupComboBox3->addItem(CDEmp.value(i, QStringLiteral("EName")).toString(),
                                         CDEmp.value(i, QStringLiteral("EID")).toString());

    TCD.open(QStringLiteral("select * from B_Goods where G_ID = ?"), {Value(GoodsID)});
    if (TCD.recordCount() == 0)
        return;
    TCD.first();
    valG_ID->setText(TCD.asString(QStringLiteral("G_ID")));
    valG_Name->setText(TCD.asString(QStringLiteral("G_Name")));
    valTypeName->setText(TCD.asString(QStringLiteral("TypeName")));
    valG_Unit->setText(TCD.asString(QStringLiteral("G_Unit")));
    valRemark->setText(TCD.asString(QStringLiteral("Remark")));
    const bool noDiscount = TCD.value(QStringLiteral("isCH")).toBool();
    chkIsCH->setChecked(noDiscount);
    // Count and annual cards paid in advance: no price is proposed.
    if (CardType != KindCount && CardType != KindAnnual)
        edtPrice->setValue(TCD.asCurrency(QStringLiteral("S_Price")).toDouble());
    edtTCMoney->setValue(TCD.asCurrency(QStringLiteral("TCMoney")).toDouble());
    edtDiscount->setEnabled(!noDiscount);
    if (!noDiscount) {
        // A member discount outside 0..1 counts as none: 0.85 is proposed as it is, while 8.5
        // becomes 1. 0 lies inside the range and is kept.
        Currency d = MemberDiscount;
        if (d < Currency() || d > Currency::fromInt(1))
            d = Currency::fromInt(1);
        edtDiscount->setValue(d.toDouble());
    } else {
        edtDiscount->setValue(1.0);
    }
    // The boxes signal only real changes. With price 0 and discount 1 nothing may have fired, and
    // the label would keep the two-decimal zero of the constructor.
    edtPriceChange();
}

// Reads the controls anew on each call and stores nothing. The blank employee entry carries empty
// data, so a line without an employee gets neither id nor name.
SaleBill::LineValues TFrmBaseSaleEditGoods::values() const
{
    SaleBill::LineValues v;
    v.price = fromBox(edtPrice->value());
    v.amount = Currency::fromInt(edtAmount->value());
    v.discount = fromBox(edtDiscount->value());
    v.commission = fromBox(edtTCMoney->value());
    v.empId = bsSkinDBLookupComboBox3->currentData().toString();
    if (!v.empId.isEmpty())
        v.empName = bsSkinDBLookupComboBox3->currentText();
    return v;
}

Currency TFrmBaseSaleEditGoods::total() const
{
    const SaleBill::LineValues v = values();
    return SaleBill::LineTotal(v.price, v.amount, v.discount);
}

void TFrmBaseSaleEditGoods::edtPriceChange()
{
    lblTotal->setText(total().toString(4));
}

// Reached from the button and from the ctrlEnter action, so the quantity check sits here and not
// on the button. Accepted is set before accept() ends the dialog; a refused quantity leaves the
// dialog open with its values.
void TFrmBaseSaleEditGoods::sptOKClick()
{
    if (edtAmount->value() < 1) {
        golPub().ShowMsg(MsgNoQuantity);
        return;
    }
    Accepted = true;
    accept();
}

// Matches by employee code, not by name, because names can repeat. A cancelled pick, or a code
// that is not in the list LoadItem filled, leaves the present choice alone.
void TFrmBaseSaleEditGoods::pickEmployee()
{
    const std::optional<PickedRow> emp = Pickers::SelectEmployee(this);
    if (!emp)
        return;
    const int i = bsSkinDBLookupComboBox3->findData(emp->code);
    if (i >= 0)
        bsSkinDBLookupComboBox3->setCurrentIndex(i);
}
