/*
 * Edits column maps, the templates that tie table fields to sheet columns, through a
 * ColumnMapEditor that holds the working data. The widgets are only a view: a slot calls the
 * editor, then Reload fills the lists and grids again from its state. Edits typed into gridMap go
 * the other way, through mapCellEdited, and m_loading keeps the two directions from feeding each
 * other. The first show connects the account set for the table list and starts in create mode.
 * Caption and remark reach the editor only when SaveData passes them on.
 */
#include "FrmExcelSet.h"

#include "DeskApplication.h"
#include "FrmExcelInOut.h"
#include "QuoletPublic.h"
#include "kit/DeskButtons.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

using DeskButtons::button;

namespace {

// Column order of gridMap. The header labels in the constructor and the texts list in Reload
// follow the same order, so a new column must be added in all three places; ColCount stays last,
// as it gives the number of columns.
enum MapColumn { ColField, ColTitle, ColNumber, ColFixed, ColKey, ColValue, ColCount };

} // namespace

TFrmExcelSet::TFrmExcelSet(QWidget* owner)
    : TRightsBaseDialog(owner)
    , m_editor(std::make_unique<ColumnMapEditor>(golPub().AppDir))
{
    setObjectName(QStringLiteral("FrmSet"));
    setWindowTitle(QStringLiteral("模版设置"));
    setModal(true);

    rbCreate = new QRadioButton(QStringLiteral("创建模版"), this);
    rbCreate->setObjectName(QStringLiteral("rbCreate"));
    rbOpen = new QRadioButton(QStringLiteral("打开模版"), this);
    rbOpen->setObjectName(QStringLiteral("rbOpen"));

    pnlCreate = new QWidget(this);
    pnlCreate->setObjectName(QStringLiteral("pnlCreate"));
    btnExcel = button(pnlCreate, "btnExcel", "选择Excel");
    auto* tableLabel = new QLabel(QStringLiteral("选择表"), pnlCreate);
    tableLabel->setObjectName(QStringLiteral("lblTable"));
    cbTable = new QComboBox(pnlCreate);
    cbTable->setObjectName(QStringLiteral("cbTable"));
    auto* createLay = new QHBoxLayout(pnlCreate);
    createLay->setContentsMargins(0, 0, 0, 0);
    createLay->addWidget(btnExcel);
    createLay->addWidget(tableLabel);
    createLay->addWidget(cbTable, 1);

    pnlOpen = new QWidget(this);
    pnlOpen->setObjectName(QStringLiteral("pnlOpen"));
    btnTemplate = button(pnlOpen, "btnTemplate", "选择数据模版");
    auto* openLay = new QHBoxLayout(pnlOpen);
    openLay->setContentsMargins(0, 0, 0, 0);
    openLay->addWidget(btnTemplate);
    openLay->addStretch(1);
    pnlOpen->hide();

    lstFields = new QListWidget(this);
    lstFields->setObjectName(QStringLiteral("lstFields"));
    gridXls = new QTableWidget(0, 2, this);
    gridXls->setObjectName(QStringLiteral("gridXls"));
    gridXls->setHorizontalHeaderLabels({QStringLiteral("Excel列"), QStringLiteral("列数")});
    gridXls->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridXls->setSelectionMode(QAbstractItemView::SingleSelection);
    // The sheet's columns are for picking only. gridMap below keeps Qt's default edit triggers, so
    // its cells can be changed in place.
    gridXls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnAdd = button(this, "btnAdd", "添加到匹配结果");
    btnDelete = button(this, "btnDelete", "删除");
    gridMap = new QTableWidget(0, ColCount, this);
    gridMap->setObjectName(QStringLiteral("gridMap"));
    gridMap->setHorizontalHeaderLabels({QStringLiteral("表字段"), QStringLiteral("Excel列"), QStringLiteral("列数"),
                                        QStringLiteral("默认值"), QStringLiteral("主键"), QStringLiteral("名称键")});
    gridMap->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridMap->setSelectionMode(QAbstractItemView::SingleSelection);

    edtCaption = new QLineEdit(this);
    edtCaption->setObjectName(QStringLiteral("edtCaption"));
    edtRemark = new QLineEdit(this);
    edtRemark->setObjectName(QStringLiteral("edtRemark"));
    edtTableName = new QLineEdit(this);
    edtTableName->setObjectName(QStringLiteral("edtTableName"));
    edtTableName->setReadOnly(true);
    auto* infoForm = new QFormLayout;
    infoForm->addRow(QStringLiteral("模版的标题"), edtCaption);
    infoForm->addRow(QStringLiteral("说明"), edtRemark);
    infoForm->addRow(QStringLiteral("数据库表名"), edtTableName);

    btnSave = button(this, "btnSave", "保存数据");
    btnSaveAs = button(this, "btnSaveAs", "另存模版");
    btnClose = button(this, "btnClose", "关闭");

    auto* modes = new QHBoxLayout;
    modes->addWidget(rbCreate);
    modes->addWidget(rbOpen);
    modes->addStretch(1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(lstFields, 1);
    lists->addWidget(gridXls, 1);
    auto* mapButtons = new QHBoxLayout;
    mapButtons->addWidget(btnAdd);
    mapButtons->addWidget(btnDelete);
    mapButtons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnSave);
    bottom->addWidget(btnSaveAs);
    bottom->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(modes);
    lay->addWidget(pnlCreate);
    lay->addWidget(pnlOpen);
    lay->addLayout(lists, 1);
    lay->addLayout(mapButtons);
    lay->addWidget(gridMap, 1);
    lay->addLayout(infoForm);
    lay->addLayout(bottom);
    resize(720, 600);

    // Turns a member function into a slot that runs inside DeskGuard. The inner lambda copies this
    // and fn, so it stays valid after the constructor returns.
    auto guard = [this](void (TFrmExcelSet::*fn)()) { return [this, fn] { DeskGuard([&] { (this->*fn)(); }); }; };
    connect(rbCreate, &QRadioButton::clicked, this, guard(&TFrmExcelSet::CreateMode));
    connect(rbOpen, &QRadioButton::clicked, this, [this] {
        // Leave the working file; the chooser shows.
        m_editor->closeWork();
        pnlCreate->hide();
        pnlOpen->show();
        Reload();
    });
    connect(btnTemplate, &QPushButton::clicked, this, guard(&TFrmExcelSet::OpenMode));
    connect(btnExcel, &QPushButton::clicked, this, guard(&TFrmExcelSet::LoadExcelHeader));
    // activated fires only on a user's choice, so filling the list in ConnectAccountSet does not
    // call ChooseTable.
    connect(cbTable, &QComboBox::activated, this,
            [this](int i) { DeskGuard([&] { ChooseTable(cbTable->itemText(i)); }); });
    connect(btnAdd, &QPushButton::clicked, this, guard(&TFrmExcelSet::AddToMap));
    connect(btnDelete, &QPushButton::clicked, this, guard(&TFrmExcelSet::DeleteMapRow));
    connect(btnSave, &QPushButton::clicked, this, guard(&TFrmExcelSet::SaveData));
    connect(btnSaveAs, &QPushButton::clicked, this, guard(&TFrmExcelSet::SaveAs));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // cellChanged also fires when code sets a cell, which is why mapCellEdited has to check
    // m_loading.
    connect(gridMap, &QTableWidget::cellChanged, this,
            [this](int r, int c) { DeskGuard([&] { mapCellEdited(r, c); }); });
}

// Defaulted here, where ColumnMapEditor is a complete type, as unique_ptr needs in order to delete
// it.
TFrmExcelSet::~TFrmExcelSet() = default;

void TFrmExcelSet::showEvent(QShowEvent* e)
{
    TRightsBaseDialog::showEvent(e);
    // The setup runs once per dialog. Without m_shown, hiding and showing it again would start
    // create mode anew in the middle of an edit.
    if (e->spontaneous() || m_shown)
        return;
    m_shown = true;
    ConnectAccountSet();
    // setChecked does not emit clicked, so CreateMode is called by hand on the next line.
    rbCreate->setChecked(true);
    DeskGuard([this] { CreateMode(); });
}

// A failed connection is reported and the dialog stays usable: the table list is left empty, and
// ChooseTable does nothing while the account set is not open.
void TFrmExcelSet::ConnectAccountSet()
{
    cbTable->clear();
    try {
        cbTable->addItems(m_editor->connectAccountSet());
        // Qt selects the first item added to an empty combo box; -1 undoes that, so no table looks
        // chosen before the user picks one.
        cbTable->setCurrentIndex(-1);
    } catch (const std::exception&) {
        golPub().ShowText(QStringLiteral("无法连接数据库，是否安装sql数据库"));
    }
}

void TFrmExcelSet::CreateMode()
{
    pnlOpen->hide();
    pnlCreate->show();
    m_editor->createMode();
    Reload();
}

void TFrmExcelSet::OpenMode()
{
    const QString f = TFrmExcelInOut::chooseFile(this, false, QStringLiteral("模版文件|*.zxl"), QString());
    if (f.isEmpty())
        return;
    // Called only once a file is chosen, so giving up the chooser leaves the editor as it was. If
    // opening throws, Reload is skipped and DeskGuard takes the exception.
    m_editor->openMode(f);
    Reload();
}

void TFrmExcelSet::LoadExcelHeader()
{
    const QString f = TFrmExcelInOut::chooseFile(this, false, QStringLiteral("Excel文件|*.xls *.xlsx"), QString());
    if (f.isEmpty())
        return;
    // Read aside, with 取消 from the start: a slow file never holds the window.
    QProgressDialog box(QStringLiteral("正在读取 Excel 文件的标题行……"), QStringLiteral("取消"), 0, 0, this);
    box.setWindowModality(Qt::WindowModal);
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setMinimumDuration(0);
    // The editor calls the lambda while it reads; the lambda shows the box, handles events so that
    // 取消 can be clicked, and returns false once it was.
    const bool read = m_editor->loadExcelHeader(f, [&box] {
        if (!box.isVisible())
            box.show();
        QCoreApplication::processEvents();
        return !box.wasCanceled();
    });
    // The answer is already in read, so closing the box, which QProgressDialog treats as a cancel,
    // changes nothing. Only a completed read refreshes the lists.
    box.close();
    if (read)
        Reload();
}

void TFrmExcelSet::ChooseTable(const QString& table)
{
    if (table.isEmpty() || !m_editor->accountSetOpen())
        return;
    m_editor->chooseTable(table);
    Reload();
}

// Pairs the selected table field with the selected sheet column. The field is required, the column
// is not: with no row selected in gridXls the map row gets an empty title and column 0, which
// marks a field not taken from the sheet.
void TFrmExcelSet::AddToMap()
{
    const QListWidgetItem* field = lstFields->currentItem();
    const int x = gridXls->currentRow();
    if (!field)
        return;
    const QString title = x >= 0 ? gridXls->item(x, 0)->text() : QString();
    // The number was written as text by Reload, so a row showing 3 gives column 3 here.
    const int column = x >= 0 ? gridXls->item(x, 1)->text().toInt() : 0;
    if (m_editor->addToMap(field->text(), title, column))
        Reload();
}

void TFrmExcelSet::DeleteMapRow()
{
    const int r = gridMap->currentRow();
    if (r < 0)
        return;
    // The row is deleted by the id that Reload stored on its first cell, not by its place in the
    // grid.
    m_editor->deleteMapRow(gridMap->item(r, ColField)->data(Qt::UserRole).toLongLong());
    Reload();
}

void TFrmExcelSet::SaveData()
{
    try {
        // Caption and remark must be handed over before save, which would otherwise work with the
        // values the editor had before.
        m_editor->setInfo(edtCaption->text(), edtRemark->text());
        // A false result means that no table was chosen and is answered with its own message;
        // exceptions are caught below, so they do not reach DeskGuard.
        if (!m_editor->save()) {
            golPub().ShowText(QStringLiteral("请选择表，表不可以为空"));
            return;
        }
    } catch (const std::exception&) {
        golPub().ShowText(QStringLiteral("出错!"));
        return;
    }
    golPub().ShowText(QStringLiteral("保存成功!"));
}

void TFrmExcelSet::SaveAs()
{
    const QString f = TFrmExcelInOut::chooseFile(this, true, QStringLiteral("模版文件|*.zxl"), QString());
    if (f.isEmpty())
        return;
    m_editor->saveAs(f);
    Reload();
}

// Rebuilds the view from the editor, dropping selections. The lists are emptied first, so with no
// open file they stay empty.
void TFrmExcelSet::Reload()
{
    m_loading = true;
    // Clears m_loading on every way out, the early return and exceptions included; a flag left set
    // would make mapCellEdited ignore all later edits.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{m_loading};
    lstFields->clear();
    gridXls->setRowCount(0);
    gridMap->setRowCount(0);
    if (!m_editor->isOpen())
        return;
    lstFields->addItems(m_editor->tableFields());
    const auto cols = m_editor->sheetColumns();
    gridXls->setRowCount(int(cols.size()));
    for (int i = 0; i < int(cols.size()); ++i) {
        gridXls->setItem(i, 0, new QTableWidgetItem(cols[std::size_t(i)].first));
        gridXls->setItem(i, 1, new QTableWidgetItem(QString::number(cols[std::size_t(i)].second)));
    }
    const auto rows = m_editor->mapRows();
    gridMap->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const auto& r = rows[std::size_t(i)];
        // One text for each MapColumn value, in that order, because the loop below uses the column
        // number as index.
        const QStringList texts{r.field, r.title, QString::number(r.column), r.fixedValue, r.keyField, r.valueField};
        for (int c = 0; c < ColCount; ++c)
            gridMap->setItem(i, c, new QTableWidgetItem(texts[c]));
        // The id travels on the first cell under UserRole, where it is not displayed; DeleteMapRow
        // and mapCellEdited read it back to name the record.
        gridMap->item(i, ColField)->setData(Qt::UserRole, qlonglong(r.id));
    }
    const ColumnMapEditor::Info info = m_editor->info();
    edtCaption->setText(info.caption);
    edtRemark->setText(info.remark);
    edtTableName->setText(info.tableName);
}

// Writes the whole row back whichever cell changed, so the column argument is not needed. There is
// no Reload afterwards, and the grid keeps showing what was typed.
void TFrmExcelSet::mapCellEdited(int row, int)
{
    // While Reload fills the grid, a row has some cells and no id yet; going on would read a
    // missing item or store half a row.
    if (m_loading)
        return;
    ColumnMapEditor::MapRow r;
    auto text = [&](int c) { return gridMap->item(row, c) ? gridMap->item(row, c)->text() : QString(); };
    r.id = gridMap->item(row, ColField)->data(Qt::UserRole).toLongLong();
    r.field = text(ColField);
    r.title = text(ColTitle);
    // toInt gives 0 for text that is not a number: "12" is stored as 12, "abc" or an empty cell as
    // 0, the same value AddToMap uses when no sheet column is selected.
    r.column = text(ColNumber).toInt();
    r.fixedValue = text(ColFixed);
    r.keyField = text(ColKey);
    r.valueField = text(ColValue);
    m_editor->updateMapRow(r);
}
