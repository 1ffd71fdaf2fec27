// The item and employee pickers: listing, search on every change or on
// Space, the tree, choosing and cancelling.
#include "MemberSupport.h"

#include "catalog/FrmFindPicker.h"
#include "catalog/Pickers.h"
#include "kit/Captions.h"
#include "kit/ListGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// The four goods span three types and the two employees differ in name, phone and shop, so a row
// count in a test shows which column or tree node did the matching. A row added here changes those
// counts.
class PickerDesk : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        hub.exec(QStringLiteral(
            "insert into B_Goods (GType, G_ID, G_Name, G_PY, G_BarCode) values "
            "('服务项目','S01','洗发','XF','690001'),('服务项目','S02','烫发','TF','690002'),"
            "('商品','P01','洗发水','XFS','690003'),('礼品','L01','毛巾','MJ','');"
            "insert into B_Emp (EID, EName, Tel, EFD) values ('E01','张三','13800001111','总店'),"
            "('E02','李四','13900002222','分店');"));
    }

    // Counts the picker's own data set rather than painted grid lines, so the result doesn't
    // depend on layout or scrolling.
    static int rows(TFrmFindPicker& p) { return p.TCD.recordCount(); }
    // Sends one key press per character, carrying the character as the event's text.
    // QTest::keyClicks goes through Latin-1, which has no code for a character such as 张.
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    // Unlike the presses from type(), this one carries the real Key_Space code along with the
    // text, so the edit can both recognise the key and insert the blank.
    static void space(QWidget* w)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(w, &press);
    }
};

} // namespace

TEST_F(PickerDesk, ItemPickerSearchesAndChooses)
{
    // Read straight from the database before the picker opens, so the key it returns is compared
    // with an independent value.
    std::int64_t expectedKey = cell(QStringLiteral("select AG_ID from B_Goods where G_ID = 'P01'")).toInt();
    // The runner stands in for the modal loop: SelectGoods() below calls it with the dialog, and
    // the result it returns ends the choice. Checks inside are EXPECT because ASSERT returns void,
    // which a lambda returning int can't do.
    DeskModal::setRunner([](QDialog& d) -> int {
        auto* p = qobject_cast<TFrmFindPicker*>(&d);
        EXPECT_TRUE(p);
        p->show();
        EXPECT_EQ(rows(*p), 4);
        // Every change searches all search columns, case ignored.
        QTest::keyClicks(p->Edit1, QStringLiteral("xf"));
        EXPECT_EQ(rows(*p), 2);   // S01 (G_PY XF), P01 (XFS)
        p->Edit1->clear();
        // This is the bar code of S02, so the search has to reach beyond code, name and G_PY.
        QTest::keyClicks(p->Edit1, QStringLiteral("690002"));
        EXPECT_EQ(rows(*p), 1);
        // A tree node clears the text and lists its rows.
        QTreeWidgetItem* root = p->Tree->topLevelItem(0);
        EXPECT_TRUE(root);
        // Despite its name, this holds the 商品 node, whose only row is P01; the 礼品 node with L01 is
        // not used.
        QTreeWidgetItem* gifts = nullptr;
        for (int i = 0; root && i < root->childCount(); ++i)
            if (root->child(i)->text(0) == QStringLiteral("商品"))
                gifts = root->child(i);
        EXPECT_TRUE(gifts);
        p->TreeClick(gifts);
        EXPECT_TRUE(p->Edit1->text().isEmpty());
        EXPECT_EQ(rows(*p), 1);
        p->TreeClick(root);
        EXPECT_EQ(rows(*p), 4);
        // Nothing listed: OK does nothing.
        QTest::keyClicks(p->Edit1, QStringLiteral("nothing-like-this"));
        EXPECT_EQ(rows(*p), 0);
        p->sptOK->click();
        EXPECT_TRUE(p->isVisible());
        // Clears the text that matched nothing and lists P01 again, so that Return in the grid has
        // a row to choose.
        p->TreeClick(gifts);
        QTest::keyClick(p->Grid->view(), Qt::Key_Return);
        return d.result();
    });
    const std::optional<PickedRow> row = Pickers::SelectGoods();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->code, QStringLiteral("P01"));
    EXPECT_EQ(row->key, expectedKey);

    // Escape must come back as an empty optional, not as a row with blank fields.
    DeskModal::setRunner([](QDialog& d) -> int {
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_FALSE(Pickers::SelectGoods());
}

TEST_F(PickerDesk, SearchOnSpaceWaitsForTheSpace)
{
    // Written before the picker is created, because the check box takes its initial state from
    // this setting.
    golPub().WriteSetting(QStringLiteral("QXFindEmpPlace"), QStringLiteral("true"));
    DeskModal::setRunner([this](QDialog& d) -> int {
        auto* p = qobject_cast<TFrmFindPicker*>(&d);
        p->show();
        EXPECT_TRUE(p->CheckBox1->isChecked());
        EXPECT_EQ(rows(*p), 2);
        type(p->Edit1, QStringLiteral("张"));
        EXPECT_EQ(rows(*p), 2);                // typing alone does not search
        space(p->Edit1);
        EXPECT_EQ(rows(*p), 1);                // searched with the text before the space
        EXPECT_EQ(p->Edit1->text(), QStringLiteral("张 "));
        // The edit now holds "张 " with its trailing blank, and no employee field contains that, so
        // the count drops from 1 to 0.
        space(p->Edit1);
        EXPECT_EQ(rows(*p), 0);                // the first space is part of the text now
        // Unticking stores the choice at once and returns to searching on every change, which the
        // digits typed next rely on.
        p->CheckBox1->click();
        EXPECT_EQ(golPub().ReadSetting(QStringLiteral("QXFindEmpPlace")), QStringLiteral("false"));
        p->Edit1->clear();
        // Only the phone 13900002222 of E02 contains 2222; the other one ends in 1111.
        QTest::keyClicks(p->Edit1, QStringLiteral("2222"));
        EXPECT_EQ(rows(*p), 1);
        p->Choose();
        return d.result();
    });
    const std::optional<PickedRow> row = Pickers::SelectEmployee();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->code, QStringLiteral("E02"));
}
