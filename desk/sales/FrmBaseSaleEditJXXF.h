#pragma once
// TFrmBaseSaleEditJXXF: picks one of the member's count-card packages with
// uses left (past their end date too) for a package line.
#include "Currency.h"
#include "FrmGridPick.h"

class TFrmBaseSaleEditJXXF : public TFrmGridPick {
    Q_OBJECT
public:
    explicit TFrmBaseSaleEditJXXF(QWidget* owner = nullptr);

    QString MemberCardNo;
    QString ChosenG_ID;
    QString RemainingUses;
    Currency Remaining;   // the same as a value
    std::int64_t ChosenAut_ID = 0;

    void LoadPackages();
    void sptOKClick() override;
    const ClientDataSet& packages() const { return TCD; }

protected:
    void loadRows() override { LoadPackages(); }
};
