/*
 * Sets up the list of consumption items, with one dictionary tree and two category trees beside
 * the grid. The editor comes from makeEditor, and deleting passes through the item's own two-step
 * confirmation.
 */
#include "FrmBaseGoods.h"

#include "CategoryRules.h"
#include "ClientDataSet.h"
#include "FrmBaseGoodsEdit.h"
#include "PickerRules.h"
#include "QuoletPublic.h"
#include "kit/ListGrid.h"

TFrmBaseGoods::TFrmBaseGoods(QWidget* parent)
    : TFrmBaseDataList(parent, QStringLiteral("AG_ID"))
{
    setObjectName(QStringLiteral("FrmBaseGoods"));
    setWindowTitle(QStringLiteral("消费项目"));
    setBaseQuery(QStringLiteral("select * from B_Goods"));
    Grid->setColumns(PickerRules::GoodsColumns());
    // In each source the list name comes before the B_Goods column it filters. Gtype is the list
    // and GType the column, so the spellings differ.
    setTreeSources({{TreeSource::Dictionary, QStringLiteral("Gtype"), QStringLiteral("GType")},
                    {TreeSource::Category, Categories::kindOf(Categories::ItemTypes), QStringLiteral("TypeName")},
                    {TreeSource::Category, Categories::kindOf(Categories::ItemBrands), QStringLiteral("MarkName")}},
                   {QStringLiteral("项目种类"), QStringLiteral("项目类别"), QStringLiteral("项目品牌")});
}

std::unique_ptr<QDialog> TFrmBaseGoods::makeEditor(qint64 key)
{
    return std::make_unique<TFrmBaseGoodsEdit>(this, key);
}

bool TFrmBaseGoods::confirmDelete()
{
    ClientDataSet& ds = DataSet();
    // The && matters: when the first question is declined, the uses of the item are not looked up
    // and no second question appears.
    return golPub().ShowMsg(QStringLiteral("1034"), true)
        && Categories::ConfirmInUse(ds.asString(QStringLiteral("G_Name")),
                                    Categories::usesOfItem(ds.value(QStringLiteral("AG_ID")).toInt()));
}
