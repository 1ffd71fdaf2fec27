// Every window and dialog the desk can show, opened in memberdesk's own main
// window (DeskStartup: the main window, its background page, the real login,
// the module dispatch) with the shipped program files: every module tag of the
// dispatch, the menu entries without a tag, the reports of the report bar and
// the report designer, and from each window the dialogs its buttons and its
// menus open (each modal caught as it shows, checked, explored once per class,
// closed). No visible text (window title, label, button, group box, tab, menu
// and tool entry, column title, placeholder) may be a component name or an
// English word, and no message it brings up a bare message number or English.
// The site's caption file holds what earlier desks wrote into it: entries
// that hold only their own key. MEMBER_TRACE_WALK=1 prints the walk.
#include "support/DeskComposition.h"
#include "support/HubFixture.h"

#include "DM.h"
#include "DeskModal.h"
#include "DeskStartup.h"
#include "FrmBase.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "QtChinese.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "print/FrmPrintDesign.h"
#include "excel/FrmExcelSet.h"
#include "kit/FrmFrmFind.h"
#include "members/FrmBaseVIPImage.h"
#include "members/FrmBaseVIPMoneyPL.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleYIDList.h"
#include "shift/FrmBasePosBC.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTranslator>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Latin words an operator legitimately reads: the program's own title, file,
// device and product kinds, units, key names, and the accelerators of the
// main menu's "退出系统(&Exit)" and "帮助(&help)".
bool allowedLatin(const QString& word)
{
    static const QSet<QString> words{"Client", "System", "Version", "VIP", "SQL",  "Excel", "PDF",  "POS",  "LPT",
                                     "COM",    "IP",     "QQ",      "MSN", "LED",  "USB",   "mm",   "cm",   "kg",
                                     "Ctrl",   "Alt",    "Shift",   "Esc", "Enter", "Home", "Exit", "help"};
    return words.contains(word);
}

// A component name as the designer gave it rather than a caption.
bool looksLikeName(const QString& text, const QSet<QString>& names)
{
    static const QRegularExpression name(QStringLiteral(
        "^(bs[A-Z]\\w*|Label\\d+|Image\\d*|RadioButton\\d+|Button\\d+|Edit\\d+|CheckBox\\d+|TabSheet\\d+|GroupBox\\d+"
        "|Panel\\d+|btn[A-Z]\\w*|spt[A-Z]\\w*|Tab[A-Z]\\w*|DBGridEh\\d*|DBText\\w*|N\\d+|F\\d+|caption)$"));
    return names.contains(text) || name.match(text).hasMatch();
}

QStringList englishWords(QString text)
{
    // An address is data (the company's web site), not a caption.
    static const QRegularExpression address(
        QStringLiteral("\\b(https?|ftp)://\\S*|www\\.\\S*|\\S+@\\S+|(^|[\\s：:])/\\S+"));
    text.remove(address);
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured(0);
        if (!allowedLatin(w))
            out << w;
    }
    return out;
}

// What an operator sees of a window, and where: never the texts of the data.
class TextCheck {
public:
    QStringList bad;
    QSet<QString> windowsSeen;

    void check(QWidget& window, const QString& title)
    {
        const QString w = QString::fromLatin1(window.metaObject()->className());
        windowsSeen.insert(w);
        QSet<QString> names{window.objectName()};
        for (const QObject* o : window.findChildren<QObject*>())
            if (!o->objectName().isEmpty())
                names.insert(o->objectName());
        auto text = [&](const QObject* o, const QString& what, QString t) {
            if (Qt::mightBeRichText(t))
                t = QTextDocumentFragment::fromHtml(t).toPlainText();
            t = t.trimmed();
            if (t.isEmpty())
                return;
            QString why;
            if (looksLikeName(t, names))
                why = QStringLiteral("a component name");
            else if (const QStringList en = englishWords(t); !en.isEmpty())
                why = QStringLiteral("English (") + en.join(QLatin1Char(' ')) + QLatin1Char(')');
            if (why.isEmpty())
                return;
            const QString at = w + QLatin1Char(' ') + what
                + (o ? QStringLiteral(" of ") + QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ')
                          + o->objectName()
                     : QString());
            const QString line = at + QStringLiteral(": \"") + t + QStringLiteral("\" is ") + why;
            if (!bad.contains(line))
                bad << line;
        };
        text(nullptr, QStringLiteral("title"), title);
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (shown(b, window))
                text(b, QStringLiteral("button"), b->text());
        for (QLabel* l : window.findChildren<QLabel*>())
            if (shown(l, window) && !l->property("dataField").isValid())
                text(l, QStringLiteral("label"), l->text());
        for (QGroupBox* g : window.findChildren<QGroupBox*>())
            if (shown(g, window))
                text(g, QStringLiteral("group box"), g->title());
        for (QTabBar* t : window.findChildren<QTabBar*>())
            if (shown(t, window))
                for (int i = 0; i < t->count(); ++i)
                    text(t, QStringLiteral("tab"), t->tabText(i));
        for (QLineEdit* e : window.findChildren<QLineEdit*>())
            if (shown(e, window))
                text(e, QStringLiteral("placeholder"), e->placeholderText());
        for (QToolBox* b : window.findChildren<QToolBox*>())
            for (int i = 0; i < b->count(); ++i)
                text(b, QStringLiteral("section"), b->itemText(i));
        for (QMenu* m : window.findChildren<QMenu*>())
            text(m, QStringLiteral("menu"), m->title());
        for (QAction* a : window.findChildren<QAction*>())
            if (!a->isSeparator())
                text(a, QStringLiteral("menu or tool entry"), a->text());
        for (QAbstractItemView* v : window.findChildren<QAbstractItemView*>()) {
            if (!shown(v, window) || !v->model())
                continue;
            const QHeaderView* header = nullptr;
            if (auto* table = qobject_cast<QTableView*>(v))
                header = table->horizontalHeader();
            else if (auto* tree = qobject_cast<QTreeView*>(v))
                header = tree->header();
            if (!header || header->isHidden())
                continue;
            for (int c = 0; c < v->model()->columnCount(); ++c)
                if (!header->isSectionHidden(c))
                    text(v, QStringLiteral("column title"), v->model()->headerData(c, Qt::Horizontal).toString());
        }
    }

    void checkMenu(QMenu& menu)
    {
        QSet<QString> names{menu.objectName()};
        for (QAction* a : menu.actions())
            if (!a->isSeparator() && !a->text().isEmpty()) {
                names.insert(a->objectName());
                const QString t = a->text();
                if (looksLikeName(t, names) || !englishWords(t).isEmpty())
                    bad << QStringLiteral("pop-up menu ") + menu.objectName() + QStringLiteral(": \"") + t + QLatin1Char('"');
            }
    }

private:
    // Shown, or on a page of a tab or a stack that is not current: not hidden on purpose.
    static bool shown(const QWidget* w, const QWidget& window)
    {
        for (const QWidget* p = w; p && p != &window; p = p->parentWidget()) {
            const bool page = qobject_cast<const QStackedWidget*>(p->parentWidget()) != nullptr;
            if (p->isHidden() && !page)
                return false;
        }
        return true;
    }
};

// Qt's own dialogs (file, print, colour) carry Qt's texts: closed, not checked.
bool isQtDialog(const QWidget& w)
{
    const QByteArray c = w.metaObject()->className();
    return c.startsWith("Q") && !qobject_cast<const QMessageBox*>(&w);
}

// A button whose only action is to leave its window.
bool leaves(const QAbstractButton& b)
{
    static const QStringList words{"关闭", "退出", "取消", "返回", "Close", "close", "Exit"};
    const QString t = b.text();
    for (const QString& w : words)
        if (t.contains(w))
            return true;
    return b.objectName() == QLatin1String("sptClose") || b.objectName() == QLatin1String("btnClose")
        || b.objectName() == QLatin1String("btnExit");
}

// Opens a window's dialogs: its buttons (never those that only close it) and
// the entries of its menus. Each modal window that shows is checked, its own
// dialogs opened once per class, and closed.
class Walker : public QObject {
public:
    TextCheck texts;
    int maxDepth = 5;
    std::map<QByteArray, std::function<void(QDialog&)>> drivers;   // windows that need typing

    Walker() { qApp->installEventFilter(this); }
    ~Walker() override { qApp->removeEventFilter(this); }

    void explore(QWidget& window, int depth)
    {
        const QByteArray cls = window.metaObject()->className();
        if (depth > maxDepth || explored.contains(cls))
            return;
        explored.insert(cls);
        QPointer<QWidget> guard(&window);
        QList<QPointer<QAbstractButton>> buttons;
        QList<QPointer<QAbstractButton>> lastButtons;
        QList<QPointer<QAbstractButton>> finalButtons;
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
            if (qobject_cast<QTabBar*>(b->parentWidget()) || b->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // Check boxes and radio buttons set options; they open nothing.
            if (leaves(*b) || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
                continue;
            const QString t = b->text();
            // Those that may end the window (OK, save, checkout, print) come
            // last; deleting after them, so that a bill still has its line.
            if (t.contains(QStringLiteral("确定")) || t.contains(QStringLiteral("保存")) || t.contains(QStringLiteral("结账"))
                || t == QLatin1String("Ok"))
                lastButtons << b;
            else if (t.contains(QStringLiteral("删除")) || t.startsWith(QStringLiteral("打印")))
                finalButtons << b;
            else
                buttons << b;
        }
        lastButtons += finalButtons;
        // Editing the row first: the edit windows then open on a stored record,
        // whose own buttons (password, top-up, history) have something to open.
        std::stable_partition(buttons.begin(), buttons.end(),
                              [](const QPointer<QAbstractButton>& b) { return b->text() == QStringLiteral("修改"); });
        buttons += lastButtons;
        if (auto* base = qobject_cast<TFrmBase*>(&window); base && !languageEditorSeen) {
            // Ctrl+F1, the caption editor, once.
            languageEditorSeen = true;
            ++depthNow;
            base->ctrlF1->trigger();
            --depthNow;
            settle();
        }
        for (const QPointer<QAbstractButton>& b : buttons) {
            if (!guard || !guard->isVisible())
                return;
            if (!b || qobject_cast<QMenu*>(b->window()))
                continue;
            bringToView(*b, *guard);
            if (!b->isEnabled() || !b->isVisibleTo(guard))
                continue;
            if (tracing())
                std::printf("%*sclick %s \"%s\"\n", depth * 2, "", qPrintable(b->objectName()), qPrintable(b->text()));
            ++depthNow;
            b->click();
            --depthNow;
            settle();
            closeNewTopLevels(depth);
        }
        if (!guard || !guard->isVisible())
            return;
        // Context menus: their entries open windows too (column setup and the like).
        for (QMenu* m : guard->findChildren<QMenu*>()) {
            texts.checkMenu(*m);
            for (QAction* a : m->actions()) {
                if (!guard || !guard->isVisible())
                    return;
                if (a->isSeparator() || a->menu() || !a->isEnabled())
                    continue;
                if (tracing())
                    std::printf("%*sentry %s \"%s\"\n", depth * 2, "", qPrintable(a->objectName()), qPrintable(a->text()));
                ++depthNow;
                a->trigger();
                --depthNow;
                settle();
                closeNewTopLevels(depth);
            }
        }
    }

    // A non-modal window a step opened on its own (a reminder, a preview).
    void closeNewTopLevels(int depth)
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget>& w : windows) {
            if (!w || !w->isVisible() || before.contains(w) || w->isModal() || qobject_cast<QMenu*>(w) || isQtDialog(*w))
                continue;
            if (w->windowModality() != Qt::NonModal)
                continue;
            before.insert(w);
            trace("window", w, depth + 1);
            texts.check(*w, w->windowTitle());
            explore(*w, depth + 1);
            if (w)
                w->close();
        }
    }

    QSet<QWidget*> before;
    int depthNow = 0;
    bool languageEditorSeen = false;

    // A button on a page not shown: its page is brought up first, as the operator would.
    static void bringToView(QWidget& w, QWidget& window)
    {
        for (QWidget* p = &w; p && p != &window; p = p->parentWidget()) {
            auto* stack = qobject_cast<QStackedWidget*>(p->parentWidget());
            if (!stack)
                continue;
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                tabs->setCurrentWidget(p);
            else
                stack->setCurrentWidget(p);
        }
        settle();
    }

    // MEMBER_TRACE_WALK=1 prints what the walk opens and clicks.
    static bool tracing() { return qEnvironmentVariableIsSet("MEMBER_TRACE_WALK"); }
    static void trace(const char* what, QWidget* w, int depth)
    {
        if (tracing())
            std::printf("%*s%s %s \"%s\"\n", depth * 2, "", what, w->metaObject()->className(), qPrintable(w->windowTitle()));
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Show)
            return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow())
            return false;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            QPointer<QMenu> m(menu);
            QTimer::singleShot(0, this, [this, m] {
                if (m && m->isVisible()) {
                    texts.checkMenu(*m);
                    m->close();
                }
            });
            return false;
        }
        if (!w->isModal())
            return false;
        QPointer<QWidget> dialog(w);
        const int depth = depthNow + 1;
        QTimer::singleShot(0, this, [this, dialog, depth] { handle(dialog, depth, true); });
        return false;
    }

private:
    void handle(QPointer<QWidget> dialog, int depth, bool first)
    {
        if (!dialog || !dialog->isVisible())
            return;
        if (first && !isQtDialog(*dialog)) {
            settle();
            if (!dialog || !dialog->isVisible())
                return;
            texts.check(*dialog, dialog->windowTitle());
            if (auto* box = qobject_cast<QMessageBox*>(dialog.data()); box && !englishWords(box->text()).isEmpty())
                texts.bad << QStringLiteral("message box: \"") + box->text() + QLatin1Char('"');
        }
        // A modal that opened another one over itself waits for it.
        if (QApplication::activeModalWidget() != dialog) {
            QTimer::singleShot(5, this, [this, dialog, depth] { handle(dialog, depth, false); });
            return;
        }
        const QByteArray cls = dialog->metaObject()->className();
        trace("modal", dialog.data(), depth);
        auto* d = qobject_cast<QDialog*>(dialog.data());
        if (d && drivers.count(cls)) {
            // The modal window holds the keyboard (offscreen nobody activates it).
            if (QApplication::activeWindow() != dialog) {
                dialog->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            }
            drivers[cls](*d);
            settle();
            if (!dialog || !dialog->isVisible())
                return;
        }
        if (!isQtDialog(*dialog)) {
            const int saved = depthNow;
            depthNow = depth;
            explore(*dialog, depth);
            depthNow = saved;
        }
        if (!dialog || !dialog->isVisible())
            return;
        if (d)
            d->reject();
        else
            dialog->close();
    }

    QSet<QByteArray> explored;
};

} // namespace

TEST(WindowTexts, EveryWindowAndDialogShowsCaptionsNotNamesAndNoEnglish)
{
    HubServer hub;
    DeskFolder desk;
    // Qt's own texts (sub-window menus, calendars) in Chinese, as memberdesk has them.
    struct Chinese {
        QLocale saved;
        Chinese() { QtChinese::install(*qApp); }
        ~Chinese()
        {
            QLocale::setDefault(saved);
            for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        }
    } chinese;
    copyShippedFiles(desk.path());
    desk.pointAt(hub.port());
    // Something in every list, so that the edit windows open on a row.
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values ('G1','洗发','次',25,2,0)"));
    hub.exec(QStringLiteral("insert into B_Emp (EID, EName) values ('E1','王五')"));
    hub.exec(QStringLiteral("insert into B_VC (VCID, VCName) values ('V1','供应商')"));
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney, VIPTotal, VIPRecord, "
                            "VIPNoRecord, VIPUseTimes, VIPTimes, P_Code) "
                            "values ('8001', '李四', '积分卡', '正常使用', 1, 100, 0, 10, 10, 0, 0, 'SW8001')"));
    // A site whose caption file an earlier desk filled with control names
    // (the shipped file never replaces it): they must not show.
    {
        IniFile cs(desk.dir().file(QStringLiteral("language.cs")));
        cs.eraseSection(QStringLiteral("FrmGathReturn"));
        for (const char* key : {"caption", "Label3", "Label4", "Label5", "bsSkinSpeedButton10", "bsSkinSpeedButton20",
                                "bsSkinSpeedButton44", "bsSkinButton1", "bsSkinButton2"})
            cs.writeString(QStringLiteral("FrmGathReturn"), QString::fromLatin1(key), QString::fromLatin1(key));
        cs.writeString(QStringLiteral("FrmBaseVIPSearch"), QStringLiteral("F5"), QStringLiteral("F5"));
    }
    // A points card's bill is paid in the payment dialog.
    IniFile(desk.dir().file(QStringLiteral("VIPOPT.ini")))
        .writeString(QStringLiteral("VIPSet"), QStringLiteral("bGathReturn"), QStringLiteral("true"));
    DeskStartup::InstallWindows();
    // Nothing leaves the machine: no printer, no file chosen.
    const TFrmPrintDesign::Hooks savedHooks = TFrmPrintDesign::hooks();
    TFrmPrintDesign::hooks().print = [](const Print::PreparedReport&, QWidget*) {};
    TFrmPrintDesign::hooks().pdfPath = [](QWidget*) { return QString(); };
    DeskModal::setFileChooser([](QWidget*, const QString&) { return QString(); });

    Walker walk;
    walk.drivers["TFrmBaseLogin"] = [](QDialog&) { typeLogin(); };
    // The member prompts before top-up and points: the card is swiped.
    walk.drivers["TFrmBaseVIPCode"] = [](QDialog&) {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SW8001"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };

    // The item picker picks the item typed, so that the bill's line editor opens.
    walk.drivers["TFrmFindGoods"] = [](QDialog&) {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("G1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    walk.drivers["TFrmBaseVIPSearch"] = [](QDialog&) {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8001"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };

    TFrmMain main;
    ASSERT_TRUE(DeskStartup::Start(main)) << desk.messages.join('|').toStdString();
    settle();
    // The login ran during the start; a later one is only looked at.
    walk.drivers["TFrmBaseLogin"] = [](QDialog& d) { d.reject(); };
    for (QWidget* w : QApplication::topLevelWidgets())
        walk.before.insert(w);
    // Every question answered No: the walk deletes nothing and resets nothing.
    desk.answer = [](const QString&) { return false; };
    walk.texts.check(main, main.windowTitle());

    QMdiArea* area = main.mdiArea();
    auto openedIn = [&](const std::function<void()>& open) {
        const QList<QMdiSubWindow*> had = area->subWindowList();
        open();
        settle();
        for (QMdiSubWindow* sub : area->subWindowList()) {
            if (had.contains(sub) || !sub->widget())
                continue;
            Walker::trace("module window", sub->widget(), 1);
            walk.texts.check(*sub->widget(), sub->windowTitle());
            if (auto* front = qobject_cast<TFrmBaseSale*>(sub->widget())) {
                // The front desk with a member entered: its bill opens.
                front->bsSkinEdit1->setFocus();
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8001"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                settle();
            }
            walk.explore(*sub->widget(), 1);
            settle();
            walk.closeNewTopLevels(1);
            if (sub && sub->widget())
                sub->close();
            settle();
        }
        walk.closeNewTopLevels(0);
    };

    // A shift first (the front desk sells only in one), then every module of
    // the dispatch (1001, another operator's login, aside).
    walk.drivers["TFrmBasePosBC"] = [](QDialog& d) {
        auto& w = static_cast<TFrmBasePosBC&>(d);
        w.edtBCMoney->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
        w.btnOk->click();
    };
    openedIn([&] { main.OpenModule(3008); });
    ASSERT_GT(golPub().ShiftAutID, 0) << desk.messages.join('|').toStdString();
    walk.drivers.erase("TFrmBasePosBC");
    for (int tag : {1002, 1003, 1004, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 3002, 3003, 3004, 3005,
                    3006, 3007, 3008}) {
        SCOPED_TRACE(tag);
        openedIn([&] { main.OpenModule(tag); });
    }
    // The menu entries without a module tag that open a window.
    for (const char* name : {"NNet", "NCalendar", "NAbout"}) {
        SCOPED_TRACE(name);
        QAction* a = main.findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr);
        openedIn([&] { a->trigger(); });
    }
    // Every report of the report bar, and the designer (a double click on the connection panel).
    int reports = 0;
    for (QListWidget* list : main.reportBar()->findChildren<QListWidget*>()) {
        for (int i = 0; i < list->count(); ++i) {
            SCOPED_TRACE(list->item(i)->text().toStdString());
            ++reports;
            openedIn([&] { emit list->itemClicked(list->item(i)); });
        }
    }
    EXPECT_GT(reports, 0);
    openedIn([&] { emit main.connectionPanelDoubleClicked(); });

    // Windows behind gestures the walk does not make (a double click on the
    // card's photo, a key on a list, the batch top-up's end, the column maps
    // on the account set's machine): opened with the main window as owner.
    placeAccountSetBeside(golPub().AppDir);
    const std::function<QDialog*()> direct[] = {
        [&] { return new TFrmFrmFind(QStringLiteral("FrmBaseGoods"), &main); },
        [&] { return new TFrmBaseVIPImage(&main); },
        [&] { return new TFrmBaseVIPMoneyPLResult(&main); },
        [&] { return new TFrmExcelSet(&main); },
        [&] { return new TFrmBaseSaleYIDList(&main); },
    };
    for (const auto& make : direct) {
        QDialog* d = make();
        d->setAttribute(Qt::WA_DeleteOnClose);
        openedIn([&] { d->exec(); });
    }

    TFrmPrintDesign::hooks() = savedHooks;
    DeskModal::setFileChooser({});
    if (Walker::tracing())
        std::printf("messages: %s\n", qPrintable(desk.messages.join('|')));
    // Every window class of the desk was reached (the background page is part of the main window).
    const QStringList windows{
        "Desk::TFrmAbout",   "TFrmBType",          "TFrmBTypeEdit",        "TFrmBaseEditPWD",        "TFrmBaseEmp",
        "TFrmBaseEmpEdit",   "TFrmBaseGoods",      "TFrmBaseGoodsEdit",    "TFrmBaseGridCol",        "TFrmBaseLogin",
        "TFrmBasePosBC",     "TFrmBaseSale",       "TFrmBaseSaleEdit",     "TFrmBaseSaleEditGoods",  "TFrmBaseSaleEditJXXF",
        "TFrmBaseSaleYIDList", "TFrmBaseServerNameProt", "TFrmBaseVC",     "TFrmBaseVCEdit",         "TFrmBaseVIP",
        "TFrmBaseVIPAlter",  "TFrmBaseVIPCalc",    "TFrmBaseVIPCode",      "TFrmBaseVIPCreate",      "TFrmBaseVIPDHRecord",
        "TFrmBaseVIPDate",   "TFrmBaseVIPDateAlter", "TFrmBaseVIPDateEdit", "TFrmBaseVIPEdit",       "TFrmBaseVIPHistory",
        "TFrmBaseVIPImage",  "TFrmBaseVIPMoney",   "TFrmBaseVIPMoneyPL",   "TFrmBaseVIPMoneyPLResult", "TFrmBaseVIPPWD",
        "TFrmBaseVIPRecord", "TFrmBaseVIPSearch",  "TFrmBaseVIPTimeXF",    "TFrmBaseVIPUpgrade",     "TFrmCDate",
        "TFrmCapture",       "TFrmExcelInOut",     "TFrmExcelSet",         "TFrmFindEmp",            "TFrmFindGoods",
        "TFrmFrmFind",       "TFrmGathReturn",     "TFrmLanguageEdit",     "TFrmMain",               "TFrmPrintDesign",
        "TFrmPrintDesignAdd", "TFrmPrintDesigner", "TFrmRep",              "TFrmRepDesign",          "TFrmRight",
        "TFrmSysOption"};
    QStringList missed;
    for (const QString& w : windows)
        if (!walk.texts.windowsSeen.contains(w))
            missed << w;
    EXPECT_TRUE(missed.isEmpty()) << "not reached: " << missed.join(' ').toStdString();
    EXPECT_TRUE(walk.texts.bad.isEmpty()) << walk.texts.bad.join('\n').toStdString();
    // The messages the walk brought up: texts, never a bare message number nor English.
    static const QRegularExpression bareId(QStringLiteral("^\\d{4}$"));
    for (const QString& m : desk.messages) {
        EXPECT_FALSE(bareId.match(m.trimmed()).hasMatch()) << "message without its text: " << m.toStdString();
        EXPECT_TRUE(englishWords(m).isEmpty()) << "message in English: " << m.toStdString();
    }
    main.EndProgram();
}
