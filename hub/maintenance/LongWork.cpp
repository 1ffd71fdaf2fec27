/*
 * Runs a blocking job either in place or on a pool thread while the calling thread keeps its
 * events turning. ProgressDialogWork hands the job to runOffThread and posts each progress report
 * back to its dialog.
 */
#include "LongWork.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent>

#include <exception>

void InlineWork::run(const QString&, const std::function<void(const ProgressFn&)>& work)
{
    work(ProgressFn());
}

void runOffThread(const std::function<void()>& fn)
{
    std::exception_ptr failure;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&fn, &failure] {
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // finished arrives as an event of this thread, so a job that ends between this test and exec
    // still quits the loop. User input is held back meanwhile.
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
}

void ProgressDialogWork::run(const QString& label, const std::function<void(const ProgressFn&)>& work)
{
    QProgressDialog dialog(label, QString(), 0, 0, m_parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setCancelButton(nullptr);   // a replace must not stop half way
    dialog.setMinimumDuration(0);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.show();
    QProgressDialog* target = &dialog;   // outlives the worker: runOffThread waits for it
    const ProgressFn progress = [target](int done, int total) {
        // Queued because the worker must not touch a widget; reports still pending when the dialog
        // dies are dropped with it.
        QMetaObject::invokeMethod(target, [target, done, total] {
            target->setMaximum(total);
            target->setValue(done);
        }, Qt::QueuedConnection);
    };
    runOffThread([&work, &progress] { work(progress); });
}
