#pragma once
// Driving the desk's real windows as an operator does: keys to whatever has
// the focus, clicks on visible widgets, and a driver that hands each modal
// window, when it shows, to the next handler queued for its class.
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>

// Lets posted events and pending work run.
void settle();
QWidget* focus();
// Keys go to whatever has the focus, as a keyboard's would.
void type(const QString& text);
void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
void click(QWidget* w);
// A click into a text box gives it the focus; what is typed replaces its text.
void typeInto(QWidget* box, const QString& text);
// After a modal window closed, the window manager gives the main window the
// keyboard back (offscreen there is none to do it).
void backTo(QWidget& main);
QString pdfText(const QString& path);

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
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::map<QByteArray, std::deque<Handler>> m_handlers;
    QSet<QByteArray> m_passive;
};
