// Import of base data from .xls and .xlsx files (made by the tests) into the
// account set of a real memberhub through the column maps: header row, the
// last data row, the stop at an empty row, duplicate codes (in the table and
// inside the file), a bad number, an over-long name, member balances; the
// dialog's message with the counts; a corrupt file and a missing map import
// nothing; through the desk's own composition, the progress box from the
// start of the reading and a cancelled import told as cancelled, at once
// even while the reading is slow; hostile files refused or read in bounded
// memory.
#include "HostileSheetsSupport.h"
#include "XlsWriterSupport.h"
#include "excel/ExcelImport.h"
#include "excel/FrmExcelInOut.h"
#include "members/FrmBaseVIPList.h"
#include "support/DeskComposition.h"
#include "support/HubFixture.h"
#include "support/DeskDriving.h"

#include "DM.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using XlsFixture::Rows;

// A column map for items written the way the editor stores one.
void writeGoodsMap(const QString& appDir)
{
    QDir(appDir).mkpath(QStringLiteral("Exel"));
    const QString path = ExcelImport::columnMapPath(appDir, QStringLiteral("B_Goods"));
    Schema::buildColumnMap(path);
    SqliteDb map(path);
    const std::vector<std::vector<Value>> rows{
        {"G_ID", "编号", 1, ""},  {"G_Name", "名称", 2, ""}, {"GType", "类别", 3, ""},
        {"S_Price", "售价", 4, ""}, {"XNum", "数量", 5, ""}, {"Remark", "", 0, "导入"},
        {"G_Unit", "", 0, ""},
    };
    for (const auto& r : rows)
        map.execute(QStringLiteral("insert into ININF (Field, XColTitle, XCol, FTableName) values (?, ?, ?, ?)"), r);
}

QStringList column(HubServer& hub, const QString& sql)
{
    SqliteDb db(hub.databasePath());
    SqliteStatement st = db.prepare(sql);
    QStringList out;
    while (st.step()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i)
            cells << st.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

const QString LongName = QString(101, QChar(u'长'));

Rows goodsSheet()
{
    return {
        {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("类别"), QStringLiteral("售价"), QStringLiteral("数量")},
        {QStringLiteral("G10"), QStringLiteral("精剪"), QStringLiteral("服务项目"), 20.0, 5.0},
        {QStringLiteral("g01"), QStringLiteral("重复"), QStringLiteral("服务项目"), 1.0, 1.0},        // in the table
        {QStringLiteral("G11"), QStringLiteral("坏价"), QStringLiteral("商品"), QStringLiteral("abc"), 1.0},
        {QStringLiteral("G12"), LongName, QStringLiteral("商品"), 3.0, 1.0},
        {QStringLiteral("G10"), QStringLiteral("又一个"), QStringLiteral("商品"), 4.0, 1.0},       // in the file
        {QStringLiteral("G13"), QStringLiteral("O'Neil 洗发水"), QStringLiteral("商品"), QStringLiteral("7.5"), 2.0},
        {1014.0, QStringLiteral("最后一行"), QStringLiteral("商品"), 9.0, 1.0},
        {},
        {QStringLiteral("G15"), QStringLiteral("空行之后"), QStringLiteral("商品"), 1.0, 1.0},
    };
}

class ExcelImportHub : public ::testing::TestWithParam<const char*> {
protected:
    ExcelImportHub()
        : hub([](SqliteDb& db) {
            db.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, GType, S_Price) values ('G01', '剪发', '服务项目', 20)"));
        })
    {
        folder = std::make_unique<DeskFolder>();
        folder->connect(hub.port());
    }
    QString sheet(const Rows& rows)
    {
        const QString ext = QString::fromLatin1(GetParam());
        const QString path = folder->dir().file(QStringLiteral("in.") + ext);
        EXPECT_TRUE(ext == u"xls" ? XlsFixture::writeXls(path, rows) : XlsFixture::writeXlsx(path, rows));
        return path;
    }
    HubServer hub;
    std::unique_ptr<DeskFolder> folder;
};

} // namespace

TEST_P(ExcelImportHub, ItemsImportWithEachRefusalNamed)
{
    writeGoodsMap(folder->path());
    const ExcelImport::Result r =
        ExcelImport::run(folder->path(), QStringLiteral("B_Goods"), QString(), sheet(goodsSheet()));
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.imported, 3);
    ASSERT_EQ(r.refused.size(), 4u);
    EXPECT_EQ(r.refused[0].row, 3);
    EXPECT_TRUE(r.refused[0].reason.contains(QStringLiteral("已存在"))) << r.refused[0].reason.toStdString();
    EXPECT_EQ(r.refused[1].row, 4);
    EXPECT_TRUE(r.refused[1].reason.contains(QStringLiteral("D 列（售价）"))) << r.refused[1].reason.toStdString();
    EXPECT_TRUE(r.refused[1].reason.contains(QStringLiteral("abc")));
    EXPECT_EQ(r.refused[2].row, 5);
    EXPECT_TRUE(r.refused[2].reason.contains(QStringLiteral("第 5 行 B 列（名称）"))) << r.refused[2].reason.toStdString();
    EXPECT_TRUE(r.refused[2].reason.contains(QStringLiteral("100")));
    EXPECT_EQ(r.refused[3].row, 6);
    EXPECT_TRUE(r.refused[3].reason.contains(QStringLiteral("G10")));

    EXPECT_EQ(column(hub, QStringLiteral("select G_ID, G_Name, GType, S_Price, XNum, Remark, G_Unit from B_Goods order by AG_ID"))
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              QStringList({"G01|剪发|服务项目|20|0||", "G10|精剪|服务项目|20|5|导入|",
                           "G13|O'Neil 洗发水|商品|7.5|2|导入|", "1014|最后一行|商品|9|1|导入|"})
                  .join(QLatin1Char('\n'))
                  .toStdString());
}

TEST_P(ExcelImportHub, DialogShowsFinishedWithTheCountsAndCorruptFilesImportNothing)
{
    writeGoodsMap(folder->path());
    const QString good = sheet({goodsSheet()[0], goodsSheet()[1]});
    folder->dir().write(QStringLiteral("bad.xlsx"), QByteArray("PK\x03\x04 not really a zip", 25));
    folder->dir().write(QStringLiteral("bad.xls"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(700, '\x07'));
    struct Case {
        QString file;
        bool accepted;
        QString message;
    };
    const Case cases[] = {
        {folder->dir().file("bad.xlsx"), false, QStringLiteral("已损坏")},
        {folder->dir().file("bad.xls"), false, QStringLiteral("已损坏")},
        {folder->dir().file("missing.xls"), false, QStringLiteral("文件不存在")},
        {good, true, QStringLiteral("导入完成！\n导入 1 行，拒绝 0 行。")},
    };
    // The result box is the only box left: the progress box has gone with
    // the work, so the result's 确定 is the next thing the operator answers.
    int progressBoxes = 0;
    golPub().setMessageSink([&](const QString& text, bool) {
        folder->messages << text;
        for (QWidget* w : QApplication::allWidgets())
            progressBoxes += qobject_cast<QProgressDialog*>(w) != nullptr;
        return false;
    });
    for (const Case& c : cases) {
        folder->messages.clear();
        TFrmExcelInOut d;
        d.ImportTable = QStringLiteral("B_Goods");
        d.show();
        d.bsSkinPageControl1->setCurrentWidget(d.TabIn);
        d.edtFile->setText(c.file);
        d.Ok();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.file.toStdString();
        ASSERT_EQ(folder->messages.size(), 1);
        EXPECT_TRUE(folder->messages[0].contains(c.message)) << folder->messages[0].toStdString();
    }
    EXPECT_EQ(column(hub, QStringLiteral("select count(*) from B_Goods")), QStringList{"2"});
    EXPECT_EQ(progressBoxes, 0);
}

// Hostile files through the dialog's import: each refused before anything
// is sent, with a message that names the file, or read, in memory that does
// not follow what its parts would expand to.
class ExcelImportHostile : public ExcelImportHub {};

TEST_P(ExcelImportHostile, HostileFilesAreRefusedOrReadWithinBounds)
{
    writeGoodsMap(folder->path());
    const QString path = folder->dir().file(QStringLiteral("hostile.xlsx"));
    for (const HostileSheets::Case& c : HostileSheets::cases()) {
        ASSERT_TRUE(c.write(path)) << c.what;
        folder->messages.clear();
        const qint64 grew = HostileSheets::peakGrowthMiB([&] {
            TFrmExcelInOut d;
            d.ImportTable = QStringLiteral("B_Goods");
            d.show();
            d.bsSkinPageControl1->setCurrentWidget(d.TabIn);
            d.edtFile->setText(path);
            d.Ok();
        });
        EXPECT_LE(grew, c.mostMiB) << c.what;
        ASSERT_EQ(folder->messages.size(), 1) << c.what;
        const QString& m = folder->messages[0];
        if (c.read)
            EXPECT_TRUE(m.startsWith(DeskFolder::text(QStringLiteral("1032")))) << c.what << ": " << m.toStdString();
        else
            EXPECT_TRUE(m.contains(QStringLiteral("无法读取：hostile.xlsx"))) << c.what << ": " << m.toStdString();
    }
    EXPECT_EQ(column(hub, QStringLiteral("select count(*) from B_Goods where G_ID <> 'G01' and G_ID <> 'IT01'")),
              QStringList{"0"});
}

INSTANTIATE_TEST_SUITE_P(Xlsx, ExcelImportHostile, ::testing::Values("xlsx"));

// A sheet larger than one batch: rows go in batches (each one transaction),
// refusals are listed across them, a cancel keeps the batches sent and sends
// nothing after them, and a file damaged after its first rows sends nothing.
// The tests' .xls writer makes workbooks of a few hundred rows only: a sheet
// larger than one batch is made as .xlsx (the import is the same for both).
class ExcelImportLarge : public ExcelImportHub {};

TEST_P(ExcelImportLarge, LargeSheetsGoInBatchesAndDamageShowsBeforeAnythingIsSent)
{
    writeGoodsMap(folder->path());
    // Codes as numbers and few distinct texts keep the fixture's string table small.
    Rows rows{goodsSheet()[0]};
    for (int i = 0; i < 4500; ++i)
        rows.push_back({double(500000 + i), QStringLiteral("项目"), QStringLiteral("商品"), 1.0 + i % 7, 1.0});
    rows[4001][0] = QStringLiteral("500010");   // a duplicate in the third batch
    rows[3001][3] = QStringLiteral("abc");      // a bad price in the second
    const QString path = sheet(rows);

    int calls = 0;
    const ExcelImport::Result cancelled =
        ExcelImport::run(folder->path(), QStringLiteral("B_Goods"), QString(), path, [&calls](int done, int total) {
            EXPECT_EQ(total, 4500);
            ++calls;
            return done < 2500;
        });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.imported, 2000);
    EXPECT_EQ(column(hub, QStringLiteral("select count(*), min(G_ID), max(G_ID) from B_Goods where G_ID like '5%'")),
              QStringList{"2000|500000|501999"});
    EXPECT_TRUE(ExcelImport::summary(QStringLiteral("完成"), cancelled).contains(QStringLiteral("取消")));

    hub.exec(QStringLiteral("delete from B_Goods where G_ID like '5%'"));
    const ExcelImport::Result r = ExcelImport::run(folder->path(), QStringLiteral("B_Goods"), QString(), path);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.imported, 4498);
    ASSERT_EQ(r.refused.size(), 2u);
    EXPECT_EQ(r.refused[0].row, 3002);
    EXPECT_EQ(r.refused[1].row, 4002);
    EXPECT_EQ(column(hub, QStringLiteral("select count(*) from B_Goods where G_ID like '5%'")), QStringList{"4498"});

    // Damaged after 3,000 good rows: refused whole, before the first batch.
    {
        QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
        xml += R"(<row r="1"><c r="A1" t="inlineStr"><is><t>编号</t></is></c></row>)";
        for (int r = 2; r <= 3001; ++r)
            xml += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"inlineStr\"><is><t>D" + QByteArray::number(r) +
                   "</t></is></c><c t=\"inlineStr\"><is><t>x</t></is></c></row>";
        xml += "<row r=\"3002\"><c><v>1</v></row></sheetData></worksheet>";
        const QString damaged = folder->dir().file(QStringLiteral("damaged.xlsx"));
        ASSERT_TRUE(XlsFixture::writeXlsxParts(damaged, {{"xl/worksheets/sheet1.xml", xml}}));
        EXPECT_THROW(ExcelImport::run(folder->path(), QStringLiteral("B_Goods"), QString(), damaged), ExcelImport::ImportError);
        EXPECT_EQ(column(hub, QStringLiteral("select count(*) from B_Goods where G_ID like 'D%'")), QStringList{"0"});
    }
    // The records end at the first row whose first cell is empty: damage
    // after it (read ahead while the rows are checked) is not theirs.
    {
        QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
        xml += R"(<row r="1"><c r="A1" t="inlineStr"><is><t>编号</t></is></c></row>)";
        for (int r = 2; r <= 1500; ++r)
            xml += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"inlineStr\"><is><t>" +
                   (r == 1002 ? QByteArray() : "E" + QByteArray::number(r)) + "</t></is></c><c t=\"inlineStr\"><is><t>x</t></is></c></row>";
        xml += "<row r=\"1501\"><c><v>1</v></row></sheetData></worksheet>";
        const QString endsFirst = folder->dir().file(QStringLiteral("ends-before-damage.xlsx"));
        ASSERT_TRUE(XlsFixture::writeXlsxParts(endsFirst, {{"xl/worksheets/sheet1.xml", xml}}));
        const ExcelImport::Result ended = ExcelImport::run(folder->path(), QStringLiteral("B_Goods"), QString(), endsFirst);
        EXPECT_EQ(ended.imported, 1000);
        EXPECT_TRUE(ended.refused.empty());
        EXPECT_EQ(column(hub, QStringLiteral("select count(*), sum(G_ID = 'E1001'), sum(G_ID = 'E1003') from B_Goods "
                                             "where G_ID like 'E%'")),
                  QStringList{"1000|1|0"});
    }
}

TEST_P(ExcelImportHub, MembersRefuseBalancesAndPointsButTakeZeros)
{
    QDir(folder->path()).mkpath(QStringLiteral("Exel"));
    const QString path = ExcelImport::columnMapPath(folder->path(), QStringLiteral("P_VIP"));
    Schema::buildColumnMap(path);
    {
        SqliteDb map(path);
        for (const auto& r : std::vector<std::vector<Value>>{{"P_VIP", "卡号", 1, ""}, {"VIPName", "姓名", 2, ""},
                                                             {"VIPMoney", "余额", 3, ""}, {"VIPRecord", "积分", 4, ""},
                                                             {"JoinDate", "入会日期", 5, ""}, {"VIPStatus", "", 0, "正常使用"}})
            map.execute(QStringLiteral("insert into ININF (Field, XColTitle, XCol, FTableName) values (?, ?, ?, ?)"), r);
    }
    const Rows rows{
        {QStringLiteral("卡号"), QStringLiteral("姓名"), QStringLiteral("余额"), QStringLiteral("积分"), QStringLiteral("入会日期")},
        {QStringLiteral("8001"), QStringLiteral("张三"), 0.0, {}, QDate(2026, 3, 8)},
        {QStringLiteral("8002"), QStringLiteral("李四"), 100.0, 0.0, QDate(2026, 3, 9)},
        {QStringLiteral("8003"), QStringLiteral("王五"), {}, 12.0, QStringLiteral("2026-03-10")},
        {QStringLiteral("8004"), QStringLiteral("赵六"), {}, {}, QStringLiteral("三月")},
    };
    const ExcelImport::Result r = ExcelImport::run(folder->path(), QStringLiteral("P_VIP"), QString(), sheet(rows));
    EXPECT_EQ(r.imported, 1);
    ASSERT_EQ(r.refused.size(), 3u);
    EXPECT_TRUE(r.refused[0].reason.contains(QStringLiteral("C 列（余额）")));
    EXPECT_TRUE(r.refused[1].reason.contains(QStringLiteral("D 列（积分）")));
    EXPECT_TRUE(r.refused[2].reason.contains(QStringLiteral("不是日期")));
    EXPECT_EQ(column(hub, QStringLiteral("select P_VIP, VIPName, VIPMoney, VIPStatus, JoinDate from P_VIP where P_VIP like '800%'"))
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              "8001|张三|0|正常使用|2026-03-08 00:00:00");
}

INSTANTIATE_TEST_SUITE_P(Both, ExcelImportHub, ::testing::Values("xls", "xlsx"));
INSTANTIATE_TEST_SUITE_P(Xlsx, ExcelImportLarge, ::testing::Values("xlsx"));

TEST(ExcelImport, MissingOrEmptyColumnMapStopsBeforeAnything)
{
    TestDir dir;
    EXPECT_THROW(ExcelImport::loadColumnMap(ExcelImport::columnMapPath(dir.path(), "B_VC")), ExcelImport::ImportError);
    QDir(dir.path()).mkpath(QStringLiteral("Exel"));
    Schema::buildColumnMap(ExcelImport::columnMapPath(dir.path(), "B_VC"));
    EXPECT_THROW(ExcelImport::loadColumnMap(ExcelImport::columnMapPath(dir.path(), "B_VC")), ExcelImport::ImportError);
    // The shipped map of members leaves balances, points and counts out.
    Schema::buildColumnMap(ExcelImport::columnMapPath(dir.path(), "P_VIP"), QStringLiteral("P_VIP"));
    for (const ExcelImport::MapRow& m : ExcelImport::loadColumnMap(ExcelImport::columnMapPath(dir.path(), "P_VIP")))
        EXPECT_FALSE(ExcelImport::isMovementField(QStringLiteral("P_VIP"), m.field)) << m.field.toStdString();
}

TEST(ExcelImportCategories, KindComesFromTheWindowAndCodesAreUniquePerKind)
{
    HubServer hub([](SqliteDb& db) {
        db.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName) values ('会员类别', 'C1', '金卡'), ('项目类别', 'C2', '洗发')"));
    });
    DeskFolder folder;
    folder.connect(hub.port());
    QDir(folder.path()).mkpath(QStringLiteral("Exel"));
    Schema::buildColumnMap(ExcelImport::columnMapPath(folder.path(), "B_BaseType"), QStringLiteral("B_BaseType"));
    const QString path = folder.dir().file(QStringLiteral("kinds.xlsx"));
    ASSERT_TRUE(XlsFixture::writeXlsx(path, {{QStringLiteral("编号"), QStringLiteral("名称")},
                                             {QStringLiteral("C2"), QStringLiteral("银卡")},     // C2 only in another kind
                                             {QStringLiteral("c1"), QStringLiteral("重复")},
                                             {QStringLiteral("C3"), QStringLiteral("普通卡")}}));

    // A cancelled import sends nothing.
    const ExcelImport::Result cancelled = ExcelImport::run(folder.path(), QStringLiteral("B_BaseType"),
                                                           QStringLiteral("会员类别"), path,
                                                           [](int, int) { return false; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(column(hub, QStringLiteral("select count(*) from B_BaseType where BType='会员类别'")), QStringList{"1"});

    const ExcelImport::Result r =
        ExcelImport::run(folder.path(), QStringLiteral("B_BaseType"), QStringLiteral("会员类别"), path);
    EXPECT_EQ(r.imported, 2);
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_EQ(r.refused[0].row, 3);
    EXPECT_EQ(column(hub, QStringLiteral("select TID, TName from B_BaseType where BType='会员类别' order by Aut_ID")),
              (QStringList{"C1|金卡", "C2|银卡", "C3|普通卡"}));
}

namespace {

QPushButton* cancelButtonOf(QProgressDialog& box)
{
    for (QPushButton* b : box.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消") && b->isVisible())
            return b;
    return nullptr;
}

// The member list's import as memberdesk composes it: the login typed, the
// member list from the main window's tool button, its "导出" opening the
// spreadsheet dialog, the file typed into "Excel In", OK. `onProgress` meets
// the progress box when it shows.
class ExcelImportDesk : public ::testing::Test {
protected:
    static constexpr int Members = 4500;

    ExcelImportDesk()
    {
        copyShippedFiles(desk.path());
        desk.pointAt(hub.port());
        QDir(desk.path()).mkpath(QStringLiteral("Exel"));
        const QString map = ExcelImport::columnMapPath(desk.path(), QStringLiteral("P_VIP"));
        Schema::buildColumnMap(map);
        SqliteDb db(map);
        for (const auto& r : std::vector<std::vector<Value>>{{"P_VIP", "卡号", 1, ""}, {"VIPName", "姓名", 2, ""},
                                                             {"VIPStatus", "", 0, "正常使用"}})
            db.execute(QStringLiteral("insert into ININF (Field, XColTitle, XCol, FTableName) values (?, ?, ?, ?)"), r);
        // Rows enough for the reading to span many turns of the event loop.
        Rows rows{{QStringLiteral("卡号"), QStringLiteral("姓名")}};
        for (int i = 0; i < Members; ++i)
            rows.push_back({QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("会员")});
        sheetPath = desk.dir().file(QStringLiteral("members.xlsx"));
        EXPECT_TRUE(XlsFixture::writeXlsx(sheetPath, rows));
    }

    void importThroughTheDesk(const std::function<void(QProgressDialog&)>& onProgress)
    {
        DeskStartup::InstallWindows();
        ModalDriver modal;
        modal.on("TFrmBaseLogin", [](QDialog&) { typeLogin(); });
        TFrmMain main;
        ASSERT_TRUE(DeskStartup::Start(main)) << desk.messages.join('|').toStdString();
        main.show();
        QApplication::setActiveWindow(&main);
        settle();
        click(toolButton(main, 2005));
        QMdiSubWindow* sub = main.mdiArea()->activeSubWindow();
        ASSERT_NE(sub, nullptr);
        auto* list = qobject_cast<TFrmBaseVIP*>(sub->widget());
        ASSERT_NE(list, nullptr);

        modal.on("TFrmExcelInOut", [&](QDialog& d) {
            auto& x = static_cast<TFrmExcelInOut&>(d);
            QTabBar* tabs = x.bsSkinPageControl1->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(x.bsSkinPageControl1->indexOf(x.TabIn)).center());
            settle();
            click(x.edtFile);
            ASSERT_EQ(focus(), x.edtFile);
            QTest::keyClicks(focus(), sheetPath);
            EXPECT_EQ(x.edtFile->text(), sheetPath);
            modal.on("QProgressDialog", [&](QDialog& box) { onProgress(static_cast<QProgressDialog&>(box)); });
            click(x.sptOK);
        });
        desk.messages.clear();
        click(list->btnExport);
        EXPECT_TRUE(modal.idle());
        EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    }

    int members()
    {
        SqliteDb db(hub.databasePath());
        return int(db.scalar(QStringLiteral("select count(*) from P_VIP where P_VIP like 'M%'")).toInt());
    }

    HubServer hub;
    DeskFolder desk;
    QString sheetPath;
};

} // namespace

// The box shows with 取消 as soon as the file is being read; 取消 there stops
// the reading, nothing is written, and the box that follows says the import
// was cancelled, not finished.
TEST_F(ExcelImportDesk, CancelWhileReadingStopsItAndSaysSo)
{
    bool sawReading = false;
    importThroughTheDesk([&](QProgressDialog& box) {
        sawReading = box.isVisible() && box.labelText().contains(QStringLiteral("读取"));
        click(cancelButtonOf(box));
    });
    EXPECT_TRUE(sawReading);
    ASSERT_EQ(desk.messages.size(), 1) << desk.messages.join('|').toStdString();
    EXPECT_TRUE(desk.messages[0].startsWith(QStringLiteral("导入已取消"))) << desk.messages[0].toStdString();
    EXPECT_TRUE(desk.messages[0].contains(QStringLiteral("导入 0 行"))) << desk.messages[0].toStdString();
    EXPECT_FALSE(desk.messages[0].contains(DeskFolder::text(QStringLiteral("1032"))));
    EXPECT_EQ(members(), 0);
}

// 取消 while the rows go out keeps the batch already written, and the box
// says the import was cancelled and how many rows it wrote before.
TEST_F(ExcelImportDesk, CancelWhileSendingTellsWhatWasWritten)
{
    importThroughTheDesk([&](QProgressDialog& box) {
        // Watched at each turn the import gives the event loop; cancelled past the first batch.
        auto* watch = new QTimer(&box);
        QObject::connect(watch, &QTimer::timeout, &box, [&box, watch] {
            if (box.maximum() == Members && box.value() >= 2500) {
                watch->stop();
                click(cancelButtonOf(box));
            }
        });
        watch->start(0);
    });
    ASSERT_EQ(desk.messages.size(), 1) << desk.messages.join('|').toStdString();
    EXPECT_TRUE(desk.messages[0].startsWith(QStringLiteral("导入已取消"))) << desk.messages[0].toStdString();
    EXPECT_TRUE(desk.messages[0].contains(QStringLiteral("导入 2000 行"))) << desk.messages[0].toStdString();
    EXPECT_FALSE(desk.messages[0].contains(DeskFolder::text(QStringLiteral("1032"))));
    EXPECT_EQ(members(), 2000);
}

// 取消 while the reading is slow (a part that takes long to read) returns to
// the window at once: the window never waits for the reading to see its stop.
TEST_F(ExcelImportDesk, CancelNeverWaitsForTheReading)
{
    HostileSheets::SlowReading slow;
    importThroughTheDesk([&](QProgressDialog& box) { click(cancelButtonOf(box)); });
    EXPECT_FALSE(HostileSheets::SlowReading::waitedOut());
    slow.release();
    ASSERT_EQ(desk.messages.size(), 1) << desk.messages.join('|').toStdString();
    EXPECT_TRUE(desk.messages[0].startsWith(QStringLiteral("导入已取消"))) << desk.messages[0].toStdString();
    EXPECT_EQ(members(), 0);
}
