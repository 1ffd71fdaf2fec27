/*
 * Shows the rows of one category list at a time and runs the commands on them. The text of the
 * current tab is the link between the parts: it selects the rows to query, is handed to the entry
 * editor and to the import, and ends the print title. Construction only wires up widgets; the
 * first show loads the tabs, then the rows, then the saved column layout. The grid reads straight
 * from the window's data set, so whatever changes that set also has to reset the grid's model.
 */
#include "FrmBType.h"

#include "excel/FrmExcelInOut.h"

#include "CatalogKit.h"
#include "CategoryRules.h"
#include "DM.h"
#include "DeskApplication.h"
#include "FrmBTypeEdit.h"
#include "QuoletPublic.h"
#include "WaitCursor.h"
#include "kit/Captions.h"
#include "kit/GridPrint.h"
#include "kit/ListGrid.h"
#include "kit/ListPub.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QVBoxLayout>

namespace {
GridColumn col(const char* field, const char* title, int width)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}
} // namespace

// No query runs here: the grid is attached to a set that is still closed. Go by the captions and
// connections rather than the button names, since sptOK opens the editor and sptEdit prints.
TFrmBType::TFrmBType(QWidget* parent)
    : TFrmBase(parent)
    , m_ds(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")))
{
    setObjectName(QStringLiteral("FrmBType"));
    setWindowTitle(QStringLiteral("资料分类"));

    bsSkinTabControl1 = new QTabBar(this);
    bsSkinTabControl1->setObjectName(QStringLiteral("bsSkinTabControl1"));
    bsSkinTabControl1->addTab(QStringLiteral("品类"));
    bsSkinTabControl1->addTab(QStringLiteral("品牌"));
    bsSkinTabControl1->setProperty("notCaption", true);

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("DBGridEh1"));
    Grid->setColumns({col("TID", "编号", 80), col("TName", "名称", 160), col("TRemark", "备注", 240)});
    Grid->setSource(std::make_shared<DataSetSource>(*m_ds));

    using CatalogKit::listButton;
    sptNew = listButton(this, "sptNew", "新增");
    sptOK = listButton(this, "sptOK", "修改");
    sptDelete = listButton(this, "sptDelete", "删除");
    sptEdit = listButton(this, "sptEdit", "打印");
    sptExcel = listButton(this, "sptExcel", "导出");
    sbtRefresh = listButton(this, "sbtRefresh", "刷新");
    sbtField = listButton(this, "sbtField", "字段");
    sptClose = listButton(this, "sptClose", "关闭");
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {sptNew, sptOK, sptDelete, sptEdit, sptExcel, sbtRefresh, sbtField, sptClose})
        bar->addWidget(b);
    bar->addStretch(1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(bsSkinTabControl1);
    lay->addWidget(Grid, 1);
    resize(760, 500);

    QWidget* view = Grid->view();
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(CatalogKit::popupAction(view, "N2", "新增"), &QAction::triggered, this, &TFrmBType::NewEntry);
    connect(CatalogKit::popupAction(view, "N3", "保存"), &QAction::triggered, this, &TFrmBType::EditEntry);
    connect(CatalogKit::popupAction(view, "N4", "删除"), &QAction::triggered, this, &TFrmBType::DeleteEntry);
    connect(CatalogKit::popupAction(view, "N5", "打印"), &QAction::triggered, this, &TFrmBType::PrintGrid);
    connect(CatalogKit::popupAction(view, "N6", "刷新"), &QAction::triggered, this, &TFrmBType::Reload);
    connect(CatalogKit::popupAction(view, "N1", "编辑显示列"), &QAction::triggered, this, &TFrmBType::EditColumns);
    CatalogKit::onEnter(view, [this] { EditEntry(); });
    connect(Grid->view(), &QAbstractItemView::doubleClicked, this, &TFrmBType::EditEntry);
    TFrmBase::handlesEnter(view);

    auto* ctrlF2 = new QAction(this);
    ctrlF2->setObjectName(QStringLiteral("ctrlF2"));
    ctrlF2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    // Limits Ctrl+F2 to the time when the focus is inside this window, so other open windows do
    // not trigger it.
    ctrlF2->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ctrlF2->setProperty("notCaption", true);
    addAction(ctrlF2);
    connect(ctrlF2, &QAction::triggered, this, &TFrmBType::EditKinds);

    // The tab's text is the query's parameter, so another tab needs a fresh query and not just a
    // repaint.
    connect(bsSkinTabControl1, &QTabBar::currentChanged, this, [this] { Reload(); });
    connect(sptNew, &QPushButton::clicked, this, &TFrmBType::NewEntry);
    connect(CtrlN, &QAction::triggered, this, &TFrmBType::NewEntry);
    connect(sptOK, &QPushButton::clicked, this, &TFrmBType::EditEntry);
    connect(sptDelete, &QPushButton::clicked, this, &TFrmBType::DeleteEntry);
    connect(sptEdit, &QPushButton::clicked, this, &TFrmBType::PrintGrid);
    connect(ctrlP, &QAction::triggered, this, &TFrmBType::PrintGrid);
    connect(sptExcel, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            // Imported rows take the kind of the tab shown.
            if (ExcelInOut::ShowExcelInOut(this, *Grid, QStringLiteral("B_BaseType"), CurrentKind()) > 0)
                Reload();
        });
    });
    connect(sbtRefresh, &QPushButton::clicked, this, &TFrmBType::Reload);
    connect(sbtField, &QPushButton::clicked, this, &TFrmBType::EditColumns);
    connect(sptClose, &QPushButton::clicked, this, &QWidget::close);
}

TFrmBType::~TFrmBType()
{
    // m_ds is destroyed before the base class deletes the child widgets, the grid among them.
    // Detaching the source first keeps the grid from reaching a data set that is already gone.
    Grid->setSource(nullptr);
}

void TFrmBType::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (MdiFrame() && !MdiFrame()->isMaximized())
        MdiFrame()->showMaximized();
    // Spontaneous shows come from the window system, for example on restoring a minimized window,
    // and must not load again.
    if (e->spontaneous() || m_opened)
        return;
    // Set before loading, so a further show event during the load does not start a second one.
    m_opened = true;
    DeskGuard([this] {
        // The order matters: Reload() takes its kind from the tab texts that LoadKinds() sets.
        LoadKinds();
        Reload();
        ListPub::LoadGridLayout(*Grid, objectName());
    });
}

void TFrmBType::closeEvent(QCloseEvent* e)
{
    // A window that was never shown has not loaded its layout, and saving then would replace the
    // stored layout with the built-in widths.
    if (m_opened)
        DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

void TFrmBType::LoadKinds()
{
    // The position is remembered because applying the language section may change the tabs. If it
    // no longer exists, the first tab is chosen: position 3 with only two tabs left becomes 0.
    const int at = bsSkinTabControl1->currentIndex();
    Captions::applyTabLanguage(*this, *bsSkinTabControl1, Categories::Section);
    // Blocks currentChanged while the selection is put back, so that step starts no query of its
    // own; callers follow up with Reload().
    const QSignalBlocker quiet(bsSkinTabControl1);
    bsSkinTabControl1->setCurrentIndex(at >= 0 && at < bsSkinTabControl1->count() ? at : 0);
}

QString TFrmBType::CurrentKind() const
{
    const int i = bsSkinTabControl1->currentIndex();
    // Without tabs the kind is empty, and listSql() then selects the rows of all lists.
    return i < 0 ? QString() : bsSkinTabControl1->tabText(i);
}

QString TFrmBType::PrintTitle() const
{
    return windowTitle() + QStringLiteral("-->") + CurrentKind();
}

void TFrmBType::Reload()
{
    DeskGuard([this] {
        WaitCursor wait;
        // The sort belongs to the rows about to be dropped, so it is cleared before the set
        // closes.
        Grid->clearSort();
        m_ds->close();
        // Empties the view before the query runs, so it does not show rows of a closed set; the
        // second reset below brings in the new ones.
        Grid->model()->reset();
        const QString kind = CurrentKind();
        m_ds->open(Categories::listSql(kind), Categories::listParams(kind));
        Grid->model()->reset();
    });
}

void TFrmBType::NewEntry()
{
    DeskGuard([this] {
        // -1 tells the editor to start a new entry.
        TFrmBTypeEdit editor(this, CurrentKind(), -1);
        CatalogKit::runEditor(editor);
    });
    // Runs however the dialog was closed, because the editor stays open after a save and may have
    // stored several entries by then.
    Reload();
}

void TFrmBType::EditEntry()
{
    DeskGuard([this] {
        // With no rows there is no Aut_ID to read.
        if (m_ds->recordCount() == 0)
            return;
        const int row = Grid->currentRow();
        // Only the key is passed on; the editor fetches the entry through its own data set.
        TFrmBTypeEdit editor(this, CurrentKind(), m_ds->value(row, QStringLiteral("Aut_ID")).toInt());
        CatalogKit::runEditor(editor);
    });
}

void TFrmBType::DeleteEntry()
{
    DeskGuard([this] {
        if (m_ds->recordCount() == 0)
            return;
        // Two positions are needed: the view's row, to put the cursor back, and currentRow(), as
        // the record number in the data set. With no current cell the view reports -1, which
        // becomes 0.
        const int viewRow = std::max(0, Grid->view()->currentIndex().row());
        m_ds->setRecNo(Grid->currentRow());
        const QString name = m_ds->asString(QStringLiteral("TName"));
        // Counted before the delete, while the name can still be read from the current row.
        const auto uses = Categories::usesOfEntry(CurrentKind(), name);
        Categories::ConfirmAndDelete(*m_ds, name, uses);
        Grid->model()->reset();
        // The cursor stays where it was (on the next row after a delete).
        if (const int n = Grid->model()->rowCount(); n > 0)
            Grid->view()->setCurrentIndex(Grid->model()->index(std::min(viewRow, n - 1), 0));
    });
}

void TFrmBType::PrintGrid()
{
    DeskGuard([this] {
        GridPrint::preview(GridPrint::sheetOf(*Grid, PrintTitle()), this);
    });
}

void TFrmBType::EditColumns()
{
    DeskGuard([this] {
        // The layout is read again only when the setup reports true; otherwise the grid keeps its
        // present columns.
        if (ListPub::ShowGridColSetup(objectName(), this))
            ListPub::LoadGridLayout(*Grid, objectName());
    });
}

void TFrmBType::EditKinds()
{
    DeskGuard([this] {
        TFrmLanguageEdit editor(this);
        // The section has to be set before the editor runs, as it tells the editor which names to
        // work on.
        editor.SectionName = Categories::Section;
        CatalogKit::runEditor(editor);
        LoadKinds();
        // Needed even if the same tab stays selected, because its text, and with it the query's
        // parameter, may have changed.
        Reload();
    });
}
