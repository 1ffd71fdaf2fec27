// The desk's frame as memberdesk composes it (the application set up as its
// start sets it up, the main window, the background page, the real login and
// the module dispatch) against a real memberhub: the caption beside a
// maximised module window while the connection is lost and found again, the
// menu bar of a maximised window, the login's title and the grid print
// preview's tool bar.
#include "support/DeskComposition.h"
#include "support/DeskDriving.h"
#include "support/HubFixture.h"

#include "DM.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "TitleBar.h"
#include "TitleRoom.h"
#include "levels/FrmBaseVIPUpgrade.h"
#include "main/FrmBaseServerNameProt.h"
#include "members/FrmBaseVIPList.h"
#include "rights/FrmBaseLogin.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class MainWindowFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeskStartup::SetUpApplication(*qApp);
        copyShippedFiles(desk.path());
        desk.pointAt(hub.port());
        DeskStartup::InstallWindows();
    }

    // The module window of `tag` opened by its tool button, maximised.
    template <class W>
    W* openMaximised(TFrmMain& main, int tag)
    {
        click(toolButton(main, tag));
        auto* w = frontWindow<W>(main);
        if (!w)
            return nullptr;
        main.mdiArea()->activeSubWindow()->showMaximized();
        settle();
        return w;
    }

    HubServer hub;
    DeskFolder desk;
    ModalDriver modal;
};

// Counts the main window's caption changes over turns of the event loop.
class CaptionChanges {
public:
    explicit CaptionChanges(TFrmMain& main)
    {
        QObject::connect(&main, &QWidget::windowTitleChanged, &m_guard, [this] { ++m_count; });
    }
    int over(int turns)
    {
        const int before = m_count;
        for (int i = 0; i < turns; ++i)
            ::settle();
        return m_count - before;
    }
    // A change of what the caption names comes through in a few changes of
    // the caption (the frame's own steps), and then the caption holds still.
    bool settle()
    {
        const int first = over(20);
        const int then = over(20);
        if (first > 8 || then != 0)
            fprintf(stderr, "caption changes: %d, then %d\n", first, then);
        return first <= 8 && then == 0;
    }

private:
    QObject m_guard;
    int m_count = 0;
};

} // namespace

// The caption names the maximised window, also while the connection settings
// are in front of the main window, and it holds still: set once per change,
// never fought over with the MDI area, through a lost connection and the
// reconnection that 确定 makes.
TEST_F(MainWindowFrame, CaptionBesideAMaximisedWindowHoldsThroughALostConnection)
{
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(startDesk(main, modal, desk.messages));
    const QString base = main.windowTitle();
    auto* list = openMaximised<TFrmBaseVIP>(main, 2005);
    ASSERT_NE(list, nullptr);
    QMdiSubWindow* frame = list->MdiFrame();
    // The caption names the maximised window by its frame's title.
    auto named = [&] { return (base + QStringLiteral(" - [") + frame->windowTitle() + u']').toStdString(); };
    EXPECT_EQ(main.windowTitle().toStdString(), base.toStdString() + " - [会员登记]");

    CaptionChanges changes(main);
    frame->setWindowTitle(QStringLiteral("会员登记 114994"));
    EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
    EXPECT_EQ(main.windowTitle().toStdString(), base.toStdString() + " - [会员登记 114994]");

    // The operator turns to another program (memberhub's window, to stop
    // it): no window of the desk is active, the maximised one still holds
    // its buttons in the menu bar and is still named.
    QApplication::setActiveWindow(nullptr);
    QEvent away(QEvent::ApplicationDeactivate);   // what the platform sends then
    QCoreApplication::sendEvent(qApp, &away);
    EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
    EXPECT_EQ(main.windowTitle().toStdString(), base.toStdString() + " - [会员登记 114994]");
    backTo(main);
    EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();

    // The background page activated (a click on it): the window in front is
    // still the maximised one whose buttons the menu bar holds.
    for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
        if (qobject_cast<TFrmBG*>(sub->widget()))
            main.mdiArea()->setActiveSubWindow(sub);
    EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
    ASSERT_TRUE(frame->isMaximized());
    EXPECT_EQ(main.windowTitle().toStdString(), named());

    bool asked = false;
    modal.on("TFrmBaseServerNameProt", [&](QDialog& d) {
        asked = true;
        EXPECT_NE(QApplication::activeWindow(), &main);
        EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
        EXPECT_EQ(main.windowTitle().toStdString(), named());
        frame->setWindowTitle(QStringLiteral("会员登记 0"));
        EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
        EXPECT_EQ(main.windowTitle().toStdString(), base.toStdString() + " - [会员登记 0]");
        hub.start();   // the server is back, on the same port
        typeInto(static_cast<TFrmBaseServerNameProt&>(d).Edit1, QStringLiteral("01"));
        click(buttonOf(d, "bsSkinButton1"));
    });
    hub.stop();
    QTRY_VERIFY_WITH_TIMEOUT(asked, 15000);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_TRUE(DM().SocketCon.isConnected()) << desk.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(main.isEnding());
    EXPECT_EQ(main.connectionPanel()->text(), QStringLiteral("正常联网状态"));
    EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
    EXPECT_EQ(main.windowTitle().toStdString(), named());
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join(QLatin1Char('|')).toStdString();

    // Closed, the window leaves the caption.
    frame->close();
    EXPECT_TRUE(changes.settle()) << main.windowTitle().toStdString();
    EXPECT_EQ(main.windowTitle().toStdString(), base.toStdString());
}

// A maximised module window puts its icon at the left of the menu bar: the
// program has none, so nothing is drawn there (not the toolkit's logo).
TEST_F(MainWindowFrame, MaximisedWindowPutsNoLogoInTheMenuBar)
{
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(startDesk(main, modal, desk.messages));
    ASSERT_NE(openMaximised<TFrmBaseVIP>(main, 2005), nullptr);
    QWidget* corner = main.menuBar()->cornerWidget(Qt::TopLeftCorner);
    ASSERT_NE(corner, nullptr);
    ASSERT_TRUE(corner->isVisible());
    const QImage shown = corner->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    const QRgb background = shown.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            drawn += shown.pixel(x, y) != background;
    EXPECT_EQ(drawn, 0);
}

// The login's title carries the main window's: the platform appends nothing
// to it, and the dialog is wide enough for all of it.
TEST_F(MainWindowFrame, LoginTitleShowsWhole)
{
    SqliteDb(desk.dir().file(QStringLiteral("tmp/Temp.db")))
        .exec(QStringLiteral("update DBOEM set Title = '美容美发会员管理系统', Version = '6.0'"));
    TFrmMain main;
    bool seen = false;
    modal.on("TFrmBaseLogin", [&](QDialog& d) {
        seen = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("员工登陆 ") + main.windowTitle());
        EXPECT_TRUE(d.windowTitle().endsWith(QStringLiteral("Version: 6.0")));
        EXPECT_FALSE(TitleBar::displayNameSet()) << QApplication::applicationDisplayName().toStdString();
        EXPECT_EQ(TitleBar::shownTitle(d), d.windowTitle());
        EXPECT_EQ(TitleBar::cutBy(d), 0) << d.width();
        EXPECT_GE(d.width(), TitleRoom::needed(d));
        typeLogin();
    });
    ASSERT_TRUE(DeskStartup::Start(main)) << desk.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(seen);
}

// 升级设置 → 打印: the preview's tool bar shows every one of its buttons,
// none left behind an extension that has nowhere to unfold.
TEST_F(MainWindowFrame, GridPrintPreviewShowsEveryToolBarButton)
{
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(startDesk(main, modal, desk.messages));
    bool previewed = false;
    modal.on("QPrintPreviewDialog", [&](QDialog& d) {
        previewed = true;
        auto* bar = d.findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        const QRect inside = bar->rect();
        int buttons = 0;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            QWidget* w = bar->widgetForAction(a);
            ASSERT_NE(w, nullptr) << a->text().toStdString();
            EXPECT_TRUE(w->isVisible()) << "hidden: " << a->text().toStdString() << " (window " << d.width() << ")";
            EXPECT_TRUE(inside.contains(w->geometry())) << a->text().toStdString();
            ++buttons;
        }
        EXPECT_GE(buttons, 15);
        for (QToolButton* b : bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbarext_button")))
            EXPECT_FALSE(b->isVisible()) << "the extension is shown";
        EXPECT_LE(d.frameGeometry().width(), d.screen()->availableGeometry().width());
        d.reject();
    });
    modal.on("TFrmBaseVIPUpgrade", [&](QDialog& d) {
        click(static_cast<TFrmBaseVIPUpgrade&>(d).sptEdit);
        d.reject();
    });
    // Its menu entry, through the module dispatch.
    QAction* entry = main.actionForTag(2006);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("升级设置"));
    entry->trigger();
    settle();
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join(QLatin1Char('|')).toStdString();
}
