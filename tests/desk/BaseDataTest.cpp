// Items, partners and employees against a real memberhub: the editors'
// checks and their save-then-new flow, item pictures, the same new code
// saved from two desks at once, the search panels of the lists, deleting an
// item that bills still hold, and the module openers.
#include "CatalogSupport.h"
#include "RightsSupport.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "catalog/BaseRecord.h"
#include "catalog/CatalogKit.h"
#include "catalog/DeskCatalog.h"
#include "catalog/FrmBType.h"
#include "catalog/FrmBaseEmp.h"
#include "catalog/FrmBaseEmpEdit.h"
#include "catalog/FrmBaseGoods.h"
#include "catalog/FrmBaseGoodsEdit.h"
#include "catalog/FrmBaseVC.h"
#include "catalog/FrmBaseVCEdit.h"
#include "catalog/ItemPicture.h"
#include "kit/Captions.h"
#include "kit/FilterPanel.h"
#include "kit/ListGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QTest>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Adds to CatalogDesk the entries behind the editors' lists, and helpers that reach an editor's
// widgets by field name. The rows go in through the constructor, so they are in the hub before a
// test opens its first editor.
class BaseDataDesk : public CatalogDesk {
protected:
    BaseDataDesk()
    {
        // The first entry of a list is what a new record starts with, so the 01 rows fix the
        // defaults the tests expect. 单位类别 serves both the unit of an item and the type of a
        // partner, which is why 次 turns up as the default of both.
        hub.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName) values ('项目类别', '01', '美发'), "
                                "('项目类别', '02', '美容'), ('项目品牌', '01', '自营'), ('单位类别', '01', '次'), "
                                "('单位类别', '02', '瓶'), ('员工类别', '01', '技师'), ('员工部门', '01', '美发部')"));
    }

    // Editors name their text boxes edt plus the field, so S_Price is found as edtS_Price. A name
    // that matches nothing gives a null pointer, which callers here use unchecked.
    template <class W>
    static QLineEdit* box(W& w, const char* field)
    {
        return w.template findChild<QLineEdit*>(QStringLiteral("edt") + QString::fromLatin1(field));
    }
    // The same lookup for the lists, whose names begin with cmb.
    template <class W>
    static QComboBox* list(W& w, const char* field)
    {
        return w.template findChild<QComboBox*>(QStringLiteral("cmb") + QString::fromLatin1(field));
    }
    // Picks an entry as a user would. Qt emits activated just for a choice made by hand, so
    // setting the index alone would not reach a slot that listens to it, and the signal is sent
    // here. The text must be in the list, because findText otherwise returns -1 and the choice is
    // cleared.
    static void choose(QComboBox* c, const QString& text)
    {
        c->setCurrentIndex(c->findText(text));
        emit c->activated(c->currentIndex());
    }

    // An image file of the given format in the desk folder; its bytes.
    QByteArray picture(const QString& name, const char* format, QSize size, QColor colour)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = desk.dir().file(name);
        EXPECT_TRUE(img.save(path, format));
        // Reads the file back, so the bytes compared later are the very ones the editor loads.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QString file(const QString& name) { return desk.dir().file(name); }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failure here
    // ends the helper but not the calling test.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

} // namespace

// Pictures must reach the hub as the bytes of their files, not decoded and encoded again. Three
// different formats make a conversion show up, as it would change at least some of the bytes.
TEST_F(BaseDataDesk, AnItemWithThreePicturesComesBackByteForByte)
{
    const QByteArray png = picture(QStringLiteral("a.png"), "PNG", {40, 30}, Qt::red);
    const QByteArray jpg = picture(QStringLiteral("b.jpg"), "JPG", {64, 64}, Qt::blue);
    const QByteArray bmp = picture(QStringLiteral("c.bmp"), "BMP", {16, 16}, Qt::green);
    qint64 id = 0;
    {
        // The key -1 opens the editor on a new record.
        TFrmBaseGoodsEdit e(nullptr, -1);
        e.show();
        type(e.edtG_ID, QStringLiteral("P001"));
        type(e.edtG_Name, QStringLiteral("精油护理"));
        EXPECT_TRUE(e.LoadPicture(1, file(QStringLiteral("a.png"))));
        EXPECT_TRUE(e.LoadPicture(2, file(QStringLiteral("b.jpg"))));
        EXPECT_TRUE(e.LoadPicture(3, file(QStringLiteral("c.bmp"))));
        // LoadPicture counts the pictures from 1, the Image array from 0.
        EXPECT_FALSE(e.Image[0]->pixmap().isNull());
        e.btnOk->click();
        // 1029 is the message that follows a successful save in these tests.
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
        // The hub assigns AG_ID when it stores the row, so the key is looked up by the item code.
        id = cell(QStringLiteral("select AG_ID from B_Goods where G_ID = 'P001'")).toInt();
    }
    EXPECT_EQ(cell(QStringLiteral("select img1 from B_Goods where AG_ID = %1").arg(id)).toBlob(), png);
    EXPECT_EQ(cell(QStringLiteral("select img2 from B_Goods where AG_ID = %1").arg(id)).toBlob(), jpg);
    EXPECT_EQ(cell(QStringLiteral("select img3 from B_Goods where AG_ID = %1").arg(id)).toBlob(), bmp);

    // Read back by the editor; an unchanged OK sends nothing; a cleared picture is null.
    desk.messages.clear();
    // The first editor was destroyed with its block, so what this one shows must have come from
    // the hub.
    TFrmBaseGoodsEdit e(nullptr, id);
    e.show();
    EXPECT_EQ(e.Source.Field(QStringLiteral("img2")).toBlob(), jpg);
    for (QLabel* img : e.Image)
        EXPECT_FALSE(img->pixmap().isNull());
    e.ClearPicture(2);
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
    EXPECT_TRUE(cell(QStringLiteral("select img2 from B_Goods where AG_ID = %1").arg(id)).isNull());
    // Clearing the second picture must not disturb its neighbours; the third still has its
    // original bytes.
    EXPECT_EQ(cell(QStringLiteral("select img3 from B_Goods where AG_ID = %1").arg(id)).toBlob(), bmp);
}

// Files are judged by their content, so text named .jpg fails like an empty .png, while a file
// that cannot be read gets a reason of its own. One editor runs through all cases, so a refusal
// must also leave it ready for the next attempt.
TEST_F(BaseDataDesk, APictureThatIsNoImageOrTooLargeIsRefusedWithItsReason)
{
    writeFile(QStringLiteral("note.jpg"), QByteArrayLiteral("this is not a picture"));
    writeFile(QStringLiteral("empty.png"), QByteArray());
    // A valid picture over the limit: 700 x 700 pixels of 24 bits.
    const QByteArray big = picture(QStringLiteral("big.bmp"), "BMP", {700, 700}, Qt::gray);
    // 700 rows of 2100 bytes make 1470000 bytes before the headers. The assertion keeps the
    // big.bmp case honest: were the file under the limit, it would rightly be accepted.
    ASSERT_GT(big.size(), ItemPicture::MaxBytes);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"note.jpg", "不是可以识别的图片"},
        {"empty.png", "不是可以识别的图片"},
        {"big.bmp", "1 MB"},
        {"missing.png", "无法读取"},
    };
    TFrmBaseGoodsEdit e(nullptr, -1);
    e.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.messages.clear();
        EXPECT_FALSE(e.LoadPicture(1, file(QString::fromLatin1(c.name))));
        ASSERT_EQ(desk.messages.size(), 1);
        EXPECT_TRUE(desk.messages[0].contains(QString::fromUtf8(c.reason))) << desk.messages[0].toStdString();
        // A refused file must not leave part of itself in the record.
        EXPECT_TRUE(e.Source.Field(QStringLiteral("img1")).isNull());
    }
}

// Follows one editor through a save and into the next new item: code counted up, lists kept, other
// boxes emptied, first page in front. Then it covers the two ends of that flow, closing with an
// unfinished row and a code that cannot be counted up.
TEST_F(BaseDataDesk, SavingAnItemStartsTheNextWithTheNextFreeCodeAndTheSameLists)
{
    // Occupies the code that would follow A009, so the search for a free one has to go a step
    // further.
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name) values ('A010', '已有项目')"));
    TFrmBaseGoodsEdit e(nullptr, -1);
    e.show();
    // A new row takes the first entry of each list.
    EXPECT_EQ(list(e, "GType")->currentText(), QStringLiteral("服务项目"));
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("TypeName")), QStringLiteral("美发"));
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("G_Unit")), QStringLiteral("次"));
    // These differ from the defaults checked above; otherwise kept choices could not be told from
    // fresh defaults after the save.
    choose(list(e, "GType"), QStringLiteral("商品"));
    choose(list(e, "TypeName"), QStringLiteral("美容"));
    choose(list(e, "G_Unit"), QStringLiteral("瓶"));
    type(e.edtG_ID, QStringLiteral("A009"));
    type(e.edtG_Name, QStringLiteral("洗发水"));
    type(box(e, "S_Price"), QStringLiteral("35.5"));
    type(box(e, "TCMoney"), QStringLiteral("3"));
    type(box(e, "XNum"), QStringLiteral("10"));
    e.chkisCH->click();
    // Moves to the third page so that the return to the first one after saving can be seen.
    e.bsSkinPageControl1->setCurrentIndex(2);
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
    EXPECT_EQ(cell(QStringLiteral("select S_Price from B_Goods where G_ID = 'A009'")).toCurrency(), Currency::fromDouble(35.5));
    EXPECT_EQ(cell(QStringLiteral("select TCMoney from B_Goods where G_ID = 'A009'")).toCurrency(), Currency::fromInt(3));
    EXPECT_EQ(cell(QStringLiteral("select XNum from B_Goods where G_ID = 'A009'")).toInt(), 10);
    EXPECT_EQ(cell(QStringLiteral("select isCH from B_Goods where G_ID = 'A009'")).toInt(), 1);

    // The next item: A010 is taken, so A011, with the saved kind, unit and type.
    EXPECT_EQ(e.edtG_ID->text(), QStringLiteral("A011"));
    // Name and price belong to the saved item alone and start empty, unlike the three lists.
    EXPECT_TRUE(e.edtG_Name->text().isEmpty());
    EXPECT_TRUE(box(e, "S_Price")->text().isEmpty());
    EXPECT_EQ(list(e, "GType")->currentText(), QStringLiteral("商品"));
    EXPECT_EQ(list(e, "TypeName")->currentText(), QStringLiteral("美容"));
    EXPECT_EQ(list(e, "G_Unit")->currentText(), QStringLiteral("瓶"));
    EXPECT_EQ(e.bsSkinPageControl1->currentIndex(), 0);

    // OK without a name: 2006, nothing sent; closing drops the new row.
    desk.messages.clear();
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("2006")});
    e.close();
    // A010 from the start and the saved A009; the nameless A011 never reached the hub.
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_Goods")), 2);

    // A code without trailing digits: the next code is empty, without a message.
    TFrmBaseGoodsEdit plain(nullptr, -1);
    plain.show();
    // The code has no number at its end to count up from.
    type(plain.edtG_ID, QStringLiteral("XIJIAN"));
    type(plain.edtG_Name, QStringLiteral("洗剪"));
    desk.messages.clear();
    plain.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
    EXPECT_TRUE(plain.edtG_ID->text().isEmpty());
    // An empty code has nothing to continue either, and the answer is again empty.
    EXPECT_TRUE(BaseRecord::NextCode(QString(), QStringLiteral("B_Goods"), QStringLiteral("G_ID")).isEmpty());
}

// The check for a duplicate name has to leave out the record being edited. Without that exception
// an existing item could never be saved under its unchanged name.
TEST_F(BaseDataDesk, RenamingAnItemToAnotherItemsNameIsRefusedKeepingItsOwnIsNot)
{
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name) values ('G1', '剪发'), ('G2', '烫发')"));
    const qint64 id = cell(QStringLiteral("select AG_ID from B_Goods where G_ID = 'G2'")).toInt();
    TFrmBaseGoodsEdit e(nullptr, id);
    e.show();
    type(e.edtG_Name, QStringLiteral("剪发"));
    e.btnOk->click();
    // 3002 reports a name that is already taken, 3001 a code.
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("3002")});
    // Types back the name G2 already has in the table. The changed remark gives the save something
    // to store.
    type(e.edtG_Name, QStringLiteral("烫发"));
    type(box(e, "Remark"), QStringLiteral("长发加价"));
    desk.messages.clear();
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
    EXPECT_EQ(cell(QStringLiteral("select Remark from B_Goods where AG_ID = %1").arg(id)).toString(), QStringLiteral("长发加价"));
    // Editing goes on with a new item after the edited one's code.
    EXPECT_EQ(e.edtG_ID->text(), QStringLiteral("G3"));
}

// Both desks pass their checks while the table is empty, then send one after the other. The second
// must be stopped when its row is applied, and its user must see the same message an ordinary
// check would have given.
TEST_F(BaseDataDesk, TheSameNewCodeFromTwoDesksAtOnceSavesOnceTheOtherGetsTheDuplicateMessage)
{
    // Desk B: its own connection to the same hub.
    RemoteConnection other;
    // A connection of its own makes desk B a separate client of the hub, independent of the one
    // that editor a uses.
    other.setHost(QStringLiteral("127.0.0.1"));
    other.setPort(hub.port());
    other.setKey(HubServer::Key);
    other.open();

    // Each case lets desk B collide with desk A in one field and differ in the other, so the
    // message shows which rule was hit.
    const struct {
        const char* code;
        const char* name;
        const char* message;
    } cases[] = {
        {"C100", "乙项目", "3001"},   // the same code
        {"C200", "甲项目", "3002"},   // the same name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The previous case leaves two items behind, and the counts below need an empty table.
        hub.exec(QStringLiteral("delete from B_Goods"));
        TFrmBaseGoodsEdit a(nullptr, -1);
        a.show();
        type(a.edtG_ID, QStringLiteral("C100"));
        type(a.edtG_Name, QStringLiteral("甲项目"));

        ClientDataSet dsB(other, QStringLiteral("DPSQL1"));
        // No item has the key -1, so this fetches the columns of B_Goods without a row, ready for
        // Append.
        dsB.open(QStringLiteral("select * from B_Goods where AG_ID = -1"));
        TDataSource srcB(dsB);
        srcB.Append();
        srcB.SetField(QStringLiteral("G_ID"), Value(QString::fromUtf8(c.code)));
        srcB.SetField(QStringLiteral("G_Name"), Value(QString::fromUtf8(c.name)));
        BaseRecordSave saveB(srcB,
                             {QStringLiteral("B_Goods"), QStringLiteral("AG_ID"), QStringLiteral("G_ID"),
                              QStringLiteral("G_Name"), QStringLiteral("2006"), QString(), {}},
                             other);
        // Both desks have checked before either sends.
        ASSERT_EQ(saveB.Check(), BaseRecordSave::Outcome::Passed);
        desk.messages.clear();
        // Desk A saves now, which makes the check desk B has already passed out of date.
        a.btnOk->click();
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
        desk.messages.clear();
        // Apply goes straight on without a second Check, so the duplicate can come to light only
        // while the row is sent.
        EXPECT_NE(saveB.Apply(), BaseRecordSave::Outcome::Saved);
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text(QString::fromLatin1(c.message))});
        // Desk A's item alone; nothing of the refused row was stored.
        EXPECT_EQ(count(QStringLiteral("select count(*) from B_Goods")), 1);

        // Desk B's row stays for correction and saves with its own code and name.
        srcB.SetField(QStringLiteral("G_ID"), Value(QStringLiteral("C101")));
        srcB.SetField(QStringLiteral("G_Name"), Value(QStringLiteral("丙项目")));
        desk.messages.clear();
        EXPECT_EQ(saveB.Save(), BaseRecordSave::Outcome::Saved);
        EXPECT_EQ(count(QStringLiteral("select count(*) from B_Goods")), 2);
    }
}

// Runs the same search over the three list windows, first by code and then by part of a name. The
// name matches anywhere in the text, not just at its start.
TEST_F(BaseDataDesk, ListsFindByCodeAndByChineseName)
{
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, GType) values ('G01', '男士剪发', '服务项目'), "
                            "('G02', '女士烫发', '服务项目'), ('G03', '洗发水', '商品')"));
    hub.exec(QStringLiteral("insert into B_VC (VCID, VCName, VCType) values ('V01', '华美日化', '供应商'), "
                            "('V02', '丽人美容院', '客户')"));
    hub.exec(QStringLiteral("insert into B_Emp (EID, EName, EFD) values ('E01', '王小明', '总店'), "
                            "('E02', '李小红', '总店'), ('E03', '张大伟', '总店')"));
    // The expected hits follow from the rows above: 发 is in all three item names, 美容 in 丽人美容院
    // alone, and 小 in 王小明 and 李小红. A factory function builds each window because the rows need
    // different classes behind one base type.
    const struct {
        const char* window;
        std::function<std::unique_ptr<TFrmBaseList>()> make;
        const char* codeField;
        const char* code;
        const char* nameField;
        const char* name;
        int all;
        int byName;
    } cases[] = {
        {"FrmBaseGoods", [] { return std::make_unique<TFrmBaseGoods>(); }, "G_ID", "G02", "G_Name", "发", 3, 3},
        {"FrmBaseVC", [] { return std::make_unique<TFrmBaseVC>(); }, "VCID", "V01", "VCName", "美容", 2, 1},
        {"FrmBaseEmp", [] { return std::make_unique<TFrmBaseEmp>(); }, "EID", "E03", "EName", "小", 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<TFrmBaseList> w = c.make();
        w->show();
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.window));
        EXPECT_EQ(w->Grid->model()->rowCount(), c.all);
        // The panel can hold other kinds of editor, and the cast gives null for those, so both
        // pointers are asserted before use.
        auto* code = qobject_cast<QLineEdit*>(w->SearchPanel->editorFor(QString::fromLatin1(c.codeField)));
        auto* name = qobject_cast<QLineEdit*>(w->SearchPanel->editorFor(QString::fromLatin1(c.nameField)));
        ASSERT_NE(code, nullptr);
        ASSERT_NE(name, nullptr);
        code->setText(QString::fromLatin1(c.code));
        w->btnFind->click();
        ASSERT_EQ(w->Grid->model()->rowCount(), 1);
        EXPECT_EQ(w->DataSet().value(0, QString::fromLatin1(c.codeField)).toString(), QString::fromLatin1(c.code));
        // The code is emptied so that the name alone decides the second count.
        code->clear();
        name->setText(QString::fromUtf8(c.name));
        w->btnFind->click();
        EXPECT_EQ(w->Grid->model()->rowCount(), c.byName);
    }
    EXPECT_TRUE(desk.messages.isEmpty()) << desk.messages.join(QLatin1Char('\n')).toStdString();
}

// The tree groups employees by a field chosen above it, and a click on a node narrows the grid to
// that group.
TEST_F(BaseDataDesk, TheTreesListByTheirChoice)
{
    // One shared branch, and one employee without a department: the two cases that decide how many
    // nodes each grouping gets.
    hub.exec(QStringLiteral("insert into B_Emp (EID, EName, EFD, EDep) values ('E01', '王小明', '总店', '美发部'), "
                            "('E02', '李小红', '总店', '')"));
    TFrmBaseEmp w;
    w.show();
    ASSERT_EQ(w.Tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w.Tree->topLevelItem(0);
    // Two employees with the same 总店 make a single node.
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("总店"));
    // Sends the signal of the choice by hand; index 1 groups by department.
    emit w.TreeKind->itemIndexChanged(1);
    // The root is fetched again because the switch fills the tree anew, and the old pointer may
    // refer to a deleted item.
    root = w.Tree->topLevelItem(0);
    // The empty department of E02 gets no node.
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("美发部"));
    w.TreeNodeClicked(root->child(0));
    EXPECT_EQ(w.Grid->model()->rowCount(), 1);
}

// Deleting asks once in general and a second time, with counts, when bills still refer to the
// item. A no to the second question must leave everything in place.
TEST_F(BaseDataDesk, DeletingAnItemThatBillsStillHoldNamesThemAndAsksAgain)
{
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name) values ('G01', '剪发'), ('G02', '烫发')"));
    const qint64 id = cell(QStringLiteral("select AG_ID from B_Goods where G_ID = 'G01'")).toInt();
    // Two bill rows and, below, one package row point to the item by its key; these are the 2 and
    // the 1 in the expected warning.
    hub.exec(QStringLiteral("insert into D_YW (YID, AG_ID, G_ID, G_Name) values ('XF1', %1, 'G01', '剪发'), "
                            "('XF2', %1, 'G01', '剪发')").arg(id));
    hub.exec(QStringLiteral("insert into P_VIPTimeXF (PYID, AG_ID, G_ID, G_Name) values ('T1', %1, 'G01', '剪发')").arg(id));
    TFrmBaseGoods w;
    w.show();
    ASSERT_EQ(w.DataSet().value(0, QStringLiteral("G_ID")).toString(), QStringLiteral("G01"));
    // The delete button works on the current row, so one has to be chosen first.
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(0, 0));

    // Says yes to the ordinary question and no to the one that warns of use, which contains 仍被使用.
    desk.answer = [](const QString& text) { return !text.contains(QStringLiteral("仍被使用")); };
    w.sptDelete->click();
    ASSERT_EQ(desk.messages.size(), 2);
    EXPECT_EQ(desk.messages[0], DeskFolder::text("1034"));
    EXPECT_TRUE(desk.messages[1].contains(QStringLiteral("消费单 2 条、套餐 1 条"))) << desk.messages[1].toStdString();
    // The refused second question kept both items in the list.
    EXPECT_EQ(w.Grid->model()->rowCount(), 2);

    // From here on every question is answered with yes.
    desk.answer = [](const QString&) { return true; };
    desk.messages.clear();
    w.sptDelete->click();
    EXPECT_EQ(w.Grid->model()->rowCount(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_Goods where G_ID = 'G01'")), 0);
    // The bills keep their copy of the item.
    EXPECT_EQ(count(QStringLiteral("select count(*) from D_YW where G_Name = '剪发'")), 2);

    // An item nothing holds: 1034 only; an empty list: nothing at all.
    desk.messages.clear();
    // No row is chosen again: after the deletion the remaining G02 must have become current by
    // itself.
    w.sptDelete->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1034")});
    desk.messages.clear();
    // The list is now empty, so there is nothing to ask about.
    w.sptDelete->click();
    EXPECT_TRUE(desk.messages.isEmpty());
}

// New and edit both go through the editor runner, so the test can see which record each way opens.
// New is marked by the key -1, and an edit carries the Aut_ID of the current row.
TEST_F(BaseDataDesk, NewAndEditFromTheListsOpenTheirEditors)
{
    hub.exec(QStringLiteral("insert into B_VC (VCID, VCName) values ('V01', '华美日化')"));
    TFrmBaseVC w;
    w.show();
    qint64 opened = 0;
    // Takes the place of the usual way to run an editor dialog, so the test drives the dialog
    // itself instead of waiting for a user.
    CatalogKit::setEditorRunner([&](QDialog& d) {
        // Casting to a reference throws if the list opens any other editor, which fails the test.
        auto& e = dynamic_cast<TFrmBaseVCEdit&>(d);
        opened = e.RecordKey;
        e.show();
        // A new partner is filled in and saved; for an edit, noting the key is enough.
        if (e.RecordKey == -1) {
            type(e.edtVCID, QStringLiteral("V02"));
            type(e.edtVCName, QStringLiteral("丽人美容院"));
            e.btnOk->click();
        }
    });
    w.sptNew->click();
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(w.Grid->model()->rowCount(), 2);   // new refreshes the list
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(1, 0));
    // Grid rows and data rows can be in different order, so the grid row is translated before the
    // key is read.
    const qint64 second = w.DataSet().value(w.Grid->model()->sourceRow(1), QStringLiteral("Aut_ID")).toInt();
    // The button, Enter in the grid, a double click and the pop-up "保存" all edit the current row.
    const std::vector<std::function<void()>> ways{
        [&] { w.sptOK->click(); },
        [&] { QTest::keyClick(w.Grid->view(), Qt::Key_Return); },
        [&] { emit w.Grid->view()->doubleClicked(w.Grid->model()->index(1, 0)); },
        [&] { w.findChild<QAction*>(QStringLiteral("N3"))->trigger(); },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        // Cleared before each way; a way that opens nothing would otherwise pass on the key left
        // by the one before.
        opened = 0;
        ways[i]();
        EXPECT_EQ(opened, second);
    }
    // Editing does not reload the list.
    EXPECT_EQ(w.Grid->view()->currentIndex().row(), 1);
}

// After a save the partner editor offers a blank record, and the second save must meet the
// duplicate check just like the first record of a new editor would.
TEST_F(BaseDataDesk, APartnerSavedTwiceWithTheSameCodeIsRefusedTheSecondTime)
{
    TFrmBaseVCEdit e(nullptr, -1);
    e.show();
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("VCType")), QStringLiteral("客户"));
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("TypeName")), QStringLiteral("次"));
    type(e.edtVCID, QStringLiteral("V01"));
    type(e.edtVCName, QStringLiteral("华美日化"));
    type(box(e, "CreidMoney"), QStringLiteral("5000"));
    e.btnOk->click();
    // The next partner is blank, with the list defaults only.
    EXPECT_TRUE(e.edtVCID->text().isEmpty());
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("VCType")), QStringLiteral("客户"));
    type(e.edtVCID, QStringLiteral("V01"));
    type(e.edtVCName, QStringLiteral("另一家"));
    e.btnOk->click();
    // The messages were not cleared in between, so the list shows both saves in order: the first
    // stored, the second refused for its code.
    EXPECT_EQ(desk.messages, (QStringList{DeskFolder::text("1029"), DeskFolder::text("3001")}));
    desk.messages.clear();
    // The code is still the duplicate V01, yet just 2007 appears: a missing name is reported
    // before duplicates are looked for.
    type(e.edtVCName, QString());
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("2007")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_VC")), 1);
    // Needs no condition, because the count above proved there is a single partner.
    EXPECT_EQ(cell(QStringLiteral("select CreidMoney from B_VC")).toCurrency(), Currency::fromInt(5000));
}

// Employees follow the item flow: the code counts up and the chosen lists carry over. The second
// record is saved as well, which shows that the carried values are really in the row and not
// merely on display.
TEST_F(BaseDataDesk, AnEmployeeSavedStartsTheNextWithTheNextCodeAndTheSameLists)
{
    TFrmBaseEmpEdit e(nullptr, -1);
    e.show();
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("EFD")), QStringLiteral("总店"));
    EXPECT_EQ(e.Source.FieldText(QStringLiteral("Sex")), QStringLiteral("男"));
    desk.messages.clear();
    // Nothing has been typed yet, so the save stops with 2008, the employee's message for missing
    // entries.
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("2008")});
    // Both choices replace the starting values, so finding them again in the next record means
    // they were carried over.
    choose(list(e, "Sex"), QStringLiteral("女"));
    choose(list(e, "Marry"), QStringLiteral("已婚"));
    type(e.edtEID, QStringLiteral("E099"));
    type(e.edtEName, QStringLiteral("李小红"));
    type(box(e, "Wage"), QStringLiteral("3200.50"));
    desk.messages.clear();
    e.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
    // Counting up carries through the digits: 099 becomes 100.
    EXPECT_EQ(e.edtEID->text(), QStringLiteral("E100"));
    EXPECT_EQ(list(e, "Sex")->currentText(), QStringLiteral("女"));
    EXPECT_EQ(list(e, "Marry")->currentText(), QStringLiteral("已婚"));
    EXPECT_EQ(list(e, "EDep")->currentText(), QStringLiteral("美发部"));
    // A name is all that is typed; code, sex and marital status must come from what the editor
    // prepared.
    type(e.edtEName, QStringLiteral("王小明"));
    e.btnOk->click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_Emp where EID = 'E100' and Sex = '女' and Marry = '已婚'")), 1);
    EXPECT_EQ(cell(QStringLiteral("select Wage from B_Emp where EID = 'E099'")).toCurrency(), Currency::fromDouble(3200.5));
}

// Opening a module a second time must lead back to its existing window, not to another copy.
TEST(BaseDataModules, TheFourModulesOpenTheirWindowsOnce)
{
    RightsDesk d;
    Captions::installLoader();
    // Comes before the first OpenModule, which needs the catalog's windows to be known under their
    // tags.
    DeskCatalog::install();
    TFrmMain main;
    const struct {
        int tag;
        const char* name;
    } cases[] = {{2001, "FrmBType"}, {2002, "FrmBaseGoods"}, {2003, "FrmBaseVC"}, {2004, "FrmBaseEmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        main.OpenModule(c.tag);
        main.OpenModule(c.tag);
        // Looks the window up by tag after both calls and checks by its object name that the tag
        // leads to the right one.
        QWidget* w = ModuleRegistry::openWindow(c.tag);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
    }
    // Eight calls for four tags, but one window for each tag.
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 4);
}
