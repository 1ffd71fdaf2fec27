/*
 * Sets up the employee list: the constructor hands the list frame its key column, query, grid
 * columns and trees, and makeEditor supplies the dialog for one key.
 */
#include "FrmBaseEmp.h"

#include "CategoryRules.h"
#include "FrmBaseEmpEdit.h"
#include "PickerRules.h"
#include "kit/ListGrid.h"

TFrmBaseEmp::TFrmBaseEmp(QWidget* parent)
    : TFrmBaseDataList(parent, QStringLiteral("Aut_ID"))
{
    setObjectName(QStringLiteral("FrmBaseEmp"));
    setWindowTitle(QStringLiteral("员工资料"));
    setBaseQuery(QStringLiteral("select * from B_Emp"));
    Grid->setColumns(PickerRules::EmployeeColumns());
    // Sources and captions pair up by position: the second source, on EDep, is titled 部门. Add or
    // move entries in both lists together.
    setTreeSources({{TreeSource::Category, Categories::kindOf(Categories::Branches), QStringLiteral("EFD")},
                    {TreeSource::Category, Categories::kindOf(Categories::EmployeeDeps), QStringLiteral("EDep")},
                    {TreeSource::Category, Categories::kindOf(Categories::EmployeeTypes), QStringLiteral("EType")}},
                   {QStringLiteral("分店"), QStringLiteral("部门"), QStringLiteral("员工类型")});
}

std::unique_ptr<QDialog> TFrmBaseEmp::makeEditor(qint64 key)
{
    return std::make_unique<TFrmBaseEmpEdit>(this, key);
}
