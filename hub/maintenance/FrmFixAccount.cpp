/*
 * Runs the account repair in two stages off the window's thread and shows its progress in two bars
 * and a log. prepareRepair reports through FixAccountProgress, which turns each report into a
 * queued call on the dialog. Only when it returns true does installRepair run, with a
 * MainConnectionClosed object held around it. Each failure re-enables the buttons and returns
 * false; success closes the dialog.
 */
#include "FrmFixAccount.h"

#include "ErrorLog.h"

#include "LongWork.h"
#include "MaintenanceHost.h"
#include "MaintenanceService.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Reports of the repair, which runs on a worker thread, posted to the dialog.
class FixAccountProgress : public RepairObserver {
public:
    explicit FixAccountProgress(TFrmFixAccount* dialog) : m_dialog(dialog) {}

    void tablesCounted(int count) override
    {
        post([count](TFrmFixAccount* d) {
            // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation
            // instead of a value.
            d->m_gauge1->setRange(0, qMax(count, 1));
            d->m_gauge1->setValue(0);
        });
    }
    void tableStarted(int, const QString& text) override
    {
        post([text](TFrmFixAccount* d) { d->m_gauge1->setFormat(text + QStringLiteral("  %p%")); });
    }
    void rowsCopied(int done, int total) override
    {
        // Every row would flood the window's queue; a step of the bar is enough.
        const int step = qMax(1, total / 100);
        if (done != 0 && done != total && done % step != 0)
            return;
        post([done, total](TFrmFixAccount* d) {
            d->m_gauge2->setRange(0, qMax(total, 1));
            d->m_gauge2->setValue(done);
        });
    }
    void tableFinished(int index) override
    {
        // The index counts from 0: finishing table 4 of five sets the bar to 5, its end.
        post([index](TFrmFixAccount* d) { d->m_gauge1->setValue(index + 1); });
    }
    void log(const QString& line) override
    {
        post([line](TFrmFixAccount* d) { d->m_memo->appendPlainText(line); });
    }

private:
    template<class F>
    void post(F f)
    {
        // The queued call captures the dialog pointer and a copy of f, not this object, because it
        // may run after the worker has moved on. With the dialog as context, Qt drops calls still
        // queued when it is destroyed.
        TFrmFixAccount* d = m_dialog;
        QMetaObject::invokeMethod(d, [d, f] { f(d); }, Qt::QueuedConnection);
    }
    TFrmFixAccount* m_dialog;
};

TFrmFixAccount::TFrmFixAccount(const MaintenanceService& service, MainConnection* con, MessageSink& sink, QWidget* parent)
    : QDialog(parent)
    , m_service(service)
    , m_con(con)
    , m_sink(sink)
{
    setObjectName(QStringLiteral("FrmFixAccount"));
    setWindowTitle(QStringLiteral("修复数据帐套"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_gauge1 = new QProgressBar(this);
    m_gauge1->setObjectName(QStringLiteral("Gauge1"));
    m_gauge1->setValue(0);
    m_gauge2 = new QProgressBar(this);
    m_gauge2->setObjectName(QStringLiteral("Gauge2"));
    m_gauge2->setValue(0);
    m_fix = new QPushButton(QStringLiteral("修复帐套"), this);
    m_fix->setObjectName(QStringLiteral("btnFix"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_memo);
    layout->addWidget(m_gauge1);
    layout->addWidget(m_gauge2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_fix);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_fix, &QPushButton::clicked, this, [this] { fixAccount(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFrmFixAccount::logText() const { return m_memo->toPlainText(); }

// fixAccount switches both buttons off at its start and on again before each return, so a second
// repair cannot be started from the button meanwhile.
void TFrmFixAccount::setBusy(bool busy)
{
    m_fix->setEnabled(!busy);
    m_close->setEnabled(!busy);
}

bool TFrmFixAccount::fixAccount()
{
    setBusy(true);
    m_memo->clear();
    // Removes the table text that tableStarted put into the format in an earlier run.
    m_gauge1->setFormat(QStringLiteral("%p%"));
    m_gauge2->setValue(0);
    FixAccountProgress progress(this);
    bool allOk = false;
    try {
        runOffThread([this, &progress, &allOk] { allOk = m_service.prepareRepair(progress); });
    } catch (const std::exception& e) {
        // Reports may still be queued when the worker ends. Delivering them now completes the log
        // before the message appears.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        setBusy(false);
        ErrorLog(m_service.errorLogFile(), QStringLiteral("FDServer")).write(MaintenanceText::loggedText(e));
        m_sink.warn(MaintenanceText::shownText(e));
        return false;
    }
    // The same delivery on the normal path, so that the last lines and bar positions are shown
    // before the result is acted on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!allOk) {
        // The live file is untouched; the log holds what failed.
        setBusy(false);
        return false;
    }
    try {
        // Lives for this try block only: it is destroyed after installRepair ends, and before the
        // handler or the success message runs.
        MainConnectionClosed closed(m_con, m_service.errorLogFile());
        runOffThread([this] { m_service.installRepair(); });
    } catch (const std::exception& e) {
        setBusy(false);
        // This stage has no observer, so its error is added to the log here; the message box shows
        // only the general text.
        m_memo->appendPlainText(MaintenanceText::loggedText(e));
        ErrorLog(m_service.errorLogFile(), QStringLiteral("FDServer")).write(MaintenanceText::loggedText(e));
        m_sink.warn(MaintenanceText::RepairFailed);
        return false;
    }
    setBusy(false);
    m_sink.inform(MaintenanceText::RepairDone);
    accept();
    return true;
}
