/*
 * Shows the packages of one card in a grid and lets the operator sell, delete and export them. A
 * sale starts in sptNewClick, which opens the entry box with a bill number. ChooseGoods then loads
 * the item into CDSQL, and sptOKClick copies entry and item into a new row of TCD, the same
 * dataset the grid lists, and hands it to VIPPoints. The open state of CDSQL stands for "an item
 * is chosen", and m_attempt tells a new sale from one that must go again. The ways out of an entry
 * meet in RefreshEntry, which reloads the list and closes the box.
 */
#include "FrmBaseVIPTimeXF.h"
#include "catalog/CategoryRules.h"

#include "DM.h"
#include "DeskApplication.h"
#include "QuoletPublic.h"
#include "MemberLookup.h"
#include "VIPPoints.h"
#include "catalog/Pickers.h"
#include "excel/FrmExcelInOut.h"
#include "kit/Captions.h"
#include "kit/GridModel.h"
#include "kit/ListGrid.h"
#include "shift/PosShift.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The item's columns a package keeps (not XNum: on a package it counts uses).
const QStringList SnapshotColumns{
    QStringLiteral("AG_ID"),    QStringLiteral("GType"),       QStringLiteral("G_ID"),        QStringLiteral("G_Name"),
    QStringLiteral("G_Unit"),   QStringLiteral("G_BarCode"),   QStringLiteral("G_PY"),        QStringLiteral("TypeName"),
    QStringLiteral("MarkName"), QStringLiteral("I_Price"),     QStringLiteral("S_Price"),     QStringLiteral("P_Price"),
    QStringLiteral("B_Price"),  QStringLiteral("PArea"),       QStringLiteral("MaxStoreNum"), QStringLiteral("MinStoreNum"),
    QStringLiteral("TCMoney"),  QStringLiteral("Contraint"),   QStringLiteral("UseTime"),     QStringLiteral("Remark"),
    QStringLiteral("FLMoney"),  QStringLiteral("isCH")};

// Field names are plain ASCII, while the titles are Chinese literals and have to be read as UTF-8.
GridColumn column(const char* field, const char* title, int width = 80)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}

// The object name matters beyond lookup: for the value labels the constructor cuts the data field
// out of it.
QLabel* label(QWidget* parent, const char* name, const char* text = "")
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Text that is empty or not a number gives 0, so a caller that needs a positive value only has to
// test for that.
std::int64_t wholeNumber(const QLineEdit* e)
{
    return e->text().trimmed().toLongLong();
}

} // namespace

// The settings below address columns by position: 0 is P_VIP, 3 is VIPMoney, 4 is XFTime. A column
// inserted before them shifts the indexes, and the sums and the money format would land on the
// wrong columns.
std::vector<GridColumn> TFrmBaseVIPTimeXF::GridColumns()
{
    std::vector<GridColumn> cols{column("P_VIP", "卡号"),        column("P_Date", "日期", 90),
                                 column("EndDate", "有效期", 90), column("VIPMoney", "金额"),
                                 column("XFTime", "次数", 60),    column("PRemark", "备注"),
                                 column("EFD", "分店"),           column("Operator", "操作员"),
                                 column("BCAut_ID", "班次", 60),  column("G_ID", "项目编号"),
                                 column("G_Name", "项目名称", 120), column("G_Unit", "单位", 50),
                                 column("XNum", "已用次数", 60)};
    cols[3].money = true;
    cols[3].footer = GridColumn::Footer::Sum;
    cols[4].footer = GridColumn::Footer::Sum;
    cols[0].footer = GridColumn::Footer::Count;
    return cols;
}

TFrmBaseVIPTimeXF::TFrmBaseVIPTimeXF(QWidget* owner)
    : TFrmVIPCardList(owner, QStringLiteral("PBBL1"))
    , CDSQL(DM().SocketCon, QStringLiteral("DPSQL"))
{
    setObjectName(QStringLiteral("FrmBaseVIPTimeXF"));
    setWindowTitle(QStringLiteral("计次消费"));
    setGridColumns(GridColumns());

    sptNew = button("sptNew", "新增");
    sptOK = button("sptOK", "保存");
    sptDelete = button("sptDelete", "删除");
    sptExcel = button("sptExcel", "导出");
    // Indexes 0 to 3 put these buttons ahead of whatever the base class has already placed in the
    // bar.
    ButtonBar->insertWidget(0, sptNew);
    ButtonBar->insertWidget(1, sptOK);
    ButtonBar->insertWidget(2, sptDelete);
    ButtonBar->insertWidget(3, sptExcel);

    bsSkinGroupBox2 = new QGroupBox(QStringLiteral("计次项目"), this);
    bsSkinGroupBox2->setObjectName(QStringLiteral("bsSkinGroupBox2"));
    lblNO = label(bsSkinGroupBox2, "lblNO");
    lblDate = label(bsSkinGroupBox2, "lblDate");
    // Values, not captions: the caption loader leaves them alone.
    for (QLabel* l : {lblNO, lblDate})
        l->setProperty("dataField", l->objectName().mid(3));
    bsSkinComboBox1 = new QComboBox(bsSkinGroupBox2);
    bsSkinComboBox1->setObjectName(QStringLiteral("bsSkinComboBox1"));
    Captions::setTag(bsSkinComboBox1, 889);
    Captions::setHint(bsSkinComboBox1, Categories::kindOf(Categories::Branches));
    bsSkinDateEdit1 = new QDateEdit(bsSkinGroupBox2);
    bsSkinDateEdit1->setObjectName(QStringLiteral("bsSkinDateEdit1"));
    bsSkinDateEdit1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    bsSkinDateEdit1->setCalendarPopup(true);
    lblG_Name = label(bsSkinGroupBox2, "lblG_Name");
    lblG_ID = label(bsSkinGroupBox2, "lblG_ID");
    lblG_Unit = label(bsSkinGroupBox2, "lblG_Unit");
    // Cutting the first three letters turns "lblG_Name" into the field "G_Name", so these names
    // must keep their "lbl" prefix.
    for (QLabel* l : {lblG_Name, lblG_ID, lblG_Unit})
        l->setProperty("dataField", l->objectName().mid(3));
    bsSkinSpeedButton2 = new QPushButton(QStringLiteral("..."), bsSkinGroupBox2);
    bsSkinSpeedButton2->setObjectName(QStringLiteral("bsSkinSpeedButton2"));
    bsSkinSpeedButton2->setAutoDefault(false);
    // Whole numbers within the bound of the points windows.
    bsSkinNumericEdit2 = new QLineEdit(QStringLiteral("0"), bsSkinGroupBox2);
    bsSkinNumericEdit2->setObjectName(QStringLiteral("bsSkinNumericEdit2"));
    // The validator limits typing but lets the field be empty while it is edited, so sptOKClick
    // still has to test the price itself.
    bsSkinNumericEdit2->setValidator(new QIntValidator(0, 99999999, bsSkinNumericEdit2));
    bsSkinNumericEdit1 = new QLineEdit(QStringLiteral("1"), bsSkinGroupBox2);
    bsSkinNumericEdit1->setObjectName(QStringLiteral("bsSkinNumericEdit1"));
    bsSkinNumericEdit1->setValidator(new QIntValidator(0, 99999999, bsSkinNumericEdit1));
    // Three rows of label and value pairs: the list keeps most of the height
    // while a sale is entered.
    auto* f = new QGridLayout(bsSkinGroupBox2);
    // A pair takes the grid cell at col for its caption and the cells from col + 1 for its value.
    // The item pair at column 0 with span 3 fills columns 1 to 3, which leaves column 4 free for
    // the next caption.
    auto pair = [this, f](int row, int col, const char* name, const char* text, QWidget* value, int span = 1) {
        f->addWidget(label(bsSkinGroupBox2, name, text), row, col);
        f->addWidget(value, row, col + 1, 1, span);
    };
    pair(0, 0, "Label3", "单号", lblNO);
    pair(0, 2, "Label4", "日期", lblDate);
    pair(0, 4, "Label5", "分店", bsSkinComboBox1);
    auto* item = new QWidget(bsSkinGroupBox2);
    auto* itemRow = new QHBoxLayout(item);
    itemRow->setContentsMargins(0, 0, 0, 0);
    itemRow->addWidget(lblG_Name, 1);
    itemRow->addWidget(lblG_ID);
    itemRow->addWidget(lblG_Unit);
    itemRow->addWidget(bsSkinSpeedButton2);
    pair(1, 0, "Label7", "项目", item, 3);
    pair(1, 4, "Label6", "有效期至", bsSkinDateEdit1);
    pair(2, 0, "Label8", "金额", bsSkinNumericEdit2);
    pair(2, 2, "Label9", "次数", bsSkinNumericEdit1);
    // Captions sit in columns 0, 2 and 4, so only the value columns share the spare width.
    for (int c : {1, 3, 5})
        f->setColumnStretch(c, 1);
    Body->addWidget(bsSkinGroupBox2);
    // The box stays hidden until sptNewClick. Its hidden state is also what sptOKClick reads as
    // "no entry open".
    bsSkinGroupBox2->hide();

    connect(sptNew, &QPushButton::clicked, this, [this] { DeskGuard([this] { sptNewClick(); }); });
    connect(CtrlN, &QAction::triggered, this, [this] { DeskGuard([this] { sptNewClick(); }); });
    connect(sptOK, &QPushButton::clicked, this, [this] { DeskGuard([this] { sptOKClick(); }); });
    // The held sale goes again through the same handler as a click on OK, so there is one path
    // that builds, sends and settles a sale.
    MoneyAttempt::Hold(this, [this] { return m_attempt.pending(); },
                                    [this] { DeskGuard([this] { sptOKClick(); }); });
    connect(ctrlEnter, &QAction::triggered, this, [this] { DeskGuard([this] { sptOKClick(); }); });
    connect(sptDelete, &QPushButton::clicked, this, [this] { DeskGuard([this] { sptDeleteClick(); }); });
    connect(bsSkinSpeedButton2, &QPushButton::clicked, this, [this] { DeskGuard([this] { bsSkinSpeedButton2Click(); }); });
    connect(sptExcel, &QPushButton::clicked, this, [this] {
        DeskGuard([this] { ExcelInOut::ShowExcelInOut(this, *Grid, QStringLiteral("P_VIPTimeXF"), {}, false); });
    });
    // The refresh of a list with a sale under way also closes the entry box.
    disconnect(sbtRefresh, &QPushButton::clicked, nullptr, nullptr);
    // This must come after the disconnect, which removes every receiver of the button's click.
    // Without the disconnect a click would run the base class handler as well as RefreshEntry.
    connect(sbtRefresh, &QPushButton::clicked, this, [this] { DeskGuard([this] { RefreshEntry(); }); });
}

// Refills TCD for this card and the two dates. TCD also carries the unsent row of a sale, which is
// why nothing may reload it while that sale is out.
void TFrmBaseVIPTimeXF::OpenList()
{
    VIPPoints::OpenPackages(TCD, MemberAut_ID, Begindate->date(), EndDate->date());
}

// Closing CDSQL drops the chosen item, so the next entry has to pick one again before OK goes
// through. The list is loaded first: if that throws, the entry is still there as it was.
void TFrmBaseVIPTimeXF::RefreshEntry()
{
    LoadList();
    lblG_Name->clear();
    lblG_ID->clear();
    lblG_Unit->clear();
    CDSQL.close();
    bsSkinGroupBox2->hide();
}

// An entry opens only when the desk has a shift user (not -1) and that user is the current one.
// sptOKClick tests the shift again, since time passes between opening the box and pressing OK.
void TFrmBaseVIPTimeXF::sptNewClick()
{
    TQuoletPublic& pub = golPub();
    if (pub.ShiftUserAutID == -1) {
        pub.ShowMsg(QStringLiteral("2060"));
        return;
    }
    if (pub.ShiftUserAutID != pub.UserAutID) {
        pub.ShowMsg(QStringLiteral("2061"));
        return;
    }
    bsSkinGroupBox2->show();
    lblNO->setText(pub.GetBillNo(BillKind::VIPTimeXF, QStringLiteral("P_VIPTimeXF"), QStringLiteral("PYID")));
    const QDate today = QDate::currentDate();
    // sptOKClick parses this label back into a date with the same format string, so the two
    // formats must change together.
    lblDate->setText(today.toString(QStringLiteral("yyyy-MM-dd")));
    // This is 365 days and not a calendar year: when a 29 February lies in between, the date falls
    // one day short of the anniversary.
    bsSkinDateEdit1->setDate(today.addDays(365));
    if (bsSkinComboBox1->count() > 0) {
        // findText gives -1 for a branch that is not in the list, and the box then shows no
        // selection.
        if (!pub.BranchID.isEmpty())
            bsSkinComboBox1->setCurrentIndex(bsSkinComboBox1->findText(pub.BranchID));
        else
            bsSkinComboBox1->setCurrentIndex(0);
    }
}

void TFrmBaseVIPTimeXF::bsSkinSpeedButton2Click()
{
    const std::optional<PickedRow> picked = Pickers::SelectGoods(this);
    // A cancelled picker or a row without a code keeps the item chosen before.
    if (!picked || picked->code.isEmpty())
        return;
    ChooseGoods(picked->code);
}

// Leaves CDSQL open on exactly one item row, or closed. The old choice is closed before the query,
// so a query that throws cannot leave the previous item standing as the chosen one.
void TFrmBaseVIPTimeXF::ChooseGoods(const QString& goodsId)
{
    CDSQL.close();
    CDSQL.open(QStringLiteral("select * from B_Goods where G_ID = ?"), {Value(goodsId)});
    if (CDSQL.recordCount() != 1) {
        CDSQL.close();
        return;
    }
    lblG_Name->setText(CDSQL.asString(QStringLiteral("G_Name")));
    lblG_ID->setText(CDSQL.asString(QStringLiteral("G_ID")));
    lblG_Unit->setText(CDSQL.asString(QStringLiteral("G_Unit")));
}

// Runs in three stages: check the entry and build the row, send it with the entry held, then
// settle by outcome. A pending attempt skips the first stage, so the row goes again with the
// values it already has.
void TFrmBaseVIPTimeXF::sptOKClick()
{
    // isHidden asks about the box's own state. isVisible would also be false when only a parent
    // window is not shown.
    if (bsSkinGroupBox2->isHidden())
        return;
    TQuoletPublic& pub = golPub();
    // A sale whose answer never came goes again as it was sent: its row is
    // still the unsent one, and the entry was held since.
    if (!m_attempt.pending()) {
        // CDSQL is the source of the snapshot columns further down, so without an open item row
        // there is nothing to copy.
        if (!CDSQL.isOpen()) {
            pub.ShowMsg(QStringLiteral("2078"));
            return;
        }
        const std::int64_t price = wholeNumber(bsSkinNumericEdit2);
        // An empty price reads as 0 and is refused here together with a typed 0.
        if (price <= 0 || !VIPPoints::WithinLimit(Currency::fromInt(price))) {
            pub.ShowMsg(QStringLiteral("2079"));
            return;
        }
        const std::int64_t count = wholeNumber(bsSkinNumericEdit1);
        // The desk's shift may have changed since the entry began (handed over
        // at another copy of the desk).
        if (const QString refusal = MemberLookup::ShiftRefusal(); !refusal.isEmpty()) {
            pub.ShowMsg(refusal);
            return;
        }
        // A sale refused earlier left its row unsent: this OK is a new sale.
        TCD.cancelUpdates();
        // The new row becomes the current one, and the setValue calls that follow write into it.
        TCD.append();
        TCD.setValue(QStringLiteral("PAut_ID"), Value(MemberAut_ID));
        TCD.setValue(QStringLiteral("P_VIP"), MemberCardNo);
        TCD.setValue(QStringLiteral("PYID"), lblNO->text());
        TCD.setValue(QStringLiteral("P_Date"), Value(QDate::fromString(lblDate->text(), QStringLiteral("yyyy-MM-dd"))));
        TCD.setValue(QStringLiteral("EndDate"), Value(bsSkinDateEdit1->date()));
        TCD.setValue(QStringLiteral("VIPMoney"), Currency::fromInt(price));
        // The count is stored through Currency like the price, although it is a number of uses and
        // not an amount.
        TCD.setValue(QStringLiteral("XFTime"), Currency::fromInt(count));
        TCD.setValue(QStringLiteral("EFD"), bsSkinComboBox1->currentText());
        TCD.setValue(QStringLiteral("Operator"), pub.UserName);
        TCD.setValue(QStringLiteral("BCAut_ID"), Value(std::int64_t(pub.ShiftAutID)));
        // The package keeps its own copy of the item's columns, so a later change to the item in
        // B_Goods leaves sold packages as they were.
        for (const QString& c : SnapshotColumns)
            TCD.setValue(c, CDSQL.value(c));
        // The row was written straight into TCD, past the grid's model, so the model is reset to
        // show it.
        Grid->model()->reset();
    }
    holdEntry(true);
    // The first callback makes the booking and can run under more than one number; the second
    // supplies the next number.
    const VIPPoints::Outcome o = VIPPoints::SaveUnderFreeNumber(
        TCD, [this] { return VIPPoints::SellPackage(DM().SocketCon, TCD, MemberAut_ID, m_attempt); },
        [&pub, this] {
            // The label is updated along with the returned number, so the operator sees the number
            // the sale is sent under.
            lblNO->setText(pub.GetBillNo(BillKind::VIPTimeXF, QStringLiteral("P_VIPTimeXF"), QStringLiteral("PYID")));
            return lblNO->text();
        });
    // Reached only when the save returned. If it throws, this line and the release below are
    // skipped: the entry stays held, and an attempt still pending makes the next OK resend the
    // same row.
    m_attempt.end();
    holdEntry(false);
    if (o.unconfirmed) {
        // Perhaps booked by its first call (the operator was told): the list
        // shows what is stored, and the sale goes no more.
        TCD.cancelUpdates();
        RefreshEntry();
        return;
    }
    // The unsent row leaves the grid, but the box, the typed values and the chosen item stay. The
    // operator can press OK again, and a new row is built from them.
    if (!o.saved) {
        TCD.cancelUpdates();
        Grid->model()->reset();
        if (o.reason == PosShift::ShiftHandedOver) {
            // The desk takes the machine's shift as it is now; OK again books into it.
            pub.LoadPosShift();
            pub.ShowMsg(PosShift::MsgShiftHandedOver);
        } else {
            pub.ShowMsg(QStringLiteral("1030"));
        }
        return;
    }
    pub.ShowMsg(QStringLiteral("1029"));
    // Reloading replaces the local row with the stored one.
    RefreshEntry();
}

// Disabling the box disables the controls inside it too. sptOK is not in the list, because it is
// the way to send a pending sale again.
void TFrmBaseVIPTimeXF::holdEntry(bool on)
{
    // The entry, and everything that would reload the list under its unsent row.
    for (QWidget* w : std::initializer_list<QWidget*>{bsSkinGroupBox2, sptNew, sptDelete, bsSkinSpeedButton1, sbtRefresh,
                                                      Begindate, EndDate})
        w->setEnabled(!on);
}

// Deletes the package of the current grid row after a question, and reloads the list only when the
// deletion succeeded.
void TFrmBaseVIPTimeXF::sptDeleteClick()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    // XNum counts the uses already drawn. A package sold with 10 uses and XNum 1 is left alone,
    // without a message.
    if (TCD.value(row, QStringLiteral("XNum")).toInt() > 0)
        return;
    TQuoletPublic& pub = golPub();
    if (!pub.ShowMsg(QStringLiteral("1034"), true))
        return;
    const Value id = TCD.value(row, QStringLiteral("Aut_ID"));
    // The null test comes first, so a row without a key is reported as a failure and no delete
    // call is made for it.
    if (id.isNull() || !VIPPoints::DeletePackage(DM().SocketCon, id.toInt()).saved) {
        pub.ShowMsg(QStringLiteral("1031"));
        return;
    }
    LoadList();
}
