#pragma once
// TFrmBaseVIPTimeXF: the count-card packages of one card (uses of one item
// sold to the card and drawn on later by consumption bills). Lists the
// packages bought in a date range, sells a new one, and deletes one that no
// bill has used. The sale writes the package row only (VIPPoints); from OK
// until its outcome is known the entry is held, and a sale whose answer was
// lost goes again unchanged at the next OK.
#include "FrmVIPCardList.h"
#include "MoneyAttempt.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;

class TFrmBaseVIPTimeXF : public TFrmVIPCardList {
    Q_OBJECT
public:
    explicit TFrmBaseVIPTimeXF(QWidget* owner = nullptr);

    QString MemberCardNo;
    ClientDataSet CDSQL;           // the chosen B_Goods row (open = an item is chosen)

    QGroupBox* bsSkinGroupBox2;    // entry box
    QLabel* lblNO;
    QLabel* lblDate;
    QComboBox* bsSkinComboBox1;    // branch
    QDateEdit* bsSkinDateEdit1;    // valid until
    QLabel* lblG_Name;
    QLabel* lblG_ID;
    QLabel* lblG_Unit;
    QPushButton* bsSkinSpeedButton2;   // item picker
    QLineEdit* bsSkinNumericEdit2;     // price
    QLineEdit* bsSkinNumericEdit1;     // count
    QPushButton* sptNew;
    QPushButton* sptOK;
    QPushButton* sptDelete;
    QPushButton* sptExcel;

    void sptNewClick();
    void sptOKClick();
    void sptDeleteClick();
    void RefreshEntry();
    void bsSkinSpeedButton2Click();
    // The item with this code becomes the chosen one (none when not exactly one row).
    void ChooseGoods(const QString& goodsId);

    static std::vector<GridColumn> GridColumns();

protected:
    void OpenList() override;

private:
    // From OK until the sale's outcome is known.
    void holdEntry(bool on);
    MoneyAttempt m_attempt;   // the sale under way
};
