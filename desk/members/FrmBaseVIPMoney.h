#pragma once
// TFrmBaseVIPMoney "会员充值": money put on one stored-value card. The entry
// row (CDMoney) is drawn with its bill number when the card is loaded; OK
// books the money movement, the points movement (when top-ups earn points)
// and the card's balance and points in one transaction (TopUp::Book), then
// the receipt window opens on template 88<Tag>. From OK until the outcome is
// known the entry is held; a call whose answer was lost goes again unchanged
// at the next OK.
#include "members/FrmMemberEntry.h"
#include "MoneyAttempt.h"
#include "members/TopUp.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TFrmBaseVIPMoney : public TFrmMemberEntry {
    Q_OBJECT
public:
    TFrmBaseVIPMoney(QWidget* owner, std::int64_t memberAutId, int tag = 3005);
    ~TFrmBaseVIPMoney() override;

    ClientDataSet CDMoney;     // the entry row of P_VIPMoney
    ClientDataSet CDRecord;    // the points movement, when top-ups earn points
    TDataSource MoneySource;
    TDataBinder MoneyBinder;

    QLineEdit* bsSkinDBNumericEdit1;   // P_Money
    QLineEdit* bsSkinDBNumericEdit2;   // SJMoney
    QComboBox* bsSkinDBComboBox1;      // PRemark (value list VIPMoney)
    QComboBox* bsSkinDBComboBox7;      // EFD (branch list)
    QPlainTextEdit* bsSkinDBMemo1;     // PMemo

    // The module and the card editor open the window through this.
    static void Run(QWidget* owner, int tag, std::int64_t autId);

protected:
    void NewEntry() override;
    void Save() override;
    void Print() override;

private:
    TopUp::Entry entryOfRow() const;
    // The entry of a new OK, checked and stamped (false: refused, shown).
    bool prepareEntry();
    void showSaved(const TopUp::Entry& e, TopUp::Outcome& o);
    QString m_recordBillNo;   // drawn once per entry row, kept for a retried OK
    QDateTime m_recordDate;   // the points row's time, kept with its number
    bool m_saved = false;
    MoneyAttempt m_attempt;   // the OK under way
    TopUp::Entry m_sent;      // what its call books
};
