/*
 * Builds a modal window that lists one card's rows between two dates. The first show fills in the
 * current year; from then on the query button, the refresh button and the period menu end in
 * LoadList, which has the derived class's OpenList fill TCD and then resets the grid's model. The
 * grid reads TCD through the source set in the constructor. The column layout is loaded after the
 * first list and written back by the close event, both under objectName().
 */
#include "FrmVIPCardList.h"

#include "DM.h"
#include "DeskApplication.h"
#include "kit/GridModel.h"
#include "kit/GridPrint.h"
#include "kit/ListGrid.h"
#include "kit/ListPub.h"
#include "kit/PeriodMenu.h"
#include "kit/WaitCursor.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// No list is loaded here: OpenList is pure virtual in this class, so the first load waits for
// showEvent, when the derived object is complete.
TFrmVIPCardList::TFrmVIPCardList(QWidget* owner, const QString& provider)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, provider)
{
    setModal(true);
    auto date = [this](const char* name) {
        auto* d = new QDateEdit(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return d;
    };
    Begindate = date("Begindate");
    EndDate = date("EndDate");
    bsSkinSpeedButton1 = button("bsSkinSpeedButton1", "查询");
    bsSkinMenuSpeedButton1 = new QToolButton(this);
    bsSkinMenuSpeedButton1->setObjectName(QStringLiteral("bsSkinMenuSpeedButton1"));
    bsSkinMenuSpeedButton1->setText(QStringLiteral("时段"));
    bsSkinMenuSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    PMTime = PeriodMenu::make(this, [this](int tag) { DeskGuard([this, tag] { PMTodayClick(tag); }); });
    bsSkinMenuSpeedButton1->setMenu(PMTime);
    sbtRefresh = button("sbtRefresh", "刷新");
    sptEdit = button("sptEdit", "打印");
    sbtField = button("sbtField", "字段");
    sptClose = button("sptClose", "关闭");

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSource(std::make_shared<DataSetSource>(TCD));
    // One card's rows stay in the server's order: the titles do not sort.
    Grid->setTitleSorting(false);
    GridPM = new QMenu(this);
    GridPM->setObjectName(QStringLiteral("GridPM"));
    QAction* n1 = GridPM->addAction(QStringLiteral("编辑显示列"));
    n1->setObjectName(QStringLiteral("N1"));
    Grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so the viewport maps it to the
    // screen; mapping from the view would misplace the menu by the header's size.
    connect(Grid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { GridPM->popup(Grid->view()->viewport()->mapToGlobal(p)); });

    auto* range = new QHBoxLayout;
    auto* l1 = new QLabel(QStringLiteral("日期"), this);
    l1->setObjectName(QStringLiteral("Label1"));
    auto* l2 = new QLabel(QStringLiteral("至"), this);
    l2->setObjectName(QStringLiteral("Label2"));
    range->addWidget(l1);
    range->addWidget(Begindate);
    range->addWidget(l2);
    range->addWidget(EndDate);
    range->addWidget(bsSkinSpeedButton1);
    range->addWidget(bsSkinMenuSpeedButton1);
    range->addStretch(1);
    ButtonBar = new QHBoxLayout;
    ButtonBar->addWidget(sbtRefresh);
    ButtonBar->addWidget(sptEdit);
    ButtonBar->addWidget(sbtField);
    ButtonBar->addStretch(1);
    ButtonBar->addWidget(sptClose);
    Body = new QVBoxLayout;
    auto* v = new QVBoxLayout(this);
    v->addLayout(ButtonBar);
    v->addLayout(range);
    v->addLayout(Body);
    v->addWidget(Grid, 1);
    // Room for a list of some columns and rows, within a 1024×768 screen.
    resize(900, 600);

    // Both buttons share this reload. The date edits are not connected here, so a changed date
    // takes effect only at the next load.
    auto reload = [this] { DeskGuard([this] { LoadList(); }); };
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, reload);
    connect(sbtRefresh, &QPushButton::clicked, this, reload);
    auto print = [this] {
        DeskGuard([this] {
            if (TCD.isOpen())
                GridPrint::preview(GridPrint::sheetOf(*Grid, windowTitle()), this);
        });
    };
    connect(sptEdit, &QPushButton::clicked, this, print);
    connect(ctrlP, &QAction::triggered, this, print);
    auto columns = [this] {
        DeskGuard([this] {
            if (ListPub::ShowGridColSetup(objectName(), this))
                ListPub::LoadGridLayout(*Grid, objectName());
        });
    };
    connect(sbtField, &QPushButton::clicked, this, columns);
    connect(n1, &QAction::triggered, this, columns);
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmVIPCardList::~TFrmVIPCardList()
{
    // TCD is a member and is destroyed before the base class deletes its child widgets, so the
    // grid has to let go of its source first or it would outlive the data it reads.
    Grid->setSource(nullptr);
}

QPushButton* TFrmVIPCardList::button(const char* name, const char* text)
{
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default otherwise, and Enter in a date edit could press
    // one.
    b->setAutoDefault(false);
    return b;
}

void TFrmVIPCardList::setGridColumns(std::vector<GridColumn> columns)
{
    Grid->setColumns(std::move(columns));
}

void TFrmVIPCardList::LoadList()
{
    const WaitCursor wait;
    OpenList();
    // The reset has to follow OpenList, so that the grid shows the rows just loaded; if OpenList
    // throws, it is skipped.
    Grid->model()->reset();
}

void TFrmVIPCardList::PMTodayClick(int tag)
{
    QDate begin, end;
    // Without a range for the tag, the dates and the list stay as they are.
    if (!PeriodMenu::range(tag, QDate::currentDate(), begin, end))
        return;
    Begindate->setDate(begin);
    EndDate->setDate(end);
    LoadList();
}

int TFrmVIPCardList::CurrentRow() const
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return -1;
    return Grid->currentRow();
}

void TFrmVIPCardList::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (m_shown)
        return;
    // Set before the load, so that a later show keeps the chosen dates and does not load again,
    // even if the first load failed.
    m_shown = true;
    DeskGuard([this] {
        const QDate today = QDate::currentDate();
        // The whole calendar year, days to come included: opened on 2024-05-17, it runs from
        // 2024-01-01 to 2024-12-31.
        Begindate->setDate(QDate(today.year(), 1, 1));
        EndDate->setDate(QDate(today.year(), 12, 31));
        LoadList();
        ListPub::LoadGridLayout(*Grid, objectName());
    });
}

void TFrmVIPCardList::closeEvent(QCloseEvent* e)
{
    DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}
