#pragma once
// TFrmBaseSaleEditJXXF: picks one of the member's count-card packages with
// uses left (past their end date too) for a package line.
#include "ClientDataSet.h"
#include "Currency.h"
#include "FrmBase.h"

class ListGrid;
class QPushButton;

class TFrmBaseSaleEditJXXF : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseSaleEditJXXF(QWidget* owner = nullptr);
    ~TFrmBaseSaleEditJXXF() override;

    QString MemberCardNo;
    bool Accepted = false;
    QString ChosenG_ID;
    QString RemainingUses;
    Currency Remaining;   // the same as a value
    std::int64_t ChosenAut_ID = 0;

    void LoadPackages();
    void sptOKClick();
    const ClientDataSet& packages() const { return TCD; }

    ListGrid* Grid;
    QPushButton* sptOK;
    QPushButton* sptClose;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    ClientDataSet TCD;
    bool m_loaded = false;
};
