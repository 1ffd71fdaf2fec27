#pragma once
// "会员结算" (module 2007): the settlement run with its progress — the step
// under way, the rows handled and a gauge. Opened from the menu (OK starts
// the run) or at program close with AutoRun (the run starts as soon as the
// window shows). The window closes itself when the run is over; closing it
// during a run waits for the run's end. A failed step is reported and the
// window stays open; the steps done before it stay, and a new run may follow.
#include "VIPSettlement.h"
#include "kit/FrmBase.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TFrmBaseVIPCalc : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPCalc(QWidget* owner = nullptr);

    bool AutoRun = false;

    QLabel* Label1;        // the step under way
    QLabel* Label2;        // rows handled of the step
    QProgressBar* Gauge1;
    QPushButton* btnOK;
    QPushButton* btnClose;
    QTimer* Timer1;

    void RunSettlement();
    bool Running() const { return m_running; }
    // What the last run did (all zero before a run).
    const TVIPSettlement::Result& LastResult() const { return m_result; }

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showProgress(const TVIPSettlement::Progress& p);

    bool m_running = false;
    bool m_closeAsked = false;
    TVIPSettlement::Result m_result;
};
