/*
 * Builds the entry form for one business partner on a single page, each input bound to a B_VC
 * column. After a save, StartNext opens an empty row instead of copying from the saved one.
 */
#include "FrmBaseVCEdit.h"

#include "CategoryRules.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

TFrmBaseVCEdit::TFrmBaseVCEdit(QWidget* parent, qint64 recordKey)
    : TFrmBaseDataEdit(parent,
                       {QStringLiteral("B_VC"), QStringLiteral("Aut_ID"), QStringLiteral("VCID"), QStringLiteral("VCName"),
                        QStringLiteral("2007"), QString(), {}},
                       recordKey)
{
    setObjectName(QStringLiteral("FrmBaseVCEdit"));
    setWindowTitle(QStringLiteral("往来单位"));
    const QString types = Categories::kindOf(Categories::PartnerTypes);
    auto* body = new QWidget(this);
    auto* f = new QFormLayout(body);
    // The member is needed for the focus in StartNext.
    cmbVCType = listBox(f, "单位类型", "VCType", 888, QStringLiteral("VCType"));
    edtVCID = textBox(f, "单位编号", "VCID");
    edtVCName = textBox(f, "单位名称", "VCName");
    listBox(f, "单位类别", "TypeName", 889, types);
    numberBox(f, "信用额度", "CreidMoney", true);
    textBox(f, "联系人", "Man");
    textBox(f, "手机", "Mobile");
    textBox(f, "电话", "Tel");
    textBox(f, "传真", "Fax");
    textBox(f, "地址", "Address");
    textBox(f, "电子邮件", "E_Mail");
    textBox(f, "QQ/MSN", "QQ_MSN");
    textBox(f, "开户银行", "Account1");
    textBox(f, "银行帐号", "Account2");
    finishLayout(body);
    resize(460, 520);
}

void TFrmBaseVCEdit::StartNext()
{
    // No code is proposed and nothing is carried over, so no values need to be read before Append.
    // The row is not posted here either, unlike in the employee and item editors.
    Source.Append();
    cmbVCType->setFocus();
}
