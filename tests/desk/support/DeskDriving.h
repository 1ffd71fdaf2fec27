#pragma once
// Driving the desk's real windows as an operator does: keys to whatever has
// the focus, clicks on visible widgets, and a driver that hands each modal
// window, when it shows, to the next handler queued for its class.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <gtest/gtest.h>
#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>

#include "FrmBG.h"
#include "FrmMain.h"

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
QPushButton* buttonOf(QWidget& w, const char* name);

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

// The module window of this class is the area's active sub-window, on top of
// the background and every other sub-window.
template <class W>
inline W* frontWindow(TFrmMain& main)
{
    QMdiArea* area = main.mdiArea();
    QMdiSubWindow* active = area->activeSubWindow();
    EXPECT_NE(active, nullptr);
    if (!active)
        return nullptr;
    auto* w = qobject_cast<W*>(active->widget());
    EXPECT_NE(w, nullptr) << "active: " << active->widget()->metaObject()->className();
    QWidget* hit = area->viewport()->childAt(active->geometry().center());
    EXPECT_TRUE(hit == active || active->isAncestorOf(hit)) << "on top: " << (hit ? hit->metaObject()->className() : "nothing");
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (qobject_cast<TFrmBG*>(sub->widget())) {
            EXPECT_EQ(sub->geometry(), area->viewport()->rect()) << "the background covers the area";
        }
    }
    return w;
}

// memberdesk's start as an operator meets it: the login typed, the main
// window shown at 1366x768 and holding the keyboard. `messages` are the
// desk's messages so far, shown when the start fails.
void startDesk(TFrmMain& main, ModalDriver& modal, const QStringList& messages);
// startDesk, then a shift opened at module 3008 (a float of 100) when this
// machine has none open.
void startDeskWithShift(TFrmMain& main, ModalDriver& modal, const QStringList& messages);

class TFrmBaseVIPMoney;
// Module 3005: the card swiped at the lookup prompt, its top-up window handed to `h`.
void topUpAt(TFrmMain& main, ModalDriver& modal, const QString& number, const std::function<void(TFrmBaseVIPMoney&)>& h);

class TFrmBaseSale;
class TFrmBaseSaleEdit;

// The front desk (module 3002) with a card typed into its lookup box and Enter.
TFrmBaseSale* frontDeskFor(TFrmMain& main, const QString& cardNo);
// In the bill editor: 增加项目, the item `code` typed into the picker and
// taken, the line dialog's OK; the bill then holds that one more line.
void addItemLine(TFrmBaseSaleEdit& editor, ModalDriver& modal, const QString& code);
