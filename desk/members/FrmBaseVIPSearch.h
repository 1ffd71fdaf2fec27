#pragma once
// TFrmBaseVIPSearch: finds one card in use by card number or mobile number
// (typed, Enter) or by swipe code (F5, or at once when cards are swiped) and
// gives its Aut_ID. Run it through MemberPrompts::LookupMember.
#include "kit/FrmBase.h"

#include <cstdint>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TFrmBaseVIPSearch : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPSearch(QWidget* owner = nullptr);

    bool Accepted = false;
    std::int64_t MemberAut_ID = -1;

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QTimer* Timer1;       // once, 10 ms after showing
    QAction* F5;
    QPushButton* bsSkinButton2;

    // The steps, callable from tests.
    void Timer1Timer();
    void F5Execute();
    // closeWhenNothing: the prompt closes even when no card is accepted.
    void LookupMember(const QString& code, bool closeWhenNothing);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};
