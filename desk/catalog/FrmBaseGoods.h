#pragma once
// TFrmBaseGoods: the consumption items, an MDI list window on the list frame
// (layout and search fields "FrmBaseGoods", rows "select * from B_Goods").
// New, edit and delete open TFrmBaseGoodsEdit.
#include "BaseDataList.h"

class TFrmBaseGoods : public TFrmBaseDataList {
    Q_OBJECT
public:
    explicit TFrmBaseGoods(QWidget* parent = nullptr);

protected:
    std::unique_ptr<QDialog> makeEditor(qint64 key) override;
    // 1034, then what still holds the item's AG_ID.
    bool confirmDelete() override;
};
