/*
 * Edits the operators, their module and report rights and the module catalogue. The current record
 * of TCD drives everything: SelectOperator moves it, and afterScroll then reads that operator's
 * rights and locks them for a system operator. m_boxesRow remembers which TCD row the number and
 * name boxes were opened for, or -1, because the grid selection may move on meanwhile. New and
 * Edit set it, Ok writes the boxes back to it, and whatever removes or reloads rows has to clear
 * or recheck it.
 */
#include "FrmRight.h"

#include "DM.h"
#include "DeskApplication.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "RightsRules.h"

#include <QAction>
#include <QFormLayout>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One key for loading, storing and setting up the operator grid's layout; the three must agree to
// find the same entry.
const QString LayoutName = QStringLiteral("FrmRight");

GridColumn column(const char* field, const char* title, int width, bool readOnly)
{
    GridColumn c = GridColumn::of(field, title, width);
    c.readOnly = readOnly;
    return c;
}

QToolButton* toolButton(QToolBar* bar, const char* name, const char* text)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(text));
    bar->addWidget(b);
    return b;
}

} // namespace

TFrmRight::TFrmRight(QWidget* owner)
    : TRightsBaseDialog(owner)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL1"))
    , CDModel(DM().SocketCon, QStringLiteral("DPSQL3"))
    , CDUModel(DM().SocketCon, QStringLiteral("DPSQL4"))
    , CDURPModel(DM().SocketCon, QStringLiteral("DPSQL5"))
{
    setObjectName(QStringLiteral("FrmRight"));
    setWindowTitle(QStringLiteral("操作员管理"));
    TCD.setCommandText(QStringLiteral("select * from B_User"));
    CDModel.setCommandText(QStringLiteral("select * from S_Model order by M_ID"));
    buildLayout();
}

TFrmRight::~TFrmRight() = default;

void TFrmRight::buildLayout()
{
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("bsSkinToolBar1"));
    btnNew = toolButton(tools, "btnNew", "New");
    btnEdit = toolButton(tools, "btnEdit", "Edit");
    btnDelete = toolButton(tools, "btnDelete", "delete");
    btnOk = toolButton(tools, "btnOk", "Ok");
    btnClose = toolButton(tools, "btnClose", "Close");

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumns({column("U_ID", "编号", 80, true), column("U_Name", "姓名", 120, true),
                      column("isSys", "系统", 50, true)});
    // The grid shows TCD through this source, so rows added to or removed from TCD appear after
    // resetGrid.
    Grid->setSource(std::make_shared<DataSetSource>(TCD));
    Grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->view()->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* editColumns = new QAction(QStringLiteral("编辑显示列"), Grid->view());
    editColumns->setObjectName(QStringLiteral("N1"));
    Grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->view()->addAction(editColumns);
    connect(editColumns, &QAction::triggered, this, [this] { DeskGuard([this] { EditColumns(); }); });

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));

    // Page "Right": module rights and report rights.
    TabRight = new QWidget(PageControl);
    TabRight->setObjectName(QStringLiteral("TabRight"));
    RightPages = new QTabWidget(TabRight);
    RightPages->setObjectName(QStringLiteral("PageControl2"));
    GridModelRight = new ListGrid(RightPages);
    GridModelRight->setObjectName(QStringLiteral("DBGridEh1"));
    GridModelRight->setColumns({column("M_ID", "编号", 70, true), column("MName", "模块名称", 160, true),
                                column("isUse", "使用", 50, false)});
    GridModelRight->setSource(std::make_shared<DataSetSource>(CDUModel));
    GridModelRight->setCellEditing(true);   // the "使用" ticks are set in the grid
    RightPages->addTab(GridModelRight, QStringLiteral("模块权限"));
    GridRepRight = new ListGrid(RightPages);
    GridRepRight->setObjectName(QStringLiteral("DBGridEh2"));
    GridRepRight->setColumns({column("RID", "编号", 70, true), column("RName", "报表名称", 160, true),
                              column("isUse", "使用", 50, false)});
    GridRepRight->setSource(std::make_shared<DataSetSource>(CDURPModel));
    GridRepRight->setCellEditing(true);
    RightPages->addTab(GridRepRight, QStringLiteral("报表权限"));
    SavePanel = new QWidget(TabRight);
    SavePanel->setObjectName(QStringLiteral("bsSkinPanel2"));
    btnSaveRights = new QPushButton(QStringLiteral("授权保存"), SavePanel);
    btnSaveRights->setObjectName(QStringLiteral("bsSkinButton1"));
    auto* saveLay = new QHBoxLayout(SavePanel);
    saveLay->addStretch();
    saveLay->addWidget(btnSaveRights);
    auto* rightLay = new QVBoxLayout(TabRight);
    rightLay->addWidget(RightPages);
    rightLay->addWidget(SavePanel);
    PageControl->addTab(TabRight, QStringLiteral("Right"));

    // Page "New": number and name of the operator being added or edited.
    TabNew = new QWidget(PageControl);
    TabNew->setObjectName(QStringLiteral("TabNew"));
    EdtUID = new QLineEdit(TabNew);
    EdtUID->setObjectName(QStringLiteral("EdtUID"));
    EdtUID->setMaxLength(10);
    EdtUName = new QLineEdit(TabNew);
    EdtUName->setObjectName(QStringLiteral("EdtUName"));
    EdtUName->setMaxLength(50);
    auto* newLay = new QFormLayout(TabNew);
    auto* labelUID = new QLabel(QStringLiteral("编号"), TabNew);
    labelUID->setObjectName(QStringLiteral("Label1"));
    auto* labelUName = new QLabel(QStringLiteral("姓名"), TabNew);
    labelUName->setObjectName(QStringLiteral("Label2"));
    newLay->addRow(labelUID, EdtUID);
    newLay->addRow(labelUName, EdtUName);
    PageControl->addTab(TabNew, QStringLiteral("New"));

    // Hidden page: the module catalogue.
    TabModel = new QWidget(PageControl);
    TabModel->setObjectName(QStringLiteral("TabModel"));
    GridCatalogue = new ListGrid(TabModel);
    GridCatalogue->setObjectName(QStringLiteral("DBGridEh3"));
    GridCatalogue->setColumns({column("M_ID", "编号", 70, false), column("MType", "类别", 100, false),
                               column("MName", "模块名称", 140, false), column("MTag", "标记", 60, false)});
    GridCatalogue->setSource(std::make_shared<DataSetSource>(CDModel));
    GridCatalogue->setCellEditing(true);   // the catalogue is edited in place
    auto* navAppend = new QPushButton(QStringLiteral("+"), TabModel);
    navAppend->setObjectName(QStringLiteral("NavAppend"));
    auto* navDelete = new QPushButton(QStringLiteral("-"), TabModel);
    navDelete->setObjectName(QStringLiteral("NavDelete"));
    btnSaveModel = new QPushButton(QStringLiteral("保存模块"), TabModel);
    btnSaveModel->setObjectName(QStringLiteral("bsSkinButton2"));
    btnResetRights = new QPushButton(QStringLiteral("重建权限"), TabModel);
    btnResetRights->setObjectName(QStringLiteral("bsSkinButton3"));
    auto* navLay = new QHBoxLayout;
    navLay->addWidget(navAppend);
    navLay->addWidget(navDelete);
    navLay->addStretch();
    navLay->addWidget(btnSaveModel);
    navLay->addWidget(btnResetRights);
    auto* modelLay = new QVBoxLayout(TabModel);
    modelLay->addWidget(GridCatalogue);
    modelLay->addLayout(navLay);
    PageControl->addTab(TabModel, QStringLiteral("模块"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(Grid);
    split->addWidget(PageControl);
    // Extra width goes to the pages; the operator list keeps its size.
    split->setStretchFactor(1, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(tools);
    lay->addWidget(split);
    resize(760, 480);

    // A click or arrow key reports a row of the view; sourceRow translates it to the data set row
    // SelectOperator expects, as the two can differ.
    connect(Grid->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    DeskGuard([&] { SelectOperator(Grid->model()->sourceRow(current.row())); });
            });
    connect(btnNew, &QToolButton::clicked, this, [this] { DeskGuard([this] { New(); }); });
    connect(btnEdit, &QToolButton::clicked, this, [this] { DeskGuard([this] { Edit(); }); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { DeskGuard([this] { Delete(); }); });
    connect(btnOk, &QToolButton::clicked, this, [this] { DeskGuard([this] { Ok(); }); });
    connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(btnSaveRights, &QPushButton::clicked, this, [this] { DeskGuard([this] { SaveRights(); }); });
    connect(btnSaveModel, &QPushButton::clicked, this, [this] { DeskGuard([this] { SaveCatalogue(); }); });
    connect(btnResetRights, &QPushButton::clicked, this, [this] { DeskGuard([this] { RebuildRights(); }); });
    connect(navAppend, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            if (!CDModel.isOpen())
                return;
            CDModel.append();
            resetGrid(GridCatalogue);
        });
    });
    connect(navDelete, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            if (!CDModel.isOpen() || !GridCatalogue->view()->currentIndex().isValid())
                return;
            // deleteRecord removes the current record, so the data set is first moved to the row
            // marked in the grid. The deletion reaches the server only with SaveCatalogue.
            CDModel.setRecNo(GridCatalogue->currentRow());
            CDModel.deleteRecord();
            resetGrid(GridCatalogue);
        });
    });
    // Prepare hides the catalogue page at each opening; this shortcut brings it up.
    auto* ctrlF2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2), this);
    connect(ctrlF2, &QShortcut::activated, this, &TFrmRight::ToggleCatalogue);
}

void TFrmRight::showEvent(QShowEvent* e)
{
    TRightsBaseDialog::showEvent(e);
    // Loads only when the program shows the dialog, not when the window system restores it, which
    // would discard the current selection.
    if (!e->spontaneous())
        DeskGuard([this] { Prepare(); });
}

// accept and reject both end here, so the column layout is stored whichever way the dialog is
// closed.
void TFrmRight::done(int r)
{
    DeskGuard([this] { storeGridLayout(); });
    TRightsBaseDialog::done(r);
}

bool TFrmRight::isPageVisible(QWidget* page) const
{
    return PageControl->isTabVisible(PageControl->indexOf(page));
}

void TFrmRight::showPage(QWidget* page, bool visible)
{
    PageControl->setTabVisible(PageControl->indexOf(page), visible);
}

void TFrmRight::resetGrid(ListGrid* grid)
{
    grid->model()->reset();
}

void TFrmRight::storeGridLayout()
{
    if (DM().DBDitCon.isOpen())
        ListPub::SaveGridLayout(*Grid, LayoutName);
}

void TFrmRight::EditColumns()
{
    // The grid is reloaded only when the setup reports true; otherwise it keeps its present
    // columns.
    if (DM().DBDitCon.isOpen() && ListPub::ShowGridColSetup(LayoutName, this))
        ListPub::LoadGridLayout(*Grid, LayoutName);
}

// Brings the dialog to its starting state: data sets freshly read, layout restored, the rights
// page in front and the two other pages hidden.
void TFrmRight::Prepare()
{
    reopenOperators();
    CDModel.close();
    CDModel.open();
    resetGrid(GridCatalogue);
    if (DM().DBDitCon.isOpen())
        ListPub::LoadGridLayout(*Grid, LayoutName);
    showPage(TabRight, true);
    PageControl->setCurrentWidget(TabRight);
    RightPages->setCurrentIndex(0);
    showPage(TabNew, false);
    showPage(TabModel, false);
    // reopenOperators has already read the rights of the first operator, before this step. The
    // afterScroll that follows reads them again, so the grids show what this call leaves in the
    // tables.
    Rights::EnsureRightRows();
    afterScroll();
}

void TFrmRight::reopenOperators()
{
    // Row numbers do not survive a reopen, so the boxes lose their row before the data set is
    // closed.
    m_boxesRow = -1;
    TCD.close();
    TCD.open();
    resetGrid(Grid);
    // Without operators there is nothing to select, but afterScroll must still run to empty the
    // rights grids left from before.
    if (TCD.recordCount() > 0)
        SelectOperator(0);
    else
        afterScroll();
}

int TFrmRight::currentOperatorRow() const
{
    return TCD.recNo();
}

// Makes a data set row current, marks it in the grid and loads its rights. It serves both the
// grid's own signal and the methods that move in code. A row out of range is ignored: with three
// operators, 3 and -1 change nothing.
void TFrmRight::SelectOperator(int row)
{
    if (!TCD.isOpen() || row < 0 || row >= TCD.recordCount())
        return;
    TCD.setRecNo(row);
    const int shown = Grid->model()->viewRow(row);
    const QModelIndex idx = Grid->model()->index(shown, 0);
    QItemSelectionModel* sel = Grid->view()->selectionModel();
    // When the call comes from the grid, the row is already current there and only the rights need
    // loading.
    if (sel->currentIndex().row() != shown) {
        // Without the blocker, currentRowChanged would call this method again and the rights would
        // be read twice. The view misses the signal as well, so it is repainted by hand.
        const QSignalBlocker block(sel);
        sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Grid->view()->viewport()->update();
    }
    afterScroll();
}

bool TFrmRight::currentIsSys() const
{
    return TCD.isOpen() && TCD.recNo() >= 0 && TCD.value(QStringLiteral("isSys")).toBool();
}

// The state is kept in m_readOnly for SaveRights and shown in three places: the tick columns of
// both grids, the boxes of the page "New" and the save panel.
void TFrmRight::setRightsReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    for (ListGrid* g : {GridModelRight, GridRepRight}) {
        const int c = g->columnOfField(QStringLiteral("isUse"));
        // The column is changed as a copy and handed back through setColumn, so the model learns
        // of the new flag.
        GridColumn col = g->model()->column(c);
        col.readOnly = readOnly;
        g->model()->setColumn(c, col);
    }
    TabNew->setEnabled(!readOnly);
    SavePanel->setEnabled(!readOnly);
}

// After the operator data set opened or moved: the rights of that operator.
void TFrmRight::afterScroll()
{
    // Locking comes before the rights are read, so the grids are reset with the column state that
    // fits this operator.
    setRightsReadOnly(currentIsSys());
    CDUModel.close();
    CDURPModel.close();
    const bool hasRow = TCD.isOpen() && TCD.recNo() >= 0;
    // An operator not saved yet has no key and therefore no rows.
    const Value key = hasRow ? TCD.value(QStringLiteral("Aut_ID")) : Value();
    // With -1 as the key both queries still open, so the grids have valid but empty data sets
    // behind them.
    const Value param = key.isNull() ? Value(std::int64_t(-1)) : key;
    CDUModel.open(QStringLiteral("select * from B_UserRight where UserAut_ID = ? order by M_ID"), {param});
    CDURPModel.open(QStringLiteral("select * from B_UserRPRight where UserAut_ID = ? order by RID"), {param});
    resetGrid(GridModelRight);
    resetGrid(GridRepRight);
}

// A null Aut_ID marks a row the server has not stored yet. The range check lets callers pass
// m_boxesRow even when it is -1.
bool TFrmRight::isUnsavedRow(int row) const
{
    return TCD.isOpen() && row >= 0 && row < TCD.recordCount() && TCD.value(row, QStringLiteral("Aut_ID")).isNull();
}

void TFrmRight::dropUnsavedRow()
{
    // The row of an earlier "New" that is left for another operator: it would
    // otherwise be sent without number and name by the next "Ok".
    if (!isUnsavedRow(m_boxesRow))
        return;
    // Deleting moves the current record, so callers select their operator again after this method.
    TCD.setRecNo(m_boxesRow);
    TCD.deleteRecord();
    m_boxesRow = -1;
    resetGrid(Grid);
}

void TFrmRight::New()
{
    if (!TCD.isOpen())
        return;
    // The page has to be visible before it can become the current one.
    showPage(TabNew, true);
    PageControl->setCurrentWidget(TabNew);
    // A second "New" reuses the row of the first one that was not saved yet.
    int row = isUnsavedRow(m_boxesRow) ? m_boxesRow : -1;
    if (row < 0) {
        TCD.append();
        // The row gets its password hash and a false isSys at once; with isSys false,
        // SelectOperator leaves the boxes enabled for typing.
        TCD.setValue(QStringLiteral("U_PWD"), Value(Rights::NewOperatorPasswordHash()));
        TCD.setValue(QStringLiteral("isSys"), Value(false));
        // append makes the new row current, so recNo is its position.
        row = TCD.recNo();
        resetGrid(Grid);
    }
    m_boxesRow = row;
    SelectOperator(row);
    EdtUID->clear();
    EdtUName->clear();
    EdtUID->setFocus();
}

void TFrmRight::Edit()
{
    // A system operator cannot be edited here, nor deleted below.
    if (!TCD.isOpen() || TCD.recordCount() == 0 || currentIsSys())
        return;
    const int row = TCD.recNo();
    // Editing another operator gives up an unsaved new row. As that row was appended behind the
    // stored ones, row keeps its meaning: with the new row at 4 and operator 2 selected, 2 is
    // still right after the drop.
    if (row != m_boxesRow) {
        dropUnsavedRow();
        SelectOperator(qMin(row, TCD.recordCount() - 1));
    }
    // Taken from the data set, not from row, so that the boxes and m_boxesRow refer to the record
    // that is current after the drop.
    m_boxesRow = TCD.recNo();
    EdtUID->setText(TCD.asString(QStringLiteral("U_ID")));
    EdtUName->setText(TCD.asString(QStringLiteral("U_Name")));
    showPage(TabNew, true);
    PageControl->setCurrentWidget(TabNew);
}

void TFrmRight::Delete()
{
    if (!TCD.isOpen() || TCD.recordCount() == 0 || currentIsSys())
        return;
    if (!golPub().ShowMsg(QStringLiteral("1034"), true))
        return;
    // Remembered because dropUnsavedRow moves the current record; the selection returns to this
    // row before the delete.
    const int deleted = TCD.recNo();
    if (m_boxesRow != deleted) {
        // The delete sends the data set's pending changes: a "New" row left
        // without number and name must not go with it.
        dropUnsavedRow();
        SelectOperator(deleted);
    }
    const QString failure = Rights::DeleteCurrentOperator(TCD);
    // Example: after deleting row 1, boxes opened for row 3 would point at the wrong operator and
    // are closed, while boxes for row 0 stay valid.
    if (m_boxesRow >= deleted) {
        // The rows behind the deleted one moved up: the boxes lose their row.
        m_boxesRow = -1;
        showPage(TabNew, false);
        PageControl->setCurrentWidget(TabRight);
    }
    if (!failure.isEmpty()) {
        golPub().ShowMsg(QStringLiteral("1031"));
        reopenOperators();   // the row comes back as the server still holds it
        return;
    }
    resetGrid(Grid);
    // After the delete recNo may be negative or past the end. It is clamped to the remaining rows:
    // with three left, 3 becomes 2 and -1 becomes 0.
    if (TCD.recordCount() > 0)
        SelectOperator(qMin(TCD.recNo() < 0 ? 0 : TCD.recNo(), TCD.recordCount() - 1));
    else
        afterScroll();
}

// Compares the number exactly, including case, and selects the first match. When none matches, the
// selection stays where it is.
bool TFrmRight::locateOperator(const QString& uid)
{
    for (int i = 0; i < TCD.recordCount(); ++i) {
        if (TCD.value(i, QStringLiteral("U_ID")).toString() == uid) {
            SelectOperator(i);
            return true;
        }
    }
    return false;
}

// Works in a fixed order: return to the row of the boxes, copy the boxes into it, check number and
// name, check that the number is free, then save and reload. A refusal returns early and leaves
// the page open with the entries in place.
void TFrmRight::Ok()
{
    if (!TCD.isOpen() || TCD.recNo() < 0)
        return;
    // The boxes of the page "New" belong to the operator they were opened
    // for, even when another row of the grid has been selected meanwhile.
    if (isPageVisible(TabNew) && m_boxesRow >= 0 && m_boxesRow < TCD.recordCount() && m_boxesRow != TCD.recNo())
        SelectOperator(m_boxesRow);
    if (isPageVisible(TabNew) && !currentIsSys()) {
        // Only text that differs is written, because changeCount further down decides whether
        // there is anything to save.
        if (TCD.asString(QStringLiteral("U_ID")) != EdtUID->text())
            TCD.setValue(QStringLiteral("U_ID"), Value(EdtUID->text()));
        if (TCD.asString(QStringLiteral("U_Name")) != EdtUName->text())
            TCD.setValue(QStringLiteral("U_Name"), Value(EdtUName->text()));
        Grid->view()->viewport()->update();
    }
    TQuoletPublic& pub = golPub();
    // Read after the boxes were copied, so the checks see the new number; it also serves to find
    // the operator again after the reload.
    const QString uid = TCD.asString(QStringLiteral("U_ID"));
    if (uid.trimmed().isEmpty()) {
        pub.ShowMsg(QStringLiteral("2001"));
        return;
    }
    if (TCD.asString(QStringLiteral("U_Name")).trimmed().isEmpty()) {
        pub.ShowMsg(QStringLiteral("2002"));
        return;
    }
    // Nothing changed means nothing is sent and no message appears.
    if (TCD.changeCount() == 0)
        return;
    // A login number used twice would lock both operators out of the login.
    const Value key = TCD.value(QStringLiteral("Aut_ID"));
    // The operator's own key goes along with the question to the server; a new row has none and
    // passes an empty value.
    const std::optional<std::int64_t> own = key.isNull() ? std::nullopt : std::optional<std::int64_t>(key.toInt());
    bool takenHere = false;
    // The loaded rows are compared first, since they can hold numbers not yet sent. Case is
    // ignored, so "ab1" clashes with "AB1". The server is asked only when no clash is found here.
    for (int i = 0; i < TCD.recordCount(); ++i) {
        if (i != TCD.recNo() && TCD.value(i, QStringLiteral("U_ID")).toString().compare(uid, Qt::CaseInsensitive) == 0)
            takenHere = true;
    }
    if (takenHere || Rights::LoginNumberTaken(uid, own)) {
        pub.ShowText(QStringLiteral("编号 %1 已被其他操作员使用，请换一个编号！").arg(uid));
        EdtUID->setFocus();
        return;
    }
    const QString failure = Rights::SaveOperators(TCD);
    if (!failure.isEmpty()) {
        pub.ShowMsg(QStringLiteral("1030"));
        return;
    }
    showPage(TabNew, false);
    PageControl->setCurrentWidget(TabRight);
    pub.ShowMsg(QStringLiteral("1029"));
    // An added operator gets its key by being read back, and the rights are looked up by that key.
    // Reopening selects the first row, so the saved operator is then located by number.
    reopenOperators();
    locateOperator(uid);
}

void TFrmRight::SaveRights()
{
    // Repeats the lock of the disabled panel for calls that do not come from the button.
    if (m_readOnly)
        return;
    if (CDUModel.changeCount() == 0 && CDURPModel.changeCount() == 0)
        return;
    using Step = RemoteConnection::Step;
    // Module and report rights go in one transaction, so a failure in either leaves both tables
    // unchanged. A data set without changes adds no step.
    std::vector<Step> steps;
    if (CDUModel.changeCount() > 0)
        steps.push_back(Step::batch(CDUModel));
    if (CDURPModel.changeCount() > 0)
        steps.push_back(Step::batch(CDURPModel));
    if (!DM().SocketCon.applyInTransaction(steps).committed) {
        golPub().ShowMsg(QStringLiteral("1030"));
        return;
    }
    golPub().ShowMsg(QStringLiteral("1029"));
}

void TFrmRight::SaveCatalogue()
{
    if (!CDModel.isOpen() || CDModel.changeCount() == 0)
        return;
    int errors = 0;
    try {
        // Failures come in two forms, an error count or a RemoteError; the catch turns the second
        // into a count so that both end in message "1030".
        errors = CDModel.applyUpdates(0);
    } catch (const RemoteError&) {
        errors = 1;
    }
    golPub().ShowMsg(errors == 0 ? QStringLiteral("1029") : QStringLiteral("1030"));
}

void TFrmRight::RebuildRights()
{
    Rights::ResetRights();
    golPub().ShowMsg(QStringLiteral("3003"));
    // The rights on screen date from before the reset, so those of the selected operator are read
    // again.
    afterScroll();
}

void TFrmRight::ToggleCatalogue()
{
    // Hiding the page keeps the catalogue data set open, so changes not yet saved are still there
    // when it is shown again.
    const bool show = !isPageVisible(TabModel);
    showPage(TabModel, show);
    if (show)
        PageControl->setCurrentWidget(TabModel);
}
