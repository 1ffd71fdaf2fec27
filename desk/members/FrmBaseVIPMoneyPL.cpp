/*
 * Gathers stored-value cards in a local list (m_tcd, drawn by Grid) and tops them all up by one
 * amount. FindCards and AddCard each query into a short-lived dataset and pass it to addRows,
 * which skips cards whose id is already in m_listed; RemoveCard and reopen keep that set in step
 * with the rows. Save checks the input, copies the list into plain Card records, locks the input
 * and hands the records to TopUpBatch::Run, then shows the outcome card by card. m_busy turns back
 * the list actions, Save and closing during a run, because the progress display lets events
 * through.
 */
#include "FrmBaseVIPMoneyPL.h"

#include "Captions.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "DeskApplication.h"
#include "FrmBaseVIPList.h"
#include "MemberLookup.h"
#include "MemberPrompts.h"
#include "QuoletPublic.h"
#include "SeedData.h"
#include "members/TopUp.h"
#include "WaitCursor.h"
#include "excel/FrmExcelInOut.h"
#include "kit/DeskModal.h"
#include "kit/GridModel.h"
#include "kit/GridPrint.h"
#include "kit/ListGrid.h"
#include "kit/ListPub.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The parent owns the new widget, so callers keep plain pointers and delete nothing.
template <class W>
W* named(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter in an edit field would press one of
    // them. Switching that off leaves Enter without such a side effect.
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Fields shown in the grid, in column order. A field added here must also go into CopiedFields, or
// its column stays empty.
const char* const ListFields[] = {"P_VIP", "VIPName", "VIPType", "VIPClass", "VIPStatus", "VIPRecord", "VIPTotal",
                                  "VIPMoney", "VIPSex", "isXQ", "EndDate", "EFD", "Discount"};
// Fields addRows copies from a search result: the shown ones plus Aut_ID. That id has no column,
// but addRows and RemoveCard use it as the key and Save passes it on to the batch.
const char* const CopiedFields[] = {"Aut_ID", "P_VIP", "VIPName", "VIPType", "VIPClass", "VIPStatus", "VIPRecord",
                                    "VIPTotal", "VIPMoney", "VIPSex", "isXQ", "EndDate", "EFD", "Discount"};

// Builds one column per entry of ListFields, titled from the seed data. The footer sums VIPMoney
// and counts the cards under the first column, whichever field stands first.
std::vector<GridColumn> listColumns()
{
    std::vector<GridColumn> cols;
    for (const char* f : ListFields) {
        GridColumn c;
        c.field = QString::fromLatin1(f);
        c.title = Seed::columnTitle(c.field);
        c.width = 80;
        if (c.field == QLatin1String("VIPMoney"))
            c.footer = GridColumn::Footer::Sum;
        cols.push_back(c);
    }
    cols.front().footer = GridColumn::Footer::Count;
    return cols;
}

// Whole amounts, at most twelve digits (the checks of TopUp refuse the rest).
QLineEdit* amountEdit(QWidget* parent, const char* name)
{
    auto* e = named<QLineEdit>(parent, name);
    // The pattern takes digits only, so neither a sign nor a decimal point can be typed. It also
    // accepts no digits at all, which lets the operator clear the box. The edit owns the
    // validator.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), e));
    return e;
}

// Text that does not parse as an amount counts as zero; Save then refuses it for the paid amount
// and leaves the credited amount to TopUp::AmountRefusal.
Currency amountOf(const QLineEdit* e)
{
    return Currency::parse(e->text()).value_or(Currency());
}

} // namespace

TFrmBaseVIPMoneyPL::TFrmBaseVIPMoneyPL(QWidget* parent)
    : TFrmBase(parent)
    , m_tcd(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")))
{
    setObjectName(QStringLiteral("FrmBaseVIPMoneyPL"));
    setWindowTitle(QStringLiteral("批量充值"));
    setTag(3007);

    auto* panel = named<QGroupBox>(this, "bsSkinPanel2");
    panel->setTitle(QStringLiteral("选择会员卡"));
    bsSkinPanel2 = panel;
    bsSkinComboBox1 = named<QComboBox>(panel, "bsSkinComboBox1");
    Captions::setTag(bsSkinComboBox1, 889);
    Captions::setHint(bsSkinComboBox1, TFrmBaseVIP::ClassListName());
    bsSkinEdit1 = named<QLineEdit>(panel, "bsSkinEdit1");
    bsSkinEdit2 = named<QLineEdit>(panel, "bsSkinEdit2");
    for (QLineEdit* e : {bsSkinEdit1, bsSkinEdit2})
        e->setMaxLength(50);
    bsSkinSpeedButton1 = button(panel, "bsSkinSpeedButton1", "查找");
    auto* sel = new QHBoxLayout(panel);
    sel->addWidget(label(panel, "bsSkinStdLabel1", "会员等级"));
    sel->addWidget(bsSkinComboBox1, 1);
    sel->addWidget(label(panel, "bsSkinStdLabel2", "卡号从"));
    sel->addWidget(bsSkinEdit1, 1);
    sel->addWidget(label(panel, "bsSkinStdLabel3", "到"));
    sel->addWidget(bsSkinEdit2, 1);
    sel->addWidget(bsSkinSpeedButton1);

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumns(listColumns());
    Grid->setSource(std::make_shared<DataSetSource>(*m_tcd));
    Grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* n1 = menu.addAction(QStringLiteral("编辑显示列"), this, [this] { EditColumns(); });
        n1->setObjectName(QStringLiteral("N1"));
        menu.exec(Grid->view()->viewport()->mapToGlobal(at));
    });
    // The grid is not among the widgets LockInput disables, so a double click still arrives after
    // a run; RemoveCard checks for that itself.
    connect(Grid->view(), &QAbstractItemView::doubleClicked, this, [this] { RemoveCard(); });

    auto* box = named<QGroupBox>(this, "bsSkinGroupBox2");
    box->setTitle(QStringLiteral("充值"));
    bsSkinGroupBox2 = box;
    bsSkinNumericEdit1 = amountEdit(box, "bsSkinNumericEdit1");
    bsSkinNumericEdit2 = amountEdit(box, "bsSkinNumericEdit2");
    bsSkinComboBox2 = named<QComboBox>(box, "bsSkinComboBox2");
    Captions::setTag(bsSkinComboBox2, 888);
    Captions::setHint(bsSkinComboBox2, QStringLiteral("VIPMoney"));
    bsSkinComboBox3 = named<QComboBox>(box, "bsSkinComboBox3");
    Captions::setTag(bsSkinComboBox3, 889);
    Captions::setHint(bsSkinComboBox3, TFrmBaseVIP::BranchListName());
    bsSkinMemo1 = named<QPlainTextEdit>(box, "bsSkinMemo1");
    bsSkinMemo1->setMaximumHeight(60);
    auto* form = new QFormLayout(box);
    form->addRow(label(box, "bsSkinStdLabel4", "充值金额"), bsSkinNumericEdit1);
    form->addRow(label(box, "bsSkinStdLabel5", "实充金额"), bsSkinNumericEdit2);
    form->addRow(label(box, "bsSkinStdLabel6", "充值类型"), bsSkinComboBox2);
    form->addRow(label(box, "bsSkinStdLabel7", "分店"), bsSkinComboBox3);
    form->addRow(label(box, "bsSkinStdLabel8", "备注"), bsSkinMemo1);

    sptNew = button(this, "sptNew", "增加");
    sptDelete = button(this, "sptDelete", "删除");
    sbtRefresh = button(this, "sbtRefresh", "清空");
    sptExcel = button(this, "sptExcel", "导出");
    sptEdit = button(this, "sptEdit", "打印");
    bsSkinButton1 = button(this, "bsSkinButton1", "确定");
    bsSkinButton2 = button(this, "bsSkinButton2", "关闭");
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {sptNew, sptDelete, sbtRefresh, sptExcel, sptEdit})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(bsSkinButton1);
    bar->addWidget(bsSkinButton2);

    auto* body = new QHBoxLayout;
    body->addWidget(Grid, 1);
    body->addWidget(box);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(panel);
    lay->addLayout(body, 1);
    lay->addLayout(bar);
    resize(980, 560);

    // The credited amount follows each change of the paid one, but not the other way round. Paid
    // 500 puts 500 in both; the operator may then raise credited to 550, and changing paid to 600
    // afterwards sets credited to 600 again. So a differing credited amount has to be typed last.
    connect(bsSkinNumericEdit1, &QLineEdit::textChanged, bsSkinNumericEdit2, &QLineEdit::setText);
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmBaseVIPMoneyPL::FindCards);
    connect(sptNew, &QPushButton::clicked, this, &TFrmBaseVIPMoneyPL::AddCard);
    connect(sptDelete, &QPushButton::clicked, this, &TFrmBaseVIPMoneyPL::RemoveCard);
    connect(sbtRefresh, &QPushButton::clicked, this, &TFrmBaseVIPMoneyPL::EmptyList);
    connect(sptExcel, &QPushButton::clicked, this,
            [this] { DeskGuard([this] { ExcelInOut::ShowExcelInOut(this, *Grid, QStringLiteral("P_VIP"), QString(), false); }); });
    connect(sptEdit, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            if (m_tcd->isOpen())
                GridPrint::preview(GridPrint::sheetOf(*Grid, windowTitle()), this);
        });
    });
    connect(bsSkinButton1, &QPushButton::clicked, this, &TFrmBaseVIPMoneyPL::Save);
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        // The shortcut does not go through the button, so the lock has to be asked for here.
        // Without this test Ctrl+Enter could run a list again after it has been credited.
        if (bsSkinButton1->isEnabled())
            Save();
    });
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPMoneyPL::~TFrmBaseVIPMoneyPL()
{
    // Members are destroyed before the child widgets, so m_tcd goes while Grid still exists.
    // Detaching the source first keeps the grid from reading a dataset that is gone.
    Grid->setSource(nullptr);
}

// Sets the window up on its first showing only. Spontaneous events, such as a restore from the
// minimised state, and later showings pass by, so the list and the operator's choices survive
// them.
void TFrmBaseVIPMoneyPL::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (e->spontaneous() || m_shown)
        return;
    m_shown = true;
    DeskGuard([this] {
        reopen();
        ListPub::LoadGridLayout(*Grid, objectName());
        for (QComboBox* box : {bsSkinComboBox2, bsSkinComboBox3})
            if (box->count() > 0)
                box->setCurrentIndex(0);
        // No class chosen until the operator picks one.
        bsSkinComboBox1->setCurrentIndex(-1);
    });
}

// Refuses to close during a run, because Save is still on the stack and uses this window and its
// progress dialog. The flag stays set until the result list has been closed as well.
void TFrmBaseVIPMoneyPL::closeEvent(QCloseEvent* e)
{
    if (m_busy) {
        e->ignore();
        return;
    }
    // A window that was never shown has not loaded its column layout, so it must not write one
    // back.
    if (m_shown)
        DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

// Empties the list and opens it again for appending. The sort goes first, and the grid is reset
// after the close and again after the open, so it does not keep rows of the old set.
void TFrmBaseVIPMoneyPL::reopen()
{
    Grid->clearSort();
    m_tcd->close();
    Grid->model()->reset();
    // The condition is false for each row, so the query brings the columns without any card.
    // addRows then fills the set locally.
    m_tcd->open(QStringLiteral("select %1 from P_VIP where 1<>1").arg(MemberLookup::CardColumns()));
    m_listed.clear();
    Grid->model()->reset();
}

// Appends the found cards to the list and leaves what is there already. Searches may overlap:
// after 100 to 200, a search from 150 to 250 adds only the cards above 200, so a card is not
// credited twice in one run.
void TFrmBaseVIPMoneyPL::addRows(ClientDataSet& found)
{
    for (int r = 0; r < found.recordCount(); ++r) {
        const qint64 id = found.value(r, QStringLiteral("Aut_ID")).toInt();
        if (m_listed.contains(id))
            continue;
        m_listed.insert(id);
        m_tcd->append();
        for (const char* f : CopiedFields)
            m_tcd->setValue(QString::fromLatin1(f), found.value(r, QString::fromLatin1(f)));
        // On a long result, lets the window repaint after row 200, 400 and so on. User input stays
        // out, so no click can change the list halfway through the copying.
        if (r % 200 == 199)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // One reset after the loop redraws rows and footers together instead of once per card.
    Grid->model()->reset();
}

// Adds to the list rather than replacing it, so several classes or ranges can be gathered before
// one OK. A refused class or range shows its message before the server is asked.
void TFrmBaseVIPMoneyPL::FindCards()
{
    DeskGuard([this] {
        if (m_busy)
            return;
        const QString cls = bsSkinComboBox1->currentText();
        const QString from = bsSkinEdit1->text();
        const QString to = bsSkinEdit2->text();
        if (const QString r = TopUpBatch::FindRefusal(cls, from, to); !r.isEmpty())
            return void(golPub().ShowMsg(r));
        WaitCursor wait;
        ClientDataSet found(DM().SocketCon, QStringLiteral("DPSQL1"));
        TopUpBatch::OpenFind(found, cls, from, to);
        addRows(found);
    });
}

void TFrmBaseVIPMoneyPL::AddCard()
{
    DeskGuard([this] {
        if (m_busy)
            return;
        const std::optional<std::int64_t> id = MemberPrompts::LookupMember(this);
        if (!id)
            return;
        ClientDataSet found(DM().SocketCon, QStringLiteral("DPSQL1"));
        // The card type is tested again in the query, because the prompt may return a member of
        // another type. Such a card gives no row, and addRows then adds nothing.
        found.open(QStringLiteral("select %1 from P_VIP where Aut_ID = ? and VIPType = ?").arg(MemberLookup::CardColumns()),
                   {Value(*id), Value(TopUp::StoredValue)});
        addRows(found);
    });
}

void TFrmBaseVIPMoneyPL::RemoveCard()
{
    DeskGuard([this] {
        // The disabled OK button stands for a locked list: after a run the cards must stay as they
        // were credited.
        if (m_busy || !bsSkinButton1->isEnabled() || m_tcd->recordCount() == 0)
            return;
        m_tcd->setRecNo(Grid->currentRow());
        // The id has to be read before deleteRecord, while the row is still current. Taking it out
        // of m_listed allows the card to be added again later.
        m_listed.remove(m_tcd->value(QStringLiteral("Aut_ID")).toInt());
        m_tcd->deleteRecord();
        Grid->model()->reset();
    });
}

void TFrmBaseVIPMoneyPL::EmptyList()
{
    DeskGuard([this] {
        if (!m_busy)
            reopen();
    });
}

void TFrmBaseVIPMoneyPL::EditColumns()
{
    DeskGuard([this] {
        if (ListPub::ShowGridColSetup(objectName(), this))
            ListPub::LoadGridLayout(*Grid, objectName());
    });
}

// Export, print, close and the grid stay usable, so the list can still be printed or saved after a
// run.
void TFrmBaseVIPMoneyPL::LockInput(bool on)
{
    // The casts give the braced list a single element type; without them the loop does not
    // compile, as the panels are QWidget pointers and the buttons are not.
    for (QWidget* w : {bsSkinGroupBox2, static_cast<QWidget*>(bsSkinButton1), bsSkinPanel2,
                       static_cast<QWidget*>(sptDelete), static_cast<QWidget*>(sptNew), static_cast<QWidget*>(sbtRefresh)})
        w->setEnabled(!on);
}

// Runs the batch in a fixed order: refusals first, while nothing is locked or booked, then a copy
// of the cards, the lock, the run and the result list.
void TFrmBaseVIPMoneyPL::Save()
{
    DeskGuard([this] {
        TQuoletPublic& pub = golPub();
        if (m_busy)
            return void(pub.ShowText(TopUpBatch::Busy));
        if (m_tcd->recordCount() == 0)
            return void(pub.ShowMsg(QStringLiteral("2054")));
        TopUpBatch::Settings s;
        s.paid = amountOf(bsSkinNumericEdit1);
        s.credited = amountOf(bsSkinNumericEdit2);
        // Zero, which an empty box also gives, has its own message and is sorted out before the
        // general check of both amounts.
        if (s.paid.isZero())
            return void(pub.ShowMsg(QStringLiteral("2055")));
        if (const QString r = TopUp::AmountRefusal(s.paid, s.credited); !r.isEmpty())
            return void(pub.ShowText(r));
        s.kind = bsSkinComboBox2->currentText();
        s.branch = bsSkinComboBox3->currentText();
        s.memo = bsSkinMemo1->toPlainText();
        s.operatorName = pub.UserName;

        // The batch works on copies, not on the dataset behind the grid. VIPMoney is the balance
        // as it stood when the card was listed; it is not read again here.
        std::vector<TopUpBatch::Card> cards;
        cards.reserve(std::size_t(m_tcd->recordCount()));
        for (int r = 0; r < m_tcd->recordCount(); ++r)
            cards.push_back({m_tcd->value(r, QStringLiteral("Aut_ID")).toInt(), m_tcd->value(r, QStringLiteral("P_VIP")).toString(),
                             m_tcd->value(r, QStringLiteral("VIPMoney")).toCurrency()});

        // Must be set before the progress dialog first handles events, or a second OK could get
        // in.
        m_busy = true;
        // Clears the flag on each way out, including an exception from the run; otherwise the
        // window could no longer be closed.
        struct Idle {
            TFrmBaseVIPMoneyPL* w;
            ~Idle() { w->m_busy = false; }
        } idle{this};
        LockInput(true);
        // An empty cancel text leaves out the cancel button, so the dialog offers no way to stop
        // between two cards.
        QProgressDialog progress(QStringLiteral("正在充值..."), QString(), 0, int(cards.size()), this);
        progress.setObjectName(QStringLiteral("progress"));
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        // Shows the dialog at once; by default Qt waits to see whether the work takes long.
        progress.setMinimumDuration(0);
        progress.setValue(0);
        m_result = TopUpBatch::Run(
            DM().SocketCon, cards, s,
            [&pub](int n) { return pub.GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), n); },
            [&progress](int done) {
                // For a modal progress dialog setValue handles pending events itself, user input
                // included. That is why the handlers test m_busy instead of relying on the
                // restricted call below.
                progress.setValue(done);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        progress.reset();
        // Only a run that did not start gives the input back. After a started one the lock stays,
        // even if some cards failed, so another OK cannot credit the finished cards again.
        if (!m_result.started) {
            LockInput(false);
            return void(pub.ShowText(TopUpBatch::Busy));
        }
        TFrmBaseVIPMoneyPLResult list(this, m_result);
        DeskModal::run(list);
        // With 50 lines and 50 done the plain success message appears; with 48 done the operator
        // gets the summary instead.
        if (m_result.done() == int(m_result.lines.size()))
            pub.ShowMsg(QStringLiteral("1029"));
        else
            pub.ShowText(TopUpBatch::Summary(m_result));
    });
}

// Copies the texts into table items and keeps no reference to the result, so the default argument,
// a temporary, is fine here.
TFrmBaseVIPMoneyPLResult::TFrmBaseVIPMoneyPLResult(QWidget* parent, const TopUpBatch::Result& result)
    : TFrmBase(parent)
{
    setObjectName(QStringLiteral("FrmBaseVIPMoneyPLResult"));
    setWindowTitle(QStringLiteral("充值结果"));
    Grid = new QTableWidget(int(result.lines.size()), 2, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("卡号"), QStringLiteral("结果")});
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < int(result.lines.size()); ++r) {
        const TopUpBatch::Line& l = result.lines[std::size_t(r)];
        Grid->setItem(r, 0, new QTableWidgetItem(l.cardNo));
        // A line that was not done shows the reason the batch recorded for it.
        Grid->setItem(r, 1, new QTableWidgetItem(l.done ? QStringLiteral("已充值") : l.reason));
    }
    bsSkinButton1 = new QPushButton(QStringLiteral("关闭"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Grid, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(bsSkinButton1);
    lay->addLayout(bar);
    resize(480, 420);
    connect(bsSkinButton1, &QPushButton::clicked, this, &QDialog::accept);
}
