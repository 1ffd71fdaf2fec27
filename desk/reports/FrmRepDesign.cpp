/*
 * Builds and drives the window where report definitions are edited and tried out. CDRep holds the
 * S_Rep rows and is edited through m_source and m_binder; CDRepFilter holds the S_RepFilter rows
 * of the current report, so it is reloaded by loadFilters when that report changes. Edits stay in
 * the local datasets until a save or a delete sends them to the server, and a pending report row
 * must pass CheckEdited before it is posted. Test runs, the table picker and the SQL console share
 * one result dataset, TCD, and one ResultGrid. The hint of ResultGrid records which layout the
 * shown result belongs to, and the column commands act only when it matches the report being
 * edited.
 */
#include "FrmRepDesign.h"

#include "Captions.h"
#include "DM.h"
#include "DataBinding.h"
#include "DeskApplication.h"
#include "FilterPanel.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "PeriodMenu.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "RemoteConnection.h"
#include "WaitCursor.h"
#include "DeskButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

using DeskButtons::button;

namespace {

// The name becomes the objectName, and the parent given here owns the editor.
QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Field names are plain ASCII identifiers and go through fromLatin1; the titles are Chinese
// literals and need fromUtf8 to come out intact.
GridColumn column(const char* field, const char* title, int width)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}

// The value the S_Rep text columns keep for an empty editor.
QString text(const TDataSource& s, const char* field)
{
    // Trimming makes a field holding only blanks count as empty, which the later isEmpty() checks
    // on FrmName rely on.
    return s.FieldText(QString::fromLatin1(field)).trimmed();
}

} // namespace

// m_source is built on a reference to *CDRep, so CDRep must already exist at that point. Members
// are initialised in the order the class declares them, not in the order of this list, so the
// declarations must keep CDRep ahead of m_source.
TFrmRepDesign::TFrmRepDesign(QWidget* parent)
    : TFrmBase(parent)
    , CDRep(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL5")))
    , CDRepFilter(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL4")))
    , CDSQL(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")))
    , TCD(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")))
    , m_source(std::make_unique<TDataSource>(*CDRep))
{
    setObjectName(QStringLiteral("FrmRepDesign"));
    setWindowTitle(QStringLiteral("报表设计"));

    // Left: the report list with its navigator.
    auto* left = new QWidget(this);
    RepGrid = new ListGrid(left);
    RepGrid->setObjectName(QStringLiteral("DBGridEh1"));
    RepGrid->setColumns({column("iTag", "标记", 50), column("iClass", "归类", 80), column("RID", "编号", 60),
                         column("RName", "报表名称", 140)});
    // The grid's source refers to the dataset owned by this window; the destructor has to detach
    // it again.
    RepGrid->setSource(std::make_shared<DataSetSource>(*CDRep));
    // The list only selects a report. Its fields are changed in the bound editors, so that edits
    // pass through m_source and its checks.
    RepGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RepGrid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    RepGrid->view()->setSelectionMode(QAbstractItemView::SingleSelection);
    NavAppend = button(left, "NavAppend", "+");
    NavDelete = button(left, "NavDelete", "-");
    auto* nav = new QHBoxLayout;
    nav->addWidget(NavAppend);
    nav->addWidget(NavDelete);
    nav->addStretch(1);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(2, 2, 2, 2);
    leftLay->addLayout(nav);
    leftLay->addWidget(RepGrid, 1);

    // Upper right: the report's content and its search fields.
    EditPages = new QTabWidget(this);
    EditPages->setObjectName(QStringLiteral("EditPages"));
    // Created without a parent because addTab below takes the page over; the same holds for the
    // other tab pages.
    TabContent = new QWidget;
    TabContent->setObjectName(QStringLiteral("TabContent"));
    edtTag = edit(TabContent, "edtTag");
    edtRID = edit(TabContent, "edtRID");
    edtRName = edit(TabContent, "edtRName");
    edtFrmName = edit(TabContent, "edtFrmName");
    edtDate = edit(TabContent, "edtDate");
    chkProce = new QCheckBox(QStringLiteral("是否存储过程"), TabContent);
    chkProce->setObjectName(QStringLiteral("chkProce"));
    memSQL0 = new QPlainTextEdit(TabContent);
    memSQL0->setObjectName(QStringLiteral("memSQL0"));
    edtWhere = edit(TabContent, "edtWhere");
    edtOrder = edit(TabContent, "edtOrder");
    edtClass = edit(TabContent, "edtClass");
    edtFDField = edit(TabContent, "edtFDField");
    btnSaveRep = button(TabContent, "btnSaveRep", "保存");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("标记"), edtTag);
    form->addRow(QStringLiteral("编号"), edtRID);
    form->addRow(QStringLiteral("报表名称"), edtRName);
    form->addRow(QStringLiteral("窗体名称"), edtFrmName);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(edtDate);
    dateRow->addWidget(new QLabel(QStringLiteral("需要日期过滤，必须输入"), TabContent));
    form->addRow(QStringLiteral("日期字段"), dateRow);
    form->addRow(QString(), chkProce);
    form->addRow(QStringLiteral("SQL0"), memSQL0);
    form->addRow(QStringLiteral("固定条件"), edtWhere);
    form->addRow(QStringLiteral("排序"), edtOrder);
    form->addRow(QStringLiteral("归类"), edtClass);
    form->addRow(QStringLiteral("分店字段"), edtFDField);
    form->addRow(QString(), btnSaveRep);
    auto* contentLay = new QVBoxLayout(TabContent);
    contentLay->addLayout(form);
    EditPages->addTab(TabContent, QStringLiteral("报表内容"));

    TabFilter = new QWidget;
    TabFilter->setObjectName(QStringLiteral("TabFilter"));
    FilterGrid = new ListGrid(TabFilter);
    FilterGrid->setObjectName(QStringLiteral("DBGridEh2"));
    FilterGrid->setColumns({column("RID", "报表编号", 70), column("iOrder", "顺序", 40), column("FieldName", "字段", 90),
                            column("FieldTitle", "显示名", 90), column("DataType", "数类", 40),
                            column("iWidth", "宽度", 40), column("FTabName", "外表", 80), column("FKeyField", "主键", 70),
                            column("FListField", "显键", 70), column("FWhere", "条件", 120)});
    FilterGrid->setSource(std::make_shared<DataSetSource>(*CDRepFilter));
    FilterGrid->setCellEditing(true);   // search fields are edited in place
    NavFilterAppend = button(TabFilter, "NavFilterAppend", "+");
    NavFilterDelete = button(TabFilter, "NavFilterDelete", "-");
    btnSaveFilter = button(TabFilter, "btnSaveFilter", "保存");
    btnShowFilter = button(TabFilter, "btnShowFilter", "显示查询内容");
    btnRunFilter = button(TabFilter, "btnRunFilter", "执行查询报表");
    auto* filterBar = new QHBoxLayout;
    for (QPushButton* b : {NavFilterAppend, NavFilterDelete, btnSaveFilter, btnShowFilter, btnRunFilter})
        filterBar->addWidget(b);
    filterBar->addStretch(1);
    auto* panelBox = new QGroupBox(QStringLiteral("查询内容"), TabFilter);
    panelBox->setObjectName(QStringLiteral("GBFilter"));
    SearchPanel = new FilterPanel;
    SearchPanel->setObjectName(QStringLiteral("pnlFind"));
    auto* scroll = new QScrollArea(panelBox);
    // setWidget gives the scroll area ownership of SearchPanel, which was created without a
    // parent.
    scroll->setWidget(SearchPanel);
    scroll->setWidgetResizable(true);
    auto* panelLay = new QVBoxLayout(panelBox);
    panelLay->addWidget(scroll);
    auto* filterSplit = new QSplitter(TabFilter);
    filterSplit->addWidget(FilterGrid);
    filterSplit->addWidget(panelBox);
    filterSplit->setSizes({500, 220});
    auto* filterLay = new QVBoxLayout(TabFilter);
    filterLay->addLayout(filterBar);
    filterLay->addWidget(filterSplit, 1);
    EditPages->addTab(TabFilter, QStringLiteral("报表查询字段"));

    // The run bar: test run, columns, dates, tables, console.
    btnRun = button(this, "btnRun", "执行报表");
    btnColumns = button(this, "btnColumns", "显示列");
    btnWidths = button(this, "btnWidths", "保存列宽");
    btnPeriod = new QToolButton(this);
    btnPeriod->setObjectName(QStringLiteral("btnPeriod"));
    btnPeriod->setText(QStringLiteral("时段"));
    PMTime = PeriodMenu::make(this, [this](int tag) { ChoosePeriod(tag); });
    btnPeriod->setMenu(PMTime);
    btnPeriod->setPopupMode(QToolButton::InstantPopup);
    dtBegin = new QDateEdit(this);
    dtBegin->setObjectName(QStringLiteral("dtBegin"));
    dtEnd = new QDateEdit(this);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    for (QDateEdit* d : {dtBegin, dtEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    cbTables = new QComboBox(this);
    cbTables->setObjectName(QStringLiteral("cbTables"));
    cbTables->setMinimumWidth(140);
    btnClose = button(this, "btnClose", "关闭");
    auto* runBar = new QHBoxLayout;
    runBar->addWidget(btnRun);
    runBar->addWidget(btnColumns);
    runBar->addWidget(btnWidths);
    runBar->addWidget(btnPeriod);
    runBar->addWidget(new QLabel(QStringLiteral("起始"), this));
    runBar->addWidget(dtBegin);
    runBar->addWidget(new QLabel(QStringLiteral("至"), this));
    runBar->addWidget(dtEnd);
    runBar->addWidget(new QLabel(QStringLiteral("表名"), this));
    runBar->addWidget(cbTables);
    runBar->addStretch(1);
    runBar->addWidget(btnClose);

    memSQL = new QPlainTextEdit(this);
    memSQL->setObjectName(QStringLiteral("memSQL"));
    memSQL->setMaximumHeight(70);
    btnRunSQL = button(this, "btnRunSQL", "执行SQL");
    auto* sqlBar = new QHBoxLayout;
    sqlBar->addWidget(new QLabel(QStringLiteral("SQL"), this));
    sqlBar->addWidget(memSQL, 1);
    sqlBar->addWidget(btnRunSQL);

    // Lower part: the result and the error log.
    ResultPages = new QTabWidget(this);
    ResultPages->setObjectName(QStringLiteral("ResultPages"));
    TabResult = new QWidget;
    TabResult->setObjectName(QStringLiteral("TabResult"));
    ResultGrid = new ListGrid(TabResult);
    ResultGrid->setObjectName(QStringLiteral("DBGridEh3"));
    ResultGrid->setSource(std::make_shared<DataSetSource>(*TCD));
    ResultGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultGrid->view()->setStyleSheet(
        QStringLiteral("QTableView { background: white; alternate-background-color: rgb(228,228,228); }"));
    memCondition = new QPlainTextEdit(TabResult);
    memCondition->setObjectName(QStringLiteral("memCondition"));
    memCondition->setReadOnly(true);
    memCondition->setMaximumHeight(50);
    auto* resultLay = new QVBoxLayout(TabResult);
    resultLay->setContentsMargins(2, 2, 2, 2);
    resultLay->addWidget(ResultGrid, 1);
    resultLay->addWidget(memCondition);
    ResultPages->addTab(TabResult, QStringLiteral("执行结果"));
    TabErrors = new QWidget;
    TabErrors->setObjectName(QStringLiteral("TabErrors"));
    memErrors = new QPlainTextEdit(TabErrors);
    memErrors->setObjectName(QStringLiteral("memErrors"));
    memErrors->setReadOnly(true);
    auto* errLay = new QVBoxLayout(TabErrors);
    errLay->addWidget(memErrors);
    ResultPages->addTab(TabErrors, QStringLiteral("出错日志"));

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(EditPages);
    auto* lower = new QWidget(right);
    auto* lowerLay = new QVBoxLayout(lower);
    lowerLay->setContentsMargins(0, 0, 0, 0);
    lowerLay->addLayout(runBar);
    lowerLay->addLayout(sqlBar);
    lowerLay->addWidget(ResultPages, 1);
    right->addWidget(lower);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    // Index 1 is the right side: extra window width goes to the editors and results, while the
    // report list keeps its width.
    split->setStretchFactor(1, 1);
    split->setSizes({300, 700});
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(split);
    resize(1024, 720);

    // From here on each editor is tied to one S_Rep column of the current record. Code that moves
    // or reloads CDRep has to call ShowAll afterwards, or the editors go on showing the previous
    // record.
    m_binder = new TDataBinder(*m_source, this);
    m_binder->bindEdit(edtTag, QStringLiteral("iTag"));
    m_binder->bindEdit(edtRID, QStringLiteral("RID"));
    m_binder->bindEdit(edtRName, QStringLiteral("RName"));
    m_binder->bindEdit(edtFrmName, QStringLiteral("FrmName"));
    m_binder->bindEdit(edtDate, QStringLiteral("sDate"));
    m_binder->bindCheck(chkProce, QStringLiteral("isProce"));
    m_binder->bindMemo(memSQL0, QStringLiteral("SQL0"));
    m_binder->bindEdit(edtWhere, QStringLiteral("sWhere"));
    m_binder->bindEdit(edtOrder, QStringLiteral("sOrder"));
    m_binder->bindEdit(edtClass, QStringLiteral("iClass"));
    m_binder->bindEdit(edtFDField, QStringLiteral("FDField"));
    // A new report starts as a plain statement: isProce gets a definite false instead of being
    // left unset until someone touches the check box.
    m_source->setOnNewRecord([](TDataSource& s) { s.SetField(QStringLiteral("isProce"), Value(false)); });

    // The clicked index counts rows as the view shows them; sourceRow turns it into the dataset's
    // row number, which is what MoveTo expects.
    connect(RepGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        DeskGuard([&] { MoveTo(RepGrid->model()->sourceRow(i.row())); });
    });
    connect(NavAppend, &QPushButton::clicked, this, [this] { DeskGuard([this] { AppendReport(); }); });
    connect(NavDelete, &QPushButton::clicked, this, [this] { DeskGuard([this] { DeleteReport(); }); });
    connect(btnSaveRep, &QPushButton::clicked, this, [this] { DeskGuard([this] { SaveReport(); }); });
    connect(NavFilterAppend, &QPushButton::clicked, this, [this] { DeskGuard([this] { AppendFilter(); }); });
    connect(NavFilterDelete, &QPushButton::clicked, this, [this] { DeskGuard([this] { DeleteFilter(); }); });
    connect(btnSaveFilter, &QPushButton::clicked, this, [this] { DeskGuard([this] { SaveFilters(); }); });
    connect(btnShowFilter, &QPushButton::clicked, this, [this] { DeskGuard([this] { ShowFilterPanel(); }); });
    connect(btnRunFilter, &QPushButton::clicked, this, [this] { DeskGuard([this] { RunFilteredReport(); }); });
    connect(btnRun, &QPushButton::clicked, this, [this] { DeskGuard([this] { RunReport(); }); });
    connect(btnColumns, &QPushButton::clicked, this, [this] { DeskGuard([this] { EditColumns(); }); });
    connect(btnWidths, &QPushButton::clicked, this, [this] { DeskGuard([this] { SaveColumnWidths(); }); });
    // textActivated fires only when the user picks an entry. Filling the box in OpenAll also
    // changes its current text, but that must not start a query.
    connect(cbTables, &QComboBox::textActivated, this, [this](const QString& t) { DeskGuard([&] { ChooseTable(t); }); });
    connect(btnRunSQL, &QPushButton::clicked, this, [this] { DeskGuard([this] { RunSQL(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

// The datasets are members and are destroyed before the QWidget base class deletes the child
// grids. Without detaching the sources first, the grids would outlive the datasets their sources
// refer to.
TFrmRepDesign::~TFrmRepDesign()
{
    for (ListGrid* g : {RepGrid, FilterGrid, ResultGrid})
        g->setSource(nullptr);
}

// True only for system operators; RunSQL asks this before it sends a typed statement.
bool TFrmRepDesign::Allowed()
{
    return golPub().UserIsSys;
}

// The layout name is kept as the hint of ResultGrid. TestRun sets it to the report's FrmName;
// ChooseTable and RunSQL empty it, because their results belong to no report layout.
QString TFrmRepDesign::ResultLayout() const
{
    return Captions::hint(ResultGrid);
}

// Loads the data on the first real show only. Spontaneous events, such as the window being
// restored by the window system, and later shows leave the datasets and any edits alone.
void TFrmRepDesign::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (e->spontaneous() || m_shown)
        return;
    // Set before the state change and the load, so that a further show event arriving during
    // either does not start a second load.
    m_shown = true;
    setWindowState(windowState() | Qt::WindowMaximized);
    DeskGuard([this] { OpenAll(); });
}

// Brings the window back to maximized whenever it becomes active. The isWindow() test leaves it
// alone when it is embedded in another widget, and the isMaximized() test avoids setting a state
// it already has.
void TFrmRepDesign::changeEvent(QEvent* e)
{
    TFrmBase::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isWindow() && !isMaximized())
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Loads everything from the server in a fixed order: the reports first, then the grid, m_source
// and the editors over them, and the search fields last, because loadFilters reads the RID of the
// current report.
void TFrmRepDesign::OpenAll()
{
    WaitCursor wait;
    CDRep->close();
    CDRep->open(QStringLiteral("select * from S_Rep"));
    RepGrid->model()->reset();
    m_source->Refresh();
    m_binder->ShowAll();
    loadFilters();

    // The picker is refilled from scratch, so opening again does not list a table twice.
    cbTables->clear();
    CDSQL->close();
    CDSQL->open(QStringLiteral("Select * from MSysObjects where Type=1 and flags=0"));
    for (int r = 0; r < CDSQL->recordCount(); ++r)
        cbTables->addItem(CDSQL->value(r, QStringLiteral("Name")).toString());

    EditPages->setCurrentWidget(TabContent);
    QDate begin, end;
    PeriodMenu::month(QDate::currentDate(), begin, end);
    dtBegin->setDate(begin);
    dtEnd->setDate(end);
}

// Reloads the search fields for the record CDRep stands on now, so callers move or refresh CDRep
// first.
void TFrmRepDesign::loadFilters()
{
    CDRepFilter->close();
    // recNo() is negative when there is no current report. The query then runs with an empty RID,
    // so no field is read from a record that does not exist.
    const Value rid = CDRep->recNo() >= 0 ? CDRep->value(QStringLiteral("RID")) : Value(QString());
    CDRepFilter->open(QStringLiteral("select * from S_RepFilter where RID = ? order by iOrder"), {rid});
    FilterGrid->model()->reset();
}

// Goes to another report. If the pending row is refused, nothing moves: CheckEdited has already
// shown the reason, and the editors keep what was typed so that it can be corrected.
void TFrmRepDesign::MoveTo(int row)
{
    // Moving on posts the edited row: it passes the same checks as "保存".
    if (m_source->IsPending() && !CheckEdited())
        return;
    // The move comes first because both following calls read the current record: ShowAll for the
    // editors, loadFilters for the RID.
    m_source->MoveTo(row);
    m_binder->ShowAll();
    loadFilters();
}

// Starting a new row leaves the present one just as moving does, so a pending edit has to pass the
// same checks first. Append also runs the new-record handler set in the constructor.
void TFrmRepDesign::AppendReport()
{
    if (m_source->IsPending() && !CheckEdited())
        return;
    m_source->Append();
}

// Handles three cases: a row still being inserted is just cancelled, no current row does nothing,
// and a stored report is deleted on the server after the operator confirms.
void TFrmRepDesign::DeleteReport()
{
    // A row in the Insert state has not reached the server, so dropping it locally is enough and
    // no confirmation is asked.
    if (m_source->state() == TDataSource::State::Insert) {
        m_source->Cancel();
        return;
    }
    if (CDRep->recNo() < 0)
        return;
    if (!golPub().ShowMsg(QStringLiteral("1034"), true))
        return;
    // The report goes at once and together with its search fields: no
    // S_RepFilter row is left behind under a RID that no report has.
    m_source->Cancel();
    // Read before deleteRecord, because afterwards the current record is no longer the deleted
    // report and its RID could not be found for the second command.
    const Value rid = CDRep->value(QStringLiteral("RID"));
    CDRep->deleteRecord();
    // Filled by changeBatch with the local rows the batch stands for; mergeApplied needs the same
    // list to match the server's answer to them.
    std::vector<int> rows;
    Wire::TransactionItem report;
    report.provider = CDRep->provider();
    report.batch = CDRep->changeBatch(&rows);
    // The second item is a parameterised command, not a batch of row changes, hence isBatch =
    // false. It removes the search fields by RID on the server, whatever rows CDRepFilter has
    // loaded.
    Wire::TransactionItem filters;
    filters.isBatch = false;
    filters.provider = CDRepFilter->provider();
    filters.commandText = QStringLiteral("delete from S_RepFilter where RID = ?");
    filters.params = {rid};
    const Wire::TransactionResult t = CDRep->connection().applyInTransaction({report, filters});
    if (t.committed) {
        // items[0] is the result of the first item passed in, the report batch. Changing the order
        // of the two items in the call means changing this index too.
        CDRep->mergeApplied(rows, t.items[0].apply);
    } else {
        golPub().ShowMsg(QStringLiteral("1031"));
        // Nothing was committed, but the row is already gone from the local dataset. Reopening
        // CDRep fetches the rows again so that the list agrees with the server.
        CDRep->close();
        CDRep->open();
    }
    RepGrid->model()->reset();
    m_source->Refresh();
    m_binder->ShowAll();
    loadFilters();
}

// Builds the definition from the values in m_source, so a report can be tested or checked before
// it is saved. Names and keys are trimmed, while SQL0, sWhere and sOrder are taken as typed.
ReportDef TFrmRepDesign::EditedReport() const
{
    ReportDef r;
    // toInt gives 0 for text that is not a number, so a tag of "abc" becomes 0 here. The key check
    // does not depend on this: it gets the tag as text from editedRow.
    r.tag = text(*m_source, "iTag").toInt();
    r.RID = text(*m_source, "RID");
    r.RName = text(*m_source, "RName");
    r.FrmName = text(*m_source, "FrmName");
    r.SQL0 = m_source->FieldText(QStringLiteral("SQL0"));
    r.sDate = text(*m_source, "sDate");
    r.sWhere = m_source->FieldText(QStringLiteral("sWhere"));
    r.sOrder = m_source->FieldText(QStringLiteral("sOrder"));
    r.FDField = text(*m_source, "FDField");
    return r;
}

// Gives the rows the edited one is compared with for duplicates. While editing, the current row is
// left out, or a report would clash with its own stored values; while inserting, no existing row
// is the edited one, so all count. With three rows and recNo 1, an edit yields rows 0 and 2, an
// insert yields 0, 1 and 2.
std::vector<RepStatement::ReportRow> TFrmRepDesign::otherRows() const
{
    std::vector<RepStatement::ReportRow> out;
    const bool inserting = m_source->state() == TDataSource::State::Insert;
    for (int r = 0; r < CDRep->recordCount(); ++r) {
        if (!inserting && r == CDRep->recNo())
            continue;
        auto v = [&](const char* f) { return CDRep->value(r, QString::fromLatin1(f)).toString(); };
        out.push_back({v("iTag"), v("RID"), v("RName"), v("FrmName"), v("SQL0")});
    }
    return out;
}

RepStatement::ReportRow TFrmRepDesign::editedRow() const
{
    // The values fill ReportRow by position, in the same order as in otherRows: tag, RID, RName,
    // FrmName, SQL0. The two lists have to change together.
    return {text(*m_source, "iTag"), text(*m_source, "RID"), text(*m_source, "RName"), text(*m_source, "FrmName"),
            m_source->FieldText(QStringLiteral("SQL0"))};
}

// Decides whether the edited row may be posted. The checks run from cheap to costly and stop at
// the first refusal: missing fields, then keys against the other rows, then the statement on the
// server. A refusal is shown here, so callers just return on false.
bool TFrmRepDesign::CheckEdited()
{
    const RepStatement::ReportRow row = editedRow();
    QString refusal = RepStatement::missingField(row);
    if (refusal.isEmpty())
        refusal = RepStatement::duplicateOrBadKey(row, otherRows());
    if (refusal.isEmpty()) {
        // The statement must be a query the server can prepare before it
        // reaches the bar: the server prepares it and runs none of it (a
        // report over many rows costs no fetch here).
        try {
            // The probe uses the dates now in the run bar and no search condition, so it covers
            // the report's own parts and not the search fields.
            const SqlCondition probe = RepStatement::buildTest(EditedReport(), dtBegin->date(), dtEnd->date(), {});
            WaitCursor wait;
            RepStatement::requireQuery(DM().SocketCon, QStringLiteral("DPSQL"), probe.text);
        } catch (const std::exception& e) {
            // The operator sees the text that operatorText makes of the error; the full server
            // message goes to the log.
            const QString detail = QString::fromUtf8(e.what());
            refusal = QStringLiteral("报表语句无法执行：\n") + ServerMessages::operatorText(detail);
            ServerMessages::logDetail(detail);
        }
    }
    if (refusal.isEmpty())
        return true;
    golPub().ShowText(refusal);
    return false;
}

// Returns true only when changes were sent and accepted. False also covers having nothing to save,
// which ends without a message, as well as a refused or failed save.
bool TFrmRepDesign::SaveReport()
{
    const QString missing = RepStatement::missingField(editedRow());
    if (!missing.isEmpty()) {
        golPub().ShowText(missing);
        return false;
    }
    // A row that is no longer pending can still be unsaved: moving to another report posts it into
    // CDRep only, and changeCount keeps it known until it is applied here.
    if (!m_source->IsPending() && CDRep->changeCount() == 0)
        return false;
    if (m_source->IsPending()) {
        if (!CheckEdited())
            return false;
        // Post moves the edit from m_source into CDRep's changes. It has to precede applyUpdates,
        // which sends those changes and not the editors' contents.
        m_source->Post();
    }
    // Only a result of 0 counts as success; anything else shows the failure message and makes the
    // function return false.
    const bool ok = CDRep->applyUpdates(0) == 0;
    golPub().ShowMsg(ok ? QStringLiteral("1029") : QStringLiteral("1030"));
    RepGrid->model()->reset();
    m_source->Refresh();
    m_binder->ShowAll();
    // The search fields are read again only after a successful save, when the RID in the editor is
    // also the stored one.
    if (ok)
        loadFilters();
    return ok;
}

// Adds a search field to the local dataset only; SaveFilters sends it. The RID comes from the
// report being edited, which ties the new row to it, and the width starts at 120 so that the field
// has a usable size.
void TFrmRepDesign::AppendFilter()
{
    CDRepFilter->append();
    CDRepFilter->setValue(QStringLiteral("RID"), Value(text(*m_source, "RID")));
    CDRepFilter->setValue(QStringLiteral("iWidth"), Value(std::int64_t(120)));
    FilterGrid->model()->reset();
}

void TFrmRepDesign::DeleteFilter()
{
    // The selected grid row and the dataset's current record are separate things. The record is
    // set to the selected row first, or a different search field could be deleted; without a
    // selection, the dataset's own current record is used.
    if (FilterGrid->view()->currentIndex().isValid())
        CDRepFilter->setRecNo(FilterGrid->currentRow());
    if (CDRepFilter->recNo() < 0)
        return;
    // The deletion is local until SaveFilters applies it.
    CDRepFilter->deleteRecord();
    FilterGrid->model()->reset();
}

void TFrmRepDesign::SaveFilters()
{
    // With no changes there is nothing to send, and no message appears.
    if (CDRepFilter->changeCount() == 0)
        return;
    const bool ok = CDRepFilter->applyUpdates(0) == 0;
    golPub().ShowMsg(ok ? QStringLiteral("1029") : QStringLiteral("1030"));
    FilterGrid->model()->reset();
}

// Builds the panel from the rows CDRepFilter holds, without reloading them. The old controls are
// cleared first so that repeated use does not pile them up.
void TFrmRepDesign::ShowFilterPanel()
{
    SearchPanel->clear();
    SearchPanel->build(ListPub::filterFieldsOf(*CDRepFilter), &ListPub::readValueList);
}

void TFrmRepDesign::RunReport()
{
    TestRun({});
}

// Uses the values entered in the panel as it was last built by ShowFilterPanel. The condition is
// written to memCondition before the run, so it can be read even when the run fails.
void TFrmRepDesign::RunFilteredReport()
{
    const SqlCondition search = ListPub::BuildFilterWhere(*SearchPanel);
    memCondition->setPlainText(FilterWhere::shownText(search));
    TestRun(search);
}

// Runs the report as it stands in the editors, saved or not. Without a FrmName the old result is
// closed and the grid emptied; without SQL0 the old result stays. Errors in building or checking
// the statement go to the error page and also leave the previous result open.
void TFrmRepDesign::TestRun(const SqlCondition& search)
{
    const ReportDef def = EditedReport();
    if (def.FrmName.isEmpty()) {
        TCD->close();
        ResultGrid->model()->reset();
        return;
    }
    if (def.SQL0.trimmed().isEmpty())
        return;
    SqlCondition statement;
    try {
        statement = RepStatement::buildTest(def, dtBegin->date(), dtEnd->date(), search);
    } catch (const std::exception& e) {
        logError(QString::fromUtf8(e.what()));
        return;
    }
    try {
        // The server has to accept the text as a query before it is opened, so a statement that is
        // not a query stops here and does not reach openResult.
        RepStatement::requireQuery(TCD->connection(), TCD->provider(), statement.text);
    } catch (const std::exception& e) {
        logError(QString::fromUtf8(e.what()));
        return;
    }
    // From here on the result belongs to this layout, which is what EditColumns and
    // SaveColumnWidths compare with.
    Captions::setHint(ResultGrid, def.FrmName);
    openResult(statement);
    // openResult reports its own failure and does not throw, so isOpen() is how success is
    // recognised. The previous columns are dropped before the layout of this report is loaded.
    if (TCD->isOpen()) {
        ResultGrid->setColumns({});
        ListPub::LoadGridLayout(*ResultGrid, def.FrmName);
    }
}

// Replaces the contents of TCD with the rows of a statement. Both report runs and the console come
// through here; a failure is logged and leaves TCD closed and the grid empty.
void TFrmRepDesign::openResult(const SqlCondition& statement)
{
    // Kept before the run starts, so after a failure m_statement is the statement that failed.
    m_statement = statement;
    TCD->close();
    // Filter and sort order belong to the previous result and may name columns that the new one
    // does not have.
    TCD->setFilter({});
    ResultGrid->clearSort();
    ResultGrid->model()->reset();
    try {
        WaitCursor wait;
        TCD->open(statement.text, statement.params);
    } catch (const std::exception& e) {
        // Closing again ensures that a failed open is not taken for a result: TestRun tests
        // isOpen() right after this call.
        TCD->close();
        ResultGrid->model()->reset();
        logError(QString::fromUtf8(e.what()));
        return;
    }
    ResultGrid->model()->reset();
    ResultPages->setCurrentWidget(TabResult);
}

// Adds a timestamped line in the operator's wording and sends the full message to the log. The
// error page is brought to the front because the failed run shows nothing itself.
void TFrmRepDesign::logError(const QString& message)
{
    memErrors->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ')
                               + ServerMessages::operatorText(message));
    ServerMessages::logDetail(message);
    ResultPages->setCurrentWidget(TabErrors);
}

// Works only while the grid shows a result of the layout named in the editor. If the report was
// run as "A" and the field now reads "B", or the grid shows a table or console result with an
// empty hint, nothing happens.
void TFrmRepDesign::EditColumns()
{
    const QString layout = text(*m_source, "FrmName");
    if (layout.isEmpty() || layout != ResultLayout())
        return;
    // The layout is loaded into the grid again only when the setup dialog returns true.
    if (ListPub::ShowGridColSetup(layout, this))
        ListPub::LoadGridLayout(*ResultGrid, layout);
}

// Has the same condition as EditColumns, and here it protects stored data: without it, the columns
// of a table or of another report could be written into this report's layout.
void TFrmRepDesign::SaveColumnWidths()
{
    const QString layout = text(*m_source, "FrmName");
    if (layout.isEmpty() || layout != ResultLayout())
        return;
    ListPub::SaveGridLayout(*ResultGrid, layout);
}

void TFrmRepDesign::ChooseTable(const QString& table)
{
    if (table.isEmpty())
        return;
    // A table has no report layout. Emptying the hint disables the column commands for it, and
    // emptying the column list removes the previous report's columns.
    Captions::setHint(ResultGrid, QString());
    ResultGrid->setColumns({});
    // A name from the catalogue still reaches SQL only as a checked identifier.
    const QString sql = QStringLiteral("Select * from ") + SqlSafe::quoted(table);
    m_statement = {sql, {}};
    TCD->close();
    ResultGrid->model()->reset();
    // An exception is not caught here as it is in openResult; it passes to the DeskGuard around
    // the call in the constructor's connection, so it does not reach the error page.
    TCD->open(sql);
    ResultGrid->model()->reset();
    ResultPages->setCurrentWidget(TabResult);
}

void TFrmRepDesign::RunSQL()
{
    // The console runs any statement: system operators only.
    if (!Allowed()) {
        golPub().ShowMsg(QStringLiteral("0011"));
        return;
    }
    const QString sql = memSQL->toPlainText();
    if (sql.trimmed().isEmpty())
        return;
    // Cleared before the run for the same reason as in ChooseTable: the result must not be taken
    // for that of the report last run.
    Captions::setHint(ResultGrid, QString());
    ResultGrid->setColumns({});
    // The statement is passed on exactly as typed and without parameters; the trimmed text above
    // serves only to detect an empty console.
    openResult({sql, {}});
}

void TFrmRepDesign::ChoosePeriod(int tag)
{
    PeriodMenu::apply(tag, dtBegin, dtEnd);
}
