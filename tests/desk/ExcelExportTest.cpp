// Export of a list grid as shown into .xlsx, read back: shown columns in
// their order with their titles (hidden ones left out), rows in sort order,
// Chinese text, money as numbers with the money format, dates as dates,
// footer sums; the extension rule; a cancelled or failed export leaves no
// file; the list frame's "导出" runs the dialog.
#include "XlsWriterSupport.h"
#include "excel/FrmExcelInOut.h"
#include "excel/GridExport.h"
#include "excel/SheetReader.h"
#include "kit/ListFrame.h"
#include "kit/ListGrid.h"
#include "support/GridRows.h"
#include "support/HubFixture.h"

#include "ClientDataSet.h"
#include "DM.h"

#include "TestDir.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <zip.h>

using SheetReader::Cell;

namespace {

Wire::RowSet memberRows(int n)
{
    Wire::RowSet rs;
    rs.fields = {field("P_VIP", FieldType::Text), field("VIPName", FieldType::Text),
                 field("VIPMoney", FieldType::Currency), field("JoinDate", FieldType::DateTime),
                 field("VIPPWD", FieldType::Text), field("VIPTimes", FieldType::Integer),
                 field("isXQ", FieldType::Boolean)};
    for (int i = 0; i < n; ++i)
        rs.rows.push_back({Value(QStringLiteral("V%1").arg(i + 1, 3, 10, QLatin1Char('0'))),
                           Value(i % 2 ? QStringLiteral("李四") : QStringLiteral("张三=1+1")),
                           Value(Currency::fromUnits((i - 1) * 12345)),
                           i == 2 ? Value() : Value(QDateTime(QDate(2026, 1, 1 + i), QTime(0, 0))),
                           Value(QStringLiteral("secret")), Value(std::int64_t(i)), Value(i % 2 == 0)});
    return rs;
}

void setUpGrid(ListGrid& g, int rows)
{
    auto c = [](const char* fl, const char* t, bool money = false, bool visible = true) {
        GridColumn col;
        col.field = QString::fromLatin1(fl);
        col.title = QString::fromUtf8(t);
        col.money = money;
        col.visible = visible;
        if (money)
            col.footer = GridColumn::Footer::Sum;
        return col;
    };
    g.setColumns({c("P_VIP", "卡号"), c("VIPName", "姓名"), c("VIPMoney", "储值余额", true),
                  c("JoinDate", "入会日期"), c("VIPPWD", "密码", false, false), c("VIPTimes", "次数"),
                  c("isXQ", "续期")});
    g.setSource(std::make_shared<RowSetSource>(memberRows(rows)));
}

QByteArray packagePart(const QString& path, const char* part)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, part, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, part, 0);
        out.resize(qsizetype(st.size));
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(ExcelExport, GridAsShownReadsBack)
{
    TestDir dir;
    ListGrid g;
    setUpGrid(g, 4);
    g.moveColumn(2, 0);                            // money first
    g.model()->sortBy(0, Qt::DescendingOrder);     // by card number, descending
    const QString path = dir.file(QStringLiteral("会员.xlsx"));
    ASSERT_TRUE(GridExport::write(GridExport::sheetOf(g), path));

    const SheetReader::Sheet s = SheetReader::readFirstSheet(path);
    EXPECT_EQ(SheetReader::headerTitles(s),
              (std::vector<QString>{"储值余额", "卡号", "姓名", "入会日期", "次数", "续期"}));
    ASSERT_EQ(s.rowCount(), 1 + 4 + 1);   // titles, rows, footer
    // Row 2 is V004 (sorted descending).
    EXPECT_EQ(s.at(2, 2).text, QStringLiteral("V004"));
    EXPECT_EQ(s.at(2, 3).text, QStringLiteral("李四"));
    EXPECT_EQ(s.at(3, 3).text, QStringLiteral("张三=1+1"));   // text, never a formula
    ASSERT_EQ(s.at(2, 1).kind, Cell::Kind::Number);
    EXPECT_DOUBLE_EQ(s.at(2, 1).number, 2.469);
    EXPECT_DOUBLE_EQ(s.at(5, 1).number, -1.2345);             // V001, negative
    ASSERT_EQ(s.at(2, 4).kind, Cell::Kind::Date);
    EXPECT_EQ(s.at(2, 4).date, QDateTime(QDate(2026, 1, 4), QTime(0, 0)));
    EXPECT_TRUE(s.at(3, 4).isEmpty());                          // V003 has no date
    EXPECT_EQ(s.at(2, 5).toText(), QStringLiteral("3"));
    EXPECT_EQ(s.at(3, 6).text, QStringLiteral("√"));
    EXPECT_TRUE(s.at(2, 6).isEmpty());
    // Footer: the sum of the money column.
    EXPECT_DOUBLE_EQ(s.at(6, 1).number, 2.469);   // (-1 + 0 + 1 + 2) x 1.2345
    for (int r = 1; r <= s.rowCount(); ++r)
        for (int c = 1; c <= s.columnCount(); ++c)
            EXPECT_NE(s.at(r, c).text, QStringLiteral("secret")) << "hidden column exported";
    // The money format of the grid travels with the numbers.
    EXPECT_TRUE(QString::fromUtf8(packagePart(path, "xl/styles.xml")).contains(QStringLiteral("￥")));
    EXPECT_EQ(filesIn(dir.path()).filter(QStringLiteral("会员")).size(), 1);
}

// A grid over a client data set is read a column at a time straight from
// the held rows; the file must be the very one the cell-by-cell values
// give: every kind of cell (texts plain, Chinese, outside the basic plane,
// empty, null, a memo longer than a cell holds; money, numbers, dates before 1900,
// at midnight and with a time; flags; a column of mixed values; an integer
// column shown as money), rows in the grid's sort order over more than one
// block.
TEST(ExcelExport, DataSetGridWritesWhatItsValuesWrite)
{
    HubServer hub;
    const QString longNote = QString(40000, QChar(0x5907));
    QStringList members;
    for (int i = 0; i < 1203; ++i) {
        const QString name = i % 5 == 0 ? QStringLiteral("张%1😀").arg(i) : QStringLiteral("Li %1").arg(i);
        const QString joined = i % 7 == 0   ? QStringLiteral("null")
                               : i % 7 == 1 ? QStringLiteral("'1850-02-03 00:00:00'")
                               : i % 7 == 2 ? QStringLiteral("'2026-03-04 00:00:00'")
                                            : QStringLiteral("'2026-03-%1 13:14:15'").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        members << QStringLiteral("('V%1', '%2', %3, %4, %5, %6, %7, %8)")
                     .arg(i, 5, 10, QLatin1Char('0'))
                     .arg(name)
                     .arg(i % 3 ? QStringLiteral("'备注'") : QStringLiteral("null"))
                     .arg(i % 4 ? QString::number((i - 600) * 1.2345, 'f', 4) : QStringLiteral("null"))
                     .arg(i * 3)
                     .arg(joined)
                     .arg(i % 3 == 0 ? 1 : 0)
                     .arg(i % 6 == 0 ? QStringLiteral("''") : QStringLiteral("'0571-%1'").arg(i));
    }
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPRemark, VIPMoney, VIPTotal, JoinDate, isXQ, VIPTel) "
                            "values ") + members.join(QLatin1Char(',')));
    // A memo column beside the members: a report's statement text.
    hub.exec(QStringLiteral("insert into S_Rep (iTag, RID, RName, FrmName, SQL0) values ('9', 'V00003', 'x', 'x', '%1')")
                 .arg(longNote));
    DeskFolder desk;
    desk.connect(hub.port());
    ClientDataSet data = DM().NewDataSet();
    data.open(QStringLiteral("select v.Aut_ID, v.P_VIP, v.VIPName, v.VIPRemark, r.SQL0, v.VIPMoney, v.VIPTotal, "
                             "v.JoinDate, v.isXQ, v.VIPTel, iif(v.Aut_ID mod 2 = 0, 'x', v.Aut_ID) as Mixed, "
                             "v.VIPMoney * 2.5 as Scaled, v.Aut_ID as RowNo from P_VIP v left join S_Rep r on r.RID = v.P_VIP"));
    ASSERT_EQ(data.recordCount(), 1203);

    ListGrid g;
    std::vector<GridColumn> cols;
    for (const Wire::FieldMeta& f : data.fields()) {
        GridColumn c;
        c.field = f.name;
        c.title = f.name;
        c.money = f.name == QStringLiteral("VIPMoney") || f.name == QStringLiteral("Aut_ID");
        cols.push_back(c);
    }
    g.setColumns(cols);
    g.setSource(std::make_shared<DataSetSource>(data));
    g.model()->sortBy(g.columnOfField(QStringLiteral("VIPName")), Qt::DescendingOrder);

    TestDir dir;
    GridExport::Sheet sheet = GridExport::sheetOf(g);
    ASSERT_TRUE(sheet.cells);
    ASSERT_TRUE(GridExport::write(sheet, dir.file("rows.xlsx")));
    sheet.cells = {};
    ASSERT_TRUE(GridExport::write(sheet, dir.file("values.xlsx")));

    const QByteArray rows = packagePart(dir.file("rows.xlsx"), "xl/worksheets/sheet1.xml");
    const QByteArray values = packagePart(dir.file("values.xlsx"), "xl/worksheets/sheet1.xml");
    ASSERT_GT(values.size(), 100000);
    EXPECT_TRUE(rows == values);
    const SheetReader::Sheet s = SheetReader::readFirstSheet(dir.file("rows.xlsx"));
    ASSERT_EQ(s.rowCount(), 1 + 1203);
    int longCells = 0, emoji = 0;
    for (int r = 2; r <= s.rowCount(); ++r) {
        longCells += s.at(r, 5).text.size() == 32767 ? 1 : 0;
        emoji += s.at(r, 3).text.endsWith(QStringLiteral("😀")) ? 1 : 0;
    }
    EXPECT_EQ(longCells, 1);
    EXPECT_EQ(emoji, 241);
}

TEST(ExcelExport, ExtensionCancelAndFailureLeaveNoHalfFile)
{
    EXPECT_EQ(GridExport::withExtension("file1"), QStringLiteral("file1.xlsx"));
    EXPECT_EQ(GridExport::withExtension("/a/LIST.XLSX"), QStringLiteral("/a/LIST.XLSX"));
    EXPECT_EQ(GridExport::withExtension("old.XLS"), QStringLiteral("old.xlsx"));
    EXPECT_EQ(GridExport::withExtension("axls"), QStringLiteral("axls.xlsx"));

    TestDir dir;
    ListGrid g;
    setUpGrid(g, 1200);
    const GridExport::Sheet sheet = GridExport::sheetOf(g);
    int calls = 0;
    EXPECT_FALSE(GridExport::write(sheet, dir.file("cancel.xlsx"), [&](int done, int total) {
        EXPECT_EQ(total, 1200);
        return ++calls < 2 && done < total;
    }));
    const QStringList before = filesIn(dir.path());
    EXPECT_FALSE(before.contains(QStringLiteral("cancel.xlsx")));
    EXPECT_TRUE(before.filter(QStringLiteral("cancel")).isEmpty()) << before.join(',').toStdString();

    EXPECT_THROW(GridExport::write(sheet, dir.file("no/such/folder/x.xlsx")), GridExport::ExportError);

    // An export over an existing file replaces it whole.
    dir.write(QStringLiteral("old.xlsx"), "old bytes");
    ASSERT_TRUE(GridExport::write(sheet, dir.file("old.xlsx")));
    EXPECT_EQ(SheetReader::readFirstSheet(dir.file("old.xlsx")).rowCount(), 1 + 1200 + 1);
}

TEST(ExcelExport, ListFrameExportRunsTheDialog)
{
    DeskFolder folder;
    TestDir dir;
    ExcelInOut::install();
    QString asked;
    TFrmExcelInOut::setFileChooser([&](QWidget*, bool save, const QString& filter, const QString& name) {
        asked = filter + QLatin1Char(' ') + name + (save ? QStringLiteral(" save") : QString());
        return dir.file("file1");
    });
    bool inTabShown = true;
    TFrmBaseList w;
    w.setObjectName(QStringLiteral("FrmBaseVIP"));
    setUpGrid(*w.Grid, 3);
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFrmExcelInOut*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        inTabShown = d->bsSkinPageControl1->isTabVisible(d->bsSkinPageControl1->indexOf(d->TabIn));
        d->sptOK->click();
    });
    w.ExportGrid();
    TFrmExcelInOut::setFileChooser({});
    TFrmBaseList::setExportHook({});
    EXPECT_EQ(asked, QStringLiteral("Excel|*.xlsx file1 save"));
    EXPECT_FALSE(inTabShown);   // no import table: export only
    EXPECT_EQ(SheetReader::readFirstSheet(dir.file("file1.xlsx")).at(2, 1).text, QStringLiteral("V001"));
    EXPECT_TRUE(folder.messages.isEmpty()) << folder.messages.join('\n').toStdString();
}
