// Bound editors over member rows served by a real memberhub: editing,
// cancelling, posting, a new row with its defaults, and OK with nothing pending.
#include "support/HubFixture.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "SqliteDb.h"
#include "kit/DataBinding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Binds a set of plain Qt controls to one member row and follows an edit along its whole path. A
// change in a control makes the TDataSource pending, Post moves it into the ClientDataSet, and
// applyUpdates sends it to the hub's database. The checks look at each stage apart: the controls,
// source, data and, through cell, the stored row. The members are declared in the order they
// depend on each other, with source built on data and binder on source.
class BoundEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPSex, VIPBirthDate, isXQ, VIPRemark, Discount) "
                                "values ('A001', '张三', '男', '1990-05-06 00:00:00', 0, 'old note', 9.5)"));
        desk.connect(hub.port());
        data.open(QStringLiteral("select * from P_VIP order by Aut_ID"));
        // The items must be there before Refresh, or the stored sex would have no entry to select.
        sex.addItems({QStringLiteral("男"), QStringLiteral("女")});
        binder.bindEdit(&card, QStringLiteral("P_VIP"));
        binder.bindEdit(&name, QStringLiteral("VIPName"));
        binder.bindCombo(&sex, QStringLiteral("VIPSex"));
        binder.bindDate(&birth, QStringLiteral("VIPBirthDate"));
        binder.bindCheck(&stopped, QStringLiteral("isXQ"));
        binder.bindMemo(&remark, QStringLiteral("VIPRemark"));
        binder.bindText(&discount, QStringLiteral("Discount"));
        // Comes after the bindings, so that the controls are filled from the current row.
        source.Refresh();
    }

    // Reads the database file over its own connection, so it sees what the hub stored and not what
    // data holds in memory.
    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }

    HubServer hub;
    DeskFolder desk;
    ClientDataSet data = DM().NewDataSet();
    TDataSource source{data};
    TDataBinder binder{source};
    QLineEdit card, name;
    QComboBox sex;
    TDBDateEdit birth;
    QCheckBox stopped;
    QPlainTextEdit remark;
    QLabel discount;
};

} // namespace

TEST_F(BoundEditor, ControlsShowTheRowAndTextTakesTheColumnWidth)
{
    EXPECT_EQ(card.text(), QStringLiteral("A001"));
    EXPECT_EQ(name.text(), QStringLiteral("张三"));
    EXPECT_EQ(sex.currentText(), QStringLiteral("男"));
    EXPECT_EQ(birth.date(), QDate(1990, 5, 6));
    EXPECT_FALSE(stopped.isChecked());
    EXPECT_EQ(remark.toPlainText(), QStringLiteral("old note"));
    EXPECT_EQ(discount.text(), QStringLiteral("9.5"));
    // The test sets no length on either box, so the limit of 20 comes from the binding.
    EXPECT_EQ(card.maxLength(), 20);
    EXPECT_EQ(name.maxLength(), 20);
    // Filling the controls from the row must not count as an edit.
    EXPECT_FALSE(source.IsPending());
}

TEST_F(BoundEditor, CancelRestoresTheStoredRow)
{
    QTest::keyClicks(&name, QStringLiteral("feng"));
    stopped.click();
    EXPECT_TRUE(source.IsPending());
    EXPECT_EQ(source.state(), TDataSource::State::Edit);
    QSignalSpy cancelled(&source, &TDataSource::cancelled);
    source.Cancel();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(name.text(), QStringLiteral("张三"));
    EXPECT_FALSE(stopped.isChecked());
    EXPECT_FALSE(source.IsPending());
    // The edits were held in the source and never posted, so the data set has no change to undo.
    EXPECT_EQ(data.changeCount(), 0);
}

TEST_F(BoundEditor, PostAndApplyReachTheAccountSet)
{
    name.clear();
    QTest::keyClicks(&name, QStringLiteral("Li Si"));
    stopped.click();
    birth.Clear();
    remark.setPlainText(QStringLiteral("new note"));
    // The fields stand in the order they were edited, not bound: isXQ comes before VIPBirthDate
    // here although birth was bound before stopped.
    EXPECT_EQ(source.PendingFields(),
              (QStringList{QStringLiteral("VIPName"), QStringLiteral("isXQ"), QStringLiteral("VIPBirthDate"),
                           QStringLiteral("VIPRemark")}));
    QSignalSpy posted(&source, &TDataSource::posted);
    // Posting fills the data set only; the hub has the new values after applyUpdates below.
    EXPECT_TRUE(source.PostIfPending());
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(source.state(), TDataSource::State::Browse);
    ASSERT_EQ(data.applyUpdates(0), 0) << data.lastErrorText().toStdString();

    EXPECT_EQ(cell(QStringLiteral("select VIPName from P_VIP")).toString(), QStringLiteral("Li Si"));
    EXPECT_TRUE(cell(QStringLiteral("select isXQ from P_VIP")).toBool());
    // A cleared date is stored as null, not as an empty text or a zero date.
    EXPECT_TRUE(cell(QStringLiteral("select VIPBirthDate from P_VIP")).isNull());
    EXPECT_EQ(cell(QStringLiteral("select VIPRemark from P_VIP")).toString(), QStringLiteral("new note"));
    EXPECT_EQ(cell(QStringLiteral("select VIPSex from P_VIP")).toString(), QStringLiteral("男"));
}

TEST_F(BoundEditor, NewRowTakesItsDefaultsAndIsPendingUntilPosted)
{
    // Must be set before Append, which runs it for the new row; the defaults are then already in
    // the controls when Append returns.
    source.setOnNewRecord([](TDataSource& s) {
        s.SetField(QStringLiteral("VIPSex"), QStringLiteral("女"));
        s.SetField(QStringLiteral("Discount"), Currency::fromInt(10));
    });
    QSignalSpy newRecord(&source, &TDataSource::newRecord);
    source.Append();
    EXPECT_EQ(newRecord.count(), 1);
    EXPECT_EQ(source.state(), TDataSource::State::Insert);
    EXPECT_TRUE(card.text().isEmpty());
    EXPECT_TRUE(birth.IsEmpty());
    EXPECT_EQ(sex.currentText(), QStringLiteral("女"));
    EXPECT_EQ(discount.text(), QStringLiteral("10"));
    // The row is pending before any key is pressed, so an untouched new row can still be posted.
    EXPECT_TRUE(source.IsPending());
    EXPECT_EQ(data.recordCount(), 1);   // nothing reaches the data set before Post

    QTest::keyClicks(&card, QStringLiteral("A002"));
    QTest::keyClicks(&name, QStringLiteral("Wang"));
    source.Post();
    EXPECT_EQ(data.recordCount(), 2);
    ASSERT_EQ(data.applyUpdates(0), 0) << data.lastErrorText().toStdString();
    // In SQLite, joining with a null gives null, so this one text also proves that both defaults
    // and the typed name were stored.
    EXPECT_EQ(cell(QStringLiteral("select VIPSex || '/' || VIPName || '/' || Discount from P_VIP where P_VIP = 'A002'"))
                  .toString(),
              QStringLiteral("女/Wang/10"));

    // A new row dropped with Cancel leaves nothing behind.
    source.Append();
    source.Cancel();
    EXPECT_EQ(data.recordCount(), 2);
    // The earlier row was already applied, so any change counted here would come from the
    // cancelled one.
    EXPECT_EQ(data.changeCount(), 0);
}

TEST_F(BoundEditor, OkDoesNothingWhenNothingIsPending)
{
    QSignalSpy posted(&source, &TDataSource::posted);
    EXPECT_FALSE(source.PostIfPending());   // untouched

    // Typed and typed back: the same as untouched.
    QTest::keyClick(&name, Qt::Key_End);
    QTest::keyClicks(&name, QStringLiteral("x"));
    EXPECT_TRUE(source.IsPending());
    QTest::keyClick(&name, Qt::Key_Backspace);
    // Pending follows from a comparison with the stored value, not from a mark set by typing: 张三x
    // differs from 张三, and after Backspace the two are equal again.
    EXPECT_FALSE(source.IsPending());
    EXPECT_FALSE(source.PostIfPending());

    // An empty remark on a row whose remark is null is no change either.
    hub.exec(QStringLiteral("update P_VIP set VIPRemark = null"));
    // The update went round the data set, so it is opened again, and Refresh brings the null into
    // the controls.
    data.open(QStringLiteral("select * from P_VIP"));
    source.Refresh();
    // Typing a letter first makes the box really change; clearing it then leaves an empty text to
    // be compared with null.
    remark.setPlainText(QStringLiteral("a"));
    remark.clear();
    EXPECT_FALSE(source.PostIfPending());
    // The spy has run since the top of the test, so this covers both the typed-back name and the
    // empty remark.
    EXPECT_EQ(posted.count(), 0);
    EXPECT_EQ(data.changeCount(), 0);
}

TEST_F(BoundEditor, MovingPostsThePendingRow)
{
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName) values ('A003', '赵六')"));
    // Ordering by Aut_ID keeps A001 first, so Next moves from it to A003.
    data.open(QStringLiteral("select * from P_VIP order by Aut_ID"));
    source.Refresh();
    QTest::keyClicks(&name, QStringLiteral("feng"));
    source.Next();
    EXPECT_EQ(name.text(), QStringLiteral("赵六"));
    // Moving posts into the data set but applies nothing, so the edit still counts as one unsent
    // change.
    EXPECT_EQ(data.changeCount(), 1);
    // Read by row number, because the controls already show the second row.
    EXPECT_EQ(data.value(0, QStringLiteral("VIPName")).toString(), QStringLiteral("张三feng"));
}

// Radio group, combo box by item data and a picture, on item rows.
TEST(BoundControls, RadioComboDataAndImage)
{
    HubServer hub;
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, GType, TypeName) values ('G1', '洗发', '服务', 'T2')"));
    DeskFolder desk;
    desk.connect(hub.port());
    ClientDataSet data = DM().NewDataSet();
    data.open(QStringLiteral("select * from B_Goods"));
    TDataSource source(data);
    TDataBinder binder(source);

    QWidget form;
    auto* service = new QRadioButton(QStringLiteral("服务"), &form);
    auto* goods = new QRadioButton(QStringLiteral("商品"), &form);
    QButtonGroup kinds;
    // The ids 0 and 1 match the positions of the two values given to bindRadio below.
    kinds.addButton(service, 0);
    kinds.addButton(goods, 1);
    QComboBox type;
    // The row stores the code and the user sees the text: T2 in TypeName has to select 二类.
    type.addItem(QStringLiteral("一类"), QStringLiteral("T1"));
    type.addItem(QStringLiteral("二类"), QStringLiteral("T2"));
    QLabel picture;
    picture.resize(40, 40);
    binder.bindRadio(&kinds, QStringLiteral("GType"), {Value("服务"), Value("商品")});
    binder.bindComboData(&type, QStringLiteral("TypeName"));
    binder.bindImage(&picture, QStringLiteral("img1"));
    source.Refresh();

    EXPECT_TRUE(service->isChecked());
    EXPECT_EQ(type.currentText(), QStringLiteral("二类"));
    EXPECT_TRUE(picture.pixmap().isNull());

    goods->click();
    type.setCurrentIndex(0);
    // Qt sends activated only for a choice made by the user, so the test sends it after setting
    // the index in code.
    emit type.activated(0);
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString file = desk.dir().file(QStringLiteral("p.png"));
    ASSERT_TRUE(img.save(file));
    binder.LoadImageFile(QStringLiteral("img1"), file);
    EXPECT_FALSE(picture.pixmap().isNull());
    EXPECT_EQ(source.PendingFields(), (QStringList{"GType", "TypeName", "img1"}));
    source.Post();
    ASSERT_EQ(data.applyUpdates(0), 0) << data.lastErrorText().toStdString();

    SqliteDb db(hub.databasePath());
    EXPECT_EQ(db.scalar(QStringLiteral("select GType || '/' || TypeName from B_Goods")).toString(), QStringLiteral("商品/T1"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The field equals the file byte for byte, so the picture is stored as loaded and not encoded
    // again.
    EXPECT_EQ(db.scalar(QStringLiteral("select img1 from B_Goods")).toBlob(), f.readAll());

    // A null field shows no button and no picture.
    source.Append();
    // An exclusive button group does not let its checked button simply be unchecked, so showing
    // neither is a case of its own for the binding.
    EXPECT_FALSE(service->isChecked());
    EXPECT_FALSE(goods->isChecked());
    EXPECT_EQ(type.currentIndex(), -1);
    EXPECT_TRUE(picture.pixmap().isNull());
    source.Cancel();
    // Cancel returns to the row as posted, with 商品, not to the 服务 it was first opened with.
    EXPECT_TRUE(goods->isChecked());
}
