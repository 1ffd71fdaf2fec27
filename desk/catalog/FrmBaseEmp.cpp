#include "FrmBaseEmp.h"

#include "CategoryRules.h"
#include "FrmBaseEmpEdit.h"
#include "kit/ListGrid.h"

TFrmBaseEmp::TFrmBaseEmp(QWidget* parent)
    : TFrmBaseDataList(parent, QStringLiteral("Aut_ID"))
{
    setObjectName(QStringLiteral("FrmBaseEmp"));
    setWindowTitle(QStringLiteral("员工资料"));
    setBaseQuery(QStringLiteral("select * from B_Emp"));
    Grid->setColumns({col("EID", "员工编号", 80), col("EName", "员工姓名", 100), col("EFD", "分店", 90),
                      col("EDep", "部门", 90), col("EType", "员工类型", 90), col("Sex", "性别", 50),
                      col("Tel", "电话", 100), col("Wage", "工资", 90, true)});
    setTreeSources({{TreeSource::Category, Categories::kindOf(Categories::Branches), QStringLiteral("EFD")},
                    {TreeSource::Category, Categories::kindOf(Categories::EmployeeDeps), QStringLiteral("EDep")},
                    {TreeSource::Category, Categories::kindOf(Categories::EmployeeTypes), QStringLiteral("EType")}},
                   {QStringLiteral("分店"), QStringLiteral("部门"), QStringLiteral("员工类型")});
}

std::unique_ptr<QDialog> TFrmBaseEmp::makeEditor(qint64 key)
{
    return std::make_unique<TFrmBaseEmpEdit>(this, key);
}
