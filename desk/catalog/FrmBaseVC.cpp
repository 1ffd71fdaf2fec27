/*
 * Sets up the list of business partners with its key column, query, grid columns and two trees,
 * and supplies the partner editor.
 */
#include "FrmBaseVC.h"

#include "CategoryRules.h"
#include "FrmBaseVCEdit.h"
#include "kit/ListGrid.h"

TFrmBaseVC::TFrmBaseVC(QWidget* parent)
    : TFrmBaseDataList(parent, QStringLiteral("Aut_ID"))
{
    setObjectName(QStringLiteral("FrmBaseVC"));
    setWindowTitle(QStringLiteral("往来单位"));
    setBaseQuery(QStringLiteral("select * from B_VC"));
    // The columns are written out here, while the employee and item lists take theirs from
    // PickerRules. Each field name must match a column of B_VC as spelled there; CreidMoney is
    // also the name the editor binds.
    Grid->setColumns({col("VCID", "单位编号", 90), col("VCName", "单位名称", 160), col("VCType", "单位类型", 80),
                      col("TypeName", "单位类别", 90), col("Man", "联系人", 80), col("Mobile", "手机", 100),
                      col("Tel", "电话", 100), col("CreidMoney", "信用额度", 90, true)});
    setTreeSources({{TreeSource::Dictionary, QStringLiteral("VCType"), QStringLiteral("VCType")},
                    {TreeSource::Category, Categories::kindOf(Categories::PartnerTypes), QStringLiteral("TypeName")}},
                   {QStringLiteral("单位类型"), QStringLiteral("单位类别")});
}

std::unique_ptr<QDialog> TFrmBaseVC::makeEditor(qint64 key)
{
    return std::make_unique<TFrmBaseVCEdit>(this, key);
}
