/*
 * Lists the appointments and opens the modal editor to add or change one, while deletion is done
 * here directly on the list's data set. The grid row doubles as the record number, so edit and
 * delete both start from the current row and need an open, non-empty data set. Each action runs
 * inside DeskGuard, whether it comes from a button, a double click or the keyboard.
 */
#include "FrmBaseVIPDate.h"

#include "ClientDataSet.h"
#include "DeskApplication.h"
#include "FrmBaseVIPDateEdit.h"
#include "GridModel.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "catalog/CategoryRules.h"
#include "members/MemberLookup.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QTableView>

QString TFrmBaseVIPDate::BranchListName()
{
    return Categories::kindOf(Categories::Branches);
}

std::vector<GridColumn> TFrmBaseVIPDate::ListColumns()
{
    return {col("YID", "预约单号", 110), col("YDate", "登记日期", 90), col("DateType", "提醒类型"),
            col("DDate", "提醒日期", 90), col("DTime", "提醒时间"), col("MDate", "每月日期"),
            col("MTitle", "预约主题", 160), col("MRemark", "备注", 120), col("VIPName", "会员姓名"),
            col("VIPTel", "电话", 100), col("VIPMobile", "手机", 100), col("EFD", "分店")};
}

TFrmBaseVIPDate::TFrmBaseVIPDate(QWidget* parent)
    : TFrmBaseList(parent, QStringLiteral("PBBL"))
{
    setObjectName(QStringLiteral("FrmBaseVIPDate"));
    setWindowTitle(QStringLiteral("预约登记"));
    // The column list is spelled out by the helper instead of using a star, and the editor selects
    // the same way.
    setBaseQuery(QStringLiteral("select %1 from P_VIPDate").arg(MemberLookup::ColumnsWithoutPassword(QStringLiteral("P_VIPDate"))));
    ImportTable = QStringLiteral("P_VIP");
    Grid->setColumns(ListColumns());
    // Sources and captions pair up by position: the first source filters DateType, the second EFD.
    setTreeSources({TreeSource{TreeSource::Dictionary, QStringLiteral("VIPDate"), QStringLiteral("DateType")},
                    TreeSource{TreeSource::Category, BranchListName(), QStringLiteral("EFD")}},
                   {QStringLiteral("提醒类型"), QStringLiteral("分店")});

    btnNew = new QPushButton(QStringLiteral("新增"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnEdit = new QPushButton(QStringLiteral("修改"), this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(QStringLiteral("删除"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    // The frame's button bar is the first row of its layout.
    if (auto* bar = qobject_cast<QBoxLayout*>(layout()->itemAt(0)->layout())) {
        // Each insert at 0 pushes the earlier ones right, so adding them in reverse gives new,
        // edit, delete, ahead of the frame's own buttons.
        bar->insertWidget(0, btnDelete);
        bar->insertWidget(0, btnEdit);
        bar->insertWidget(0, btnNew);
    }
    connect(btnNew, &QPushButton::clicked, this, &TFrmBaseVIPDate::NewAppointment);
    connect(btnEdit, &QPushButton::clicked, this, &TFrmBaseVIPDate::EditAppointment);
    connect(btnDelete, &QPushButton::clicked, this, &TFrmBaseVIPDate::DeleteAppointment);
    connect(Grid->view(), &QTableView::doubleClicked, this, [this] { EditAppointment(); });
    connect(CtrlN, &QAction::triggered, this, &TFrmBaseVIPDate::NewAppointment);
}

void TFrmBaseVIPDate::NewAppointment()
{
    DeskGuard([this] {
        // -1 stands for a new appointment. run returns after the editor closes, so the refresh
        // picks up what was saved.
        TFrmBaseVIPDateEdit::run(this, -1);
        Refresh();
    });
}

void TFrmBaseVIPDate::EditAppointment()
{
    DeskGuard([this] {
        ClientDataSet& ds = DataSet();
        if (!ds.isOpen() || ds.recordCount() == 0)
            return;
        const int row = Grid->currentRow();
        TFrmBaseVIPDateEdit::run(this, ds.value(row, QStringLiteral("Aut_ID")).toInt());
    });
}

void TFrmBaseVIPDate::DeleteAppointment()
{
    DeskGuard([this] {
        ClientDataSet& ds = DataSet();
        if (!ds.isOpen() || ds.recordCount() == 0)
            return;
        // Asks first; a refusal leaves before the data set is touched.
        if (!golPub().ShowMsg(QStringLiteral("1034"), true))
            return;
        // The data set's own position may differ from the grid's, so it is moved to the chosen row
        // before deleteRecord acts on it. Table and key field are named before applyUpdates sends
        // the deletion.
        ds.setRecNo(Grid->currentRow());
        ds.setTableName(QStringLiteral("P_VIPDate"));
        ds.setKeyField(QStringLiteral("Aut_ID"));
        ds.deleteRecord();
        // A result above zero takes the failure path: the pending deletion is dropped, so it
        // cannot go out with a later update, and a message is shown.
        if (ds.applyUpdates(0) > 0) {
            ds.cancelUpdates();
            golPub().ShowMsg(QStringLiteral("1031"));
        }
        // Needed on both paths, since the rows changed underneath the model without its knowledge.
        Grid->model()->reset();
    });
}

void TFrmBaseVIPDate::showEvent(QShowEvent* e)
{
    TFrmBaseList::showEvent(e);
    // The frame is null when the window is not hosted in an MDI area, and then its size is left
    // alone.
    if (QMdiSubWindow* frame = MdiFrame())
        frame->showMaximized();
}
