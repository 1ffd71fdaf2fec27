/*
 * Builds and drives the front desk window: one tab for the member at the counter and a bill grid,
 * one for a filtered list of sale lines. CDVIP holds the card shown, TCDSale the rows of the desk
 * grid and TCD those of the list. A typed or swiped card goes through LoadVIP and, if accepted,
 * LoadRecentBills; a bill number or a list row goes through showBill. Period, tree and filter end
 * in RefreshList. The constructor only builds and connects, and Opening loads the first data.
 * Whenever a dataset is refilled, the model of its grid must be reset.
 */
#include "FrmBaseSale.h"
#include "catalog/CategoryRules.h"

#include "DM.h"
#include "DeskApplication.h"
#include "FilterPanel.h"
#include "FrmBaseSaleEdit.h"
#include "FrmBaseSaleYIDList.h"
#include "GridModel.h"
#include "GridPrint.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "kit/DeskLabels.h"
#include "kit/PeriodMenu.h"
#include "MemberPanel.h"
#include "QuoletPublic.h"
#include "DeskModal.h"
#include "devices/PosDevices.h"
#include "kit/DataBinding.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/MemberPrompts.h"
#include "WaitCursor.h"
#include "excel/FrmExcelInOut.h"
#include "members/FrmBaseVIPImage.h"
#include "members/MemberPhoto.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A date value loses its time, so a moment at 14:30 shows only its day, and an invalid date shows
// as empty text.
QString shownValue(const Value& v)
{
    if (v.isDateTime())
        return v.toDateTime().isValid() ? v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    return v.toString();
}

// The caption is decoded as UTF-8 because callers pass Chinese literals, while the object name is
// plain ASCII.
QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QString branchListName()
{
    return Categories::kindOf(Categories::Branches);
}

QString classListName()
{
    return Categories::kindOf(Categories::MemberClasses);
}

// The photo label opens the viewer on a double click.
class PhotoLabel : public QLabel {
public:
    using QLabel::QLabel;
    // May stay empty, and a double click then does nothing. A plain callback also spares this
    // local class the Q_OBJECT macro.
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (onDoubleClick)
            onDoubleClick();
    }
};

} // namespace

TFrmBaseSale::TFrmBaseSale(QWidget* owner)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, QStringLiteral("PBBL"))
    , TCDSale(DM().SocketCon, QStringLiteral("DPSQL1"))
    , CDVIP(DM().SocketCon, QStringLiteral("DPSQL5"))
{
    setObjectName(QStringLiteral("FrmBaseSale"));
    setWindowTitle(QStringLiteral("会员消费"));
    setTag(SaleDesk::ModuleTag);
    // Table and key are set for this dataset because sptDeleteClick sends its deletions back; this
    // class sends no updates through the other two.
    TCD.setTableName(QStringLiteral("D_YW"));
    TCD.setKeyField(QStringLiteral("Aut_ID"));

    bsSkinPageControl1 = new QTabWidget(this);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));

    // ---- desk page
    auto* desk = new QWidget;
    desk->setObjectName(QStringLiteral("bsSkinTabSheet4"));
    auto* memberBox = new QGroupBox(QStringLiteral("会员信息"), desk);
    memberBox->setObjectName(QStringLiteral("bsSkinGroupBox2"));
    auto* mg = new QGridLayout(memberBox);
    bsSkinEdit1 = new QLineEdit(memberBox);
    bsSkinEdit1->setObjectName(QStringLiteral("bsSkinEdit1"));
    bsSkinEdit1->setMaxLength(50);
    bsSkinEdit1->setPlaceholderText(QStringLiteral("卡号/手机号"));
    // Enter has to arrive as returnPressed, which starts CardEntered.
    TFrmBase::handlesEnter(bsSkinEdit1);
    bsSkinSpeedButton1 = button(memberBox, "bsSkinSpeedButton1", "刷卡");
    bsSkinSpeedButton2 = button(memberBox, "bsSkinSpeedButton2", "新卡");
    bsSkinSpeedButton14 = button(memberBox, "bsSkinSpeedButton14", "详细");
    auto* find = new QHBoxLayout;
    find->addWidget(bsSkinEdit1, 1);
    find->addWidget(bsSkinSpeedButton1);
    find->addWidget(bsSkinSpeedButton2);
    find->addWidget(bsSkinSpeedButton14);
    mg->addLayout(find, 0, 0, 1, 8);
    int i = 0;
    for (const auto& [field, title] : SaleDesk::MemberPanelFields()) {
        auto* caption = new QLabel(title, memberBox);
        caption->setObjectName(QStringLiteral("lbl") + field);
        auto* value = new QLabel(memberBox);
        value->setObjectName(field);
        value->setProperty("dataField", field);
        value->setMinimumWidth(90);
        // The key is the field name, and showMember reads the CDVIP field of that name for the
        // label.
        memberLabels.insert(field, value);
        // Row 0 is the search line. Below it stand four fields per row, each using a caption and a
        // value column: i = 5 lands in row 2, columns 2 and 3.
        mg->addWidget(caption, 1 + i / 4, (i % 4) * 2);
        mg->addWidget(value, 1 + i / 4, (i % 4) * 2 + 1);
        ++i;
    }
    auto* photo = new PhotoLabel(memberBox);
    photo->setObjectName(QStringLiteral("Image1"));
    DeskLabels::markPicture(photo);
    photo->setProperty("dataField", QStringLiteral("VIPImage"));
    // LoadVIP scales the photo to the label's size, so the size is fixed and does not follow the
    // picture or the layout.
    photo->setFixedSize(120, 150);
    photo->setFrameShape(QFrame::Box);
    photo->setAlignment(Qt::AlignCenter);
    photo->onDoubleClick = [this] {
        // The viewer gets the full image kept in m_photo, as the label holds only the scaled
        // pixmap. Without a photo the double click is ignored.
        if (!m_photo.isNull())
            DeskGuard([this] { TFrmBaseVIPImage::showPhoto(this, m_photo); });
    };
    Image1 = photo;
    // Column 8 is the first one to the right of the caption and value pairs, which take columns 0
    // to 7.
    mg->addWidget(Image1, 0, 8, 6, 1);

    edtNo = new QLineEdit(desk);
    edtNo->setObjectName(QStringLiteral("edtNo"));
    edtNo->setMaxLength(50);
    TFrmBase::handlesEnter(edtNo);
    bsSkinSpeedButton3 = button(desk, "bsSkinSpeedButton3", "查找单据");
    auto* billFind = new QHBoxLayout;
    auto* lblNo = new QLabel(QStringLiteral("单号"), desk);
    lblNo->setObjectName(QStringLiteral("Label1"));
    billFind->addWidget(lblNo);
    billFind->addWidget(edtNo);
    billFind->addWidget(bsSkinSpeedButton3);
    billFind->addStretch(1);

    GridSale = new ListGrid(desk);
    GridSale->setObjectName(QStringLiteral("GridSale"));
    GridSale->setColumns(SaleDesk::LineGridColumns());
    GridSale->setSource(std::make_shared<DataSetSource>(TCDSale));
    bsSkinSpeedButton6 = button(desk, "bsSkinSpeedButton6", "查看");
    bsSkinSpeedButton7 = button(desk, "bsSkinSpeedButton7", "消费");
    bsSkinSpeedButton8 = button(desk, "bsSkinSpeedButton8", "打印");
    sbtField = button(desk, "sbtField", "字段");
    bsSkinSpeedButton5 = button(desk, "bsSkinSpeedButton5", "关闭");
    auto* deskBar = new QHBoxLayout;
    for (QPushButton* b : {bsSkinSpeedButton7, bsSkinSpeedButton6, bsSkinSpeedButton8, sbtField, bsSkinSpeedButton5})
        deskBar->addWidget(b);
    deskBar->addStretch(1);
    auto* deskLay = new QVBoxLayout(desk);
    deskLay->addLayout(deskBar);
    deskLay->addWidget(memberBox);
    deskLay->addLayout(billFind);
    deskLay->addWidget(GridSale, 1);
    bsSkinPageControl1->addTab(desk, QStringLiteral("会员消费"));

    // ---- list page
    auto* listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("bsSkinTabSheet1"));
    auto* search = new QTabWidget(listPage);
    search->setObjectName(QStringLiteral("bsSkinPageControl2"));
    auto* treePage = new QWidget;
    TV = new QTreeWidget(treePage);
    TV->setObjectName(QStringLiteral("TV"));
    TV->setHeaderHidden(true);
    bsSkinCheckRadioBox1 = new QRadioButton(QStringLiteral("卡类型"), treePage);
    bsSkinCheckRadioBox1->setObjectName(QStringLiteral("bsSkinCheckRadioBox1"));
    bsSkinCheckRadioBox1->setChecked(true);
    bsSkinCheckRadioBox2 = new QRadioButton(QStringLiteral("分店"), treePage);
    bsSkinCheckRadioBox2->setObjectName(QStringLiteral("bsSkinCheckRadioBox2"));
    bsSkinCheckRadioBox6 = new QRadioButton(QStringLiteral("会员等级"), treePage);
    bsSkinCheckRadioBox6->setObjectName(QStringLiteral("bsSkinCheckRadioBox6"));
    auto* treeLay = new QVBoxLayout(treePage);
    treeLay->addWidget(bsSkinCheckRadioBox1);
    treeLay->addWidget(bsSkinCheckRadioBox2);
    treeLay->addWidget(bsSkinCheckRadioBox6);
    treeLay->addWidget(TV, 1);
    search->addTab(treePage, QStringLiteral("分类"));
    auto* filterPage = new QWidget;
    GBFilter = new FilterPanel(filterPage);
    GBFilter->setObjectName(QStringLiteral("GBFilter"));
    sbtFind = button(filterPage, "sbtFind", "查找");
    auto* filterLay = new QVBoxLayout(filterPage);
    filterLay->addWidget(GBFilter, 1);
    filterLay->addWidget(sbtFind);
    search->addTab(filterPage, QStringLiteral("内容查找"));

    btnTime = new QToolButton(listPage);
    btnTime->setObjectName(QStringLiteral("btnTime"));
    btnTime->setText(QStringLiteral("时段"));
    btnTime->setPopupMode(QToolButton::InstantPopup);
    PMTime = PeriodMenu::make(this, [this](int tag) { DeskGuard([this, tag] { PMTodayClick(tag); }); });
    btnTime->setMenu(PMTime);
    // Boxes the operator can empty: an empty box means no date restriction.
    Begindate = new TDBDateEdit(listPage);
    Begindate->setObjectName(QStringLiteral("Begindate"));
    EndDate = new TDBDateEdit(listPage);
    EndDate->setObjectName(QStringLiteral("EndDate"));
    for (QDateEdit* d : {Begindate, EndDate}) {
        // The lowest date reads as an empty box.
        d->setMinimumDate(QDate(1900, 1, 1));
        d->setSpecialValueText(QStringLiteral("    -  -  "));
        // Both boxes start at today, so the list that Opening loads is asked for the current day
        // alone.
        d->setDate(QDate::currentDate());
    }
    Grid = new ListGrid(listPage);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumns(SaleDesk::LineGridColumns());
    Grid->setSource(std::make_shared<DataSetSource>(TCD));
    sptOK = button(listPage, "sptOK", "编辑");
    sptEdit = button(listPage, "sptEdit", "打印");
    sptExcel = button(listPage, "sptExcel", "导出");
    sptDelete = button(listPage, "sptDelete", "删除");
    sbtRefresh = button(listPage, "sbtRefresh", "刷新");
    bsSkinSpeedButton13 = button(listPage, "bsSkinSpeedButton13", "字段");
    sptClose = button(listPage, "sptClose", "关闭");
    auto* listBar = new QHBoxLayout;
    for (QPushButton* b : {sptOK, sptEdit, sptExcel, sptDelete, sbtRefresh, bsSkinSpeedButton13, sptClose})
        listBar->addWidget(b);
    listBar->addStretch(1);
    // The period on a row of its own: with the buttons it would make the
    // window wider than the work area of a 1024-pixel screen.
    auto* periodBar = new QHBoxLayout;
    periodBar->addWidget(btnTime);
    periodBar->addWidget(Begindate);
    periodBar->addWidget(EndDate);
    periodBar->addStretch(1);
    auto* popupEdit = new QAction(QStringLiteral("编辑显示列"), Grid->view());
    auto* popupPrint = new QAction(QStringLiteral("打印"), Grid->view());
    auto* popupDelete = new QAction(QStringLiteral("删除"), Grid->view());
    auto* popupRefresh = new QAction(QStringLiteral("刷新"), Grid->view());
    Grid->view()->addActions({popupEdit, popupPrint, popupDelete, popupRefresh});
    // With this policy the view shows its own actions as the context menu, in the order they were
    // added.
    Grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* split = new QSplitter(listPage);
    split->addWidget(search);
    split->addWidget(Grid);
    // Index 1 is the grid: it takes the extra width when the window grows, while the search side
    // keeps its own.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 700});
    auto* listLay = new QVBoxLayout(listPage);
    listLay->addLayout(listBar);
    listLay->addLayout(periodBar);
    listLay->addWidget(split, 1);
    bsSkinPageControl1->addTab(listPage, QStringLiteral("消费明细"));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->addWidget(bsSkinPageControl1);
    resize(1000, 680);

    // ---- keys
    auto key = [this](const char* name, QKeySequence seq, std::function<void()> fn) {
        // Key actions carry no caption: no object name for the caption loader.
        auto* a = new QAction(this);
        a->setProperty("keyName", QString::fromLatin1(name));
        a->setShortcut(seq);
        // The key works while the focus is in this window or one of its children, so other windows
        // in the main window can use the same key.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        // The lambda keeps a copy of fn, which therefore outlives the constructor.
        connect(a, &QAction::triggered, this, [fn] { DeskGuard(fn); });
        return a;
    };
    key("F4", Qt::Key_F4, [this] { F4Execute(); });
    // The shortcut bypasses the button, so the enabled state has to be tested here to make F5
    // behave like a click.
    key("F5", Qt::Key_F5, [this] {
        if (bsSkinSpeedButton1->isEnabled())
            bsSkinSpeedButton1Click();
    });
    key("F6", Qt::Key_F6, [this] { F6Execute(); });
    // While the card box has the focus, eventFilter handles this key instead.
    key("Home", Qt::Key_Home, [] { PosDevices::OpenCashBox(); });

    // Wraps a member function as a slot under DeskGuard. The slot takes no arguments, so it also
    // fits signals that carry some, such as clicked(bool) or doubleClicked with its index.
    auto guard = [this](void (TFrmBaseSale::*fn)()) {
        return [this, fn] { DeskGuard([this, fn] { (this->*fn)(); }); };
    };
    connect(bsSkinEdit1, &QLineEdit::returnPressed, this, guard(&TFrmBaseSale::CardEntered));
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, guard(&TFrmBaseSale::bsSkinSpeedButton1Click));
    // The -1 stands where the details button passes the Aut_ID of the card shown, so no existing
    // member is named.
    connect(bsSkinSpeedButton2, &QPushButton::clicked, this,
            [this] { DeskGuard([this] { TFrmBaseVIPEdit::Run(this, -1); }); });
    connect(bsSkinSpeedButton14, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            // CDVIP has a usable Aut_ID only while a card is shown.
            if (cardShown())
                TFrmBaseVIPEdit::Run(this, CDVIP.asInt(QStringLiteral("Aut_ID")), true);
        });
    });
    connect(bsSkinSpeedButton7, &QPushButton::clicked, this, guard(&TFrmBaseSale::bsSkinSpeedButton7Click));
    connect(CtrlN, &QAction::triggered, this, guard(&TFrmBaseSale::bsSkinSpeedButton7Click));
    connect(bsSkinSpeedButton6, &QPushButton::clicked, this, guard(&TFrmBaseSale::bsSkinSpeedButton6Click));
    connect(GridSale->view(), &QTableView::doubleClicked, this, guard(&TFrmBaseSale::bsSkinSpeedButton6Click));
    connect(bsSkinSpeedButton3, &QPushButton::clicked, this, guard(&TFrmBaseSale::bsSkinSpeedButton3Click));
    connect(edtNo, &QLineEdit::returnPressed, this, guard(&TFrmBaseSale::bsSkinSpeedButton3Click));
    connect(bsSkinSpeedButton8, &QPushButton::clicked, this, [this] {
        DeskGuard([this] { GridPrint::preview(GridPrint::sheetOf(*GridSale, windowTitle()), this); });
    });
    auto saleColumns = [this] {
        DeskGuard([this] {
            // The desk grid stores its columns under window name plus grid name,
            // "FrmBaseSaleGridSale", and the list grid under the window name alone. Opening and
            // closeEvent must use the same two keys, or the layouts get mixed up or lost.
            const QString layout = objectName() + GridSale->objectName();
            if (ListPub::ShowGridColSetup(layout, this))
                ListPub::LoadGridLayout(*GridSale, layout);
        });
    };
    connect(sbtField, &QPushButton::clicked, this, saleColumns);
    connect(bsSkinSpeedButton5, &QPushButton::clicked, this, &QWidget::close);
    connect(sptClose, &QPushButton::clicked, this, &QWidget::close);

    connect(sptOK, &QPushButton::clicked, this, guard(&TFrmBaseSale::sptOKClick));
    connect(Grid->view(), &QTableView::doubleClicked, this, guard(&TFrmBaseSale::sptOKClick));
    auto printList = [this] {
        DeskGuard([this] { GridPrint::preview(GridPrint::sheetOf(*Grid, windowTitle()), this); });
    };
    connect(sptEdit, &QPushButton::clicked, this, printList);
    connect(popupPrint, &QAction::triggered, this, printList);
    connect(sptExcel, &QPushButton::clicked, this,
            [this] { DeskGuard([this] { ExcelInOut::ShowExcelInOut(this, *Grid, QStringLiteral("D_Sale"), {}, false); }); });
    connect(sptDelete, &QPushButton::clicked, this, guard(&TFrmBaseSale::sptDeleteClick));
    connect(popupDelete, &QAction::triggered, this, guard(&TFrmBaseSale::sptDeleteClick));
    auto refresh = [this] {
        DeskGuard([this] {
            // Without a command text no list query has been run yet, so there is nothing to
            // repeat.
            if (TCD.commandText().isEmpty())
                return;
            // Repeats the last query and does not read the date boxes again; changed dates take
            // effect through RefreshList.
            TCD.close();
            TCD.open();
            Grid->clearSort();
            Grid->model()->reset();
        });
    };
    connect(sbtRefresh, &QPushButton::clicked, this, refresh);
    connect(popupRefresh, &QAction::triggered, this, refresh);
    auto listColumns = [this] {
        DeskGuard([this] {
            if (ListPub::ShowGridColSetup(objectName(), this))
                ListPub::LoadGridLayout(*Grid, objectName());
        });
    };
    connect(bsSkinSpeedButton13, &QPushButton::clicked, this, listColumns);
    connect(popupEdit, &QAction::triggered, this, listColumns);
    // The signal is clicked and not toggled, because a switch toggles two buttons and the tree
    // would be filled twice.
    for (QRadioButton* r : {bsSkinCheckRadioBox1, bsSkinCheckRadioBox2, bsSkinCheckRadioBox6})
        connect(r, &QRadioButton::clicked, this, guard(&TFrmBaseSale::TreeKindChanged));
    connect(TV, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { DeskGuard([this, item] { TVClick(item); }); });
    connect(sbtFind, &QPushButton::clicked, this, guard(&TFrmBaseSale::sbtFindClick));
    connect(GBFilter, &FilterPanel::doubleClicked, this,
            [this] { DeskGuard([this] { ListPub::ShowFindDialog(objectName(), this); }); });
    connect(Grid, &ListGrid::titleClicked, this, [this](int c) { Grid->model()->toggleSort(c); });
    connect(GridSale, &ListGrid::titleClicked, this, [this](int c) { GridSale->model()->toggleSort(c); });
}

TFrmBaseSale::~TFrmBaseSale()
{
    // The datasets are members and are destroyed before the child widgets, which the QWidget
    // destructor deletes later. Detaching the sources first keeps the grids from reaching for data
    // that is gone.
    Grid->setSource(nullptr);
    GridSale->setSource(nullptr);
}

void TFrmBaseSale::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // Show events come again each time the window reappears, but the data is loaded for the first
    // one only.
    if (!m_opened)
        DeskGuard([this] { Opening(); });
    // There may be no MDI frame around the window, hence the test. The frame is maximized at every
    // show, not just the first.
    if (QWidget* frame = MdiFrame())
        frame->showMaximized();
}

void TFrmBaseSale::closeEvent(QCloseEvent* e)
{
    // Layouts are stored before the base class handles the close, under the keys that Opening
    // reads.
    DeskGuard([this] {
        ListPub::SaveGridLayout(*Grid, objectName());
        ListPub::SaveGridLayout(*GridSale, objectName() + GridSale->objectName());
    });
    TFrmBase::closeEvent(e);
}

bool TFrmBaseSale::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && (watched == bsSkinEdit1 || watched == edtNo)) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Returning true ends the event here: Escape empties the box and does not travel on to
            // the window.
            static_cast<QLineEdit*>(watched)->clear();
            return true;
        }
        // The line edit keeps Home for its cursor; the desk's key wins here.
        if (watched == bsSkinEdit1 && key->key() == Qt::Key_Home && key->modifiers() == Qt::NoModifier) {
            // The bill number box is left out of this, so Home still moves its cursor.
            DeskGuard([] { PosDevices::OpenCashBox(); });
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, e);
}

void TFrmBaseSale::Opening()
{
    // Set before the loading starts, so neither a failure nor another show event during the
    // queries runs it a second time.
    m_opened = true;
    bsSkinPageControl1->setCurrentIndex(0);
    ListPub::LoadGridLayout(*Grid, objectName());
    ListPub::LoadGridLayout(*GridSale, objectName() + GridSale->objectName());
    SaleDesk::LoadRecentBills(TCDSale, QString(), QString());
    GridSale->model()->reset();
    TreeKindChanged();
    ListPub::BuildFilterPanel(*GBFilter, objectName());
    // Called with the default condition, so only the date boxes and the branch filter restrict the
    // first list.
    RefreshList();
}

QString TFrmBaseSale::shownCardNo() const
{
    return cardShown() ? CDVIP.asString(QStringLiteral("P_VIP")) : QString();
}

// With shown false CDVIP is not read at all, so the labels can be emptied while the dataset is
// closed, as the bill search does.
void TFrmBaseSale::showMember(bool shown)
{
    for (auto it = memberLabels.begin(); it != memberLabels.end(); ++it)
        it.value()->setText(shown ? shownValue(CDVIP.value(it.key())) : QString());
}

bool TFrmBaseSale::LoadVIP(const QString& text, bool bySwipe)
{
    // The old photo goes first. A refused card, or one without a picture, would otherwise keep the
    // face of the member before.
    m_photo = QImage();
    Image1->clear();
    const SaleDesk::MemberLookup found = SaleDesk::LoadVIP(CDVIP, text, bySwipe, Today());
    // Message and verdict are separate: a card can be accepted and still bring a message, so the
    // labels follow the accepted flag and not the message.
    if (!found.messageId.isEmpty())
        golPub().ShowMsg(found.messageId);
    showMember(found.accepted);
    if (found.accepted) {
        m_photo = MemberPhoto::load(golPub().AppDir, CDVIP.asString(QStringLiteral("VIPImage")));
        if (!m_photo.isNull())
            Image1->setPixmap(QPixmap::fromImage(m_photo).scaled(Image1->size(), Qt::KeepAspectRatio));
    }
    return found.accepted;
}

void TFrmBaseSale::LoadRecentBills()
{
    // With no card shown the card number is empty; the branch filter is passed in either case.
    SaleDesk::LoadRecentBills(TCDSale, shownCardNo(), golPub().BranchFilter);
    GridSale->model()->reset();
}

void TFrmBaseSale::RefreshList(const SqlCondition& condition)
{
    // Lasts until the method returns, also when the query throws.
    WaitCursor wait;
    auto dateOf = [](const QDateEdit* box) -> std::optional<QDate> {
        // The lowest date stands for an empty box and becomes no bound at all. With Begindate
        // empty and EndDate set, the query gets only an upper bound.
        if (box->date() == box->minimumDate())
            return std::nullopt;
        return box->date();
    };
    const SaleDesk::ListQuery q =
        SaleDesk::BuildListQuery(dateOf(Begindate), dateOf(EndDate), golPub().BranchFilter, condition);
    TCD.close();
    TCD.open(q.sql, q.params);
    // The sort order belonged to the old rows, so it is dropped before the grid reads the new
    // ones.
    Grid->clearSort();
    Grid->model()->reset();
}

void TFrmBaseSale::CardEntered()
{
    const QString text = bsSkinEdit1->text();
    // Emptied whatever the outcome, so the next card can be entered at once; the text was copied
    // before.
    bsSkinEdit1->clear();
    if (text.isEmpty())
        return;
    // After a refused card the bill grid keeps its rows.
    if (LoadVIP(text, false))
        LoadRecentBills();
}

void TFrmBaseSale::bsSkinSpeedButton1Click()
{
    const std::optional<QString> code = MemberPrompts::ReadSwipeCode(this);
    // No code means nothing was read, and the card on display stays untouched. The true marks the
    // text as swiped.
    if (code && LoadVIP(*code, true))
        LoadRecentBills();
}

void TFrmBaseSale::F6Execute()
{
    const QString card = golPub().DefaultMemberCard;
    // F6 respects a disabled card box and does nothing without a default card. That card is then
    // loaded as if typed, not swiped.
    if (!bsSkinEdit1->isEnabled() || card.isEmpty())
        return;
    if (LoadVIP(card, false))
        LoadRecentBills();
}

void TFrmBaseSale::F4Execute()
{
    if (bsSkinEdit1->isEnabled())
        bsSkinEdit1->setFocus();
}

void TFrmBaseSale::openEditor(std::int64_t memberAutId, const QString& viewYid)
{
    // An empty viewYid starts a new bill, a number shows that bill. The fields must be set before
    // the modal run, and the editor is gone when this returns, so callers reload what they
    // display.
    TFrmBaseSaleEdit editor(this);
    editor.setTag(Tag());
    editor.MemberAut_ID = memberAutId;
    editor.ViewYID = viewYid;
    DeskModal::run(editor);
}

void TFrmBaseSale::bsSkinSpeedButton7Click()
{
    const QString refusal = SaleDesk::CheckNewBill(cardShown());
    // The refusal is a message id; an empty one lets the bill start.
    if (!refusal.isEmpty()) {
        golPub().ShowMsg(refusal);
        return;
    }
    openEditor(CDVIP.asInt(QStringLiteral("Aut_ID")), QString());
    // openEditor does not tell whether anything was saved, so the card and the bills are read
    // again in either case.
    refreshMember();
    LoadRecentBills();
}

void TFrmBaseSale::refreshMember()
{
    // Reads by key and not through LoadVIP, so the photo stays and no card message appears. If the
    // read fails, the labels are emptied.
    if (cardShown())
        showMember(SaleDesk::ReadCard(CDVIP, CDVIP.value(QStringLiteral("Aut_ID"))));
}

int TFrmBaseSale::currentRow(ListGrid* grid) const
{
    // A negative row, meaning none is selected, becomes 0: -1 gives 0, 4 stays 4. Callers must
    // rule out an empty dataset first, since row 0 would not exist there.
    return std::max(0, grid->currentRow());
}

void TFrmBaseSale::bsSkinSpeedButton6Click()
{
    // The bill search can leave TCDSale closed, so isOpen is tested before the count.
    if (!TCDSale.isOpen() || TCDSale.recordCount() == 0)
        return;
    const int row = currentRow(GridSale);
    // The bill is shown with the card it was made for, by that card's key.
    openEditor(TCDSale.value(row, QStringLiteral("VIPAut_ID")).toInt(),
               TCDSale.value(row, QStringLiteral("YID")).toString());
}

// Puts one bill and its member on the desk page. LoadRecentBills must not follow here, because it
// would replace the bill just loaded into TCDSale.
void TFrmBaseSale::showBill(const QString& yid)
{
    SaleDesk::LoadBill(TCDSale, yid);
    GridSale->model()->reset();
    bsSkinPageControl1->setCurrentIndex(0);
    // The card of the first line stands for the whole bill. Without lines the empty text takes the
    // same path, which at least clears the previous photo.
    if (TCDSale.recordCount() > 0)
        LoadVIP(TCDSale.value(0, QStringLiteral("P_VIP")).toString(), false);
    else
        LoadVIP(QString(), false);
}

void TFrmBaseSale::bsSkinSpeedButton3Click()
{
    const QString typed = edtNo->text();
    if (typed.isEmpty())
        return;
    edtNo->clear();
    // Cleared before the search, so that a number without a match leaves an empty grid and empty
    // labels and not the earlier bill.
    TCDSale.close();
    CDVIP.close();
    showMember(false);
    GridSale->model()->reset();
    const QStringList bills = SaleDesk::FindBillNumbers(DM().SocketCon, typed);
    // One match is shown directly, several go to the picker, and none leaves the desk as just
    // cleared.
    if (bills.size() == 1) {
        showBill(bills.first());
    } else if (bills.size() > 1) {
        TFrmBaseSaleYIDList picker(this);
        // BillNoText works both ways: it enters with the typed text and is read back as the chosen
        // number. Accepted must be tested too, as the typed text alone is no choice.
        picker.BillNoText = typed;
        DeskModal::run(picker);
        if (picker.Accepted && !picker.BillNoText.isEmpty())
            showBill(picker.BillNoText);
    }
}

void TFrmBaseSale::sptOKClick()
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return;
    const int row = currentRow(Grid);
    // Loads the whole bill of the selected line and switches to the desk page; the list and its
    // query stay as they are.
    showBill(TCD.value(row, QStringLiteral("YID")).toString());
}

void TFrmBaseSale::sptDeleteClick()
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return;
    // The check and the deletion work on the dataset's current record, so that record is first set
    // from the grid's row.
    TCD.setRecNo(currentRow(Grid));
    if (!SaleDesk::CanDeleteLine(TCD))
        return;
    // With true the message is a question, and a false answer ends the deletion before anything
    // has changed.
    if (!golPub().ShowMsg(SaleDesk::MsgAskDelete, true))
        return;
    TCD.deleteRecord();
    // deleteRecord changes only the local rows, and applyUpdates(0) sends the deletion without
    // tolerating an error. On a non-zero result cancelUpdates brings the line back before the grid
    // is reset.
    if (TCD.applyUpdates(0) != 0) {
        TCD.cancelUpdates();
        golPub().ShowMsg(SaleDesk::MsgDeleteFailed);
    }
    Grid->model()->reset();
}

void TFrmBaseSale::PMTodayClick(int tag)
{
    QDate begin, end;
    // A tag without a period leaves the boxes and the list as they are.
    if (!PeriodMenu::range(tag, QDate::currentDate(), begin, end))
        return;
    // Setting the dates starts no query, so the single RefreshList below covers both. It uses the
    // default condition, so an earlier tree or filter choice is not carried over.
    Begindate->setDate(begin);
    EndDate->setDate(end);
    RefreshList();
}

void TFrmBaseSale::TreeKindChanged()
{
    // The start value serves the card type button and holds unless one of the other two is
    // checked. Only the tree is refilled here; the list changes when a node is clicked.
    TreeSource source{TreeSource::Dictionary, QStringLiteral("VIPtype"), QStringLiteral("VIPtype")};
    if (bsSkinCheckRadioBox2->isChecked())
        source = {TreeSource::Category, branchListName(), QStringLiteral("EFD")};
    else if (bsSkinCheckRadioBox6->isChecked())
        source = {TreeSource::Category, classListName(), QStringLiteral("VIPClass")};
    ListPub::FillTree(*TV, source);
}

void TFrmBaseSale::TVClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The node's condition replaces the one of the filter panel, while dates and branch still
    // apply.
    RefreshList(ListPub::treeCondition(*TV, item));
}

void TFrmBaseSale::sbtFindClick()
{
    // Takes the panel's condition alone; a node selected in the tree does not count here.
    RefreshList(ListPub::BuildFilterWhere(*GBFilter));
}
