/*
 * Drives the desk's windows with simulated keys and clicks, then builds whole operator tasks from
 * them: login, opening a shift, a top-up, a bill line. Keys go to the widget that has the focus,
 * so each step relies on the one before having left the focus in the right place. Modal windows
 * are answered by ModalDriver::eventFilter, which takes the next handler queued for the window's
 * class. A handler therefore has to be queued before the click that opens its window.
 */
#include "DeskDriving.h"

#include "DeskComposition.h"
#include "DeskStartup.h"
#include "QuoletPublic.h"
#include "members/FrmBaseVIPMoney.h"
#include "shift/FrmBasePosBC.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

void settle()
{
    // Handling one event can post others, so a single round is not enough. The number of rounds is
    // fixed: a timer due later may still be pending on return.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QWidget* focus()
{
    return QApplication::focusWidget();
}

// Keys go to whatever has the focus, as a keyboard's would.
void type(const QString& text)
{
    // A failed ASSERT leaves only this helper; the caller goes on unless it wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(focus(), nullptr);
    QTest::keyClicks(focus(), text);
}

void press(Qt::Key key, Qt::KeyboardModifiers mods)
{
    ASSERT_NE(focus(), nullptr);
    QTest::keyClick(focus(), key, mods);
}

void click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

// A click into a text box gives it the focus; what is typed replaces its text.
void typeInto(QWidget* box, const QString& text)
{
    click(box);
    // Without the focus in this box, the select-all and the text below would land in another
    // widget.
    ASSERT_EQ(focus(), box) << box->objectName().toStdString();
    // Ctrl+A selects the old text so that the first typed character replaces it; an empty `text`
    // types nothing and leaves the old content.
    press(Qt::Key_A, Qt::ControlModifier);
    type(text);
}

// After a modal window closed, the window manager gives the main window the
// keyboard back (offscreen there is none to do it).
void backTo(QWidget& main)
{
    settle();
    if (QApplication::activeWindow() != &main) {
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    }
    settle();
}

QString pdfText(const QString& path)
{
    QProcess p;
    // Needs the pdftotext program on the path; "-" sends the text to standard output. If the
    // program cannot start, the result is an empty string.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool ModalDriver::eventFilter(QObject* o, QEvent* e)
{
    auto* d = qobject_cast<QDialog*>(o);
    if (e->type() != QEvent::Show || !d || !d->isWindow() || !d->isModal())
        return false;
    if (m_passive.contains(QByteArray(d->metaObject()->className())))
        return false;
    QPointer<QDialog> dialog(d);
    // During the Show event the dialog is not ready for input yet. The zero timer runs the handler
    // afterwards, from the event loop, and the QPointer covers a dialog deleted in between.
    QTimer::singleShot(0, this, [this, dialog] {
        if (!dialog || !dialog->isVisible())
            return;
        auto& queue = m_handlers[QByteArray(dialog->metaObject()->className())];
        if (queue.empty()) {
            // Noted as class, title and stage: class TFrmX titled "Pay" at stage "sale" gives
            // "TFrmX Pay@sale".
            unexpected << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char(' ') + dialog->windowTitle()
                    + QLatin1Char('@') + QString::fromLatin1(stage);
            dialog->reject();
            return;
        }
        // Taken off the queue before it runs, so a second window of the same class opened by the
        // handler gets the next handler and not this one again.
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
    // The event is only watched, never swallowed, so the dialog still handles its own Show.
    return false;
}

QPushButton* buttonOf(QWidget& w, const char* name)
{
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

void startDesk(TFrmMain& main, ModalDriver& modal, const QStringList& messages)
{
    modal.on("TFrmBaseLogin", [](QDialog&) { typeLogin(); });
    ASSERT_TRUE(DeskStartup::Start(main)) << messages.join(QLatin1Char('|')).toStdString();
    main.showNormal();
    main.setGeometry(QRect(0, 0, 1366, 768));
    QApplication::setActiveWindow(&main);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
}

void startDeskWithShift(TFrmMain& main, ModalDriver& modal, const QStringList& messages)
{
    // Stops here when the start failed; otherwise the steps below would run on a desk that is not
    // open.
    ASSERT_NO_FATAL_FAILURE(startDesk(main, modal, messages));
    if (golPub().ShiftAutID > 0)
        return;
    modal.on("TFrmBasePosBC", [](QDialog& d) {
        typeInto(static_cast<TFrmBasePosBC&>(d).edtBCMoney, QStringLiteral("100"));
        click(static_cast<TFrmBasePosBC&>(d).btnOk);
    });
    click(toolButton(main, 3008));
    backTo(main);
    ASSERT_GT(golPub().ShiftAutID, 0) << messages.join(QLatin1Char('|')).toStdString();
}

void topUpAt(TFrmMain& main, ModalDriver& modal, const QString& number, const std::function<void(TFrmBaseVIPMoney&)>& h)
{
    modal.letBe("TFrmBaseVIPSearch");
    modal.on("TFrmBaseVIPCode", [number](QDialog&) {
        type(QStringLiteral("SW") + number);
        press(Qt::Key_Return);
    });
    modal.on("TFrmBaseVIPMoney", [h](QDialog& d) { h(static_cast<TFrmBaseVIPMoney&>(d)); });
    click(toolButton(main, 3005));
    // Idle means that both queued handlers were used; a window that never showed leaves its
    // handler behind and fails here.
    ASSERT_TRUE(modal.idle());
    // `h` may have led to the main window being closed, and a hidden window cannot become the
    // active one.
    if (main.isVisible())
        backTo(main);
}

TFrmBaseSale* frontDeskFor(TFrmMain& main, const QString& cardNo)
{
    click(toolButton(main, 3002));
    auto* front = frontWindow<TFrmBaseSale>(main);
    if (!front)
        return nullptr;
    typeInto(front->bsSkinEdit1, cardNo);
    press(Qt::Key_Return);
    settle();
    return front;
}

void addItemLine(TFrmBaseSaleEdit& editor, ModalDriver& modal, const QString& code)
{
    // Counted before the click, so the check holds for a bill of any length: 2 lines before, 3
    // after.
    const int before = editor.bill().lines().recordCount();
    modal.on("TFrmFindGoods", [code](QDialog&) {
        type(code);
        press(Qt::Key_Return);
        press(Qt::Key_Return);
    });
    modal.on("TFrmBaseSaleEditGoods", [](QDialog& g) { click(buttonOf(g, "sptOK")); });
    click(editor.sptNew);
    EXPECT_EQ(editor.bill().lines().recordCount(), before + 1);
}
