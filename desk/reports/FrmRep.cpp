/*
 * Shows one query report in a window: a statement is built from the dates and search fields,
 * fetched on a worker thread with its own connection, and handed to TCD, which feeds the grid and
 * the chart. Run and Refresh clear the old result, open starts the fetch, and finishFetch or
 * fetchHere ends in showResult or showFailure. A second worker reads the chart points straight
 * from TCD, so it must be stopped before TCD changes. Both workers post back through the event
 * loop with a run number, so the answer of a stopped run is dropped.
 */
#include "FrmRep.h"

#include "Captions.h"
#include "DM.h"
#include "DeskApplication.h"
#include "FilterPanel.h"
#include "GridLayoutStore.h"
#include "GridPrint.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "PeriodMenu.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "WaitCursor.h"
#include "excel/FrmExcelInOut.h"
#include "DeskButtons.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPieSeries>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

using DeskButtons::button;

namespace {

QDateEdit* dateBox(QWidget* parent, const char* name)
{
    auto* d = new QDateEdit(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

} // namespace

TFrmRep::TFrmRep(const ReportDef& report, QWidget* parent)
    : TFrmBase(parent)
    , m_report(report)
    , TCD(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")))
{
    setObjectName(report.FrmName.isEmpty() ? QStringLiteral("FrmRep") : report.FrmName);
    setWindowTitle(report.RName);
    setTag(report.tag);

    // Top bar: date group, refresh, print, export, info panel, close.
    DateGroup = new QGroupBox(this);
    DateGroup->setObjectName(QStringLiteral("GBDate"));
    DateGroup->setTitle(QStringLiteral("日期"));
    dtBegin = dateBox(DateGroup, "dtBegin");
    dtEnd = dateBox(DateGroup, "dtEnd");
    btnPeriod = new QToolButton(DateGroup);
    btnPeriod->setObjectName(QStringLiteral("btnPeriod"));
    btnPeriod->setText(QStringLiteral("时段"));
    PMTime = PeriodMenu::make(this, [this](int tag) { ChoosePeriod(tag); });
    btnPeriod->setMenu(PMTime);
    btnPeriod->setPopupMode(QToolButton::InstantPopup);
    sptOpen = button(DateGroup, "sptOpen", "Find");
    auto* lblBegin = new QLabel(QStringLiteral("起始"), DateGroup);
    lblBegin->setObjectName(QStringLiteral("lblBegin"));
    auto* lblEnd = new QLabel(QStringLiteral("至"), DateGroup);
    lblEnd->setObjectName(QStringLiteral("lblEnd"));
    auto* dateLay = new QHBoxLayout(DateGroup);
    dateLay->setContentsMargins(4, 2, 4, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{btnPeriod, lblBegin, dtBegin, lblEnd, dtEnd, sptOpen})
        dateLay->addWidget(w);

    sbtRefresh = button(this, "sbtRefresh", "Refresh");
    sptEdit = button(this, "sptEdit", "print");
    btnExport = button(this, "btnExport", "导出");
    btnInfo = button(this, "btnInfo", "隐藏/显示信息栏");
    btnClose = button(this, "btnClose", "Close");
    auto* bar = new QHBoxLayout;
    bar->addWidget(DateGroup);
    for (QPushButton* b : {sbtRefresh, sptEdit, btnExport, btnInfo, btnClose})
        bar->addWidget(b);
    bar->addStretch(1);

    // Result page: grid and the information memo under it.
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    TabResult = new QWidget;
    TabResult->setObjectName(QStringLiteral("TabResult"));
    Grid = new ListGrid(TabResult);
    Grid->setObjectName(QStringLiteral("DBGridEh1"));
    Grid->setSource(std::make_shared<DataSetSource>(*TCD));
    Grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->view()->setWordWrap(true);
    Grid->view()->setStyleSheet(QStringLiteral("QTableView { gridline-color: black; }"));
    auto* editColumns = new QAction(QStringLiteral("编辑显示列"), Grid->view());
    editColumns->setObjectName(QStringLiteral("N1"));
    Grid->view()->addAction(editColumns);
    Grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    Memo = new QPlainTextEdit(TabResult);
    Memo->setObjectName(QStringLiteral("Memo1"));
    Memo->setReadOnly(true);
    Memo->setMaximumHeight(60);
    auto* resultLay = new QVBoxLayout(TabResult);
    resultLay->setContentsMargins(2, 2, 2, 2);
    resultLay->addWidget(Grid, 1);
    resultLay->addWidget(Memo);
    Pages->addTab(TabResult, QStringLiteral("查询结果"));

    // Chart page.
    TabChart = new QWidget;
    TabChart->setObjectName(QStringLiteral("TabChart"));
    m_chart = new QChart;
    m_chart->setTitle(report.RName);
    m_chart->legend()->setVisible(true);
    // The room under each bar is known once the chart is laid out.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { fitCategoryLabels(); }, Qt::QueuedConnection);
    ChartView = new QChartView(m_chart, TabChart);
    ChartView->setObjectName(QStringLiteral("DBChart1"));
    ChartView->setRenderHint(QPainter::Antialiasing);
    btnBar = button(TabChart, "btnBar", "竖型图");
    btnHBar = button(TabChart, "btnHBar", "横型图");
    btnPie = button(TabChart, "btnPie", "饼型图");
    for (QPushButton* b : {btnBar, btnHBar, btnPie})
        b->setCheckable(true);
    btnBar->setChecked(true);
    // The horizontal bars stay available to the code but are not offered.
    btnHBar->hide();
    auto* lblX = new QLabel(QStringLiteral("X轴"), TabChart);
    lblX->setObjectName(QStringLiteral("lblX"));
    cbX = new QComboBox(TabChart);
    cbX->setObjectName(QStringLiteral("cbX"));
    auto* lblY = new QLabel(QStringLiteral("Y轴"), TabChart);
    lblY->setObjectName(QStringLiteral("lblY"));
    cbY = new QComboBox(TabChart);
    cbY->setObjectName(QStringLiteral("cbY"));
    btnSaveChart = button(TabChart, "btnSaveChart", "保存图片");
    btnPrintChart = button(TabChart, "btnPrintChart", "打印图表");
    auto* chartBar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnBar, btnHBar, btnPie, lblX, cbX, lblY, cbY, btnSaveChart,
                                                      btnPrintChart})
        chartBar->addWidget(w);
    chartBar->addStretch(1);
    auto* chartLay = new QVBoxLayout(TabChart);
    chartLay->setContentsMargins(2, 2, 2, 2);
    chartLay->addLayout(chartBar);
    chartLay->addWidget(ChartView, 1);
    Pages->addTab(TabChart, QStringLiteral("图表"));

    // The right-hand information panel: search fields and "Ok".
    InfoPanel = new QWidget(this);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    GBFilter = new QGroupBox(QStringLiteral("查询条件"), InfoPanel);
    GBFilter->setObjectName(QStringLiteral("GBFilter"));
    SearchPanel = new FilterPanel;
    SearchPanel->setObjectName(QStringLiteral("pnlFind"));
    auto* scroll = new QScrollArea(GBFilter);
    scroll->setWidget(SearchPanel);
    scroll->setWidgetResizable(true);
    auto* filterLay = new QVBoxLayout(GBFilter);
    filterLay->setContentsMargins(2, 2, 2, 2);
    filterLay->addWidget(scroll);
    sptOK = button(InfoPanel, "sptOK", "Ok");
    auto* infoLay = new QVBoxLayout(InfoPanel);
    infoLay->setContentsMargins(2, 2, 2, 2);
    infoLay->addWidget(GBFilter, 1);
    infoLay->addWidget(sptOK);

    Splitter = new QSplitter(this);
    Splitter->setObjectName(QStringLiteral("Splitter1"));
    Splitter->addWidget(Pages);
    Splitter->addWidget(InfoPanel);
    Splitter->setStretchFactor(0, 1);
    Splitter->setSizes({700, 240});

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(Splitter, 1);
    resize(960, 600);

    // Every handler reports its failure through the desk's handler.
    auto guarded = [this](void (TFrmRep::*fn)()) { return [this, fn] { DeskGuard([&] { (this->*fn)(); }); }; };
    connect(sptOpen, &QPushButton::clicked, this, guarded(&TFrmRep::Find));
    connect(sptOK, &QPushButton::clicked, this, guarded(&TFrmRep::Ok));
    connect(sbtRefresh, &QPushButton::clicked, this, guarded(&TFrmRep::Refresh));
    connect(sptEdit, &QPushButton::clicked, this, guarded(&TFrmRep::PrintGrid));
    // The shortcut shares the print handler but is not switched off by holdControls, so PrintGrid
    // has to check Fetching() itself.
    connect(ctrlP, &QAction::triggered, this, guarded(&TFrmRep::PrintGrid));
    connect(btnExport, &QPushButton::clicked, this, guarded(&TFrmRep::ExportGrid));
    connect(btnInfo, &QPushButton::clicked, this, guarded(&TFrmRep::ToggleInfo));
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(editColumns, &QAction::triggered, this, guarded(&TFrmRep::EditColumns));
    connect(btnBar, &QPushButton::clicked, this, [this] { DeskGuard([this] { SetChartKind(ChartKind::Bar); }); });
    connect(btnHBar, &QPushButton::clicked, this, [this] { DeskGuard([this] { SetChartKind(ChartKind::HorizontalBar); }); });
    connect(btnPie, &QPushButton::clicked, this, [this] { DeskGuard([this] { SetChartKind(ChartKind::Pie); }); });
    // textActivated fires only for a choice made by the user, so filling the lists or setting
    // their text in code does not come back here.
    connect(cbX, &QComboBox::textActivated, this, [this](const QString& t) { DeskGuard([&] { ChooseX(t); }); });
    connect(cbY, &QComboBox::textActivated, this, [this](const QString& t) { DeskGuard([&] { ChooseY(t); }); });
    // The chart is read only once its page is in front; m_chartDrawn and busy() keep a return to
    // the page from reading the same points again.
    connect(Pages, &QTabWidget::currentChanged, this, [this] {
        if (Pages->currentWidget() == TabChart && !m_chartDrawn && !m_chartReader.busy())
            DeskGuard([this] { startChart(); });
    });
    connect(btnSaveChart, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                                              m_report.FrmName + QStringLiteral(".png"),
                                                              QStringLiteral("PNG (*.png);;JPEG (*.jpg);;BMP (*.bmp)"));
            if (!path.isEmpty() && !SaveChartImage(path))
                golPub().ShowText(QStringLiteral("图片保存失败：%1").arg(path));
        });
    });
    connect(btnPrintChart, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            QPrintPreviewDialog dlg(this);
            dlg.setWindowTitle(windowTitle());
            connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintChart(*p); });
            dlg.exec();
        });
    });
}

// Both workers use this object, and a std::thread still joinable when it is destroyed ends the
// program, so they are joined before any member goes.
TFrmRep::~TFrmRep()
{
    stopFetch();
    stopChart();
    // The grid reads the data set; detach it before the data set goes.
    Grid->setSource(nullptr);
}

void TFrmRep::ApplyLanguage()
{
    // One section for every report; the caption stays the report's name.
    const QString caption = windowTitle();
    const bool harvest = golPub().LangInit;
    // With LangInit set, the title is swapped for the stored caption, or for a general one when
    // that is empty or just "caption", so the section shared by all reports does not meet the name
    // of one. The real caption goes back at the end.
    if (harvest) {
        const QString stored = golPub().ReadIni(Captions::File, LanguageSection(), QStringLiteral("caption"));
        setWindowTitle(stored.isEmpty() || stored == QLatin1String("caption") ? QStringLiteral("查询报表") : stored);
    }
    Captions::applyMainLanguage(*this, LanguageSection());
    setWindowTitle(caption);
}

// Qt also sends show events when the window system restores a window; those are spontaneous and
// skipped. m_shown is set before openFirst, so the setup runs once even if it fails.
void TFrmRep::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (e->spontaneous() || m_shown)
        return;
    m_shown = true;
    setWindowState(windowState() | Qt::WindowMaximized);
    DeskGuard([this] { openFirst(); });
}

void TFrmRep::changeEvent(QEvent* e)
{
    TFrmBase::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isWindow() && !isMaximized())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFrmRep::openFirst()
{
    setUpdatesEnabled(false);
    // The destructor turns painting back on however the method is left, also by an exception from
    // the reads below; otherwise the window would stay unpainted.
    struct Repaint {
        QWidget* w;
        ~Repaint() { w->setUpdatesEnabled(true); }
    } repaint{this};
    Pages->setCurrentWidget(TabResult);
    QDate begin, end;
    PeriodMenu::month(QDate::currentDate(), begin, end);
    dtBegin->setDate(begin);
    dtEnd->setDate(end);
    DateGroup->setVisible(!m_report.sDate.trimmed().isEmpty());
    SearchPanel->build(ListPub::readReportFilterFields(m_report.RID), &ListPub::readValueList);
    // No result is open yet, so a report without a stored layout gets no columns here; showResult
    // builds them later from the fields of the first result.
    BuildColumns();
}

// Column placements are saved while the window is still visible, before the base class hides it;
// the test also skips a second call on a window already closed.
void TFrmRep::done(int r)
{
    // "Close", the window's close box and Esc all end here.
    if (m_shown && isVisible())
        DeskGuard([this] { SaveColumns(); });
    TFrmBase::done(r);
}

void TFrmRep::ChoosePeriod(int tag)
{
    PeriodMenu::apply(tag, dtBegin, dtEnd);
}

void TFrmRep::Find()
{
    Run({});
}

void TFrmRep::Ok()
{
    SqlCondition search;
    try {
        // The condition is built before anything is cleared, so a bad entry shows its message and
        // leaves the last result and the memo as they were.
        search = ListPub::BuildFilterWhere(*SearchPanel);
    } catch (const std::exception& e) {
        ServerMessages::show(QString::fromUtf8(e.what()));
        return;
    }
    Memo->setPlainText(FilterWhere::shownText(search));
    Run(search);
}

void TFrmRep::Run(const SqlCondition& search)
{
    if (m_report.SQL0.trimmed().isEmpty())
        return;
    const QDate begin = m_report.sDate.trimmed().isEmpty() ? QDate() : dtBegin->date();
    const QDate end = m_report.sDate.trimmed().isEmpty() ? QDate() : dtEnd->date();
    // Clearing comes before the statement is built: if build throws, its message appears over an
    // empty grid, not over rows of an older query. A report with no SQL0 has returned by now and
    // keeps what is shown.
    clearResult();
    SqlCondition statement;
    try {
        statement = RepStatement::build(m_report, begin, end, search, golPub().BranchFilter);
    } catch (const std::exception& e) {
        ServerMessages::show(QString::fromUtf8(e.what()));
        return;
    }
    open(statement);
}

// What a fetch off the window's thread brings back.
struct TFrmRep::Fetched {
    // Members are destroyed in reverse order, so rows goes before the connection it was opened on.
    std::unique_ptr<RemoteConnection> connection;
    std::unique_ptr<ClientDataSet> rows;
    QString error;
    bool noConnection = false;
};

// Starts a worker for the statement, which is also kept in m_statement for Refresh and fetchHere.
// The worker gets its own copies of the statement and provider, so the only window state it reads
// while fetching is the cancel flag.
void TFrmRep::open(const SqlCondition& statement)
{
    stopFetch();
    m_statement = statement;
    auto fetched = std::make_shared<Fetched>();
    // TCD's own connection stays with the window's thread. Without a sibling the query runs here
    // and blocks the window.
    fetched->connection = TCD->connection().sibling();
    if (!fetched->connection)
        return fetchHere();
    fetched->connection->setCancel(&m_fetch.cancel);
    holdControls(true);
    // Read after stopFetch has raised it, so the value belongs to this fetch alone. Say it is 5: a
    // later stop makes it 6, and a result already queued with 5 no longer matches and is dropped.
    const quint64 run = m_fetch.run;
    m_fetch.thread = std::thread([this, run, fetched, provider = TCD->provider(), statement] {
        RemoteConnection& conn = *fetched->connection;
        try {
            conn.open();
        } catch (const std::exception&) {
            // Failing to connect is kept apart from a failing query: finishFetch tries the
            // statement again on the window's own connection, while a query error is shown at
            // once.
            fetched->noConnection = true;
        }
        if (!fetched->noConnection) {
            try {
                RepStatement::requireQuery(conn, provider, statement.text);
                fetched->rows = std::make_unique<ClientDataSet>(conn, provider);
                fetched->rows->open(statement.text, statement.params);
            } catch (const std::exception& e) {
                fetched->rows.reset();
                fetched->error = QString::fromUtf8(e.what());
            }
            // The socket belongs to this thread: it ends here.
            conn.close();
        }
        if (m_fetch.cancel)
            return;
        // Widgets and TCD belong to the window's thread, so the result is queued to it. The shared
        // pointer keeps the rows alive until the call runs and lets the lambda be copied, which a
        // unique_ptr would not.
        QMetaObject::invokeMethod(
            this,
            [this, run, fetched] {
                if (run == m_fetch.run)
                    finishFetch(fetched);
            },
            Qt::QueuedConnection);
    });
}

void TFrmRep::finishFetch(const std::shared_ptr<Fetched>& fetched)
{
    m_fetch.finished();
    holdControls(false);
    if (fetched->noConnection)
        return fetchHere();
    if (!fetched->rows)
        return showFailure(fetched->error);
    TCD->takeRows(*fetched->rows);
    showResult();
}

void TFrmRep::fetchHere()
{
    try {
        WaitCursor wait;
        RepStatement::requireQuery(TCD->connection(), TCD->provider(), m_statement.text);
        TCD->open(m_statement.text, m_statement.params);
    } catch (const std::exception& e) {
        return showFailure(QString::fromUtf8(e.what()));
    }
    showResult();
}

// Leaves TCD closed, so Refresh does nothing after a failure and a new query has to be started
// with Find or Ok.
void TFrmRep::showFailure(const QString& message)
{
    // The server's message, in Chinese (also when the result is larger than
    // the hub sends): never an empty grid that looks like "no rows".
    TCD->close();
    Grid->model()->reset();
    redrawChart();
    ServerMessages::show(message);
}

void TFrmRep::showResult()
{
    Grid->model()->reset();
    // A report without a layout gets one from its first result.
    GridLayoutStore store(DM().DBDitCon);
    if (!store.hasRows(m_report.FrmName))
        BuildColumns();
    fitDateColumns();
    redrawChart();
}

void TFrmRep::fitDateColumns()
{
    // A date and time is read whole or not at all: a date column narrower
    // than its dates (a layout made for another font) is widened to them,
    // and the layout keeps the width when the window closes.
    constexpr int Sample = 200;
    QTableView* view = Grid->view();
    const QFontMetrics metrics(view->font());
    // The room a cell loses to its focus frame on both sides, plus 4 pixels. With a frame margin
    // of 2 this is 2 * 3 + 4 = 10, so a date 120 pixels wide needs a column of 130.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 4;
    for (const int column : Grid->shownColumns()) {
        const QString field = Grid->column(column).field;
        const auto meta = std::find_if(TCD->fields().begin(), TCD->fields().end(), [&](const Wire::FieldMeta& f) {
            return f.name.compare(field, Qt::CaseInsensitive) == 0;
        });
        if (meta == TCD->fields().end() || meta->type != FieldType::DateTime)
            continue;
        int widest = 0;
        for (int row = 0; row < std::min(Grid->model()->rowCount(), Sample); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(Grid->model()->cellValue(row, column).toString()));
        if (widest > 0 && view->columnWidth(column) < widest + margin)
            view->setColumnWidth(column, widest + margin);
    }
}

// Cancels and joins the thread, if there is one, and tells whether there was. The flag is cleared
// only after the join, since the next run uses the same one. A thread may have queued its result
// before it saw the flag; raising run makes that result out of date.
bool TFrmRep::Worker::stop()
{
    const bool running = thread.joinable();
    if (running) {
        cancel = true;
        thread.join();
        cancel = false;
    }
    ++run;
    return running;
}

// A stopped fetch never reaches finishFetch, which would have released the controls, so that is
// done here.
void TFrmRep::stopFetch()
{
    if (m_fetch.stop())
        holdControls(false);
}

// Close, the information panel button and the dates stay usable during a fetch, so the user can
// still leave the window.
void TFrmRep::holdControls(bool held)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sptOpen, sptOK, sbtRefresh, sptEdit, btnExport, btnSaveChart,
                                                      btnPrintChart, Grid})
        w->setEnabled(!held);
    if (held)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TFrmRep::clearResult()
{
    // Nothing of the last result stays on show while the next one comes.
    stopFetch();
    // The chart worker reads TCD directly, so it has to be joined before the data set is closed
    // below.
    stopChart();
    clearChart();
    TCD->close();
    TCD->setFilter({});
    Grid->clearSort();
    Grid->model()->reset();
}

// Repeats the last statement as it was built; dates or search fields changed since then are not
// picked up. The test comes first because clearResult closes TCD.
void TFrmRep::Refresh()
{
    if (!TCD->isOpen())
        return;
    clearResult();
    open(m_statement);
}

void TFrmRep::PrintGrid()
{
    if (Fetching())
        return;
    DeskGuard([this] { GridPrint::preview(GridPrint::sheetOf(*Grid, windowTitle()), this); });
}

void TFrmRep::ExportGrid()
{
    if (Fetching())
        return;
    DeskGuard([this] { ExcelInOut::ShowExcelInOut(this, *Grid, QString(), QString(), false); });
}

void TFrmRep::EditColumns()
{
    if (Fetching())
        return;
    DeskGuard([this] {
        ListPub::ShowGridColSetup(m_report.FrmName, this);
        BuildColumns();
    });
}

void TFrmRep::ToggleInfo()
{
    InfoPanel->setVisible(!InfoPanel->isVisible());
    // A panel shown again gets 240 pixels and the pages the rest, but at least 100: a width of 960
    // gives 720 and 240, a width of 300 gives 100 and 240, which the splitter then fits to its own
    // width.
    if (InfoPanel->isVisible())
        Splitter->setSizes({std::max(100, width() - 240), 240});
}

// Turns the stored layout into grid columns and chart axis choices. Without a stored layout it
// makes one from the open result, one row for each field in field order, and stores it so that
// later openings find it.
void TFrmRep::BuildColumns()
{
    GridLayoutStore store(DM().DBDitCon);
    std::vector<GridLayoutRow> rows = store.rows(m_report.FrmName);
    if (rows.empty()) {
        if (!TCD->isOpen() || m_report.FrmName.isEmpty())
            return;
        const auto& fields = TCD->fields();
        for (int i = 0; i < int(fields.size()); ++i) {
            GridLayoutRow r;
            r.tableName = m_report.FrmName;
            r.fileName = fields[std::size_t(i)].name;
            r.fileTitle = fields[std::size_t(i)].name;
            r.showOrder = i;
            const FieldType t = fields[std::size_t(i)].type;
            // 2 marks a numeric field and 1 everything else. Further down, 2 sends a title to cbY
            // as a value to plot, and the rest go to cbX as labels.
            r.dataType = (t == FieldType::Integer || t == FieldType::Double || t == FieldType::Currency) ? 2 : 1;
            rows.push_back(r);
        }
        store.append(rows);
    }

    std::vector<GridColumn> columns;
    const QSignalBlocker quietX(cbX), quietY(cbY);
    cbX->clear();
    cbY->clear();
    for (const GridLayoutRow& r : rows) {
        if (!r.shown)
            continue;
        GridColumn c;
        c.field = r.fileName;
        c.title = r.title();
        c.width = r.width;
        c.money = r.money;
        c.gridMoney = r.gridMoney;
        c.readOnly = true;
        // A row that asks for both a sum and a count ends up with the count, as the second test
        // overwrites the first.
        if (r.sum)
            c.footer = GridColumn::Footer::Sum;
        if (r.count)
            c.footer = GridColumn::Footer::Count;
        columns.push_back(c);
        (r.dataType == 2 ? cbY : cbX)->addItem(r.fileTitle);
    }
    Grid->setColumns(std::move(columns));
    // The chart starts on the first label and value columns the layout offers.
    if (m_labelField.isEmpty() && cbX->count() > 0)
        ChooseX(cbX->itemText(0));
    if (m_valueField.isEmpty() && cbY->count() > 0)
        ChooseY(cbY->itemText(0));
    redrawChart();
}

// Stores order and width for the columns on show; the order is the place in shownColumns(),
// counted from 0. The layout's own spelling of the field name is used, and a column without a
// layout row is left out.
void TFrmRep::SaveColumns()
{
    GridLayoutStore store(DM().DBDitCon);
    const std::vector<GridLayoutRow> rows = store.rows(m_report.FrmName);
    if (rows.empty())
        return;
    std::vector<GridLayoutStore::Placement> placements;
    const std::vector<int> shown = Grid->shownColumns();
    for (int i = 0; i < int(shown.size()); ++i) {
        const GridColumn c = Grid->column(shown[std::size_t(i)]);
        for (const GridLayoutRow& r : rows)
            if (r.fileName.compare(c.field, Qt::CaseInsensitive) == 0) {
                placements.push_back({r.fileName, i, c.width});
                break;
            }
    }
    store.savePlacements(m_report.FrmName, placements);
}

// The combo boxes hold titles, not field names, so a choice is looked up in the stored layout. The
// first match wins where two columns share a title, and an unknown title gives an empty string.
QString TFrmRep::fieldOfTitle(const QString& title) const
{
    GridLayoutStore store(DM().DBDitCon);
    for (const GridLayoutRow& r : store.rows(m_report.FrmName))
        if (r.fileTitle.compare(title, Qt::CaseInsensitive) == 0)
            return r.fileName;
    return {};
}

// An unknown title leaves the earlier choice in place. The field is set before redrawChart,
// because startChart copies it for its worker.
void TFrmRep::ChooseX(const QString& title)
{
    const QString field = fieldOfTitle(title);
    if (field.isEmpty())
        return;
    m_labelField = field;
    const QSignalBlocker quiet(cbX);
    cbX->setCurrentText(title);
    redrawChart();
}

void TFrmRep::ChooseY(const QString& title)
{
    const QString field = fieldOfTitle(title);
    if (field.isEmpty())
        return;
    m_valueField = field;
    const QSignalBlocker quiet(cbY);
    cbY->setCurrentText(title);
    redrawChart();
}

void TFrmRep::SetChartKind(ChartKind kind)
{
    m_kind = kind;
    btnBar->setChecked(kind == ChartKind::Bar);
    btnHBar->setChecked(kind == ChartKind::HorizontalBar);
    btnPie->setChecked(kind == ChartKind::Pie);
    // The same points in another kind: nothing to read again.
    if (m_chartDrawn)
        drawChart(m_points);
    else
        redrawChart();
}

// Drops the chart at once but reads a new one only if its page is in front; otherwise m_chartDrawn
// stays false and the currentChanged handler starts the reading when the page is opened.
void TFrmRep::redrawChart()
{
    stopChart();
    clearChart();
    if (Pages->currentWidget() == TabChart)
        startChart();
}

void TFrmRep::stopChart()
{
    m_chartReader.stop();
}

void TFrmRep::clearChart()
{
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes())
        m_chart->removeAxis(axis);
    m_points.clear();
    m_chartDrawn = false;
}

void TFrmRep::startChart()
{
    stopChart();
    clearChart();
    if (!TCD->isOpen() || m_labelField.isEmpty() || m_valueField.isEmpty())
        return;
    // Only the two columns the chart plots, read on a thread of their own;
    // the points come back through the window's event loop.
    const quint64 run = m_chartReader.run;
    // The two field names are copied into the thread, so a new choice in the window does not
    // change them midway. TCD is read in place, so whatever closes or refills it has to call
    // stopChart first.
    m_chartReader.thread = std::thread([this, run, label = m_labelField, value = m_valueField] {
        std::vector<RepStatement::ChartPoint> points;
        try {
            points = RepStatement::series(DataSetSource(*TCD), label, value, &m_chartReader.cancel);
        } catch (const std::exception&) {
            return;   // no chart rather than a half one
        }
        if (m_chartReader.cancel)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, run, points = std::move(points)]() mutable {
                if (run != m_chartReader.run)
                    return;
                m_chartReader.finished();
                drawChart(std::move(points));
            },
            Qt::QueuedConnection);
    });
}

// Saving and printing need the chart before they go on, so the points are read here in the
// caller's thread instead of waiting for a queued answer. With no open result or no axis field the
// chart stays empty.
void TFrmRep::drawChartNow()
{
    if (m_chartDrawn)
        return;
    stopChart();
    clearChart();
    if (TCD->isOpen() && !m_labelField.isEmpty() && !m_valueField.isEmpty())
        drawChart(RepStatement::series(DataSetSource(*TCD), m_labelField, m_valueField));
}

void TFrmRep::drawChart(std::vector<RepStatement::ChartPoint> points)
{
    clearChart();
    m_points = std::move(points);
    m_chartDrawn = true;
    const QString valueTitle = cbY->currentText();

    if (m_kind == ChartKind::Pie) {
        auto* pie = new QPieSeries;
        for (const auto& p : m_points)
            pie->append(p.label, p.value);
        m_chart->addSeries(pie);
        return;
    }
    auto* set = new QBarSet(valueTitle);
    QStringList labels;
    // Both start at 0 so that the axis includes the base line of the bars: values 5 and 12 give 0
    // to 12, while -3 and -1 give -3 to 0. When every value is 0 the range becomes 0 to 1, so the
    // axis still has a length.
    double low = 0, high = 0;
    for (const auto& p : m_points) {
        *set << p.value;
        labels << p.label;
        low = std::min(low, p.value);
        high = std::max(high, p.value);
    }
    QAbstractBarSeries* bars = m_kind == ChartKind::Bar ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                                        : static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries);
    bars->append(set);
    m_chart->addSeries(bars);
    auto* categories = new QBarCategoryAxis;
    categories->append(labels);
    // The untouched font is kept because fitCategoryLabels may shrink the axis's own; measuring
    // from the shrunken one would not let the labels grow back.
    m_labelFont = categories->labelsFont();
    auto* values = new QValueAxis;
    values->setRange(low, high > low ? high : low + 1);
    const bool vertical = m_kind == ChartKind::Bar;
    m_chart->addAxis(categories, vertical ? Qt::AlignBottom : Qt::AlignLeft);
    m_chart->addAxis(values, vertical ? Qt::AlignLeft : Qt::AlignBottom);
    // Qt attaches a series only to an axis already added to the same chart, so this follows
    // addSeries and addAxis.
    bars->attachAxis(categories);
    bars->attachAxis(values);
    fitCategoryLabels();
}

void TFrmRep::fitCategoryLabels()
{
    // Labels lie side by side while they fit under their bars; with many
    // bars they stand upright, and smaller when even upright they would
    // not fit: never a row of "..." where the names should be.
    if (m_kind != ChartKind::Bar)
        return;
    QBarCategoryAxis* axis = nullptr;
    for (QAbstractAxis* a : m_chart->axes(Qt::Horizontal))
        axis = axis ? axis : qobject_cast<QBarCategoryAxis*>(a);
    if (!axis || axis->count() == 0 || m_chart->plotArea().width() <= 0)
        return;
    const qreal slot = m_chart->plotArea().width() / axis->count();
    const QFontMetricsF metrics(m_labelFont);
    qreal widest = 0;
    for (const QString& label : axis->categories())
        widest = std::max(widest, metrics.horizontalAdvance(label));
    int angle = 0;
    QFont font = m_labelFont;
    // Qt leaves a few pixels of padding on each side of a label, and
    // shortens an upright label to the room beside it: upright labels are
    // sized to that room instead and kept whole.
    constexpr int Padding = 8;
    // With a plot 600 pixels wide and 30 bars the slot is 20: a 50 pixel label does not fit and is
    // turned upright, and a font 15 high still fits, as 17. With 60 bars the slot is 10, so the
    // font drops to 8 pixels; it does not go below 7.
    if (widest + Padding > slot) {
        angle = -90;
        if (metrics.height() + 2 > slot)
            font.setPixelSize(std::max(7, int(slot) - 2));
    }
    // Changing the labels can move the plot area, which calls this method again through
    // plotAreaChanged. Values that already match are left alone so that these calls die out.
    if (axis->labelsAngle() != angle)
        axis->setLabelsAngle(angle);
    if (axis->truncateLabels() != (angle == 0))
        axis->setTruncateLabels(angle == 0);
    if (axis->labelsFont() != font)
        axis->setLabelsFont(font);
}

bool TFrmRep::SaveChartImage(const QString& path)
{
    drawChartNow();
    // A view whose page was not shown may be tiny: 100 by 30 becomes 640 by 480, while 900 by 100
    // keeps its width and becomes 900 by 480.
    if (ChartView->size().width() < 200 || ChartView->size().height() < 150)
        ChartView->resize(std::max(ChartView->width(), 640), std::max(ChartView->height(), 480));
    layOutChartNow();
    const QPixmap image = ChartView->grab();
    // QPixmap picks the file format from the suffix in the path. On false the button's handler
    // shows its message.
    return !image.isNull() && image.save(path);
}

void TFrmRep::layOutChartNow()
{
    // A chart that was not on screen is laid out at the size it is drawn
    // at, and its labels fitted to that, before the picture is taken.
    ChartView->grab();
    if (QGraphicsLayout* layout = m_chart->layout())
        layout->activate();
    // Turning or shrinking the labels changes the height they need, so the layout is activated
    // once more afterwards.
    fitCategoryLabels();
    if (QGraphicsLayout* layout = m_chart->layout())
        layout->activate();
}

void TFrmRep::PrintChart(QPrinter& printer)
{
    drawChartNow();
    layOutChartNow();
    QPainter painter(&printer);
    if (!painter.isActive())
        throw std::runtime_error("打印机无法打开");
    const QRect page = painter.viewport();
    QSize size = ChartView->size();
    if (size.width() < 200 || size.height() < 150)
        size = QSize(640, 480);
    // Fits the chart to the page without distortion: a 900 by 600 view on a page of 4800 by 6800
    // becomes 4800 by 3200, placed at the top left.
    size.scale(page.size(), Qt::KeepAspectRatio);
    ChartView->render(&painter, QRectF(QPointF(page.x(), page.y()), QSizeF(size)));
}
