#pragma once
// Long maintenance work (copies of a large file) runs on a worker thread while
// the window stays alive and shows its progress.
#include "MaintenanceService.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class LongWork {
public:
    virtual ~LongWork() = default;
    // Runs work, which reports its progress through the function it is given;
    // a failure of work is thrown again to the caller.
    virtual void run(const QString& label, const std::function<void(const ProgressFn&)>& work) = 0;
};

// On the calling thread, without display (service mode, tests).
class InlineWork : public LongWork {
public:
    void run(const QString& label, const std::function<void(const ProgressFn&)>& work) override;
};

// On a worker thread behind a modal progress dialog.
class ProgressDialogWork : public LongWork {
public:
    explicit ProgressDialogWork(QWidget* parent) : m_parent(parent) {}
    void run(const QString& label, const std::function<void(const ProgressFn&)>& work) override;

private:
    QPointer<QWidget> m_parent;
};

// Runs fn on a worker thread and keeps this thread's events running until it
// has finished; a failure of fn is thrown again here. fn must not touch
// widgets (post to them with QMetaObject::invokeMethod).
void runOffThread(const std::function<void()>& fn);
