/*
 * Lets the operator edit two sets of rules, one on each page: the upgrade rules as grid rows over
 * TCD, and the points rules as fields and radio buttons filled from TCDVIPRule. Showing the window
 * reads both tables. Grid edits stay in TCD, and input on the second page stays in its widgets,
 * until Save() writes the page in front and no other. Both ways of sending grid edits, saving and
 * deleting a row, first pass rulesSound(). A grid row, its record number in TCD and its position
 * in the checked rule list are the same number, which the methods rely on.
 */
#include "FrmBaseVIPUpgrade.h"

#include "DM.h"
#include "QuoletPublic.h"
#include "VIPUpgradeRules.h"
#include "excel/FrmExcelInOut.h"
#include "kit/GridPrint.h"
#include "kit/ListGrid.h"
#include "kit/ListPub.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

// The key for loading, saving and setting up the grid's columns; these calls must use the same
// name to find the same layout.
const QString TFrmBaseVIPUpgrade::LayoutName = QStringLiteral("FrmBaseVIPUpgrade");

// The card kinds and levels offered in their grid columns (typing stays free).
class TFrmBaseVIPUpgrade::PickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QStringList kinds, levels;
    // -1 matches no valid index, so until the columns are set the delegate behaves like the
    // standard one.
    int kindColumn = -1, levelColumn = -1;

    // Gives an editable combo box in the two pick columns and the standard editor elsewhere. The
    // lists are read when an editor opens, so refilling them takes effect from the next edit.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        const QStringList* list = index.column() == kindColumn ? &kinds : index.column() == levelColumn ? &levels : nullptr;
        if (!list)
            return QStyledItemDelegate::createEditor(parent, o, index);
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->addItems(*list);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The editor's own type decides, not the column. As the box is editable, setCurrentText
        // also shows a stored value that is not in the list.
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor))
            model->setData(index, box->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

namespace {

QLineEdit* numberEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Amounts and points per step: a negative value would take points away.
    e->setValidator(new QIntValidator(0, 999999999, e));
    e->setMaximumWidth(90);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Builds a titled row of radio buttons and returns the box, handing the button group back through
// the reference. Each button's id is its place in items, and that id is what is stored in the
// rule's field: of two items the first saves 0 and the second 1. Reordering the items would
// therefore change the meaning of stored rules. The box owns the group.
QGroupBox* radioGroup(QWidget* parent, const char* name, const QString& title, QButtonGroup*& group,
                      const QStringList& items)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    group = new QButtonGroup(box);
    auto* l = new QHBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], box);
        r->setObjectName(QString::fromLatin1(name) + QString::number(i));
        group->addButton(r, i);
        l->addWidget(r);
    }
    l->addStretch();
    return box;
}

// Turns a stored amount into the whole number shown in a field, with null as 0. In the usual
// rounding mode 2.5 gives 2 and 3.5 gives 4.
int wholeNumber(const Value& v)
{
    if (v.isNull())
        return 0;
    // Edited as whole numbers: a half goes to the even neighbour.
    return int(std::nearbyint(v.toCurrency().toDouble()));
}

} // namespace

TFrmBaseVIPUpgrade::TFrmBaseVIPUpgrade(QWidget* owner)
    : TFrmBase(owner), TCD(DM().SocketCon, QStringLiteral("DPSQL1")), TCDVIPRule(DM().SocketCon, QStringLiteral("DPSQL2"))
{
    setObjectName(QStringLiteral("FrmBaseVIPUpgrade"));
    setWindowTitle(QStringLiteral("升级设置"));
    TCD.setCommandText(QStringLiteral("select * from P_VIPUpgrade"));
    TCDVIPRule.setCommandText(QStringLiteral("select * from P_VIPRule"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("升级规则"));
    PageControl1->addTab(TabSheet2, QStringLiteral("积分规则"));

    // Page 1: the rules.
    DBGridEh1 = new ListGrid(TabSheet1);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    auto column = [](const char* field, const QString& title, int width, bool money = false) {
        GridColumn c;
        c.field = QString::fromLatin1(field);
        c.title = title;
        c.width = width;
        c.money = money;
        return c;
    };
    DBGridEh1->setColumns({column("RecordTotal", QStringLiteral("积分达到"), 90),
                           column("VIPType", QStringLiteral("会员卡类型"), 110),
                           column("VIPClass", QStringLiteral("会员等级"), 110),
                           column("Discount", QStringLiteral("折扣"), 70),
                           column("Remark", QStringLiteral("备注"), 160)});
    DBGridEh1->setSource(std::make_shared<DataSetSource>(TCD));
    DBGridEh1->setCellEditing(true);   // the rules are edited in place
    // The view does not take ownership of a column delegate, so the view is made its parent. The
    // columns have to be set before this point, because columnOfField() looks the positions up in
    // them.
    m_pick = new PickDelegate(DBGridEh1->view());
    m_pick->kindColumn = DBGridEh1->columnOfField(QStringLiteral("VIPType"));
    m_pick->levelColumn = DBGridEh1->columnOfField(QStringLiteral("VIPClass"));
    DBGridEh1->view()->setItemDelegateForColumn(m_pick->kindColumn, m_pick);
    DBGridEh1->view()->setItemDelegateForColumn(m_pick->levelColumn, m_pick);
    DBGridEh1->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridEh1->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("编辑显示列"), this, [this] { EditColumns(); });
        // The position arrives in the viewport's coordinates, as is usual for scrolling views, so
        // it is the viewport that maps it to the screen.
        menu.exec(DBGridEh1->view()->viewport()->mapToGlobal(at));
    });
    auto* l1 = new QVBoxLayout(TabSheet1);
    l1->addWidget(DBGridEh1);

    // Page 2: the points rules.
    edtRecordMoney = numberEdit(TabSheet2, "edtRecordMoney");
    // The three fields for introduced members start as children of the page and move to the group
    // box when their row layouts are added to its layout.
    edtResumeVIPRecord = numberEdit(TabSheet2, "edtResumeVIPRecord");
    edtVIPRecord = numberEdit(TabSheet2, "edtVIPRecord");
    edtVIPAddRecord = numberEdit(TabSheet2, "edtVIPAddRecord");
    auto* l2 = new QVBoxLayout(TabSheet2);
    auto* money = new QHBoxLayout;
    auto* lblMoney = new QLabel(QStringLiteral("金额积分：每积1分所需金额"), TabSheet2);
    lblMoney->setObjectName(QStringLiteral("Label1"));
    money->addWidget(lblMoney);
    money->addWidget(edtRecordMoney);
    money->addStretch();
    l2->addLayout(money);
    l2->addWidget(radioGroup(TabSheet2, "RadioGroup1", QStringLiteral("储值卡积分规则"), rgCHRecordType,
                             {QStringLiteral("消费时积分"), QStringLiteral("储值时积分")}));
    l2->addWidget(radioGroup(TabSheet2, "RadioGroup2", QStringLiteral("积分方式"), rgRecordType,
                             {QStringLiteral("金额积分"), QStringLiteral("消费积分")}));
    auto* resume = new QGroupBox(QStringLiteral("介绍会员积分规则"), TabSheet2);
    resume->setObjectName(QStringLiteral("RadioGroup3"));
    rgResumeVIPType = new QButtonGroup(resume);
    auto* r0 = new QRadioButton(QStringLiteral("每推荐一位会员积"), resume);
    r0->setObjectName(QStringLiteral("RadioGroup30"));
    auto* r1 = new QRadioButton(QStringLiteral("会员积"), resume);
    r1->setObjectName(QStringLiteral("RadioGroup31"));
    // Both buttons are placed by hand because they share their lines with number fields, so their
    // ids, 0 and 1, are given here as radioGroup() does for the others.
    rgResumeVIPType->addButton(r0, 0);
    rgResumeVIPType->addButton(r1, 1);
    auto* g = new QVBoxLayout(resume);
    auto* line0 = new QHBoxLayout;
    line0->addWidget(r0);
    line0->addWidget(edtResumeVIPRecord);
    auto* lbl0 = new QLabel(QStringLiteral("分"), resume);
    lbl0->setObjectName(QStringLiteral("Label2"));
    line0->addWidget(lbl0);
    line0->addStretch();
    auto* line1 = new QHBoxLayout;
    line1->addWidget(r1);
    line1->addWidget(edtVIPRecord);
    auto* lbl1 = new QLabel(QStringLiteral("分 介绍会员积"), resume);
    lbl1->setObjectName(QStringLiteral("Label3"));
    line1->addWidget(lbl1);
    line1->addWidget(edtVIPAddRecord);
    auto* lbl2 = new QLabel(QStringLiteral("分"), resume);
    lbl2->setObjectName(QStringLiteral("Label4"));
    line1->addWidget(lbl2);
    line1->addStretch();
    g->addLayout(line0);
    g->addLayout(line1);
    l2->addWidget(resume);
    l2->addStretch();

    btnNew = button(this, "btnNew", QStringLiteral("新增"));
    btnDelete = button(this, "btnDelete", QStringLiteral("删除"));
    btnRefresh = button(this, "btnRefresh", QStringLiteral("刷新"));
    sptEdit = button(this, "sptEdit", QStringLiteral("打印"));
    btnExcel = button(this, "btnExcel", QStringLiteral("Excel"));
    btnOK = button(this, "btnOK", QStringLiteral("确定"));
    btnClose = button(this, "btnClose", QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnNew, btnDelete, btnRefresh, sptEdit, btnExcel})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
    resize(640, 420);

    connect(btnNew, &QPushButton::clicked, this, [this] { NewRule(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteRule(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { RefreshRules(); });
    connect(sptEdit, &QPushButton::clicked, this, [this] { PrintGrid(); });
    connect(btnExcel, &QPushButton::clicked, this, [this] { ExportGrid(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(ctrlEnter, &QAction::triggered, this, [this] { Save(); });
    // The page is checked because the shortcut still fires on the second page, where the matching
    // button is hidden; printing below does the same.
    connect(CtrlN, &QAction::triggered, this, [this] {
        if (PageControl1->currentWidget() == TabSheet1)
            NewRule();
    });
    connect(ctrlP, &QAction::triggered, this, [this] {
        if (PageControl1->currentWidget() == TabSheet1)
            PrintGrid();
    });
    // Connected after the buttons exist, because pageChanged() uses them and adding the first tab
    // already emits currentChanged.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
}

TFrmBaseVIPUpgrade::~TFrmBaseVIPUpgrade() = default;

void TFrmBaseVIPUpgrade::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored. Reading the tables again then would replace input not yet saved.
    if (e->spontaneous())
        return;
    PageControl1->setCurrentWidget(TabSheet1);
    // Called directly, since setCurrentWidget() emits no signal when the first page is already in
    // front.
    pageChanged();
    RefreshRules();
    fillPickLists();
    // The layout is read only while this connection is open; done() applies the same test before
    // saving it.
    if (DM().DBDitCon.isOpen())
        ListPub::LoadGridLayout(*DBGridEh1, LayoutName);
    loadPointsRules();
}

void TFrmBaseVIPUpgrade::done(int r)
{
    if (DM().DBDitCon.isOpen())
        ListPub::SaveGridLayout(*DBGridEh1, LayoutName);
    TFrmBase::done(r);
}

void TFrmBaseVIPUpgrade::fillPickLists()
{
    // Runs a query in a data set of its own and returns the first column as texts, leaving TCD and
    // its pending edits alone.
    auto distinct = [](const QString& sql) {
        QStringList out;
        ClientDataSet ds = DM().NewDataSet();
        ds.open(sql);
        for (int i = 0; i < ds.recordCount(); ++i)
            out << ds.valueAt(i, 0).toString();
        return out;
    };
    m_pick->kinds = distinct(QStringLiteral("Select distinct FieldTitle from S_Dit where FieldName='VIPtype'"));
    m_pick->levels = distinct(QStringLiteral("Select distinct TName from B_BaseType where BType='会员等级'"));
}

void TFrmBaseVIPUpgrade::pageChanged()
{
    const bool rules = PageControl1->currentWidget() == TabSheet1;
    for (QPushButton* b : {btnNew, sptEdit, btnExcel, btnDelete, btnRefresh})
        b->setVisible(rules);
}

void TFrmBaseVIPUpgrade::RefreshRules()
{
    TCD.close();
    TCD.open();
    // The data set was reopened behind the model's back, so the view has to be told to read its
    // rows again. Each method here that changes or sends TCD's rows directly does the same.
    DBGridEh1->model()->reset();
}

// Adds the row to TCD only; nothing is sent until a save or a delete. Discount starts at 1, and
// the other values must be filled in as far as rulesSound() asks for them.
void TFrmBaseVIPUpgrade::NewRule()
{
    TCD.append();
    TCD.setValue(QStringLiteral("Discount"), Value(Currency::fromInt(1)));
    DBGridEh1->model()->reset();
    DBGridEh1->setCurrentRow(TCD.recNo());
}

void TFrmBaseVIPUpgrade::DeleteRule()
{
    if (TCD.recordCount() == 0)
        return;
    if (!golPub().ShowMsg(QStringLiteral("1034"), true))
        return;
    // The delete is applied with every pending edit of the grid: they pass
    // the same check as a save, or nothing is sent.
    DBGridEh1->view()->setFocus();
    // Taken after the focus change, so that an open cell editor has given its value to the row
    // before the check reads the rules.
    const int row = DBGridEh1->currentRow();
    // The row to be deleted is left out of the check. A new row that is only half filled in can
    // thus be removed, while another incomplete row still stops the delete.
    if (!rulesSound(row))
        return;
    TCD.setRecNo(row);
    TCD.deleteRecord();
    const int errors = TCD.applyUpdates(0);
    DBGridEh1->model()->reset();
    if (errors != 0) {
        golPub().ShowMsg(QStringLiteral("1031"));
        // Reads the stored rules again, so the grid goes back to what the table holds instead of
        // showing a delete that was not accepted.
        RefreshRules();
    }
}

void TFrmBaseVIPUpgrade::Save()
{
    if (PageControl1->currentWidget() == TabSheet1)
        saveRules();
    else
        savePointsRules();
}

void TFrmBaseVIPUpgrade::saveRules()
{
    // An edit in progress belongs to the row: moving the focus commits it.
    DBGridEh1->view()->setFocus();
    // Checked before looking for changes, so unsound rules are reported even when nothing was
    // edited.
    if (!rulesSound())
        return;
    if (TCD.changeCount() == 0)
        return;
    // applyUpdates() returns the number of errors, so 0 means that the changes went through.
    if (TCD.applyUpdates(0) == 0)
        golPub().ShowMsg(QStringLiteral("1029"));
    else
        golPub().ShowMsg(QStringLiteral("1030"));
    DBGridEh1->model()->reset();
}

// Checks the rules as they would stand after the coming send, in two passes: each row for missing
// values, then all rows against one another. It shows the reason itself, so callers just stop on
// false. A row given as leaving is ignored in both passes.
bool TFrmBaseVIPUpgrade::rulesSound(int leaving)
{
    std::vector<TVIPUpgradeRule> rules = VIPUpgradeRules::FromDataSet(TCD);
    const int current = DBGridEh1->currentRow();
    // The current row first, then any other incomplete row.
    std::vector<int> order;
    // With four rows and row 2 current, the order is 2, 0, 1, 3. The operator hears first about
    // the row being worked on.
    if (current >= 0 && current < int(rules.size()))
        order.push_back(current);
    for (int i = 0; i < int(rules.size()); ++i)
        if (i != current)
            order.push_back(i);
    for (int i : order) {
        if (i == leaving)
            continue;
        const QString missing = VIPUpgradeRules::MissingValue(rules[std::size_t(i)]);
        if (!missing.isEmpty()) {
            // The faulty row is made current before the message, so the operator sees which one is
            // meant.
            DBGridEh1->setCurrentRow(i);
            golPub().ShowMsg(missing);
            return false;
        }
    }
    // Removed only after the loop, because the positions in order refer to the full list. With
    // leaving 2 of four rows, CheckRules() gets the former rows 0, 1 and 3.
    if (leaving >= 0 && leaving < int(rules.size()))
        rules.erase(rules.begin() + leaving);
    if (const auto refusal = VIPUpgradeRules::CheckRules(rules)) {
        golPub().ShowText(golPub().GetLangText(QStringLiteral("china"), refusal->id) + QStringLiteral("（")
                          + refusal->detail + QStringLiteral("）"));
        return false;
    }
    return true;
}

void TFrmBaseVIPUpgrade::loadPointsRules()
{
    TCDVIPRule.close();
    TCDVIPRule.open();
    const bool any = TCDVIPRule.recordCount() > 0;
    // A table without a row shows 0 in all fields; savePointsRules() then has no record to write
    // to and returns.
    auto value = [&](const char* f) { return any ? wholeNumber(TCDVIPRule.value(QString::fromLatin1(f))) : 0; };
    edtRecordMoney->setText(QString::number(value("RecordMoney")));
    edtResumeVIPRecord->setText(QString::number(value("ResumeVIPRecord")));
    edtVIPRecord->setText(QString::number(value("VIPRecord")));
    edtVIPAddRecord->setText(QString::number(value("VIPAddRecord")));
    auto check = [](QButtonGroup* g, int id) {
        // button() gives null for an id the group does not have, so a stored number without a
        // matching choice checks nothing.
        if (QAbstractButton* b = g->button(id))
            b->setChecked(true);
    };
    check(rgCHRecordType, value("CHRecordType"));
    check(rgRecordType, value("RecordType"));
    check(rgResumeVIPType, value("ResumeVIPType"));
}

void TFrmBaseVIPUpgrade::savePointsRules()
{
    if (TCDVIPRule.recordCount() == 0)
        return;
    // The validator limits typing but not setText(), so a negative number loaded from the table
    // can still stand in a field. An empty field counts as 0.
    for (QLineEdit* e : {edtRecordMoney, edtResumeVIPRecord, edtVIPRecord, edtVIPAddRecord})
        if (e->text().toInt() < 0) {
            e->setFocus();
            golPub().ShowMsg(QStringLiteral("2174"));
            return;
        }
    TCDVIPRule.first();
    auto setIfChanged = [&](const char* field, int v) {
        const QString f = QString::fromLatin1(field);
        // Compares in the rounded form the field shows: a stored 2.5 appears as 2 and, if left
        // alone, is not overwritten with 2. Null also reads as 0, so it is tested separately to
        // let a real 0 be written.
        if (wholeNumber(TCDVIPRule.value(f)) != v || TCDVIPRule.value(f).isNull())
            TCDVIPRule.setValue(f, Value(std::int64_t(v)));
    };
    setIfChanged("RecordMoney", edtRecordMoney->text().toInt());
    setIfChanged("ResumeVIPRecord", edtResumeVIPRecord->text().toInt());
    setIfChanged("VIPRecord", edtVIPRecord->text().toInt());
    setIfChanged("VIPAddRecord", edtVIPAddRecord->text().toInt());
    // checkedId() is -1 when no button is checked; max() turns that into 0, the first choice.
    setIfChanged("CHRecordType", std::max(0, rgCHRecordType->checkedId()));
    setIfChanged("RecordType", std::max(0, rgRecordType->checkedId()));
    setIfChanged("ResumeVIPType", std::max(0, rgResumeVIPType->checkedId()));
    if (TCDVIPRule.changeCount() == 0)
        return;
    if (TCDVIPRule.applyUpdates(0) == 0) {
        golPub().ShowMsg(QStringLiteral("1029"));
        // The settlement takes its points rules from golPub().VIPRule, so the copy in memory is
        // loaded again; otherwise a run in this session would still use the old values.
        golPub().LoadVIPRule();
    } else {
        golPub().ShowMsg(QStringLiteral("1030"));
    }
}

void TFrmBaseVIPUpgrade::PrintGrid()
{
    // Prints the grid's rows as they stand in the window, with the window title as heading, so
    // edits not yet saved can appear on the sheet.
    GridPrint::preview(GridPrint::sheetOf(*DBGridEh1, windowTitle()), this);
}

void TFrmBaseVIPUpgrade::ExportGrid()
{
    // Export only: the rows of this grid are not categories to import.
    ExcelInOut::ShowExcelInOut(this, *DBGridEh1, QString(), QString(), false);
}

void TFrmBaseVIPUpgrade::EditColumns()
{
    // The layout is applied again only when the setup call returns true; without the connection
    // the menu entry does nothing.
    if (DM().DBDitCon.isOpen() && ListPub::ShowGridColSetup(LayoutName, this))
        ListPub::LoadGridLayout(*DBGridEh1, LayoutName);
}
