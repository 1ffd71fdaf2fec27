#pragma once
// TFrmBaseSaleEditGoods: the line dialog of the bill editor. Shows one item
// and takes the price, quantity (at least 1, at most MaxAmount when set),
// discount (0..1; fixed at 1 for an item without member discount),
// commission and the optional employee; the total follows exactly.
#include "ClientDataSet.h"
#include "Currency.h"
#include "FrmBase.h"
#include "SaleBill.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TFrmBaseSaleEditGoods : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseSaleEditGoods(QWidget* owner = nullptr);

    // Set by the editor before showing.
    QString GoodsID;
    QString CardType;
    QString MaxAmount;          // whole number of uses left; empty: no limit
    Currency MemberDiscount = Currency::fromInt(1);
    // Result.
    bool Accepted = false;

    // Reads the item and the employees and proposes the values (the show step).
    void LoadItem();
    // The item row (current row) and the values as entered.
    const ClientDataSet& item() const { return TCD; }
    SaleBill::LineValues values() const;
    Currency total() const;
    void sptOKClick();

    QLabel* valG_ID;
    QLabel* valG_Name;
    QLabel* valTypeName;
    QLabel* valG_Unit;
    QLabel* valRemark;
    QCheckBox* chkIsCH;
    QDoubleSpinBox* edtPrice;
    QSpinBox* edtAmount;
    QDoubleSpinBox* edtDiscount;
    QDoubleSpinBox* edtTCMoney;
    QLabel* lblTotal;
    QComboBox* bsSkinDBLookupComboBox3;
    QPushButton* bsSkinSpeedButton11;
    QPushButton* sptOK;
    QPushButton* sptClose;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void edtPriceChange();
    void pickEmployee();

    ClientDataSet TCD;
    ClientDataSet CDEmp;
    bool m_loaded = false;
};
