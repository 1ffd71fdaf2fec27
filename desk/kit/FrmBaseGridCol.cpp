/*
 * Edits the stored column settings of one grid layout in a table that holds one settings row per
 * grid row. load() fills the table from the store through addRow(), rows() reads the table back,
 * and storeRows() sends it with the collected deletions; Save() and Import() both write that way.
 * The ids of the rows live outside the table, in a list that has to stay in step with it. A
 * loading flag keeps the cell handler quiet while code fills cells. applyMode() decides which
 * rows, columns and tabs show, so it runs after the load and on a mode switch.
 */
#include "FrmBaseGridCol.h"

#include "Captions.h"
#include "QuoletPublic.h"

#include <QEvent>
#include <QShowEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

bool isFlag(int c)
{
    using C = TFrmBaseGridCol;
    return c == C::Show || c == C::Money || c == C::GridMoney || c == C::Footer || c == C::Sum || c == C::Count
        || c == C::Cursor || c == C::Edit || c == C::ReadOnly;
}

Qt::CheckState checkState(bool on)
{
    return on ? Qt::Checked : Qt::Unchecked;
}

QTableWidgetItem* flagItem(bool on)
{
    auto* i = new QTableWidgetItem;
    // Without ItemIsEditable a click toggles the box but opens no text editor in the cell.
    i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    i->setCheckState(checkState(on));
    return i;
}

} // namespace

// The store is kept by reference and used again by Import() and storeRows(), so it must outlive
// the window.
TFrmBaseGridCol::TFrmBaseGridCol(GridLayoutStore& store, const QString& layout, QWidget* parent)
    : TFrmBase(parent)
    , ImportName(new QLineEdit(this))
    , m_store(store)
    , m_layout(layout)
    , m_box(new QGroupBox(QStringLiteral("显示列"), this))
    , m_grid(new QTableWidget(0, ColumnCount, m_box))
    , m_tabs(new QTabWidget(this))
    , m_controlTab(new QWidget(this))
    , m_navigator(new QWidget(m_box))
{
    setObjectName(QStringLiteral("FrmBaseGridCol"));
    setWindowTitle(QStringLiteral("显示列设置"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("字段名称"), QStringLiteral("自定义名称"), QStringLiteral("显示"),
                                       QStringLiteral("金额"), QStringLiteral("财务"), QStringLiteral("栏注"),
                                       QStringLiteral("合计"), QStringLiteral("总量"), QStringLiteral("光标"),
                                       QStringLiteral("控制"), QStringLiteral("数据类型"), QStringLiteral("FileName"),
                                       QStringLiteral("只读")});
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = Show; c <= ReadOnly; ++c)
        if (isFlag(c))
            m_grid->setColumnWidth(c, 42);

    auto* add = new QPushButton(QStringLiteral("+"), m_navigator);
    auto* del = new QPushButton(QStringLiteral("-"), m_navigator);
    auto* navLay = new QHBoxLayout(m_navigator);
    navLay->setContentsMargins(0, 0, 0, 0);
    navLay->addWidget(add);
    navLay->addWidget(del);
    navLay->addStretch(1);
    auto* boxLay = new QVBoxLayout(m_box);
    boxLay->addWidget(m_grid, 1);
    boxLay->addWidget(m_navigator);
    m_box->installEventFilter(this);

    // Tab "控制": the layout name and the import from another layout.
    auto* ctlLay = new QVBoxLayout(m_controlTab);
    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("表名"), m_controlTab);
    nameLabel->setObjectName(QStringLiteral("Label1"));
    nameRow->addWidget(nameLabel);
    auto* layoutName = new QLabel(layout, m_controlTab);
    layoutName->setObjectName(QStringLiteral("DBTextTableName"));
    layoutName->setProperty("dataField", QStringLiteral("TableName"));
    nameRow->addWidget(layoutName, 1);
    auto* importRow = new QHBoxLayout;
    auto* importLabel = new QLabel(QStringLiteral("导入表名"), m_controlTab);
    importLabel->setObjectName(QStringLiteral("Label2"));
    importRow->addWidget(importLabel);
    ImportName->setObjectName(QStringLiteral("Edit1"));
    importRow->addWidget(ImportName, 1);
    auto* importButton = new QPushButton(QStringLiteral("导入"), m_controlTab);
    importButton->setObjectName(QStringLiteral("bsSkinButton3"));
    importRow->addWidget(importButton);
    ctlLay->addLayout(nameRow);
    ctlLay->addLayout(importRow);
    ctlLay->addStretch(1);
    m_tabs->addTab(m_box, QStringLiteral("显示列"));
    // The page is a child of the dialog but in no tab yet; hidden, it does not lie over the other
    // controls until applyMode() adds it.
    m_controlTab->hide();

    m_box->setObjectName(QStringLiteral("bsSkinGroupBox1"));
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_tabs->setObjectName(QStringLiteral("bsSkinPageControl1"));
    auto* save = new QPushButton(QStringLiteral("保存(F4)"), this);
    save->setObjectName(QStringLiteral("bsSkinButton1"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("bsSkinButton2"));
    save->setAutoDefault(false);
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(m_tabs, 1);
    lay->addLayout(buttons);
    resize(720, 460);

    connect(save, &QPushButton::clicked, this, &TFrmBaseGridCol::Save);
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, &TFrmBaseGridCol::Save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &TFrmBaseGridCol::AddRow);
    connect(del, &QPushButton::clicked, this, [this] { DeleteRow(m_grid->currentRow()); });
    connect(importButton, &QPushButton::clicked, this, [this] { Import(ImportName->text()); });
    // Connected before load(), so filling the table already raises cellChanged; m_loading holds
    // the handler back.
    connect(m_grid, &QTableWidget::cellChanged, this, &TFrmBaseGridCol::onItemChanged);

    load();
    applyMode();
}

void TFrmBaseGridCol::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);   // the captions too
}

// Table and m_ids are emptied together, so that index i means the same layout row in both.
void TFrmBaseGridCol::load()
{
    m_loading = true;
    m_grid->setRowCount(0);
    m_ids.clear();
    for (const GridLayoutRow& r : m_store.rows(m_layout))
        addRow(r);
    m_loading = false;
}

void TFrmBaseGridCol::addRow(const GridLayoutRow& r)
{
    // The old value is restored at the end instead of false, because load() calls this within its
    // own loading phase, which must last until its final row.
    const bool was = m_loading;
    // Sum is set before the DataType cell exists; without the flag a ticked Sum would send
    // onItemChanged() to a null item.
    m_loading = true;
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    m_grid->setItem(row, FileTitle, new QTableWidgetItem(r.fileTitle));
    m_grid->setItem(row, UserTitle, new QTableWidgetItem(r.userTitle));
    m_grid->setItem(row, Show, flagItem(r.shown));
    m_grid->setItem(row, Money, flagItem(r.money));
    m_grid->setItem(row, GridMoney, flagItem(r.gridMoney));
    m_grid->setItem(row, Footer, flagItem(r.footer));
    m_grid->setItem(row, Sum, flagItem(r.sum));
    m_grid->setItem(row, Count, flagItem(r.count));
    m_grid->setItem(row, Cursor, flagItem(r.tabStop));
    m_grid->setItem(row, Edit, flagItem(r.editable));
    m_grid->setItem(row, DataType, new QTableWidgetItem(QString::number(r.dataType)));
    m_grid->setItem(row, FileName, new QTableWidgetItem(r.fileName));
    m_grid->setItem(row, ReadOnly, flagItem(r.readOnly));
    keepPlacement(row, r);
    m_ids.push_back(r.id);
    m_loading = was;
}

// Cells are read without a null test, so a row needs an item in each column, as addRow() makes
// them.
std::vector<GridLayoutRow> TFrmBaseGridCol::rows() const
{
    std::vector<GridLayoutRow> out;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        auto text = [&](int c) { return m_grid->item(row, c)->text(); };
        auto flag = [&](int c) { return m_grid->item(row, c)->checkState() == Qt::Checked; };
        GridLayoutRow r;
        r.id = m_ids[std::size_t(row)];
        r.tableName = m_layout;
        r.fileTitle = text(FileTitle);
        r.userTitle = text(UserTitle);
        r.shown = flag(Show);
        r.money = flag(Money);
        r.gridMoney = flag(GridMoney);
        r.footer = flag(Footer);
        r.sum = flag(Sum);
        r.count = flag(Count);
        r.tabStop = flag(Cursor);
        r.editable = flag(Edit);
        r.dataType = text(DataType).toInt();
        r.fileName = text(FileName);
        r.readOnly = flag(ReadOnly);
        r.width = m_grid->item(row, FileName)->data(Qt::UserRole).toInt();
        r.showOrder = m_grid->item(row, FileName)->data(Qt::UserRole + 1).toInt();
        out.push_back(r);
    }
    return out;
}

// The comparison is exact, case included; with duplicates the first row wins, and -1 means no row
// has the field.
int TFrmBaseGridCol::rowOfField(const QString& fileName) const
{
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (m_grid->item(row, FileName)->text() == fileName)
            return row;
    return -1;
}

void TFrmBaseGridCol::onItemChanged(int row, int column)
{
    if (m_loading || column != Sum)
        return;
    QTableWidgetItem* sum = m_grid->item(row, Sum);
    if (sum->checkState() != Qt::Checked)
        return;
    // GridLayout::seedRows gives number and money columns type 2 and the others 1. So ticking Sum
    // on a row of type 1 shows the message and the tick is taken back.
    if (m_grid->item(row, DataType)->text().toInt() != 2) {
        golPub().ShowText(QStringLiteral("不是数字类型，不可以合计操作"));
        // Clearing the box would raise cellChanged for the same cell again; the blocker prevents
        // that nested call.
        const QSignalBlocker quiet(m_grid);
        sum->setCheckState(Qt::Unchecked);
        return;
    }
    // GridLayout::load gives a column no footer while its footer switch is off, so a sum needs
    // both ticks. Clearing Sum later leaves Footer ticked.
    m_grid->item(row, Footer)->setCheckState(Qt::Checked);
}

// The FileName cell must exist already, so addRow() calls this after setting the cells. rows()
// reads both values back from the same two roles.
void TFrmBaseGridCol::keepPlacement(int row, const GridLayoutRow& r)
{
    // Width and position are not edited here; they travel with the row.
    m_grid->item(row, FileName)->setData(Qt::UserRole, r.width);
    m_grid->item(row, FileName)->setData(Qt::UserRole + 1, r.showOrder);
}

void TFrmBaseGridCol::storeRows()
{
    std::vector<GridLayoutRow> r = rows();
    m_store.apply(r, m_deleted);
    m_deleted.clear();
    // Ids go back by position: a row sent with 0 now carries its own id, so the next write no
    // longer passes it as new and DeleteRow() can record it.
    for (std::size_t i = 0; i < r.size(); ++i)
        m_ids[i] = r[i].id;
    m_saved = true;
}

void TFrmBaseGridCol::Save()
{
    storeRows();
    accept();
}

// The row starts with Edit off, so applyMode() hides it on leaving developer mode unless Edit was
// ticked meanwhile.
void TFrmBaseGridCol::AddRow()
{
    if (!m_developer)
        return;
    GridLayoutRow r;
    r.tableName = m_layout;
    r.dataType = 1;
    r.editable = false;
    addRow(r);
    m_grid->setCurrentCell(m_grid->rowCount() - 1, FileName);
}

void TFrmBaseGridCol::DeleteRow(int row)
{
    // currentRow() is -1 when no cell is current; the range test catches that as well as a row
    // past the end.
    if (!m_developer || row < 0 || row >= m_grid->rowCount())
        return;
    // A row with id 0 is not in the store yet, so removing it from the table is enough; other ids
    // wait in m_deleted for storeRows().
    if (m_ids[std::size_t(row)] != 0)
        m_deleted.push_back(m_ids[std::size_t(row)]);
    // Both lists lose the same position: with ids 7, 8, 9, deleting row 1 leaves 7, 9 for the two
    // remaining rows. Otherwise later rows would be saved under a neighbour's id.
    m_ids.erase(m_ids.begin() + row);
    m_grid->removeRow(row);
}

// User title, money, footer, sum and count switches stay as they are in the row. The write at the
// end also sends edits and deletions still pending, so closing the window afterwards does not drop
// them.
void TFrmBaseGridCol::Import(const QString& fromLayout)
{
    if (fromLayout.trimmed().isEmpty())
        return;
    const std::vector<GridLayoutRow> source = m_store.rows(fromLayout.trimmed());
    m_loading = true;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QString name = m_grid->item(row, FileName)->text();
        const GridLayoutRow* match = nullptr;
        int hits = 0;
        for (const GridLayoutRow& s : source)
            if (s.fileName == name) {
                match = &s;
                ++hits;
            }
        // With 0 hits there is nothing to copy, and with 2 it is open which definition counts;
        // either way the row stays unchanged.
        if (hits != 1)
            continue;
        m_grid->item(row, Edit)->setCheckState(checkState(match->editable));
        m_grid->item(row, DataType)->setText(QString::number(match->dataType));
        m_grid->item(row, FileTitle)->setText(match->fileTitle);
        m_grid->item(row, Show)->setCheckState(checkState(match->shown));
        m_grid->item(row, Cursor)->setCheckState(checkState(match->tabStop));
        m_grid->item(row, ReadOnly)->setCheckState(checkState(match->readOnly));
        keepPlacement(row, *match);
    }
    m_loading = false;
    storeRows();
    golPub().ShowText(QStringLiteral("导入完成！"));
}

void TFrmBaseGridCol::setDeveloperMode(bool on)
{
    m_developer = on;
    applyMode();
}

void TFrmBaseGridCol::applyMode()
{
    for (int c : {Edit, DataType, FileName, ReadOnly})
        m_grid->setColumnHidden(c, !m_developer);
    m_navigator->setVisible(m_developer);
    // indexOf() is -1 while the page is in no tab, so repeated calls neither add it twice nor
    // remove it twice. removeTab() does not delete the page, so it can be added again.
    const int ctl = m_tabs->indexOf(m_controlTab);
    if (m_developer && ctl < 0)
        m_tabs->addTab(m_controlTab, QStringLiteral("控制"));
    else if (!m_developer && ctl >= 0)
        m_tabs->removeTab(ctl);
    const bool was = m_loading;
    // Setting an item's flags raises cellChanged too, so the handler is held back here as well.
    m_loading = true;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        QTableWidgetItem* title = m_grid->item(row, FileTitle);
        title->setFlags(m_developer ? title->flags() | Qt::ItemIsEditable : title->flags() & ~Qt::ItemIsEditable);
        const bool offered = m_grid->item(row, Edit)->checkState() == Qt::Checked;
        // A row with Edit off is hidden from the operator and visible to the developer. Hiding
        // does not take it out of the table, so it is still saved.
        m_grid->setRowHidden(row, !m_developer && !offered);
    }
    m_loading = was;
}

// Returning true ends the double click here; other events go on to the filter of TFrmBase.
bool TFrmBaseGridCol::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_box && e->type() == QEvent::MouseButtonDblClick) {
        setDeveloperMode(!m_developer);
        return true;
    }
    return TFrmBase::eventFilter(watched, e);
}
