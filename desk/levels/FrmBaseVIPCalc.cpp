/*
 * Runs the member settlement on the window's own thread and shows its progress. The button,
 * Ctrl+Enter and the AutoRun timer lead to RunSettlement(), which calls back into showProgress()
 * as rows are handled. That callback lets waiting events through, so clicks and close requests can
 * arrive in the middle of a run. m_running is what holds them off: it stops a second run and keeps
 * the window open until the first is over.
 */
#include "FrmBaseVIPCalc.h"

#include "DM.h"
#include "DeskApplication.h"
#include "QuoletPublic.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TFrmBaseVIPCalc::TFrmBaseVIPCalc(QWidget* owner) : TFrmBase(owner)
{
    setObjectName(QStringLiteral("FrmBaseVIPCalc"));
    setWindowTitle(QStringLiteral("会员结算"));

    Label1 = new QLabel(QStringLiteral("停用过期卡、升级会员等级、计算介绍会员积分"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setProperty("dataField", QStringLiteral("Progress"));   // a value, not a caption
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 1);
    Gauge1->setValue(0);
    btnOK = new QPushButton(QStringLiteral("开始结算"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnOK->setAutoDefault(false);
    btnClose->setAutoDefault(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // A short single shot instead of a direct call from showEvent, so that the show event is
    // finished before the long run begins.
    Timer1->setInterval(10);
    Timer1->setSingleShot(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Gauge1);
    layout->addLayout(buttons);
    resize(420, 150);

    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        RunSettlement();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { RunSettlement(); });
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        // The shortcut does not go through the button, so the button's disabled state has to be
        // asked for here.
        if (btnOK->isEnabled())
            RunSettlement();
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
}

void TFrmBaseVIPCalc::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (AutoRun)
        Timer1->start();
}

void TFrmBaseVIPCalc::reject()
{
    // The run is not interrupted: the window closes when it ends.
    if (m_running) {
        m_closeAsked = true;
        return;
    }
    TFrmBase::reject();
}

void TFrmBaseVIPCalc::closeEvent(QCloseEvent* e)
{
    if (m_running) {
        m_closeAsked = true;
        e->ignore();
        return;
    }
    TFrmBase::closeEvent(e);
}

void TFrmBaseVIPCalc::showProgress(const TVIPSettlement::Progress& p)
{
    Label1->setText(QStringLiteral("第%1步：%2").arg(p.step).arg(TVIPSettlement::StepTitle(p.step)));
    Label2->setText(QStringLiteral("已处理 %1 / %2").arg(p.done).arg(p.total));
    // A step with no rows has total 0, and a range of 0 to 0 would turn the bar into a busy
    // indicator. With total 0 the range becomes 0 to 1 and the value 0.
    Gauge1->setRange(0, std::max(1, p.total));
    Gauge1->setValue(std::min(p.done, std::max(1, p.total)));
    QCoreApplication::processEvents();
}

void TFrmBaseVIPCalc::RunSettlement()
{
    if (m_running)
        return;
    m_running = true;
    // Emptied first, so that after a failed run LastResult() does not still show the run before
    // it.
    m_result = {};
    btnOK->setEnabled(false);
    Gauge1->setValue(0);
    bool finished = false;
    DeskGuard([&] {
        TVIPSettlement run(DM().SocketCon, golPub().VIPRule);
        run.Now = [] { return golPub().Now(); };
        run.OnProgress = [this](const TVIPSettlement::Progress& p) { showProgress(p); };
        m_result = run.RunSettlement();
        // Reached only when no step threw; it tells a completed run from a failed one after the
        // guard.
        finished = true;
    });
    // Cleared on both outcomes: left set, it would make reject() and closeEvent() refuse to close
    // the window.
    m_running = false;
    if (finished) {
        if (!m_result.skippedRules.isEmpty())
            golPub().ShowText(golPub().GetLangText(QStringLiteral("china"), QStringLiteral("2173")) + QStringLiteral("（")
                              + m_result.skippedRules.join(QStringLiteral("、")) + QStringLiteral("）"));
        accept();
        return;
    }
    // A failed step: the steps before it stay; each step can run again.
    btnOK->setEnabled(true);
    m_closeAsked = false;
}
