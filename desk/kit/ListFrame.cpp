/*
 * Builds the common list window and runs its data set: each way of choosing rows ends in Reload,
 * which opens the base query with a condition. Rows may then come in parts: rowsArrived starts a
 * short timer, and showArrivedRows moves what has come into the grid's model. The first show event
 * prefetches the query and calls OpenList once. m_condition changes only after a successful open,
 * so Refresh and the recovery after a failure can repeat it. Printing and exporting call LoadAll
 * first, as they need the complete list.
 */
#include "ListFrame.h"

#include "Captions.h"
#include "DM.h"
#include "DeskApplication.h"
#include "GridPrint.h"
#include "ListGrid.h"
#include "RemoteConnection.h"
#include "WaitCursor.h"
#include "DeskButtons.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using DeskButtons::button;

namespace {

// One hook shared by all list windows. As a local static it is built on first use, so it can be
// set at any point of program start.
TFrmBaseList::ExportHook& hookStore()
{
    static TFrmBaseList::ExportHook hook;
    return hook;
}

} // namespace

TFrmBaseList::TFrmBaseList(QWidget* parent, const QString& provider)
    : TFrmBase(parent)
    , m_ds(std::make_unique<ClientDataSet>(DM().SocketCon, provider))
{
    LeftPages = new QTabWidget(this);
    LeftPages->setObjectName(QStringLiteral("LeftPages"));
    auto* treePage = new QWidget;
    treePage->setObjectName(QStringLiteral("TabSheet1"));
    Tree = new QTreeWidget(treePage);
    Tree->setObjectName(QStringLiteral("TreeView1"));
    Tree->setHeaderHidden(true);
    TreeKind = new RadioGroup(treePage);
    TreeKind->setObjectName(QStringLiteral("rgTree"));
    TreeKind->hide();
    auto* treeLay = new QVBoxLayout(treePage);
    treeLay->setContentsMargins(2, 2, 2, 2);
    treeLay->addWidget(TreeKind);
    treeLay->addWidget(Tree, 1);
    LeftPages->addTab(treePage, QStringLiteral("分类"));

    auto* searchPage = new QWidget;
    searchPage->setObjectName(QStringLiteral("TabSheet2"));
    SearchPanel = new FilterPanel;
    SearchPanel->setObjectName(QStringLiteral("pnlFind"));
    auto* scroll = new QScrollArea(searchPage);
    scroll->setWidget(SearchPanel);
    scroll->setWidgetResizable(true);
    btnFind = button(searchPage, "btnFind", "Ok");
    auto* searchLay = new QVBoxLayout(searchPage);
    searchLay->setContentsMargins(2, 2, 2, 2);
    searchLay->addWidget(scroll, 1);
    searchLay->addWidget(btnFind);
    LeftPages->addTab(searchPage, QStringLiteral("查询"));

    // Single shot: rowsArrived starts it again when a further block comes.
    m_showRows = new QTimer(this);
    m_showRows->setSingleShot(true);
    m_showRows->setInterval(100);
    connect(m_showRows, &QTimer::timeout, this, &TFrmBaseList::showArrivedRows);

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("DBGridEh1"));
    Grid->setSource(std::make_shared<DataSetSource>(*m_ds));
    auto* editColumns = new QAction(QStringLiteral("编辑显示列"), Grid->view());
    editColumns->setObjectName(QStringLiteral("N1"));
    Grid->view()->addAction(editColumns);
    // With this policy the view's own actions, here editColumns, form its context menu.
    Grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);

    btnRefresh = button(this, "btnRefresh", "刷新");
    btnPrint = button(this, "btnPrint", "打印");
    btnField = button(this, "btnField", "字段");
    btnExport = button(this, "btnExport", "导出");
    btnClose = button(this, "btnClose", "关闭");
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {btnRefresh, btnPrint, btnField, btnExport, btnClose})
        bar->addWidget(b);
    bar->addStretch(1);

    auto* split = new QSplitter(this);
    split->addWidget(LeftPages);
    split->addWidget(Grid);
    // Extra width goes to the grid; the left pages keep theirs.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 600});
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(split, 1);
    resize(860, 560);

    connect(Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeNodeClicked(item); });
    connect(TreeKind, &RadioGroup::itemIndexChanged, this, [this](int i) {
        DeskGuard([&] {
            // An index with no source behind it, such as -1 for no choice, leaves the tree as it
            // is.
            if (i >= 0 && i < int(m_sources.size()))
                ListPub::FillTree(*Tree, m_sources[std::size_t(i)]);
        });
    });
    connect(btnFind, &QPushButton::clicked, this, &TFrmBaseList::Search);
    connect(SearchPanel, &FilterPanel::doubleClicked, this, &TFrmBaseList::EditSearchFields);
    connect(editColumns, &QAction::triggered, this, &TFrmBaseList::EditColumns);
    connect(btnField, &QPushButton::clicked, this, &TFrmBaseList::EditColumns);
    connect(btnRefresh, &QPushButton::clicked, this, &TFrmBaseList::Refresh);
    connect(btnPrint, &QPushButton::clicked, this, &TFrmBaseList::PrintGrid);
    connect(ctrlP, &QAction::triggered, this, &TFrmBaseList::PrintGrid);
    connect(btnExport, &QPushButton::clicked, this, &TFrmBaseList::ExportGrid);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

TFrmBaseList::~TFrmBaseList()
{
    // The grid reads the data set; detach it before the data set goes.
    Grid->setSource(nullptr);
}

void TFrmBaseList::setExportHook(ExportHook hook)
{
    hookStore() = std::move(hook);
}

const TFrmBaseList::ExportHook& TFrmBaseList::exportHook()
{
    return hookStore();
}

void TFrmBaseList::setTreeSources(std::vector<TreeSource> sources, const QStringList& captions, int initial)
{
    // Stored before the radio group is touched, because the handler of itemIndexChanged looks the
    // source up here.
    m_sources = std::move(sources);
    m_initialSource = initial;
    TreeKind->setItems(captions);
    // A single source leaves nothing to choose, so the radio group stays hidden.
    TreeKind->setVisible(captions.size() > 1);
    if (!captions.isEmpty())
        TreeKind->setItemIndex(initial);
}

void TFrmBaseList::showEvent(QShowEvent* e)
{
    // The rows are on their way while the window puts on its captions,
    // layout, tree and search panel.
    if (!e->spontaneous() && !m_opened && !m_baseQuery.isEmpty())
        DeskGuard([this] { m_ds->prefetch(FilterWhere::withCondition(m_baseQuery, {}), {}); });
    TFrmBase::showEvent(e);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; they must not open the list again.
    if (e->spontaneous() || m_opened)
        return;
    // Set before OpenList, so a failed opening is not tried again at the next show.
    m_opened = true;
    // Looked up once, at the first show: a hook installed later does not enable the button of a
    // window already open.
    btnExport->setEnabled(bool(exportHook()));
    DeskGuard([this] { OpenList(); });
}

void TFrmBaseList::OpenList()
{
    // The rows last: the other calls would wait for a long list's every row.
    ListPub::LoadGridLayout(*Grid, objectName());
    if (m_initialSource >= 0 && m_initialSource < int(m_sources.size()))
        ListPub::FillTree(*Tree, m_sources[std::size_t(m_initialSource)]);
    ListPub::BuildFilterPanel(*SearchPanel, objectName());
    Reload({});
}

void TFrmBaseList::closeEvent(QCloseEvent* e)
{
    // A window that was never shown has loaded no layout, and saving would overwrite the stored
    // one with defaults.
    if (m_opened)
        DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

// Replaces the listed rows. The timer is stopped and the data set closed first, so that no pending
// display touches rows of the old query; each change of the data set is followed by a model reset.
// On failure the exception goes on to the caller after the old rows are back.
void TFrmBaseList::Reload(const SqlCondition& condition)
{
    WaitCursor wait;
    m_showRows->stop();
    Grid->clearSort();
    m_ds->close();
    Grid->model()->reset();
    try {
        m_ds->openInParts(FilterWhere::withCondition(m_baseQuery, condition), condition.params,
                          [this](ClientDataSet::Arrival a, const QString& error) { rowsArrived(int(a), error); });
    } catch (...) {
        // A condition the server rejects leaves the list as it was: the rows
        // of the previous condition (the failure itself goes to the handler).
        try {
            m_ds->open(FilterWhere::withCondition(m_baseQuery, m_condition), m_condition.params);
        } catch (...) {
        }
        Grid->model()->reset();
        // Rethrows the first failure; the inner catch has swallowed one from reopening.
        throw;
    }
    // Only now does the condition match the listed rows. Set earlier, it would have made the
    // recovery above repeat the rejected condition.
    m_condition = condition;
    Grid->model()->reset();
    // While rows are still coming, rowsArrived sends the signal instead, on Complete.
    if (!m_ds->fetching())
        emit listLoaded();
}

bool TFrmBaseList::Loading() const
{
    return m_ds->fetching();
}

void TFrmBaseList::LoadAll()
{
    m_ds->fetchAll();
    // Puts the fetched rows into the model at once, without waiting for the timer.
    showArrivedRows();
}

void TFrmBaseList::showArrivedRows()
{
    m_showRows->stop();
    ClientDataSet& ds = *m_ds;
    // The model gets the number of new rows apart from the call that reveals them, so it knows the
    // count before the data set grows.
    Grid->model()->appendRows(ds.arrivedCount(), [&ds] { ds.showArrived(); });
}

// The arrival comes as an int because the header only forward-declares ClientDataSet and cannot
// name its nested enum.
void TFrmBaseList::rowsArrived(int arrival, const QString& error)
{
    switch (ClientDataSet::Arrival(arrival)) {
    case ClientDataSet::Arrival::Rows:
        // A running timer is left alone. Restarting it at each block would put off the display for
        // as long as blocks kept coming within 100 ms.
        if (!m_showRows->isActive())
            m_showRows->start();
        return;
    case ClientDataSet::Arrival::Complete: {
        showArrivedRows();
        // A title clicked while rows came sorted those there were; the
        // order takes in the rest now.
        GridModel* model = Grid->model();
        // A negative column means no sort is set, and the rows stay in the order they came.
        if (model->sortColumn() >= 0)
            model->sortBy(model->sortColumn(), model->sortOrder());
        emit listLoaded();
        return;
    }
    case ClientDataSet::Arrival::Failed:
        m_showRows->stop();
        Grid->model()->reset();
        // Told after the reader that failed has finished, as a reload that fails is.
        QTimer::singleShot(0, this, [this, error] {
            DeskGuard([&] {
                try {
                    // m_condition is already the condition whose rows failed to arrive, so this
                    // asks for the same list again, in one go.
                    m_ds->open(FilterWhere::withCondition(m_baseQuery, m_condition), m_condition.params);
                } catch (...) {
                }
                Grid->model()->reset();
                // Thrown whether or not the reopening worked, so the user hears of the first
                // error.
                throw RemoteError(error);
            });
        });
        return;
    }
}

void TFrmBaseList::Refresh()
{
    DeskGuard([this] { Reload(m_condition); });
}

void TFrmBaseList::TreeNodeClicked(QTreeWidgetItem* item)
{
    DeskGuard([&] { Reload(ListPub::treeCondition(*Tree, item)); });
}

void TFrmBaseList::Search()
{
    DeskGuard([this] { Reload(ListPub::BuildFilterWhere(*SearchPanel)); });
}

void TFrmBaseList::EditColumns()
{
    DeskGuard([this] {
        // The layout is read again only when the dialog reports a change; otherwise unsaved widths
        // in the grid are kept.
        if (ListPub::ShowGridColSetup(objectName(), this))
            ListPub::LoadGridLayout(*Grid, objectName());
    });
}

void TFrmBaseList::EditSearchFields()
{
    DeskGuard([this] { ListPub::ShowFindDialog(objectName(), this); });
}

void TFrmBaseList::PrintGrid()
{
    DeskGuard([this] {
        // Must precede sheetOf, which fixes the number of rows for the printout.
        LoadAll();
        Grid->setEnabled(false);
        // A destructor enables the grid again, so this also happens when the preview throws.
        struct Enable {
            ListGrid* g;
            ~Enable() { g->setEnabled(true); }
        } enable{Grid};
        GridPrint::preview(GridPrint::sheetOf(*Grid, windowTitle()), this);
    });
}

void TFrmBaseList::ExportGrid()
{
    // Without a hook the call does nothing, even if it does not come from the disabled button.
    if (const ExportHook& hook = exportHook())
        DeskGuard([&] {
            LoadAll();
            hook(*this, *Grid);
        });
}

GridColumn TFrmBaseList::col(const char* field, const char* title, int width, bool money)
{
    return GridColumn::of(field, title, width, money);
}
