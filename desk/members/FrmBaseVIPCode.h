#pragma once
// TFrmBaseVIPCode: reads one code from a card reader that types like a
// keyboard (the code, then Enter). The label blinks and the box takes the
// focus back every 500 ms, so the reader's keys always land in it.
#include "kit/FrmBase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TFrmBaseVIPCode : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPCode(QWidget* owner = nullptr);

    bool Accepted = false;
    QString CardCode;

    QLabel* Label1;       // "请刷卡"
    QLineEdit* Edit1;
    QTimer* Timer1;       // 500 ms, running from creation
    QPushButton* bsSkinButton2;

    void Timer1Timer();
    void Edit1Enter();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};
