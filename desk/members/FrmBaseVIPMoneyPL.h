#pragma once
// TFrmBaseVIPMoneyPL "批量充值": stored-value cards gathered into a list (by
// class and card-number range, or one by one through the lookup prompt),
// then credited the same amount, each card its movement and balance together
// (TopUpBatch::Run) under a progress dialog; the result list tells for each
// card whether it was done or why not.
#include "FrmBase.h"
#include "members/TopUpBatch.h"

#include <QSet>
#include <memory>

class ClientDataSet;
class ListGrid;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

class TFrmBaseVIPMoneyPL : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPMoneyPL(QWidget* parent = nullptr);
    ~TFrmBaseVIPMoneyPL() override;

    ClientDataSet& TCD() { return *m_tcd; }

    QWidget* bsSkinPanel2;
    QComboBox* bsSkinComboBox1;      // member class, Tag 889
    QLineEdit* bsSkinEdit1;          // card number from
    QLineEdit* bsSkinEdit2;          // card number to
    QPushButton* bsSkinSpeedButton1; // find
    ListGrid* Grid;
    QWidget* bsSkinGroupBox2;
    QLineEdit* bsSkinNumericEdit1;   // paid
    QLineEdit* bsSkinNumericEdit2;   // credited
    QComboBox* bsSkinComboBox2;      // kind, Tag 888, list VIPMoney
    QComboBox* bsSkinComboBox3;      // branch, Tag 889
    QPlainTextEdit* bsSkinMemo1;
    QPushButton* bsSkinButton1;      // OK
    QPushButton* bsSkinButton2;      // close
    QPushButton* sptNew;
    QPushButton* sptDelete;
    QPushButton* sbtRefresh;
    QPushButton* sptExcel;
    QPushButton* sptEdit;

    void FindCards();
    void AddCard();
    void RemoveCard();
    void EmptyList();
    void Save();
    void LockInput(bool on);

    // The last run's result list (also shown in its own window).
    const TopUpBatch::Result& LastResult() const { return m_result; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void reopen();
    void addRows(ClientDataSet& found);
    void EditColumns();

    std::unique_ptr<ClientDataSet> m_tcd;
    QSet<qint64> m_listed;
    TopUpBatch::Result m_result;
    bool m_shown = false;
    bool m_busy = false;
};

// The result list of a batch run: card number and done or why not.
class TFrmBaseVIPMoneyPLResult : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPMoneyPLResult(QWidget* parent = nullptr, const TopUpBatch::Result& result = {});
    QTableWidget* Grid;
    QPushButton* bsSkinButton1;
};
