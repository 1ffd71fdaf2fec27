#pragma once
// TFrmBaseVIPDHRecord "积分兑换": a card spends available points on a gift
// item ("积分换赠品") or on money credited to its balance (any other kind);
// one P_VIPDHRecord row per OK (module 3003, and the card editor). The row
// and the card's change are one transaction that spends only points the
// card still holds (VIPPoints).
#include "FrmMemberEntry.h"
#include "MoneyAttempt.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TFrmBaseVIPDHRecord : public TFrmMemberEntry {
    Q_OBJECT
public:
    TFrmBaseVIPDHRecord(QWidget* owner, std::int64_t memberAutId);

    ClientDataSet CDMoney;          // the one entry row of P_VIPDHRecord
    TDataSource MoneySource;
    TDataBinder MoneyBinder;
    ClientDataSet CDGoods;          // every B_Goods row: the gifts

    QLabel* lblPYID;
    QLabel* lblP_Date;
    QLabel* lblOperator;
    QLabel* lblTotalRecord;
    QLineEdit* bsSkinDBNumericEdit1;       // P_Record
    QComboBox* bsSkinDBComboBox1;          // PRemark (S_Dit VIPDHRecord)
    QComboBox* bsSkinDBComboBox7;          // EFD
    QPlainTextEdit* bsSkinDBMemo1;         // PMemo
    QTabWidget* bsSkinPageControl1;
    QWidget* bsSkinTabSheet1;              // gift page
    QWidget* bsSkinTabSheet2;              // money page
    QComboBox* bsSkinDBLookupComboBox2;    // the gift (G_Name of CDGoods, AG_ID)
    QPushButton* bsSkinSpeedButton3;       // item picker
    QLineEdit* bsSkinDBNumericEdit3;       // Amount
    QLineEdit* bsSkinDBNumericEdit2;       // SJMoney

    // The points editor's upper limit: the card's available points as loaded.
    Currency PointsLimit() const { return m_limit; }
    void bsSkinButton1Click();
    void bsSkinDBComboBox1Change();
    void bsSkinSpeedButton3Click();
    // Selects the gift with this item code; false when the list lacks it.
    bool SelectGift(const QString& goodsId);

protected:
    void NewEntry() override;
    void Save() override { bsSkinButton1Click(); }

private:
    void fillGifts();
    Currency m_limit;
    MoneyAttempt m_attempt;   // the OK under way, held until its outcome is known
};
