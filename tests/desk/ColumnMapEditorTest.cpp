// The column-map editor "模版设置" driven offscreen: tables of the account set
// (opened read-only: the file is unchanged), fields of the chosen table, the
// titles of a sample sheet, adding a map row once, editing it in place,
// saving, saving as the import's map (never over an existing file), unsaved
// changes dropped; Ctrl+F2 only beside an account set; the title row read
// beside the window, hostile files refused or read in bounded memory, and
// 取消 there returning at once.
#include "HostileSheetsSupport.h"
#include "XlsWriterSupport.h"
#include "excel/ExcelImport.h"
#include "excel/FrmExcelInOut.h"
#include "excel/FrmExcelSet.h"
#include "support/HubFixture.h"

#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <optional>
#include <gtest/gtest.h>

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class ColumnMapEditorDesk : public ::testing::Test {
protected:
    ColumnMapEditorDesk()
    {
        QDir(folder.path()).mkpath(QStringLiteral("Data"));
        QDir(folder.path()).mkpath(QStringLiteral("Exel"));
        Schema::buildTemplate(accountSet());
        Schema::buildColumnMap(folder.dir().file(QStringLiteral("INTMP.mdb")));
        TFrmExcelInOut::setFileChooser([this](QWidget*, bool, const QString&, const QString&) { return answer; });
    }
    ~ColumnMapEditorDesk() override { TFrmExcelInOut::setFileChooser({}); }
    QString accountSet() { return folder.dir().file(QStringLiteral("Data/QXData.db")); }

    DeskFolder folder;
    QString answer;
};

} // namespace

TEST_F(ColumnMapEditorDesk, BuildsAMapThatTheImportReads)
{
    const QByteArray before = digest(accountSet());
    const QString sample = folder.dir().file(QStringLiteral("sample.xlsx"));
    ASSERT_TRUE(XlsFixture::writeXlsx(sample, {{QStringLiteral("编号"), QStringLiteral("名称"), {}, QStringLiteral("价格")}}));
    const QString target = ExcelImport::columnMapPath(folder.path(), QStringLiteral("B_Goods"));
    {
        TFrmExcelSet w;
        w.show();
        EXPECT_TRUE(QFile::exists(folder.dir().file(QStringLiteral("TT.mdb"))));
        EXPECT_GE(w.cbTable->findText(QStringLiteral("B_Goods")), 0);
        EXPECT_LT(w.cbTable->findText(QStringLiteral("sqlite_sequence")), 0);

        w.ChooseTable(QStringLiteral("B_Goods"));
        ASSERT_GT(w.lstFields->count(), 10);
        EXPECT_EQ(w.lstFields->item(1)->text(), QStringLiteral("GType"));
        EXPECT_EQ(w.edtTableName->text(), QStringLiteral("B_Goods"));

        answer = sample;
        w.LoadExcelHeader();
        ASSERT_EQ(w.gridXls->rowCount(), 2);   // up to the first empty title
        EXPECT_EQ(w.gridXls->item(1, 0)->text(), QStringLiteral("名称"));

        w.lstFields->setCurrentRow(2);         // G_ID
        w.gridXls->setCurrentCell(0, 0);
        w.AddToMap();
        w.AddToMap();
        ASSERT_EQ(w.gridMap->rowCount(), 1);
        EXPECT_EQ(w.gridMap->item(0, 0)->text(), QStringLiteral("G_ID"));
        EXPECT_EQ(w.gridMap->item(0, 2)->text(), QStringLiteral("1"));
        w.lstFields->setCurrentRow(3);         // G_Name, then set to a fixed value in place
        w.gridXls->setCurrentCell(1, 0);
        w.AddToMap();
        w.gridMap->item(1, 2)->setText(QStringLiteral("0"));
        w.gridMap->item(1, 3)->setText(QStringLiteral("未命名"));

        w.edtCaption->setText(QStringLiteral("项目导入"));
        w.SaveData();
        EXPECT_EQ(folder.messages.value(0), QStringLiteral("保存成功!"));

        answer = target;
        w.SaveAs();
        ASSERT_TRUE(QFile::exists(target));
        // Never over an existing file, and nothing said.
        w.lstFields->setCurrentRow(4);
        w.AddToMap();
        w.SaveData();
        const QByteArray saved = digest(target);
        w.SaveAs();
        EXPECT_EQ(digest(target), saved);
        EXPECT_EQ(folder.messages.size(), 2);
        // A change that is not saved is dropped when the editor closes.
        w.lstFields->setCurrentRow(5);
        w.AddToMap();
        EXPECT_EQ(w.gridMap->rowCount(), 4);
    }
    const std::vector<ExcelImport::MapRow> map = ExcelImport::loadColumnMap(target);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].field, QStringLiteral("G_ID"));
    EXPECT_EQ(map[0].column, 1);
    EXPECT_EQ(map[1].field, QStringLiteral("G_Name"));
    EXPECT_EQ(map[1].column, 0);
    EXPECT_EQ(map[1].fixedValue, QStringLiteral("未命名"));
    SqliteDb tt(folder.dir().file(QStringLiteral("TT.mdb")));
    EXPECT_EQ(tt.scalar(QStringLiteral("select count(*) from ININF")).toInt(), 3);
    EXPECT_EQ(tt.scalar(QStringLiteral("select Caption from TINF")).toString(), QStringLiteral("项目导入"));
    EXPECT_EQ(digest(accountSet()), before);
}

TEST_F(ColumnMapEditorDesk, OpenedMapWithoutTableIsNotSavedAndCtrlF2NeedsTheAccountSet)
{
    const QString map = folder.dir().file(QStringLiteral("Exel/empty.zxl"));
    ASSERT_TRUE(QFile::copy(folder.dir().file(QStringLiteral("INTMP.mdb")), map));
    {
        TFrmExcelSet w;
        w.show();
        answer = map;
        w.OpenMode();
        EXPECT_EQ(w.editor().workingFile(), map);
        w.SaveData();
        EXPECT_EQ(folder.messages.value(0), QStringLiteral("请选择表，表不可以为空"));
    }

    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto* e = qobject_cast<TFrmExcelSet*>(QApplication::activeModalWidget())) {
            opened = true;
            e->reject();
        }
    });
    TFrmExcelInOut d;
    d.EditColumnMaps();
    EXPECT_TRUE(opened);

    QFile::remove(accountSet());
    opened = false;
    d.EditColumnMaps();   // returns at once: no account set beside the desk
    EXPECT_FALSE(opened);
}

// "选择Excel" reads the title row aside from the window: a hostile file is
// refused or read in memory that does not follow what its parts would
// expand to; 取消 while the reading is slow returns at once and leaves the
// titles as they were.
TEST_F(ColumnMapEditorDesk, HeaderReadIsBoundedAndCancelReturnsAtOnce)
{
    const QString sample = folder.dir().file(QStringLiteral("sample.xlsx"));
    ASSERT_TRUE(XlsFixture::writeXlsx(sample, {{QStringLiteral("编号"), QStringLiteral("名称")}}));
    TFrmExcelSet w;
    w.show();
    answer = folder.dir().file(QStringLiteral("hostile.xlsx"));
    for (const HostileSheets::Case& c : HostileSheets::cases()) {
        ASSERT_TRUE(c.write(answer)) << c.what;
        std::optional<QString> refused;
        bool titleTooLong = false;   // read, but longer than the template keeps a title
        const qint64 grew = HostileSheets::peakGrowthMiB([&] {
            try {
                w.LoadExcelHeader();
            } catch (const SheetReader::SheetError& e) {
                refused = e.text();
            } catch (const SqliteError&) {
                titleTooLong = true;
            }
        });
        EXPECT_LE(grew, c.mostMiB) << c.what;
        EXPECT_EQ(refused.has_value(), !c.read) << c.what << ": " << refused.value_or(QString()).toStdString();
        if (c.read && !titleTooLong) {
            EXPECT_GE(w.gridXls->rowCount(), 1) << c.what;
        }
    }

    answer = sample;
    w.LoadExcelHeader();
    ASSERT_EQ(w.gridXls->rowCount(), 2);
    ASSERT_TRUE(XlsFixture::writeXlsx(answer, {{QStringLiteral("别的"), QStringLiteral("标题"), QStringLiteral("行")}}));
    HostileSheets::SlowReading slow;
    bool cancelled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (auto* box : w.findChildren<QProgressDialog*>())
            for (auto* b : box->findChildren<QPushButton*>())
                if (box->isVisible() && b->text() == QStringLiteral("取消") && !cancelled) {
                    cancelled = true;
                    b->click();
                }
    });
    watch.start(10);
    w.LoadExcelHeader();
    watch.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(HostileSheets::SlowReading::waitedOut());
    slow.release();
    ASSERT_EQ(w.gridXls->rowCount(), 2);
    EXPECT_EQ(w.gridXls->item(0, 0)->text(), QStringLiteral("编号"));
}
