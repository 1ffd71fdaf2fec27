#pragma once
// TFrmGathReturn: the cash payment of a points or discount card's bill: the
// amount due, the amount tendered (keyboard or keypad) and the change. Opening
// it opens the cash drawer and shows the total on the pole display; OK with
// enough money shows the change there. Nothing of the payment is stored.
#include "Currency.h"
#include "FrmBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmGathReturn : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmGathReturn(QWidget* owner = nullptr);

    Currency AmountDue;
    bool Accepted = false;
    // Set by the checkout: the drawer opens and the change is shown only
    // after the bill is committed, so the dialog leaves both to it.
    bool DevicesAfterCommit = false;
    QString ChangeText;   // the change as shown, after OK

    QLabel* Label2;    // due
    QLineEdit* Edit1;  // tendered
    QLabel* Label1;    // change
    QPushButton* bsSkinSpeedButton10; // delete a character
    QPushButton* bsSkinButton1;       // OK
    QPushButton* bsSkinButton2;       // close
    // The keypad: digits, "00", "." and the quick amounts 20, 50, 100.
    QList<QPushButton*> Keys;
    QList<QPushButton*> QuickAmounts;

    void Edit1Change();
    void bsSkinButton1Click();
    void bsSkinSpeedButton35Click(const QString& key);
    void bsSkinSpeedButton44Click(const QString& amount);
    void bsSkinSpeedButton10Click();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Tendered and due as shown; false when the tendered text is not a number.
    bool amounts(Currency& tendered, Currency& due);
    void caretToEnd();
    bool m_opened = false;
};

// Runs the payment dialog for an amount due; true when enough was tendered.
bool ShowGathReturn(const Currency& amountDue, QWidget* owner = nullptr);
// The same for the checkout: no drawer and no change on the display here;
// `change` receives the change text for the display after the commit.
bool ShowGathReturnBeforeCommit(const Currency& amountDue, QWidget* owner, QString* change);
