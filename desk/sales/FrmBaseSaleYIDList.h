#pragma once
// TFrmBaseSaleYIDList: picks one of several bills whose number contains the
// typed text.
#include "FrmGridPick.h"

class TFrmBaseSaleYIDList : public TFrmGridPick {
    Q_OBJECT
public:
    explicit TFrmBaseSaleYIDList(QWidget* owner = nullptr);

    QString BillNoText;   // in: the typed part; out: the chosen bill number

    void LoadBills();
    void sptOKClick() override;
    const ClientDataSet& bills() const { return TCD; }

protected:
    void loadRows() override { LoadBills(); }
};
