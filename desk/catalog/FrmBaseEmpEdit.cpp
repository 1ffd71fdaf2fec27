/*
 * Builds the entry form for one employee and prepares the next record after a save. The
 * constructor gives the base class the table with its key, code and name columns, then ties each
 * input to a B_Emp column through the box helpers. StartNext works on the base's Source: it copies
 * values out of the saved row, appends a row and writes them into it.
 */
#include "FrmBaseEmpEdit.h"

#include "CategoryRules.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

TFrmBaseEmpEdit::TFrmBaseEmpEdit(QWidget* parent, qint64 recordKey)
    : TFrmBaseDataEdit(parent,
                       {QStringLiteral("B_Emp"), QStringLiteral("Aut_ID"), QStringLiteral("EID"), QStringLiteral("EName"),
                        QStringLiteral("2008"), QString(), {}},
                       recordKey)
{
    setObjectName(QStringLiteral("FrmBaseEmpEdit"));
    setWindowTitle(QStringLiteral("员工资料"));
    auto* body = new QWidget(this);
    auto* f = new QFormLayout(body);
    // Kept in a member because StartNext puts the focus back here.
    cmbEFD = listBox(f, "分店", "EFD", 889, Categories::kindOf(Categories::Branches));
    edtEID = textBox(f, "员工编号", "EID");
    edtEName = textBox(f, "员工姓名", "EName");
    listBox(f, "员工类型", "EType", 889, Categories::kindOf(Categories::EmployeeTypes));
    listBox(f, "部门", "EDep", 889, Categories::kindOf(Categories::EmployeeDeps));
    listBox(f, "性别", "Sex", 888, QStringLiteral("Sex"));
    listBox(f, "婚否", "Marry", 888, QStringLiteral("Marry"));
    textBox(f, "出生日期", "BirthDate");
    textBox(f, "电话", "Tel");
    textBox(f, "家庭电话", "HomeTel");
    textBox(f, "地址", "Addr");
    numberBox(f, "工资", "Wage", true);
    textBox(f, "备注", "Remark");
    finishLayout(body);
    resize(460, 520);
}

void TFrmBaseEmpEdit::StartNext()
{
    // These must be read before Append: it makes a new row current, and FieldText would then read
    // that row instead of the saved one.
    m_lastEID = Source.FieldText(QStringLiteral("EID"));
    m_lastEFD = Source.FieldText(QStringLiteral("EFD"));
    m_lastEDep = Source.FieldText(QStringLiteral("EDep"));
    m_lastEType = Source.FieldText(QStringLiteral("EType"));
    m_lastSex = Source.FieldText(QStringLiteral("Sex"));
    m_lastMarry = Source.FieldText(QStringLiteral("Marry"));
    Source.Append();
    const QString next = BaseRecord::NextCode(m_lastEID, QStringLiteral("B_Emp"), QStringLiteral("EID"));
    // With no code to propose, EID stays as Append left it and the operator types one.
    if (!next.isEmpty())
        Source.SetField(QStringLiteral("EID"), Value(next));
    Source.SetField(QStringLiteral("EFD"), Value(m_lastEFD));
    Source.SetField(QStringLiteral("EDep"), Value(m_lastEDep));
    Source.SetField(QStringLiteral("EType"), Value(m_lastEType));
    Source.SetField(QStringLiteral("Sex"), Value(m_lastSex));
    Source.SetField(QStringLiteral("Marry"), Value(m_lastMarry));
    Source.Post();
    cmbEFD->setFocus();
}
