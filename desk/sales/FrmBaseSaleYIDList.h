#pragma once
// TFrmBaseSaleYIDList: picks one of several bills whose number contains the
// typed text.
#include "ClientDataSet.h"
#include "FrmBase.h"

class ListGrid;
class QPushButton;

class TFrmBaseSaleYIDList : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseSaleYIDList(QWidget* owner = nullptr);
    ~TFrmBaseSaleYIDList() override;

    QString BillNoText;   // in: the typed part; out: the chosen bill number
    bool Accepted = false;

    void LoadBills();
    void sptOKClick();
    const ClientDataSet& bills() const { return TCD; }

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
