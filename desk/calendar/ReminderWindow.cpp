/*
 * Builds the common frame of the reminder windows and drives its pages. A derived class registers
 * pages with addPage and fills them through loadPage from its RefreshLists. The first show places
 * the window, reads the stored settings, refreshes the lists and then applies the grid layouts;
 * only after that do changes to the two setting boxes get written back. Print, export and the
 * column editor work on the current tab, so a tab's index and its index in m_pages must stay
 * equal.
 */
#include "ReminderWindow.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DeskApplication.h"
#include "GridModel.h"
#include "GridPrint.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "QuoletPublic.h"
#include "SeedData.h"
#include "WaitCursor.h"
#include "rights/ModuleDispatch.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// The grid belongs to the tab widget as a Qt child, while the data set belongs to the page itself.
// gridName is the second half of the layout key, so renaming it loses touch with layouts already
// stored.
struct TFrmReminderBase::Page {
    ListGrid* grid = nullptr;
    std::unique_ptr<ClientDataSet> ds;
    QString gridName;
    QString exportName;
};

namespace {
// A function-local static is built on first use, so a hook can be installed at any point of
// start-up. One viewer serves all reminder windows, and it is an empty function until
// setCardViewer is called.
TFrmReminderBase::CardViewer& viewerHook()
{
    static TFrmReminderBase::CardViewer v;
    return v;
}
TFrmReminderBase::GridExporter& exporterHook()
{
    static TFrmReminderBase::GridExporter e;
    return e;
}
} // namespace

void TFrmReminderBase::setCardViewer(CardViewer viewer) { viewerHook() = std::move(viewer); }
const TFrmReminderBase::CardViewer& TFrmReminderBase::cardViewer() { return viewerHook(); }
void TFrmReminderBase::setGridExporter(GridExporter exporter) { exporterHook() = std::move(exporter); }
const TFrmReminderBase::GridExporter& TFrmReminderBase::gridExporter() { return exporterHook(); }

TFrmReminderBase::TFrmReminderBase(QWidget* parent, const QString& name, const QString& daysSetting,
                                   const QString& startupSetting)
    : TFrmBase(parent)
    , m_daysSetting(daysSetting)
    , m_startupSetting(startupSetting)
{
    // The object name is also the first half of the stored layout keys, so it must differ between
    // windows and stay the same between runs.
    setObjectName(name);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("bsSkinPageControl1"));

    auto* daysLabel = new QLabel(QStringLiteral("提前天数"), this);
    daysLabel->setObjectName(QStringLiteral("bsSkinStdLabel1"));
    bsSkinSpinEdit1 = new QSpinBox(this);
    bsSkinSpinEdit1->setObjectName(QStringLiteral("bsSkinSpinEdit1"));
    bsSkinSpinEdit1->setRange(Reminders::MinDays, Reminders::MaxDays);
    bsSkinSpinEdit1->setSingleStep(1);
    bsSkinSpinEdit1->setValue(Reminders::DefaultDays);
    bsSkinCheckRadioBox1 = new QCheckBox(QStringLiteral("启动时提醒"), this);
    bsSkinCheckRadioBox1->setObjectName(QStringLiteral("bsSkinCheckRadioBox1"));
    sptRefresh = new QPushButton(QStringLiteral("刷新"), this);
    sptRefresh->setObjectName(QStringLiteral("sptRefresh"));
    sptEdit = new QPushButton(QStringLiteral("打印"), this);
    sptEdit->setObjectName(QStringLiteral("sptEdit"));
    sptExcel = new QPushButton(QStringLiteral("导出"), this);
    sptExcel->setObjectName(QStringLiteral("sptExcel"));
    sptClose = new QPushButton(QStringLiteral("关闭"), this);
    sptClose->setObjectName(QStringLiteral("sptClose"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(daysLabel);
    bar->addWidget(bsSkinSpinEdit1);
    bar->addWidget(bsSkinCheckRadioBox1);
    bar->addStretch(1);
    bar->addWidget(sptRefresh);
    bar->addWidget(sptEdit);
    bar->addWidget(sptExcel);
    bar->addWidget(sptClose);
    auto* root = new QVBoxLayout(this);
    root->addLayout(bar);
    root->addWidget(Pages, 1);
    resize(720, 360);

    connect(sptRefresh, &QPushButton::clicked, this, [this] { DeskGuard([this] { RefreshLists(); }); });
    connect(sptEdit, &QPushButton::clicked, this, &TFrmReminderBase::PrintPage);
    connect(sptExcel, &QPushButton::clicked, this, &TFrmReminderBase::ExportPage);
    connect(sptClose, &QPushButton::clicked, this, &QWidget::close);
    // m_loaded is false until the first show has ended, so putting the stored values into the
    // boxes does not write them straight back.
    connect(bsSkinSpinEdit1, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        if (m_loaded)
            golPub().WriteSetting(m_daysSetting, QString::number(v));
    });
    connect(bsSkinCheckRadioBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loaded)
            golPub().WriteSetting(m_startupSetting, on ? QStringLiteral("true") : QStringLiteral("false"));
    });
    auto* columns = new QAction(QStringLiteral("编辑显示列"), this);
    columns->setObjectName(QStringLiteral("N1"));
    connect(columns, &QAction::triggered, this, &TFrmReminderBase::EditColumns);
    // With this policy Qt builds the context menu from the actions added to the widget, so no menu
    // has to be created here.
    Pages->setContextMenuPolicy(Qt::ActionsContextMenu);
    Pages->addAction(columns);
}

// Defaulted here and not in the header because unique_ptr needs the complete Page type to delete
// it.
TFrmReminderBase::~TFrmReminderBase() = default;

std::vector<GridColumn> TFrmReminderBase::memberColumns(const QStringList& fields)
{
    std::vector<GridColumn> columns;
    for (const QString& f : fields) {
        GridColumn c;
        c.field = f;
        c.title = Seed::columnTitle(QStringLiteral("P_VIP"), f);
        // A starting width only, since loadPage fits the columns to their contents: EndDate gets
        // 100, a field without "Date" in its name gets 90. The match is case-sensitive.
        c.width = f.contains(QLatin1String("Date")) ? 100 : 90;
        columns.push_back(c);
    }
    return columns;
}

void TFrmReminderBase::addPage(const QString& caption, const QString& gridName, const QString& exportName,
                               std::vector<GridColumn> columns)
{
    auto page = std::make_unique<Page>();
    page->grid = new ListGrid(Pages);
    page->grid->setObjectName(gridName);
    page->grid->setColumns(std::move(columns));
    page->ds = std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL"));
    page->grid->setSource(std::make_shared<DataSetSource>(*page->ds));
    page->gridName = gridName;
    page->exportName = exportName;
    Pages->addTab(page->grid, caption);
    // Taken before the push_back below, so it is the position this page is about to have. The
    // double-click handler keeps it by value, which holds as long as pages are neither removed nor
    // reordered.
    const int index = int(m_pages.size());
    connect(page->grid->view(), &QTableView::doubleClicked, this, [this, index](const QModelIndex&) {
        DeskGuard([this, index] {
            // Only when the page lists exactly one row.
            if (rowCount(index) != 1)
                return;
            // Row 0 is the clicked row because exactly one is listed, so the model index needs no
            // mapping. The page's statement has to return Aut_ID.
            OpenRow(index, dataSet(index).value(0, QStringLiteral("Aut_ID")).toInt());
        });
    });
    m_pages.push_back(std::move(page));
}

// at() throws std::out_of_range for a bad index. That includes the -1 currentPage gives when there
// are no tabs, which becomes a huge std::size_t.
ListGrid& TFrmReminderBase::grid(int page) const { return *m_pages.at(std::size_t(page))->grid; }
ClientDataSet& TFrmReminderBase::dataSet(int page) const { return *m_pages.at(std::size_t(page))->ds; }
int TFrmReminderBase::rowCount(int page) const { return dataSet(page).isOpen() ? dataSet(page).recordCount() : 0; }
int TFrmReminderBase::currentPage() const { return Pages->currentIndex(); }

// The order matters. The sort is dropped and the set closed first, and the first reset makes the
// view forget the old rows before the new statement runs. The second reset shows the new rows, and
// only then can the widths be measured. If open throws, the grid has already let go of the old
// list.
void TFrmReminderBase::loadPage(int page, const Reminders::Query& query)
{
    WaitCursor wait;
    Page& p = *m_pages.at(std::size_t(page));
    p.grid->clearSort();
    p.ds->close();
    p.grid->model()->reset();
    p.ds->open(query.sql, query.params);
    p.grid->model()->reset();
    p.grid->fitColumnsToContents();
}

void TFrmReminderBase::placeBottomRight()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->geometry();
    // On a 1920 by 1080 screen a 720 by 360 frame goes to (1200, 685): 1920 - 720 and 1080 - 360 -
    // 35.
    move(area.width() - frameGeometry().width(), area.height() - frameGeometry().height() - 35);
}

void TFrmReminderBase::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // Showing the window again keeps its lists and settings as they are; only the refresh button
    // reloads them from here on.
    if (m_loaded)
        return;
    DeskGuard([this] {
        placeBottomRight();
        Pages->setCurrentIndex(0);
        TQuoletPublic& pub = golPub();
        const QString days = pub.ReadSetting(m_daysSetting);
        // With nothing stored the spin box keeps the default from the constructor. It is set
        // before RefreshLists so that the lists can use the stored number of days.
        if (!days.isEmpty())
            bsSkinSpinEdit1->setValue(Reminders::daysAheadFromSetting(days));
        bsSkinCheckRadioBox1->setChecked(pub.ReadSetting(m_startupSetting) == QLatin1String("true"));
        RefreshLists();
        for (const auto& p : m_pages) {
            // The key must be put together exactly as in saveLayouts and EditColumns, or a saved
            // layout is not found again.
            ListPub::LoadGridLayout(*p->grid, objectName() + p->gridName);
            // Numbers and names shown whole whatever width the layout kept.
            p->grid->fitColumnsToContents();
        }
    });
    m_loaded = true;
}

void TFrmReminderBase::saveLayouts()
{
    for (const auto& p : m_pages)
        ListPub::SaveGridLayout(*p->grid, objectName() + p->gridName);
}

void TFrmReminderBase::closeEvent(QCloseEvent* e)
{
    // Layouts are saved on each close, before the base class handles the event.
    DeskGuard([this] { saveLayouts(); });
    TFrmBase::closeEvent(e);
}

void TFrmReminderBase::PrintPage()
{
    DeskGuard([this] {
        if (!dataSet(0).isOpen())
            return;
        GridPrint::preview(GridPrint::sheetOf(grid(currentPage()), windowTitle()), this);
    });
}

void TFrmReminderBase::ExportPage()
{
    DeskGuard([this] {
        // An empty std::function tests false, so without an installed exporter the user gets the
        // not-available text instead of a call that would throw.
        if (const GridExporter& exporter = gridExporter())
            exporter(this, grid(currentPage()), m_pages.at(std::size_t(currentPage()))->exportName);
        else
            golPub().ShowText(ModuleDispatch::NotAvailableText());
    });
}

void TFrmReminderBase::EditColumns()
{
    DeskGuard([this] {
        const QString key = objectName() + m_pages.at(std::size_t(currentPage()))->gridName;
        // The layout is applied again only when the setup dialog returns true; otherwise the grid
        // keeps its present columns.
        if (ListPub::ShowGridColSetup(key, this))
            ListPub::LoadGridLayout(grid(currentPage()), key);
    });
}
