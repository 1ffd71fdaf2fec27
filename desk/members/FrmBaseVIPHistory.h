#pragma once
// TFrmBaseVIPHistory: the consumption lines (D_YW) of one card within a
// date range, read only, with the member values each line took at checkout.
#include "FrmVIPCardList.h"

class TFrmBaseVIPHistory : public TFrmVIPCardList {
    Q_OBJECT
public:
    explicit TFrmBaseVIPHistory(QWidget* owner = nullptr);
    static std::vector<GridColumn> GridColumns();

protected:
    void OpenList() override;
};
