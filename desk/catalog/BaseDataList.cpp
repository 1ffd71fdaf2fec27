/*
 * Connects the buttons, pop-up entries, shortcut, Enter and double click of a record list to three
 * actions. New and edit open the editor made by the derived class, with the key read from
 * m_keyColumn. Delete works directly on the list's data set and sends the change to the server at
 * once.
 */
#include "BaseDataList.h"

#include "CatalogKit.h"
#include "ClientDataSet.h"
#include "DeskApplication.h"
#include "QuoletPublic.h"
#include "kit/ListGrid.h"

#include <QAction>
#include <QDialog>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShowEvent>

TFrmBaseDataList::TFrmBaseDataList(QWidget* parent, const QString& keyColumn)
    : TFrmBaseList(parent)
    , m_keyColumn(keyColumn)
{
    sptNew = CatalogKit::listButton(this, "sptNew", "新增");
    sptOK = CatalogKit::listButton(this, "sptOK", "修改");
    sptDelete = CatalogKit::listButton(this, "sptDelete", "删除");
    CatalogKit::addToBar(*this, {sptNew, sptOK, sptDelete});

    QWidget* view = Grid->view();
    connect(CatalogKit::popupAction(view, "N2", "新增"), &QAction::triggered, this, &TFrmBaseDataList::NewRecord);
    connect(CatalogKit::popupAction(view, "N3", "保存"), &QAction::triggered, this, &TFrmBaseDataList::EditRecord);
    connect(CatalogKit::popupAction(view, "N4", "删除"), &QAction::triggered, this, &TFrmBaseDataList::DeleteRecord);
    connect(CatalogKit::popupAction(view, "N5", "打印"), &QAction::triggered, this, &TFrmBaseList::PrintGrid);
    connect(CatalogKit::popupAction(view, "N6", "刷新"), &QAction::triggered, this, &TFrmBaseList::Refresh);
    CatalogKit::onEnter(view, [this] { EditRecord(); });
    connect(Grid->view(), &QAbstractItemView::doubleClicked, this, &TFrmBaseDataList::EditRecord);
    TFrmBase::handlesEnter(view);

    connect(sptNew, &QPushButton::clicked, this, &TFrmBaseDataList::NewRecord);
    connect(CtrlN, &QAction::triggered, this, &TFrmBaseDataList::NewRecord);
    connect(sptOK, &QPushButton::clicked, this, &TFrmBaseDataList::EditRecord);
    connect(sptDelete, &QPushButton::clicked, this, &TFrmBaseDataList::DeleteRecord);
}

void TFrmBaseDataList::showEvent(QShowEvent* e)
{
    TFrmBaseList::showEvent(e);
    // MdiFrame is null when the list is not shown inside an MDI area.
    if (MdiFrame() && !MdiFrame()->isMaximized())
        MdiFrame()->showMaximized();
}

int TFrmBaseDataList::currentRow()
{
    if (DataSet().recordCount() == 0)
        return -1;
    return Grid->currentRow();
}

void TFrmBaseDataList::NewRecord()
{
    DeskGuard([this] {
        std::unique_ptr<QDialog> editor = makeEditor(-1);
        CatalogKit::runEditor(*editor);
    });
    // Outside the guarded step, so the list is also reloaded when the editor was closed without
    // saving.
    Refresh();
}

void TFrmBaseDataList::EditRecord()
{
    DeskGuard([this] {
        const int row = currentRow();
        if (row < 0)
            return;
        // The row is looked up in the data set by the number currentRow gives, and only its key
        // goes to the editor.
        std::unique_ptr<QDialog> editor = makeEditor(DataSet().value(row, m_keyColumn).toInt());
        CatalogKit::runEditor(*editor);
    });
}

bool TFrmBaseDataList::confirmDelete()
{
    return golPub().ShowMsg(QStringLiteral("1034"), true);
}

void TFrmBaseDataList::DeleteRecord()
{
    DeskGuard([this] {
        const int row = currentRow();
        if (row < 0)
            return;
        // Remembered before the reset below clears the current index, and counted in view rows,
        // which can differ from data set rows. Deleting row 4 of rows 0 to 4 leaves four rows, so
        // the cursor goes to min(4, 3) = 3. No current index counts as row 0.
        const int viewRow = std::max(0, Grid->view()->currentIndex().row());
        ClientDataSet& ds = DataSet();
        // Set before the question, so an override of confirmDelete can read the record in question
        // from the data set.
        ds.setRecNo(row);
        if (!confirmDelete())
            return;
        ds.deleteRecord();
        // Anything but 0 means the server did not take the delete. Cancelling brings the row back,
        // so the list does not hide a record that still exists.
        if (ds.applyUpdates(0) != 0) {
            ds.cancelUpdates();
            golPub().ShowMsg(QStringLiteral("1031"));
        }
        Grid->model()->reset();
        // The cursor stays where it was (on the next row after a delete).
        if (const int n = Grid->model()->rowCount(); n > 0)
            Grid->view()->setCurrentIndex(Grid->model()->index(std::min(viewRow, n - 1), 0));
    });
}
