/*
 * Runs the member list: it sets up query, columns, tree and commands on the list frame, then
 * creates, opens and deletes cards from it. Buttons, context actions, double click and keys all
 * end in the same few methods, which work on the grid's current row. Editing and batch creation go
 * through two replaceable functions held once for the whole program, so they can be installed
 * before a list exists. Deleting is done here, through the list's own dataset, and leaves a line
 * in the log.
 */
#include "FrmBaseVIPList.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DeskApplication.h"
#include "ErrorLog.h"
#include "FrmBaseVIPCreate.h"
#include "MemberLookup.h"
#include "ListGrid.h"
#include "ProgramFolder.h"
#include "QuoletPublic.h"
#include "SeedData.h"
#include "catalog/CategoryRules.h"
#include "kit/DeskButtons.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QPalette>
#include <QLayout>
#include <QPushButton>
#include <QTableView>

using DeskButtons::button;

namespace {

// A function-local static is built on first use, so an editor can be installed at any point of
// start-up. It is empty until then, which NewCard and OpenCard test for.
TFrmBaseVIP::CardEditor& editorStore()
{
    static TFrmBaseVIP::CardEditor editor;
    return editor;
}

// Same pattern as editorStore, but here an empty function selects the built-in dialog in
// CreateBatch.
TFrmBaseVIP::BatchRunner& batchStore()
{
    static TFrmBaseVIP::BatchRunner runner;
    return runner;
}

// The view is the action's parent and deletes it; addAction alone would not pass on ownership.
QAction* menuEntry(QWidget* view, const char* name, const char* caption)
{
    auto* a = new QAction(QString::fromUtf8(caption), view);
    a->setObjectName(QString::fromLatin1(name));
    view->addAction(a);
    return a;
}

// The design columns, in order (the password column is not among them).
const char* const DesignFields[] = {
    "P_VIP", "P_Code", "VIPName", "Discount", "VIPType", "VIPClass", "VIPYH", "VIPStatus", "VIPRecord",
    "VIPTotal", "VIPUseRecord", "VIPNoRecord", "VIPMoney", "VIPTimes", "VIPUseTimes", "VIPUpgrad", "VIPSex",
    "VIPTel", "VIPMobile", "VIPAdress", "VIPCardType", "VIPCardNo", "VIPBirthDate", "VIPNBirthDate", "VIPWork",
    "VIPMajor", "VIPRemark", "JoinDate", "isXQ", "EndDate", "ResumeVIP", "EFD"};

} // namespace

void TFrmBaseVIP::setCardEditor(CardEditor editor)
{
    editorStore() = std::move(editor);
}

const TFrmBaseVIP::CardEditor& TFrmBaseVIP::cardEditor()
{
    return editorStore();
}

void TFrmBaseVIP::setBatchRunner(BatchRunner runner)
{
    batchStore() = std::move(runner);
}

QString TFrmBaseVIP::BaseQuery()
{
    return QStringLiteral("select %1 from P_VIP").arg(MemberLookup::CardColumns());
}

std::vector<GridColumn> TFrmBaseVIP::DesignColumns()
{
    static const QStringList money{"VIPRecord", "VIPTotal", "VIPUseRecord", "VIPNoRecord", "VIPMoney", "VIPTimes",
                                   "VIPUseTimes"};
    std::vector<GridColumn> cols;
    for (const char* f : DesignFields) {
        GridColumn c;
        c.field = QString::fromLatin1(f);
        c.title = Seed::columnTitle(c.field);
        // The conditional binds more loosely than the or, so either test gives 140 and everything
        // else 80.
        c.width = c.field.startsWith(QLatin1String("VIPAdress")) || c.field == QLatin1String("VIPRemark") ? 140 : 80;
        if (money.contains(c.field))
            c.footer = GridColumn::Footer::Sum;
        cols.push_back(c);
    }
    // Set after the loop on the first column, P_VIP, which is not in the money list, so no sum is
    // overwritten. Another first field would take over the count.
    cols.front().footer = GridColumn::Footer::Count;
    return cols;
}

QString TFrmBaseVIP::ClassListName()
{
    return Categories::kindOf(Categories::MemberClasses);
}

QString TFrmBaseVIP::BranchListName()
{
    return Categories::kindOf(Categories::Branches);
}

TFrmBaseVIP::TFrmBaseVIP(QWidget* parent)
    : TFrmBaseList(parent, QStringLiteral("PBBL"))
{
    setObjectName(QStringLiteral("FrmBaseVIP"));
    setWindowTitle(QStringLiteral("会员登记"));
    setBaseQuery(BaseQuery());
    ImportTable = QStringLiteral("P_VIP");
    DataSet().setTableName(QStringLiteral("P_VIP"));
    DataSet().setKeyField(QStringLiteral("Aut_ID"));
    Grid->setColumns(DesignColumns());
    // Alternating rows in light green, rows 20 pixels high.
    QPalette look = Grid->view()->palette();
    look.setColor(QPalette::AlternateBase, QColor(0xF7, 0xFF, 0xF7));
    Grid->view()->setPalette(look);
    Grid->view()->setAlternatingRowColors(true);
    Grid->view()->verticalHeader()->setDefaultSectionSize(20);
    // Sources and captions are matched by position: the second source, member classes, belongs to
    // the second caption. Add or move entries in both lists together.
    setTreeSources({TreeSource{TreeSource::Dictionary, QStringLiteral("VIPtype"), QStringLiteral("VIPtype")},
                    TreeSource{TreeSource::Category, ClassListName(), QStringLiteral("VIPClass")},
                    TreeSource{TreeSource::Category, BranchListName(), QStringLiteral("EFD")},
                    TreeSource{TreeSource::Dictionary, QStringLiteral("VIPStatus"), QStringLiteral("VIPStatus")}},
                   {QStringLiteral("卡类型"), QStringLiteral("会员等级"), QStringLiteral("分店"), QStringLiteral("状态")});

    sptNew = button(this, "sptNew", "新增");
    sptOK = button(this, "sptOK", "修改");
    sptDelete = button(this, "sptDelete", "删除");
    bsSkinSpeedButton1 = button(this, "bsSkinSpeedButton1", "批量制卡");
    // The frame's button bar is the first row of its layout.
    if (auto* bar = qobject_cast<QBoxLayout*>(layout()->itemAt(0)->layout())) {
        bar->insertWidget(0, bsSkinSpeedButton1);
        bar->insertWidget(0, sptDelete);
        bar->insertWidget(0, sptOK);
        bar->insertWidget(0, sptNew);
    }
    QWidget* view = Grid->view();
    connect(menuEntry(view, "N2", "打印"), &QAction::triggered, this, &TFrmBaseList::PrintGrid);
    connect(menuEntry(view, "N3", "新增"), &QAction::triggered, this, &TFrmBaseVIP::NewCard);
    connect(menuEntry(view, "N4", "删除"), &QAction::triggered, this, &TFrmBaseVIP::DeleteCard);
    connect(menuEntry(view, "N5", "保存"), &QAction::triggered, this, &TFrmBaseVIP::OpenCard);
    connect(menuEntry(view, "N6", "刷新"), &QAction::triggered, this, &TFrmBaseList::Refresh);

    connect(sptNew, &QPushButton::clicked, this, &TFrmBaseVIP::NewCard);
    connect(sptOK, &QPushButton::clicked, this, &TFrmBaseVIP::OpenCard);
    connect(sptDelete, &QPushButton::clicked, this, &TFrmBaseVIP::DeleteCard);
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmBaseVIP::CreateBatch);
    // The clicked index is dropped, because OpenCard asks the grid for its current row.
    connect(Grid->view(), &QTableView::doubleClicked, this, [this] { OpenCard(); });
    connect(CtrlN, &QAction::triggered, this, &TFrmBaseVIP::NewCard);
    // Enter in the grid opens the current card.
    auto* enter = new QAction(Grid->view());
    // Qt treats the main Return key and the keypad Enter as two keys, so both are listed.
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Limits the shortcut to the moments when the view itself has the focus, so Enter in other
    // controls keeps its own effect.
    enter->setShortcutContext(Qt::WidgetShortcut);
    Grid->view()->addAction(enter);
    connect(enter, &QAction::triggered, this, &TFrmBaseVIP::OpenCard);
}

int TFrmBaseVIP::currentRow() const
{
    return Grid->currentRow();
}

void TFrmBaseVIP::NewCard()
{
    DeskGuard([this] {
        // The trailing void() gives the return expression the type void, which the lambda's other
        // exits have too.
        if (!cardEditor())
            return golPub().ShowText(QStringLiteral("该功能尚未提供")), void();
        cardEditor()(this, -1);
        // The editor returns no result, so the list is reloaded whether or not a card was added.
        Refresh();
    });
}

void TFrmBaseVIP::OpenCard()
{
    DeskGuard([this] {
        ClientDataSet& ds = DataSet();
        // With no rows there is no current card, and the id read below would have no record behind
        // it.
        if (!ds.isOpen() || ds.recordCount() == 0)
            return;
        if (!cardEditor())
            return golPub().ShowText(QStringLiteral("该功能尚未提供")), void();
        // The list is not refreshed afterwards: it shows the old values until Refresh.
        cardEditor()(this, ds.value(currentRow(), QStringLiteral("Aut_ID")).toInt());
    });
}

// Deletes the current card after a question, in this order: read its id and number, count what
// refers to it, delete, then log. The log line is written only once the delete has been applied,
// so a refused delete leaves no entry claiming otherwise.
void TFrmBaseVIP::DeleteCard()
{
    DeskGuard([this] {
        ClientDataSet& ds = DataSet();
        if (!ds.isOpen() || ds.recordCount() == 0)
            return;
        if (!golPub().ShowMsg(QStringLiteral("1034"), true))
            return;
        // Row, id and number are kept in locals because the log needs them after the record is
        // gone.
        const int row = currentRow();
        const Value id = ds.value(row, QStringLiteral("Aut_ID"));
        const QString number = ds.value(row, QStringLiteral("P_VIP")).toString();
        // What the card leaves behind: its movements and bills stay (they are
        // the shop's books), so the log says how many there were.
        const auto n = [&](const char* table, const char* keyColumn) {
            ClientDataSet count = DM().NewDataSet();
            // Table and column names cannot be bound as parameters, so they are put into the text;
            // they come only from the literals below. Id and number are bound. A row matching both
            // conditions still counts once.
            count.open(QStringLiteral("select count(*) as N from %1 where %2 = ? or P_VIP = ?")
                           .arg(QLatin1String(table), QLatin1String(keyColumn)),
                       {id, Value(number)});
            return count.recordCount() ? count.value(0, QStringLiteral("N")).toInt() : 0;
        };
        // Counting comes before the delete, so a count query that throws leaves the card in place.
        // The bill lines link to the card by VIPAut_ID, the other three tables by PAut_ID.
        const auto money = n("P_VIPMoney", "PAut_ID"), points = n("P_VIPRecord", "PAut_ID"),
                   packages = n("P_VIPTimeXF", "PAut_ID"), bills = n("D_YW", "VIPAut_ID");
        // deleteRecord takes no row, so the dataset must first be moved to the row that was chosen
        // in the grid.
        ds.setRecNo(row);
        ds.deleteRecord();
        // A result above zero means the delete was not accepted. The pending change is then
        // dropped and the model reset, so that the grid shows the dataset as it stands again.
        if (ds.applyUpdates(0) > 0) {
            ds.cancelUpdates();
            Grid->model()->reset();
            golPub().ShowMsg(QStringLiteral("1031"));
            return;
        }
        Grid->model()->reset();
        // AppDir may be empty; the program folder then takes its place, so the log file still has
        // a full path.
        const QString folder = golPub().AppDir.isEmpty() ? ProgramFolder::path() : golPub().AppDir;
        ErrorLog(QDir(folder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("VIPDelete"))
            .write(QStringLiteral("会员卡 %1 (Aut_ID %2) 由操作员 %3 删除；储值记录 %4 条，积分记录 %5 条，"
                                  "套餐 %6 条，消费明细 %7 条保留")
                       .arg(number)
                       .arg(id.toInt())
                       .arg(golPub().UserName)
                       .arg(money)
                       .arg(points)
                       .arg(packages)
                       .arg(bills));
    });
}

void TFrmBaseVIP::CreateBatch()
{
    DeskGuard([this] {
        // An installed runner replaces the dialog entirely. In both cases the list is reloaded
        // afterwards, with no check whether cards were made.
        if (batchStore()) {
            batchStore()(this);
        } else {
            TFrmBaseVIPCreate dlg(this);
            dlg.exec();
        }
        Refresh();
    });
}

void TFrmBaseVIP::showEvent(QShowEvent* e)
{
    TFrmBaseList::showEvent(e);
    // There is a frame only when the list sits in an MDI area; elsewhere the window keeps its
    // size. This runs on each show, so a list shown again is maximised again.
    if (QMdiSubWindow* frame = MdiFrame())
        frame->showMaximized();
}
