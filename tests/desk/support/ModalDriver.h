#pragma once
// Modal windows met as an operator meets them, for the tests that drive the
// desk as memberdesk composes it: each modal window, when it shows, is handed
// to the next handler queued for its class, inside its own event loop.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline QWidget* focus()
{
    return QApplication::focusWidget();
}

// Each modal window, when it shows, is handed to the next handler queued for
// its class, inside its own event loop. A modal nobody expected is noted and
// closed, so the walk never hangs.
class ModalDriver : public QObject {
public:
    using Handler = std::function<void(QDialog&)>;

    ModalDriver() { qApp->installEventFilter(this); }
    ~ModalDriver() override { qApp->removeEventFilter(this); }

    void on(const char* className, Handler h) { m_handlers[QByteArray(className)].push_back(std::move(h)); }
    // A modal that opens another one by itself and is left to it.
    void letBe(const char* className) { m_passive.insert(QByteArray(className)); }
    QStringList unexpected;
    const char* stage = "";
    bool idle() const
    {
        for (const auto& [name, queue] : m_handlers)
            if (!queue.empty())
                return false;
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* d = qobject_cast<QDialog*>(o);
        if (e->type() != QEvent::Show || !d || !d->isWindow() || !d->isModal())
            return false;
        if (m_passive.contains(QByteArray(d->metaObject()->className())))
            return false;
        QPointer<QDialog> dialog(d);
        QTimer::singleShot(0, this, [this, dialog] {
            if (!dialog || !dialog->isVisible())
                return;
            auto& queue = m_handlers[QByteArray(dialog->metaObject()->className())];
            if (queue.empty()) {
                unexpected << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char(' ') + dialog->windowTitle()
                        + QLatin1Char('@') + QString::fromLatin1(stage);
                dialog->reject();
                return;
            }
            Handler h = std::move(queue.front());
            queue.pop_front();
            // The modal window is the active window and holds the keyboard.
            if (QApplication::activeWindow() != dialog) {
                EXPECT_TRUE(QTest::qWaitForWindowActive(dialog)) << dialog->metaObject()->className();
            }
            settle();
            EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());
            EXPECT_TRUE(focus() && dialog->isAncestorOf(focus()))
                << dialog->metaObject()->className() << " focus: " << (focus() ? focus()->metaObject()->className() : "none")
                << " " << (focus() ? focus()->objectName().toStdString() : std::string());
            h(*dialog);
        });
        return false;
    }

private:
    std::map<QByteArray, std::deque<Handler>> m_handlers;
    QSet<QByteArray> m_passive;
};
