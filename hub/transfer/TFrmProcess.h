#pragma once
// The small pop-up shown while a headquarters query that may take long opens.
#include <QDialog>

class TFrmProcess : public QDialog {
    Q_OBJECT
public:
    explicit TFrmProcess(QWidget* owner);
    // Shows the pop-up (only when the owner is visible), lets it paint, runs
    // work, closes it; a failure of work passes on after the pop-up closed.
    template <class F>
    static auto around(QWidget* owner, F&& work);
};

#include <QCoreApplication>
#include <memory>

template <class F>
auto TFrmProcess::around(QWidget* owner, F&& work)
{
    std::unique_ptr<TFrmProcess> popup;
    if (owner && owner->isVisible()) {
        popup = std::make_unique<TFrmProcess>(owner);
        popup->show();
        QCoreApplication::processEvents();
    }
    return work();
}
