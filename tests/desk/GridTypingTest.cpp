// Typing into a grid changes nothing: memberdesk composed as it starts (the
// real login, main window, background page and module dispatch) against a
// real memberhub. Every cell of every item view of the list windows of the
// main menu, of the pickers the bill editor opens and of the bill editor
// itself gets F2, letters, digits and Enter through the focus; what each view
// shows, what the bill prints and what the account set holds stay as they
// were. A bill is charged and printed with the line dialog's values only: a
// new one, the same bill held as booked, and the saved bill opened again.
// Views are found under each window, so a grid added later is typed into too.
#include "support/DeskComposition.h"
#include "support/DeskDriving.h"
#include "support/HubFixture.h"

#include "DeskStartup.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "SqlRows.h"
#include "SqliteDb.h"
#include "catalog/FrmFindPicker.h"
#include "kit/ListGrid.h"
#include "print/FrmPrintDesign.h"
#include "print/PrintEngine.h"
#include "rights/ModuleRegistry.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/FrmBaseSaleEditGoods.h"
#include "sales/SaleBill.h"
#include "shift/FrmBasePosBC.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Digits first (what a price or quantity cell would take), then letters.
const QString Typed[] = {QStringLiteral("999"), QStringLiteral("abc")};

// What a view shows: every cell's text and check mark, rows of trees included.
void collectCells(const QAbstractItemModel& m, const QModelIndex& parent, QStringList& out)
{
    for (int r = 0; r < m.rowCount(parent); ++r) {
        QStringList row;
        for (int c = 0; c < m.columnCount(parent); ++c) {
            const QModelIndex i = m.index(r, c, parent);
            row << m.data(i).toString() + QLatin1Char('/') + m.data(i, Qt::CheckStateRole).toString();
        }
        out << row.join(QLatin1Char('|'));
        collectCells(m, m.index(r, 0, parent), out);
    }
}

QStringList shown(QAbstractItemView& v)
{
    QStringList out;
    if (v.model())
        collectCells(*v.model(), {}, out);
    return out;
}

QString nameOf(const QWidget& w)
{
    return QString::fromLatin1(w.metaObject()->className()) + QLatin1Char(' ') + w.objectName();
}

// A click on the cell, then F2, the text and Enter (unless Enter
// chooses: a picker would close), all through the focus.
void typeIntoCell(QAbstractItemView& v, const QModelIndex& cell, const QString& text, bool withEnter)
{
    // A window the last Enter opened has closed: the keyboard comes back.
    if (QApplication::activeWindow() != v.window()) {
        v.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(v.window())) << nameOf(*v.window()).toStdString();
    }
    v.scrollTo(cell);
    v.setCurrentIndex(cell);
    const QRect at = v.visualRect(cell);
    if (at.isValid())
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, at.center());
    v.setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_TRUE(focus() == &v || v.isAncestorOf(focus()))
        << nameOf(v).toStdString() << " focus: " << (focus() ? nameOf(*focus()).toStdString() : "none")
        << " active: " << (QApplication::activeWindow() ? nameOf(*QApplication::activeWindow()).toStdString() : "none");
    press(Qt::Key_F2);
    type(text);
    if (withEnter)
        press(Qt::Key_Return);
    settle();
}

// Every cell of one view (rows of trees too), with what it showed before
// and after compared.
void typeIntoEveryCell(QAbstractItemView& view, const QString& text, bool withEnter)
{
    QPointer<QAbstractItemView> v(&view);
    const QString name = nameOf(view);
    const QStringList before = shown(view);
    std::vector<QPersistentModelIndex> cells;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        QAbstractItemModel* m = view.model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            for (int c = 0; c < m->columnCount(parent); ++c)
                if (auto* t = qobject_cast<QTableView*>(&view); !t || !t->isColumnHidden(c))
                    cells.emplace_back(m->index(r, c, parent));
            walk(m->index(r, 0, parent));
        }
    };
    if (view.model())
        walk({});
    for (const QPersistentModelIndex& cell : cells) {
        if (!v || !v->isVisible())
            break;   // Enter ended the window
        if (cell.isValid()) {
            ASSERT_NO_FATAL_FAILURE(typeIntoCell(*v, cell, text, withEnter));
        }
    }
    if (v) {
        EXPECT_EQ(shown(*v).join(u'\n').toStdString(), before.join(u'\n').toStdString()) << name.toStdString();
    }
}

// Every item view under a window, on every page of its tab widgets.
int typeIntoEveryView(QWidget& window, bool withEnter)
{
    QPointer<QWidget> w(&window);
    QSet<QAbstractItemView*> done;
    QList<QTabWidget*> tabs = window.findChildren<QTabWidget*>();
    const auto pass = [&] {
        for (QAbstractItemView* v : window.findChildren<QAbstractItemView*>()) {
            if (done.contains(v) || !v->isVisible() || qobject_cast<QHeaderView*>(v))
                continue;
            done.insert(v);
            const QPointer<QAbstractItemView> view(v);
            for (const QString& text : Typed) {
                if (view && view->isVisible())
                    typeIntoEveryCell(*view, text, withEnter);
                if (!w || !w->isVisible())
                    return;
            }
        }
    };
    pass();
    for (QTabWidget* t : tabs)
        for (int i = 0; w && w->isVisible() && i < t->count(); ++i) {
            t->setCurrentIndex(i);
            settle();
            pass();
        }
    return int(done.size());
}

class GridTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyShippedFiles(desk.path());
        desk.pointAt(hub.port());
        hub.exec(QStringLiteral(
            "insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, TCMoney, FLMoney, isCH) values "
            "('G1','洗剪吹','次',38,2,1,0),('G2','护理','次',50,0,0,0);"
            "insert into B_Emp (EID, EName) values ('E1','小王');"
            "insert into B_BaseType (BType, TID, TName) values ('会员等级','01','金卡');"
            "insert into P_VIP (P_VIP, VIPName, VIPType, VIPClass, VIPStatus, Discount, VIPMoney, VIPTotal, VIPRecord, "
            "VIPNoRecord, VIPUseTimes, VIPTimes) values ('8001','李四','储值卡','金卡','正常使用',1,500,0,0,0,0,0);"
            "insert into P_VIPTimeXF (P_VIP, G_ID, G_Name, XFTime, XNum) values ('8001','G2','护理',10,7);"));
        DeskStartup::InstallWindows();
        ASSERT_NO_FATAL_FAILURE(startDesk(main, modal, desk.messages));
        TFrmPrintDesign::hooks().print = [this](const Print::PreparedReport& r, QWidget*) {
            printed.clear();
            for (const Print::PreparedPage& p : r.pages)
                printed += p.texts();
        };
    }

    void TearDown() override { main.close(); }

    // Every table of the account set, row by row.
    QStringList accountSet()
    {
        SqliteDb db(hub.databasePath());
        SqliteStatement tables = db.prepare(QStringLiteral("select name from sqlite_master where type = 'table' order by name"));
        QStringList out;
        for (const QString& t : rowsAsText(tables)) {
            SqliteStatement rows = db.prepare(QStringLiteral("select * from \"%1\"").arg(t));
            for (const QString& r : rowsAsText(rows))
                out << t + QLatin1Char(':') + r;
        }
        return out;
    }

    QString cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql).toString();
    }

    // The bill's receipt ("小票80mm") printed from the editor; its texts.
    QStringList printReceipt(TFrmBaseSaleEdit& e)
    {
        printed.clear();
        modal.on("TFrmPrintDesign", [](QDialog& d) {
            auto& p = static_cast<TFrmPrintDesign&>(d);
            QListWidgetItem* receipt = p.ListBox1->findItems(QStringLiteral("小票80mm"), Qt::MatchExactly).value(0);
            ASSERT_NE(receipt, nullptr);
            const QPoint at = p.ListBox1->visualItemRect(receipt).center();
            QTest::mouseClick(p.ListBox1->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(p.ListBox1->viewport(), Qt::LeftButton, {}, at);
            settle();
            press(Qt::Key_P, Qt::ControlModifier);
            settle();
            if (p.isVisible())
                p.reject();
        });
        click(e.sptEdit);
        backTo(e);
        return printed;
    }

    // Types into every view of the bill editor; the lines, their sums, the
    // receipt and the account set stay as they were.
    void typeIntoBill(TFrmBaseSaleEdit& e)
    {
        const QStringList receipt = printReceipt(e);
        EXPECT_TRUE(receipt.join(QLatin1Char(' ')).contains(QStringLiteral("洗剪吹"))) << receipt.join('|').toStdString();
        const QString sums = e.lblSum->text();
        const QStringList stored = accountSet();
        EXPECT_GE(typeIntoEveryView(e, true), 1);
        backTo(e);
        EXPECT_EQ(e.lblSum->text(), sums);
        const ClientDataSet& lines = e.bill().lines();
        ASSERT_EQ(lines.recordCount(), 1);
        EXPECT_EQ(lines.value(QStringLiteral("G_Name")).toString(), QStringLiteral("洗剪吹"));
        EXPECT_EQ(lines.value(QStringLiteral("Amount")).toString(), QStringLiteral("1"));
        EXPECT_EQ(lines.value(QStringLiteral("YPrice")).toString(), QStringLiteral("38"));
        EXPECT_EQ(lines.value(QStringLiteral("Total")).toString(), QStringLiteral("38"));
        const QStringList after = printReceipt(e);
        EXPECT_EQ(after.join(u'\n').toStdString(), receipt.join(u'\n').toStdString());
        for (const QString& t : Typed)
            EXPECT_FALSE(after.join(QLatin1Char(' ')).contains(t)) << after.join('|').toStdString();
        EXPECT_EQ(accountSet(), stored);
    }

    HubServer hub;
    DeskFolder desk;
    ModalDriver modal;
    TFrmMain main;
    QStringList printed;
    struct HookGuard {
        TFrmPrintDesign::Hooks saved = TFrmPrintDesign::hooks();
        ~HookGuard() { TFrmPrintDesign::hooks() = saved; }
    } hooks;
};

} // namespace

TEST_F(GridTyping, ListWindowsOfTheMainMenuKeepWhatTheyShowAndStore)
{
    const QStringList stored = accountSet();
    // The windows a list module opens inside the main window or on top of it.
    for (int tag : {2001, 2002, 2003, 2004, 2005, 2008, 3002, 2009, 3006}) {
        SCOPED_TRACE(tag);
        main.OpenModule(tag);
        settle();
        QWidget* w = ModuleRegistry::openWindow(tag);
        ASSERT_NE(w, nullptr);
        QWidget* top = w->window();
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        // Enter in a list opens its entry; those windows are closed unsaved.
        EXPECT_GE(typeIntoEveryView(*w, true), 1);
        w->close();
        backTo(main);
    }
    // The batch top-up, a modal list.
    int views = 0;
    modal.on("TFrmBaseVIPMoneyPL", [&](QDialog& d) {
        views = typeIntoEveryView(d, true);
        d.reject();
    });
    main.OpenModule(3007);
    EXPECT_TRUE(modal.idle());
    EXPECT_GE(views, 1);
    backTo(main);
    EXPECT_EQ(accountSet(), stored);
}

TEST_F(GridTyping, BillIsChargedAndPrintedWithTheLineDialogsValuesOnly)
{
    // A shift first: bills are made in this operator's shift.
    modal.on("TFrmBasePosBC", [](QDialog& d) {
        auto& w = static_cast<TFrmBasePosBC&>(d);
        typeInto(w.edtBCMoney, QStringLiteral("100"));
        click(w.btnOk);
    });
    main.OpenModule(3008);
    backTo(main);
    ASSERT_GT(golPub().ShiftAutID, 0) << desk.messages.join('|').toStdString();
    main.OpenModule(3002);
    settle();
    auto* front = qobject_cast<TFrmBaseSale*>(ModuleRegistry::openWindow(3002));
    ASSERT_NE(front, nullptr);
    typeInto(front->bsSkinEdit1, QStringLiteral("8001"));
    press(Qt::Key_Return);
    settle();
    ASSERT_EQ(front->memberLabels.value(QStringLiteral("P_VIP"))->text(), QStringLiteral("8001"))
        << desk.messages.join('|').toStdString();

    int pickerViews = 0;
    modal.on("TFrmBaseSaleEdit", [&](QDialog& d) {
        auto& e = static_cast<TFrmBaseSaleEdit&>(d);
        // The item picker: every cell typed into, then 洗剪吹 chosen by its code.
        modal.on("TFrmFindGoods", [&](QDialog& p) {
            pickerViews += typeIntoEveryView(p, false);
            typeInto(static_cast<TFrmFindPicker&>(p).Edit1, QStringLiteral("G1"));
            press(Qt::Key_Return);
            press(Qt::Key_Return);
        });
        // The line dialog as proposed (38.00 × 1); its employee picker typed into and left.
        modal.on("TFrmBaseSaleEditGoods", [&](QDialog& g) {
            auto& line = static_cast<TFrmBaseSaleEditGoods&>(g);
            modal.on("TFrmFindEmp", [&](QDialog& p) {
                pickerViews += typeIntoEveryView(p, false);
                p.reject();
            });
            click(line.bsSkinSpeedButton11);
            backTo(line);
            click(line.sptOK);
        });
        click(e.sptNew);
        backTo(e);
        // The package picker typed into and left.
        modal.on("TFrmBaseSaleEditJXXF", [&](QDialog& p) {
            pickerViews += typeIntoEveryView(p, false);
            p.reject();
        });
        click(e.bsSkinSpeedButton1);
        backTo(e);
        EXPECT_TRUE(modal.idle());

        // A new bill, then the same bill held as booked after its checkout.
        ASSERT_NO_FATAL_FAILURE(typeIntoBill(e));
        desk.messages.clear();
        click(e.sptOK);
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        backTo(e);
        EXPECT_TRUE(e.imgReadonly->isVisible());
        ASSERT_NO_FATAL_FAILURE(typeIntoBill(e));
        click(e.sptClose);
    });
    click(front->bsSkinSpeedButton7);
    EXPECT_TRUE(modal.idle());
    backTo(main);
    EXPECT_GE(pickerViews, 3);
    EXPECT_EQ(cell(QStringLiteral("select Amount || ' ' || YPrice || ' ' || DisCount || ' ' || Total from D_YW")),
              QStringLiteral("1 38 1 38"));
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8001'")), QStringLiteral("462"));

    // The saved bill opened again with 查看.
    front->activateWindow();
    settle();
    ASSERT_GE(front->GridSale->model()->rowCount(), 1);
    front->GridSale->setCurrentRow(0);
    bool viewed = false;
    modal.on("TFrmBaseSaleEdit", [&](QDialog& d) {
        auto& e = static_cast<TFrmBaseSaleEdit&>(d);
        viewed = true;
        EXPECT_TRUE(e.imgReadonly->isVisible());
        ASSERT_NO_FATAL_FAILURE(typeIntoBill(e));
        click(e.sptClose);
    });
    click(front->bsSkinSpeedButton6);
    EXPECT_TRUE(viewed);
    backTo(main);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
}
