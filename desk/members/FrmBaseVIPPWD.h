#pragma once
// TFrmBaseVIPPWD: reads one card password, masked; never gives an empty one.
#include "kit/FrmBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmBaseVIPPWD : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPPWD(QWidget* owner = nullptr);

    bool Accepted = false;
    QString EnteredPWD;

    QLabel* Image1;
    QLabel* Label1;       // "输入密码"
    QLineEdit* Edit1;
    QPushButton* bsSkinButton1;   // OK
    QPushButton* bsSkinButton2;   // close

    void bsSkinButton1Click();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};
