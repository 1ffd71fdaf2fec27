// Pictures from headquarters (changed ones only, file names kept inside their
// folder) and the branch stock query with its export, read back.
#include "support/TransferFixture.h"

#include "IniFile.h"
#include "transfer/BranchStockQuery.h"
#include "transfer/ImageDownload.h"
#include "transfer/TFrmFDStore.h"
#include "transfer/TFrmimg.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so comparing against expected non-empty bytes
    // also proves that the file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// These tests start connected and registered, because SetUp does that after the base set-up. Rows
// go straight into the headquarters and branch databases, and the results are read back from
// files, windows and the error log.
class PictureAndStockQueryTest : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        connectRegistered();
    }
    // Puts one picture row at headquarters, with stamp going to fTime, the change mark. The bytes
    // travel as hex text after a \x prefix, which PostgreSQL reads as bytea, so zero and high
    // bytes survive: BM 00 01 ff is sent as \x424d0001ff.
    void picture(const QString& name, int stamp, const QByteArray& bytes)
    {
        hq().exec("INSERT INTO imgList (fileName, fTime, imgFile) VALUES ($1, $2, $3)",
                  {name, stamp, QString("\\x" + QString::fromLatin1(bytes.toHex()))});
    }
};

TEST_F(PictureAndStockQueryTest, PicturesComeDownWhenNewOrChangedAndNeverOutsideTheirFolder)
{
    // The length is given because the literal holds a zero byte; without it the array would end
    // after BM.
    const QByteArray bmp("BM\x00\x01\xff", 5);
    picture("a.bmp", 1, bmp);
    picture("../memberhub", 1, "#!/bin/sh\n");
    picture("sub/../../x.bmp", 1, "x");
    ImageDownload images(*engine, dir->path());
    // Three rows are offered and one is stored. Seen from img, both other names lead to the folder
    // above it, which is where the checks for memberhub and x.bmp look.
    EXPECT_EQ(images.run(), 1);
    EXPECT_EQ(readAll(dir->file("img/a.bmp")), bmp);
    EXPECT_EQ(QDir(dir->file("img")).entryList(QDir::Files), QStringList{"a.bmp"});
    EXPECT_FALSE(QFile::exists(dir->file("memberhub")));
    EXPECT_FALSE(QFile::exists(dir->file("x.bmp")));
    EXPECT_EQ(engine->logLines().filter(QStringLiteral("../memberhub")).size(), 1);
    // The two refused names leave two entries in the error log.
    EXPECT_EQ(IniFile(dir->file("errorlog.ini")).keys("FDServer").size(), 2);

    // Unchanged: not fetched again; a new stamp replaces the file.
    EXPECT_EQ(images.run(), 0);
    // The new content is the two bytes 41 and 42 in hex, which read back as AB.
    hq().exec("UPDATE imgList SET fTime=2, imgFile='\\x4142'::bytea WHERE fileName='a.bmp'");
    EXPECT_EQ(images.run(), 1);
    EXPECT_EQ(readAll(dir->file("img/a.bmp")), QByteArray("AB"));
    // Renamed at headquarters: downloaded as a new picture, the old index row stays.
    hq().exec("UPDATE imgList SET fileName='c.bmp' WHERE fileName='a.bmp'");
    EXPECT_EQ(images.run(), 1);
    EXPECT_TRUE(QFile::exists(dir->file("img/c.bmp")));
    // The local index now holds a.bmp and c.bmp. The refused names never got a row, or the count
    // would be higher.
    SqliteDb index(dir->file("imglist.sys"));
    EXPECT_EQ(index.scalar("SELECT count(*) FROM imglist").toInt(), 2);

    // An empty stored value means the name is refused. A name with a path is not cut down to its
    // last part: /etc/passwd gives nothing, not passwd. A backslash counts as a separator too,
    // while non-Latin names pass unchanged.
    struct Case {
        QString name, stored;
    } names[] = {{"a.bmp", "a.bmp"}, {"../memberhub", ""}, {"..", ""}, {".", ""}, {"", ""},
                 {"dir\\evil.bmp", ""}, {"/etc/passwd", ""}, {"照片.bmp", "照片.bmp"}};
    for (const Case& c : names)
        EXPECT_EQ(ImageDownload::checkedFileName(c.name), c.stored) << c.name.toStdString();

    TFrmimg w(*engine, dir->path(), nullptr);
    picture("d.bmp", 1, "d");
    w.downloadButton->click();
    EXPECT_TRUE(QFile::exists(dir->file("img/d.bmp")));
}

TEST_F(PictureAndStockQueryTest, StockQueryTitlesSizesFiltersBranchesAndExportsEveryRow)
{
    branch().exec("INSERT INTO L_FD (L_ID, L_Name) VALUES ('A01','一分店'), ('B02','二分店')");
    // T0 has a length of 0, so its X must not show up in the titles below.
    branch().exec("INSERT INTO B_GoodsType (TypeID, SLen, S1, S2, S3) VALUES ('T1', 1, '均码', NULL, NULL),"
                  " ('T2', 2, '28', '29', NULL), ('T3', 3, 'S', 'M', 'L'), ('T0', 0, 'X', NULL, NULL)");
    hq().exec("INSERT INTO L_StoreGoodsSum (L_ID, StoreID, G_ID, G_Name, G_BarCode, G_UnitRate, CColor, S1, S_Sum) VALUES"
              " ('一分店', 'K1', 'G001', '红茶', '690001', 'H-1', '红', 2, 5),"
              " ('二分店', 'K2', 'G001', '红茶', '690001', 'H-1', NULL, 1, 1.5),"
              " ('二分店', 'K2', 'G777', '咖啡', '690777', 'C-7', NULL, 0, 3)");
    BranchStockQuery q(*engine);
    EXPECT_EQ(q.branches(), (QStringList{"一分店", "二分店"}));
    // Each title joins one size position across the types, in type order, with a dash where a type
    // has no such size. Position 2 has nothing for T1, 29 for T2 and M for T3, giving -|29|M.
    const auto titles = q.sizeTitles();
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles.at(1), QStringLiteral("均码|28|S"));
    EXPECT_EQ(titles.at(2), QStringLiteral("-|29|M"));
    EXPECT_EQ(titles.at(3), QStringLiteral("-|-|L"));

    QStringList shown;
    QString chosen;
    TFrmFDStore w(*engine, nullptr);
    w.setMessageSink([&](const QString& m) { shown << m; });
    // The lambda returns chosen by reference, so setting chosen before an export decides the path
    // that export gets. The suggested name is checked on each call.
    w.setSaveDialog([&](const QString& start) {
        EXPECT_EQ(start, QStringLiteral("file1"));
        return chosen;
    });
    EXPECT_EQ(w.branchTree->topLevelItem(0)->text(0), QStringLiteral("全部"));
    EXPECT_EQ(w.branchTree->topLevelItem(0)->childCount(), 2);
    // An empty search only produces the message.
    w.find();
    EXPECT_EQ(shown, QStringList{QStringLiteral("请输入查询条件")});
    // The quote must be matched as plain text. Taken as part of the statement, the condition would
    // be true for every row.
    w.searchEdit->setText(QStringLiteral("茶' OR '1'='1"));
    w.find();
    EXPECT_EQ(w.shownRows(), 0);
    w.searchEdit->setText(QStringLiteral("690001"));
    w.find();
    // The code 690001 is stocked in both branches; the 690777 row is filtered out.
    EXPECT_EQ(w.shownRows(), 2);
    EXPECT_EQ(w.grid->horizontalHeaderItem(7)->text(), QStringLiteral("均码|28|S"));
    // Choosing a branch narrows the current search at once, without another find(), and choosing
    // the root brings both rows back.
    w.selectBranch(QStringLiteral("二分店"));
    EXPECT_EQ(w.shownRows(), 1);
    w.selectBranch(QStringLiteral("全部"));
    EXPECT_EQ(w.shownRows(), 2);

    // Text export of every row, read back.
    chosen = dir->file("stock");
    w.exportKind(1);
    // Skipping empty parts drops the piece after the last line break, leaving one heading line and
    // two rows.
    const QStringList lines = QString::fromUtf8(readAll(dir->file("stock.txt"))).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const QStringList head = lines[0].split('\t');
    EXPECT_EQ(head.first(), QStringLiteral("分店"));
    EXPECT_TRUE(head.contains(QStringLiteral("-|-|L")));
    EXPECT_EQ(lines[1].split('\t')[0], QStringLiteral("一分店"));
    EXPECT_EQ(lines[1].split('\t')[head.indexOf(QStringLiteral("总量"))], QStringLiteral("5"));
    // This row has no colour. Its total is still found under the heading's index only because the
    // empty cell is written out and keeps its tab.
    EXPECT_EQ(lines[2].split('\t')[head.indexOf(QStringLiteral("总量"))], QStringLiteral("1.5"));

    // Extensions: an Excel name ending in XLS in any case is kept.
    chosen = dir->file("book.XLS");
    // The Excel export is an HTML table, so its cells can be checked as text.
    w.exportKind(5);
    EXPECT_TRUE(readAll(dir->file("book.XLS")).contains("<td>红茶</td>"));
    chosen = dir->file("page");
    w.exportKind(3);
    EXPECT_TRUE(readAll(dir->file("page.htm")).contains("<th>货品名称</th>"));
    chosen = dir->file("doc");
    w.exportKind(4);
    EXPECT_TRUE(readAll(dir->file("doc.rtf")).startsWith("{\\rtf1"));
    EXPECT_EQ(BranchStockQuery::exportFileName("a.xls", 5), QStringLiteral("a.xls"));
    // Only the extension of the chosen kind counts as present; another one is kept and .xls is
    // added after it.
    EXPECT_EQ(BranchStockQuery::exportFileName("a.txt", 5), QStringLiteral("a.txt.xls"));
    chosen.clear();
    w.exportKind(1);  // cancelled
}
