// The base window: captions from language.cs and the harvest mode, the
// caption editor, the category tabs, Enter to the next field, the tagged
// combo boxes filled from the server, one MDI child per class.
#include "kit/Captions.h"
#include "kit/FrmBase.h"
#include "kit/ListGrid.h"
#include "kit/NamedDataSets.h"

#include "ClientDataSet.h"
#include "DM.h"

#include "IniFile.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "support/HubFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A small base window with one control of each captioned kind.
class TFrmBaseSample : public TFrmBase {
public:
    // The object names set here double as language.cs keys: the window's name is the section, each
    // child's name a key in it. Renaming one breaks the tests that write or read that key.
    TFrmBaseSample()
    {
        setObjectName(QStringLiteral("FrmBaseSample"));
        setWindowTitle(QStringLiteral("设计标题"));
        auto* box = new QVBoxLayout(this);
        label = add<QLabel>("Label1", QStringLiteral("设计标签"));
        ok = add<QPushButton>("btnOk", QStringLiteral("OK"));
        check = add<QCheckBox>("chkAll", QStringLiteral("全部"));
        // The group has one key per item, made of its object name and the item's index: rgKind0
        // stands for 甲, rgKind1 for 乙.
        radio = new RadioGroup(this);
        radio->setObjectName(QStringLiteral("rgKind"));
        radio->setTitle(QStringLiteral("种类"));
        radio->setItems({QStringLiteral("甲"), QStringLiteral("乙")});
        tabs = new QTabWidget(this);
        // The page has no parent until addTab hands it to the tab widget. Its object name, not the
        // tab's index, is the key of the tab's text.
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TabSheet1"));
        tabs->addTab(page, QStringLiteral("页一"));
        // Qt's focus chain follows the order of creation, so edt2 must be made right after edt1
        // for the Enter tests to find it as the next field.
        edit1 = add<QLineEdit>("edt1", QString());
        edit2 = add<QLineEdit>("edt2", QString());
        grid = new ListGrid(this);
        for (QWidget* w : std::initializer_list<QWidget*>{label, ok, check, radio, tabs, edit1, edit2, grid})
            box->addWidget(w);
    }
    // Makes a child owned by the window and names it, since the name is its caption key. It isn't
    // put in the layout here; the constructor does that for all of them together.
    template <class W>
    W* add(const char* name, const QString& text)
    {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        if constexpr (std::is_same_v<W, QLineEdit>)
            w->setText(text);
        else
            w->setText(text);
        return w;
    }
    QLabel* label;
    QPushButton* ok;
    QCheckBox* check;
    RadioGroup* radio;
    QTabWidget* tabs;
    QLineEdit* edit1;
    QLineEdit* edit2;
    ListGrid* grid;
};

QString cs(DeskFolder& f, const char* key, const char* section = "FrmBaseSample")
{
    return IniFile(f.dir().file("language.cs")).value(QString::fromLatin1(section), QString::fromLatin1(key)).value_or(QStringLiteral("<none>"));
}

// Sends the press straight to the widget, with no release. The events are then processed so that a
// focus move that was only queued has happened before the caller looks at the focus.
void pressEnter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QCoreApplication::processEvents();
}

} // namespace

TEST(FrmBase, CaptionsComeFromLanguageCsAndMissingKeysKeepTheDesignCaption)
{
    DeskFolder folder(false);
    // The file must be there before the window shows, as the captions are taken from it then.
    // Label1 and rgKind1 are left out on purpose, to meet the case of a missing key.
    folder.dir().write("language.cs",
                       "[FrmBaseSample]\ncaption=会员资料\nbtnOk=确定\nrgKind0=储值\nTabSheet1=基本资料\n"
                       "chkAll=chkAll\n");
    TFrmBaseSample w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("会员资料"));
    EXPECT_EQ(w.ok->text(), QStringLiteral("确定"));
    // Items are matched one by one: rgKind0 replaces the first, while the second has no entry and
    // keeps 乙.
    EXPECT_EQ(w.radio->items(), (QStringList{"储值", "乙"}));
    EXPECT_EQ(w.tabs->tabText(0), QStringLiteral("基本资料"));
    // A label without an entry keeps its own caption, and the file gains nothing;
    // an entry holding only its key (an earlier desk's seed) counts as none.
    EXPECT_EQ(w.label->text(), QStringLiteral("设计标签"));
    EXPECT_EQ(cs(folder, "Label1"), QStringLiteral("<none>"));
    EXPECT_EQ(w.check->text(), QStringLiteral("全部"));
    EXPECT_EQ(cs(folder, "chkAll"), QStringLiteral("chkAll"));
    // The radio group's own caption is not a caption key; the window's actions are not either.
    EXPECT_EQ(cs(folder, "rgKind"), QStringLiteral("<none>"));
    EXPECT_EQ(cs(folder, "AListHelp"), QStringLiteral("<none>"));
}

TEST(FrmBase, HarvestWritesMissingCaptionsOnceAndKeepsExistingTexts)
{
    DeskFolder folder(false);
    // Three starting states: a caption that differs from the design title, a button with a text,
    // and a check box whose key is empty. Label1 has no key at all.
    folder.dir().write("language.cs", "[FrmBaseSample]\ncaption=旧标题\nbtnOk=确定\nchkAll=\n");
    // The keyword must match whole: initx is refused and leaves the flag alone, init sets it. The
    // flag is global and has to be set before the window shows, because it decides whether
    // captions are written or loaded.
    EXPECT_FALSE(Captions::harvestKeyword(QStringLiteral("initx")));
    EXPECT_FALSE(golPub().LangInit);
    EXPECT_TRUE(Captions::harvestKeyword(QStringLiteral("init")));
    EXPECT_TRUE(golPub().LangInit);

    TFrmBaseSample w;
    w.show();
    EXPECT_EQ(cs(folder, "caption"), QStringLiteral("设计标题"));   // the caption key is replaced
    EXPECT_EQ(cs(folder, "btnOk"), QStringLiteral("确定"));         // existing text kept
    EXPECT_EQ(cs(folder, "chkAll"), QStringLiteral("全部"));        // empty counts as missing
    EXPECT_EQ(cs(folder, "Label1"), QStringLiteral("设计标签"));
    EXPECT_EQ(cs(folder, "rgKind1"), QStringLiteral("乙"));
    EXPECT_EQ(w.ok->text(), QStringLiteral("OK"));                  // harvest does not load

    QFile f(folder.dir().file("language.cs"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray once = f.readAll();
    f.close();
    // The label now differs from the harvested text, so a second pass that overwrote existing
    // entries would change Label1 and the bytes compared below.
    w.label->setText(QStringLiteral("改过"));
    w.ApplyLanguage();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), once);
}

TEST(FrmBase, CaptionEditorEditsTheWindowsSection)
{
    DeskFolder folder;
    folder.dir().write("language.cs", "[FrmBaseSample]\ncaption=会员资料\nbtnOk=确定\n");
    TFrmBaseSample w;
    w.show();
    // The runner takes the place of showing the editor to an operator: it gets the editor and
    // works its controls directly. A failed ASSERT in it leaves only the lambda, and the test goes
    // on.
    TFrmBase::setEditorRunner([](TFrmLanguageEdit& e) {
        e.Load();
        EXPECT_EQ(e.windowTitle(), QStringLiteral("语言修改"));
        // Column 0 holds the keys. value(0) gives null when nothing matches, so the check must
        // come before the item is used.
        QTreeWidgetItem* item = e.List->findItems(QStringLiteral("btnOk"), Qt::MatchExactly, 0).value(0);
        ASSERT_NE(item, nullptr);
        e.List->setCurrentItem(item);
        EXPECT_EQ(e.Edit->text(), QStringLiteral("确定"));
        e.Edit->setText(QStringLiteral("保存(&S)"));
        // The typed text goes into the list first and is then saved; the order matters, as Save
        // comes after the edit has been applied.
        e.ApplyEdit();
        e.Save();
    });
    w.ctrlF1->trigger();
    // The runner is static and would otherwise stay in place for later tests.
    TFrmBase::setEditorRunner({});
    // The open window takes the new text without being shown again.
    EXPECT_EQ(w.ok->text(), QStringLiteral("保存(&S)"));
    EXPECT_EQ(cs(folder, "btnOk"), QStringLiteral("保存(&S)"));
    EXPECT_TRUE(folder.shown(QStringLiteral("1029")));
}

TEST(FrmBase, CategoryTabsFollowTheSection)
{
    DeskFolder folder(false);
    // A key is the bar's object name plus the tab's index, so bsSkinTabControl10 is tab 0 and
    // bsSkinTabControl14 is tab 4. Tab 2 has an empty entry, tabs 5 and 6 have none.
    folder.dir().write("language.cs", "[FrmBTypebsSkinTabControl1]\nbsSkinTabControl10=会员等级\nbsSkinTabControl11=项目类别\n"
                                      "bsSkinTabControl12=\nbsSkinTabControl13=员工部门\nbsSkinTabControl14=分店资料\n");
    QWidget w;
    QTabBar tabs(&w);
    tabs.setObjectName(QStringLiteral("bsSkinTabControl1"));
    for (const char* t : {"a", "b", "c", "d", "e", "f", "g"})
        tabs.addTab(QString::fromLatin1(t));
    Captions::applyTabLanguage(w, tabs, QStringLiteral("FrmBTypebsSkinTabControl1"));
    ASSERT_EQ(tabs.count(), 7);   // two tabs beyond the section were harvested first
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("会员等级"));
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("c"));   // an empty key is harvested
    EXPECT_EQ(tabs.tabText(4), QStringLiteral("分店资料"));
    EXPECT_EQ(tabs.tabText(5), QStringLiteral("f"));
}

TEST(FrmBase, EnterMovesToTheNextFieldButNotInAGrid)
{
    DeskFolder folder(false);
    TFrmBaseSample w;
    w.show();
    // Focus is only given within the active window; without this the focusWidget checks would have
    // nothing to find.
    QApplication::setActiveWindow(&w);
    w.edit1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.edit1);
    pressEnter(w.edit1);
    EXPECT_EQ(QApplication::focusWidget(), w.edit2);

    w.grid->view()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.grid->view());
    pressEnter(w.grid->view());
    EXPECT_EQ(QApplication::focusWidget(), w.grid->view());
}

// Runs the window modally and drives it from inside its own event loop, then judges by the
// dialog's result and by what was noted on the way.
TEST(FrmBase, ModalWindowAnswersEnterAndCtrlEnter)
{
    DeskFolder folder(false);
    TFrmBaseSample w;
    int okPressed = 0;
    QObject::connect(w.ok, &QPushButton::clicked, [&] { ++okPressed; });
    QObject::connect(w.ctrlEnter, &QAction::triggered, &w, &QDialog::accept);
    QWidget* afterEnter = nullptr;
    bool stillOpen = false;
    // Queued before exec, which blocks; the timer fires once the modal loop is running.
    QTimer::singleShot(0, &w, [&] {
        QApplication::setActiveWindow(&w);
        w.edit1->setFocus();
        QTest::keyClick(w.edit1, Qt::Key_Return);
        QCoreApplication::processEvents();
        afterEnter = QApplication::focusWidget();
        QTest::keyClick(afterEnter, Qt::Key_Return, Qt::ControlModifier);
        // Noted before the fallback reject, which ends exec if Ctrl+Enter did not, so a failure
        // shows as a failed check and not as a hang.
        stillOpen = w.isVisible();
        if (stillOpen)
            w.reject();
    });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(afterEnter, w.edit2);
    EXPECT_EQ(okPressed, 0);   // Enter never presses a default button
}

TEST(FrmBase, MdiChildClosesItsFrame)
{
    DeskFolder folder(false);
    QMdiArea area;
    // The guarded pointer turns null when the window is destroyed, which is how the last check
    // sees that closing deletes it and not just hides it.
    QPointer<TFrmBaseSample> w = new TFrmBaseSample;
    QMdiSubWindow* frame = w->ShowInMdi(&area);
    EXPECT_EQ(w->MdiFrame(), frame);
    EXPECT_EQ(area.subWindowList().size(), 1);
    QTest::keyClick(w->edit1, Qt::Key_Escape);   // not in an MDI child
    // Deferred deletes are not delivered by themselves here, as no event loop runs. Flushing them
    // makes sure a close set off by Escape would show in the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(area.subWindowList().size(), 1);
    w->reject();   // its close button
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(area.subWindowList().isEmpty());
    EXPECT_TRUE(w.isNull());
}

TEST(FrmBase, OneMdiChildPerClass)
{
    DeskFolder folder(false);
    QMdiArea area;
    int made = 0;
    // Counts the windows really built: the second showSingle must return the first one without
    // calling this.
    auto make = [&] { ++made; return new TFrmBaseSample; };
    TFrmBaseSample* first = MdiForms::showSingle<TFrmBaseSample>(&area, make);
    TFrmBaseSample* again = MdiForms::showSingle<TFrmBaseSample>(&area, make);
    EXPECT_EQ(first, again);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(area.activeSubWindow()->widget(), first);
    area.closeAllSubWindows();
    // Closing only schedules the deletion; until it is carried out the old window could still be
    // found as existing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MdiForms::existing<TFrmBaseSample>(), nullptr);
    MdiForms::showSingle<TFrmBaseSample>(&area, make);
    EXPECT_EQ(made, 2);
}

TEST(FrmBase, TaggedComboBoxesFillFromTheServer)
{
    HubServer hub([](SqliteDb& db) {
        db.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values ('分店资料', '01', '东区店', 0)"));
    });
    hub.start();
    DeskFolder folder;
    folder.connect(hub.port());
    TFrmBaseSample w;
    auto combo = [&](const char* name, int tag, const QString& hint) {
        auto* c = new QComboBox(&w);
        c->setObjectName(QString::fromLatin1(name));
        // The leftover item shows what filling does: a tagged combo box loses it, even when its
        // list is unknown, and an untagged one keeps it.
        c->addItem(QStringLiteral("stale"));
        Captions::setTag(c, tag);
        Captions::setHint(c, hint);
        return c;
    };
    QComboBox* types = combo("cbType", 888, QStringLiteral("VIPtype"));
    QComboBox* branch = combo("cbFD", 889, QStringLiteral("分店资料"));
    QComboBox* branchAll = combo("cbFDAll", 890, QStringLiteral("分店资料"));
    QComboBox* none = combo("cbNone", 888, QStringLiteral("NoSuchList"));
    QComboBox* untagged = combo("cbOther", 0, QString());
    // Set before the show, which fills the combo boxes. With the same hint, tag 889 then offers
    // the filtered branch alone, and tag 890 has one entry more.
    golPub().BranchFilter = QStringLiteral("东区店");
    w.show();
    QStringList items;
    for (int i = 0; i < types->count(); ++i)
        items << types->itemText(i);
    EXPECT_EQ(items, (QStringList{"储值卡", "计次卡", "包年卡", "积分卡", "折扣卡"}));
    ASSERT_EQ(branch->count(), 1);
    EXPECT_EQ(branch->itemText(0), QStringLiteral("东区店"));
    EXPECT_EQ(branchAll->count(), 2);
    EXPECT_EQ(none->count(), 0);
    EXPECT_EQ(untagged->itemText(0), QStringLiteral("stale"));
}

TEST(FrmBase, NamedDataSetsForThePrintWindow)
{
    DeskFolder folder(false);
    auto* w = new TFrmBaseSample;
    // The window keeps the addresses of these data sets, as the pointer checks below show, so they
    // have to live as long as it uses them.
    ClientDataSet tcd(DM().SocketCon, QStringLiteral("DPSQL"));
    ClientDataSet detail(DM().SocketCon, QStringLiteral("DPSQL"));
    ClientDataSet other(DM().SocketCon, QStringLiteral("DPSQL"));
    EXPECT_TRUE(NamedDataSets::of(*w).isEmpty());
    NamedDataSets::add(*w, QStringLiteral("TCD"), tcd);
    NamedDataSets::add(*w, QStringLiteral("Detail"), detail);
    // Names are compared without regard to case. The new data set takes the old one's position, so
    // Detail stays last; adding it at the end would change which set the report takes as its main
    // one.
    NamedDataSets::add(*w, QStringLiteral("tcd"), other);   // same name: replaced in place
    const QList<NamedDataSets::Entry> sets = NamedDataSets::of(*w);
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].data, &other);
    EXPECT_EQ(sets.last().name, QStringLiteral("Detail"));   // the report's main data set
    EXPECT_EQ(NamedDataSets::find(*w, QStringLiteral("DETAIL")), &detail);
    EXPECT_EQ(NamedDataSets::find(*w, QStringLiteral("none")), nullptr);
    EXPECT_EQ(NamedDataSets::reportName(QStringLiteral("TCD")), QStringLiteral("RMDSTCD"));
    // The window goes first, while the data sets it points to still exist.
    delete w;
}
