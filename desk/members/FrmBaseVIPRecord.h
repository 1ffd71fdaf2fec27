#pragma once
// TFrmBaseVIPRecord "加减积分": adds points to a card or takes them away by
// hand, one P_VIPRecord movement per OK (module 3004, and the card editor).
// The movement and the card's change are one transaction (VIPPoints).
#include "FrmMemberEntry.h"
#include "MoneyAttempt.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TFrmBaseVIPRecord : public TFrmMemberEntry {
    Q_OBJECT
public:
    TFrmBaseVIPRecord(QWidget* owner, std::int64_t memberAutId);

    ClientDataSet CDMoney;          // the one entry row of P_VIPRecord
    TDataSource MoneySource;
    TDataBinder MoneyBinder;

    QLabel* lblPYID;
    QLabel* lblP_Date;
    QLabel* lblOperator;
    QLineEdit* bsSkinDBNumericEdit1;   // P_Record
    QComboBox* bsSkinDBComboBox1;      // PRemark (S_Dit VIPRecord)
    QComboBox* bsSkinDBComboBox7;      // EFD (branches)
    QPlainTextEdit* bsSkinDBMemo1;     // PMemo

    void bsSkinButton1Click();

protected:
    void NewEntry() override;
    void Save() override { bsSkinButton1Click(); }

private:
    MoneyAttempt m_attempt;   // the OK under way, held until its outcome is known
};
