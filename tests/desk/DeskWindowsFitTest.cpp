// The business windows at the smallest screen the desk is used on, 1024×768:
// memberdesk's own main window composed as its start-up composes it (areas
// installed, captions loaded from the shipped language.cs, login, background
// page), each list window opened through the module dispatch, the modal
// windows listed below over the main window, and the print window with the
// designer and add dialog it opens. Each fits, and no caption of a label,
// button or tab is cut. Also the main window's caption while windows open and
// close.
#include "support/DeskComposition.h"
#include "support/HubFixture.h"
#include "TitleBar.h"

#include "Captions.h"
#include "DM.h"
#include "DeskHooks.h"
#include "FrmBG.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "DeskStartup.h"
#include "calendar/DeskCalendar.h"
#include "calendar/FrmCDate.h"
#include "excel/FrmExcelInOut.h"
#include "excel/FrmExcelSet.h"
#include "levels/FrmBaseVIPCalc.h"
#include "levels/FrmBaseVIPUpgrade.h"
#include "main/FrmBaseServerNameProt.h"
#include "members/FrmBaseVIPCode.h"
#include "members/FrmBaseVIPCreate.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/FrmBaseVIPImage.h"
#include "members/FrmBaseVIPMoneyPL.h"
#include "members/FrmBaseVIPPWD.h"
#include "members/FrmBaseVIPSearch.h"
#include "options/FrmSysOption.h"
#include "print/FrmPrintDesign.h"
#include "print/FrmPrintDesigner.h"
#include "reports/FrmRepDesign.h"
#include "rights/FrmBaseEditPWD.h"
#include "rights/FrmRight.h"
#include "sales/FrmBaseSaleEditGoods.h"
#include "sales/FrmGathReturn.h"
#include "catalog/DeskCatalog.h"
#include "members/DeskMemberList.h"
#include "members/DeskMembers.h"
#include "members/DeskPoints.h"
#include "members/DeskTopUp.h"
#include "members/FrmBaseVIPHistory.h"
#include "members/FrmBaseVIPTimeXF.h"
#include "kit/ListGrid.h"
#include "rights/DeskRights.h"
#include "rights/ModuleRegistry.h"
#include "sales/DeskSales.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/SaleDesk.h"
#include "shift/DeskShift.h"
#include "shift/FrmBasePosBC.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QSize Screen(1024, 768);

QString describe(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

// Captions shown narrower than their text: labels (not data labels, not
// pictures, not wrapping ones), buttons, check and radio boxes, tab texts.
QStringList clippedCaptions(QWidget& window)
{
    QStringList bad;
    auto check = [&](const QWidget* w, const QString& text, int room) {
        if (text.isEmpty() || !w->isVisibleTo(&window))
            return;
        const int need = w->fontMetrics().horizontalAdvance(QString(text).remove(u'&'));
        if (need > room)
            bad << QStringLiteral("%1 \"%2\": %3 of %4 px").arg(describe(w), text).arg(room).arg(need);
    };
    for (const QLabel* l : window.findChildren<QLabel*>()) {
        if (l->wordWrap() || !l->pixmap().isNull() || l->property("dataField").isValid()
            || l->property("notCaption").toBool() || l->textFormat() == Qt::RichText || l->text().contains(u'<'))
            continue;
        check(l, l->text(), l->contentsRect().width());
    }
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QTabBar*>(b->parentWidget()))
            continue;
        // Check and radio boxes keep their indicator's room.
        const int indicator = (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) ? 18 : 4;
        check(b, b->text(), b->width() - indicator);
    }
    for (const QTabBar* t : window.findChildren<QTabBar*>())
        for (int i = 0; i < t->count(); ++i)
            if (t->isTabVisible(i))
                check(t, t->tabText(i), t->tabRect(i).width());
    return bad;
}

// The parts of a window that need more width than `room`, innermost last:
// what to look at when a window does not fit.
QString tooWide(const QWidget* w, int room, int depth = 0)
{
    QString out;
    for (const QObject* o : w->children()) {
        const auto* c = qobject_cast<const QWidget*>(o);
        if (!c || c->isWindow() || !c->isVisibleTo(w))
            continue;
        const int need = c->minimumSizeHint().width();
        if (need > room) {
            out += QString(depth * 2, u' ') + describe(c) + QStringLiteral(" needs %1\n").arg(need);
            if (depth < 6)
                out += tooWide(c, room, depth + 1);
        }
    }
    return out;
}

// With MEMBER_FIT_SHOTS set to a folder, each window as drawn is saved
// there (to look at, not compared).
void shot(QWidget& w, const char* name)
{
    const QString folder = qEnvironmentVariable("MEMBER_FIT_SHOTS");
    if (!folder.isEmpty())
        w.grab().save(folder + u'/' + QString::fromUtf8(name) + QStringLiteral(".png"));
}

// memberdesk as its start-up composes it, on a fresh account set, with the
// program's caption file.
struct Desk {
    HubServer hub;
    DeskFolder desk;
    std::unique_ptr<TFrmMain> main;

    Desk()
    {
        desk.pointAt(hub.port());
        QFile::remove(desk.dir().file(QStringLiteral("language.cs")));
        QFile::copy(sourceDir() + QStringLiteral("/desk/files/language.cs"), desk.dir().file(QStringLiteral("language.cs")));
        ModuleRegistry::clear();
        DeskRights::install();
        DeskShift::install();
        DeskCalendar::install();
        DeskCatalog::install();
        DeskMembers::install();
        DeskSales::install();
        DeskMemberList::install();
        DeskPoints::install();
        DeskTopUp::install();
        Captions::installLoader();
        DeskHooks::setLoginDialog([](TFrmMain&) {
            TQuoletPublic& pub = golPub();
            pub.UserID = QStringLiteral("01");
            pub.UserAutID = 1;
            pub.UserName = QStringLiteral("系统管理员");
            pub.UserIsSys = true;
            return true;
        });
        // The program's name and message boxes as memberdesk's start sets them.
        DeskStartup::SetUpApplication(*qApp);
        main = std::make_unique<TFrmMain>();
        main->setGeometry(QRect(QPoint(0, 0), Screen));
        main->show();
        EXPECT_TRUE(main->RunStartup()) << desk.messages.join(QLatin1Char('|')).toStdString();
        main->setGeometry(QRect(QPoint(0, 0), Screen));
        TFrmBG::showIn(main->mdiArea(), desk.path(), main->Oem());
        QApplication::processEvents();
    }
    ~Desk()
    {
        main.reset();
        ModuleRegistry::clear();
    }

    QMdiSubWindow* subWindowOf(const char* objectName) const
    {
        for (QMdiSubWindow* s : main->mdiArea()->subWindowList())
            if (s->widget() && s->widget()->objectName() == QLatin1String(objectName))
                return s;
        return nullptr;
    }
};

} // namespace

TEST(DeskWindowsFit, ListWindowsFitTheMainWindowAt1024x768)
{
    Desk d;
    ASSERT_EQ(d.main->size(), Screen);
    const struct {
        int tag;
        const char* window;
    } windows[] = {
        {2001, "FrmBType"}, {2002, "FrmBaseGoods"}, {2004, "FrmBaseEmp"},
        {2005, "FrmBaseVIP"}, {2008, "FrmBaseVIPDate"}, {SaleDesk::ModuleTag, "FrmBaseSale"},
    };
    const QSize area = d.main->mdiArea()->viewport()->size();
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        d.main->OpenModule(w.tag);
        QApplication::processEvents();
        QMdiSubWindow* sub = d.subWindowOf(w.window);
        ASSERT_NE(sub, nullptr);
        // The window can be as small as the work area, and is shown that size.
        const QSize least = sub->minimumSizeHint();
        EXPECT_LE(least.width(), area.width()) << tooWide(sub->widget(), area.width()).toStdString();
        EXPECT_LE(least.height(), area.height()) << describe(sub->widget()).toStdString();
        sub->showMaximized();
        QApplication::processEvents();
        EXPECT_LE(sub->width(), area.width());
        EXPECT_LE(sub->height(), area.height());
        // The front desk's list page as well as its desk page.
        for (QTabWidget* tabs : sub->widget()->findChildren<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly))
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QApplication::processEvents();
                shot(*sub, (std::string(w.window) + "-" + std::to_string(i)).c_str());
                const QStringList bad = clippedCaptions(*sub->widget());
                EXPECT_TRUE(bad.isEmpty()) << "page " << i << ":\n" << bad.join(QLatin1Char('\n')).toStdString();
            }
        const QStringList bad = clippedCaptions(*sub->widget());
        EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
        shot(*sub, w.window);
        sub->close();
        QApplication::processEvents();
    }
}

// Within a scroll area a button is reached by scrolling.
bool inScrollArea(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// A modal window as shown: its caption, its size within the screen, the
// least size it can take within the screen, and given the whole screen it
// takes no more, with every button on it; no caption cut.
void expectFitsTheScreen(QWidget& window, const char* title)
{
    SCOPED_TRACE(title);
    // A prompt the window opens by itself on showing (the swipe prompt of
    // the member search) is closed: the window is what is measured.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&window] {
        auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (other && other != &window && !other->isAncestorOf(&window))
            other->reject();
    });
    closer.start(10);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle().toStdString(), title);
    // A maximised window takes the screen it is on (offscreen: a larger one).
    if (!window.isMaximized()) {
        EXPECT_LE(window.frameGeometry().width(), Screen.width());
        EXPECT_LE(window.frameGeometry().height(), Screen.height());
    }
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(least.width(), Screen.width()) << tooWide(&window, Screen.width()).toStdString();
    EXPECT_LE(least.height(), Screen.height());
    const QRect before = window.geometry();
    window.setGeometry(QRect(QPoint(0, 0), Screen));
    QApplication::processEvents();
    EXPECT_LE(window.width(), Screen.width());
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(&window) || b->objectName().startsWith(QLatin1String("qt_")) || inScrollArea(b, &window))
            continue;
        const QRect at(b->mapTo(&window, QPoint(0, 0)), b->size());
        EXPECT_TRUE(window.rect().contains(at)) << describe(b).toStdString() << " " << b->text().toStdString();
    }
    const QStringList bad = clippedCaptions(window);
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
    shot(window, title);
    window.setGeometry(before);
    QApplication::processEvents();
    EXPECT_EQ(TitleBar::cutBy(window), 0) << TitleBar::shownTitle(window).toStdString();
}

TEST(DeskWindowsFit, ModalWindowsFitTheScreenAndShowTheirCaptionsWhole)
{
    Desk d;
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>(QWidget*)> make;
    } windows[] = {
        {"消费历史", [](QWidget* p) { return std::make_unique<TFrmBaseVIPHistory>(p); }},
        {"计次消费", [](QWidget* p) { return std::make_unique<TFrmBaseVIPTimeXF>(p); }},
        {"会员消费单", [](QWidget* p) { return std::make_unique<TFrmBaseSaleEdit>(p); }},
        {"消费项目", [](QWidget* p) { return std::make_unique<TFrmBaseSaleEditGoods>(p); }},
        {"收款", [](QWidget* p) { return std::make_unique<TFrmGathReturn>(p); }},
        {"当班/交班", [](QWidget* p) { return std::make_unique<TFrmBasePosBC>(p); }},
        {"会员资料", [](QWidget* p) { return std::make_unique<TFrmBaseVIPEdit>(p); }},
        {"会员查找", [](QWidget* p) { return std::make_unique<TFrmBaseVIPSearch>(p); }},
        {"刷卡", [](QWidget* p) { return std::make_unique<TFrmBaseVIPCode>(p); }},
        {"会员卡密码", [](QWidget* p) { return std::make_unique<TFrmBaseVIPPWD>(p); }},
        {"图片浏览", [](QWidget* p) { return std::make_unique<TFrmBaseVIPImage>(p); }},
        {"批量制卡", [](QWidget* p) { return std::make_unique<TFrmBaseVIPCreate>(p); }},
        {"批量充值", [](QWidget* p) { return std::make_unique<TFrmBaseVIPMoneyPL>(p); }},
        {"会员结算", [](QWidget* p) { return std::make_unique<TFrmBaseVIPCalc>(p); }},
        {"升级设置", [](QWidget* p) { return std::make_unique<TFrmBaseVIPUpgrade>(p); }},
        {"操作员管理", [](QWidget* p) { return std::make_unique<TFrmRight>(p); }},
        {"修改密码", [](QWidget* p) { return std::make_unique<TFrmBaseEditPWD>(p); }},
        {"系统参数", [](QWidget* p) { return std::make_unique<TFrmSysOption>(p); }},
        {"服务器信息填写", [](QWidget* p) { return std::make_unique<TFrmBaseServerNameProt>(p); }},
        {"Excel 导入导出", [](QWidget* p) { return std::make_unique<TFrmExcelInOut>(p); }},
        {"模版设置", [](QWidget* p) { return std::make_unique<TFrmExcelSet>(p); }},
        {"万年历", [](QWidget* p) { return std::make_unique<TFrmCDate>(p); }},
        {"报表设计", [](QWidget* p) { return std::make_unique<TFrmRepDesign>(p); }},
    };
    for (const auto& w : windows) {
        std::unique_ptr<QWidget> window = w.make(d.main.get());
        expectFitsTheScreen(*window, w.name);
    }
}

// The print window as the bill editor's print button opens it, and from it
// the template designer (设计) and the add dialog (新加).
TEST(DeskWindowsFit, PrintWindowAndWhatItOpensFitTheScreen)
{
    Desk d;
    copyShippedFiles(d.desk.path());
    golPub().AppDir = d.desk.path();
    const TFrmPrintDesign::Hooks saved = TFrmPrintDesign::hooks();
    struct Restore {
        const TFrmPrintDesign::Hooks& saved;
        ~Restore() { TFrmPrintDesign::hooks() = saved; }
    } restore{saved};
    QStringList reached;
    TFrmPrintDesign::hooks().runDialog = [&](QDialog& dialog) {
        reached << dialog.windowTitle();
        expectFitsTheScreen(dialog, dialog.windowTitle().toUtf8().constData());
        if (auto* print = qobject_cast<TFrmPrintDesign*>(&dialog)) {
            EXPECT_GT(print->ListBox1->count(), 0);
            print->ListBox1->setCurrentRow(0);
            QTest::mouseClick(print->btnDesign, Qt::LeftButton);
            QTest::mouseClick(print->btnAdd, Qt::LeftButton);
        }
        if (auto* designer = qobject_cast<TFrmPrintDesigner*>(&dialog)) {
            // Given the whole screen, the property panel shows its full width.
            designer->setGeometry(QRect(QPoint(0, 0), Screen));
            QApplication::processEvents();
            auto* panel = designer->findChild<QScrollArea*>(QStringLiteral("sideScroll"));
            EXPECT_NE(panel, nullptr);
            if (panel) {
                EXPECT_LE(panel->widget()->width(), panel->viewport()->width());
            }
        }
        dialog.hide();
        return 0;
    };
    TFrmBaseSaleEdit bill(d.main.get());
    bill.show();
    QApplication::processEvents();
    ShowPrintDesign(QStringLiteral("88") + QString::number(SaleDesk::ModuleTag), bill);
    EXPECT_EQ(reached, (QStringList{QStringLiteral("打印设置"), QStringLiteral("设计"), QStringLiteral("新加")}));
}

// While a package is being sold the entry box is open above the list, and
// the list still shows a good number of rows.
TEST(DeskWindowsFit, PackageListKeepsItsRowsWhileSelling)
{
    Desk d;
    TFrmBaseVIPTimeXF w(d.main.get());
    w.show();
    w.bsSkinGroupBox2->show();
    QApplication::processEvents();
    shot(w, "计次消费-selling");
    EXPECT_LE(w.frameGeometry().height(), Screen.height());
    const int rowHeight = w.Grid->view()->verticalHeader()->defaultSectionSize();
    EXPECT_GE(w.Grid->view()->viewport()->height(), 10 * rowHeight);
    const QStringList bad = clippedCaptions(w);
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

// The caption names the one window in front, and none of those closed.
TEST(DeskWindowsFit, MainWindowCaptionNamesOnlyTheWindowInFront)
{
    Desk d;
    QApplication::processEvents();
    const QString base = d.main->windowTitle().section(QStringLiteral(" - ["), 0, 0);
    auto caption = [&] {
        QApplication::processEvents();
        return d.main->windowTitle().toStdString();
    };
    d.main->OpenModule(2002);
    QMdiSubWindow* items = d.subWindowOf("FrmBaseGoods");
    ASSERT_NE(items, nullptr);
    items->showMaximized();
    d.main->mdiArea()->setActiveSubWindow(items);
    EXPECT_EQ(caption(), (base + QStringLiteral(" - [消费项目]")).toStdString());
    d.main->OpenModule(2004);
    QMdiSubWindow* staff = d.subWindowOf("FrmBaseEmp");
    ASSERT_NE(staff, nullptr);
    staff->showMaximized();
    d.main->mdiArea()->setActiveSubWindow(staff);
    EXPECT_EQ(caption(), (base + QStringLiteral(" - [员工资料]")).toStdString());
    staff->close();
    items->close();
    QApplication::processEvents();
    const QString after = QString::fromStdString(caption());
    EXPECT_FALSE(after.contains(QStringLiteral("消费项目"))) << after.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("员工资料"))) << after.toStdString();
    EXPECT_TRUE(after.startsWith(base)) << after.toStdString();
}
