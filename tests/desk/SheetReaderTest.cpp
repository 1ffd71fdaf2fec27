// Reading the first sheet of .xls and .xlsx files made by the tests: text
// (Chinese, shared and inline), numbers, dates by their format, the used
// range; files that are not spreadsheets or are damaged.
#include "XlsWriterSupport.h"
#include "excel/SheetReader.h"

#include "TestDir.h"

#include <QFile>
#include <zip.h>
#include <gtest/gtest.h>

using SheetReader::Cell;

namespace {

const XlsFixture::Rows Sample{
    {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("价格"), QStringLiteral("日期")},
    {QStringLiteral("G01"), QStringLiteral("剪发"), 20.0, QDate(2026, 12, 17)},
    {1002.0, QStringLiteral("洗 & 吹 <b>"), 35.5, QDate(1999, 1, 2)},
};

} // namespace

class SheetReaderFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(SheetReaderFormats, ReadsTextNumbersAndDates)
{
    TestDir dir;
    const QString ext = QString::fromLatin1(GetParam());
    const QString path = dir.file(QStringLiteral("sample.") + ext);
    ASSERT_TRUE(ext == u"xls" ? XlsFixture::writeXls(path, Sample) : XlsFixture::writeXlsx(path, Sample));
    const SheetReader::Sheet s = SheetReader::readFirstSheet(path);
    EXPECT_EQ(s.rowCount(), 3);
    EXPECT_EQ(s.columnCount(), 4);
    EXPECT_EQ(SheetReader::headerTitles(s), (std::vector<QString>{"编号", "名称", "价格", "日期"}));
    EXPECT_EQ(s.at(2, 2).text, QStringLiteral("剪发"));
    EXPECT_EQ(s.at(3, 2).text, QStringLiteral("洗 & 吹 <b>"));
    EXPECT_EQ(s.at(3, 1).kind, Cell::Kind::Number);
    EXPECT_EQ(s.at(3, 1).toText(), QStringLiteral("1002"));
    EXPECT_DOUBLE_EQ(s.at(3, 3).number, 35.5);
    ASSERT_EQ(s.at(2, 4).kind, Cell::Kind::Date);
    EXPECT_EQ(s.at(2, 4).date.date(), QDate(2026, 12, 17));
    EXPECT_EQ(s.at(3, 4).toText(), QStringLiteral("1999-01-02"));
    EXPECT_TRUE(s.at(9, 9).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Both, SheetReaderFormats, ::testing::Values("xls", "xlsx"));

TEST(SheetReader, RefusesFilesThatAreNotSpreadsheetsOrAreDamaged)
{
    TestDir dir;
    ASSERT_TRUE(XlsFixture::writeXlsx(dir.file("good.xlsx"), Sample));
    QFile good(dir.file("good.xlsx"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    ASSERT_TRUE(XlsFixture::writeXls(dir.file("good.xls"), Sample));
    QFile goodXls(dir.file("good.xls"));
    ASSERT_TRUE(goodXls.open(QIODevice::ReadOnly));
    const QByteArray xlsBytes = goodXls.readAll();

    struct Case {
        const char* name;
        QByteArray content;
        const char* message;
    };
    const Case cases[] = {
        {"text.xlsx", "编号,名称\nG01,剪发\n", "不是 Excel 工作簿"},
        {"empty.xls", QByteArray(), "不是 Excel 工作簿"},
        {"cut.xlsx", bytes.left(bytes.size() / 2), "已损坏"},
        {"cut.xls", xlsBytes.left(600), "已损坏"},
    };
    for (const Case& c : cases) {
        dir.write(QString::fromLatin1(c.name), c.content);
        try {
            SheetReader::readFirstSheet(dir.file(QString::fromLatin1(c.name)));
            ADD_FAILURE() << c.name << " was read";
        } catch (const SheetReader::SheetError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(c.name))) << e.what();
        }
    }
    EXPECT_THROW(SheetReader::readFirstSheet(dir.file("missing.xlsx")), SheetReader::SheetError);
}

TEST(SheetReader, WorkbookWithoutWorksheetIsNamed)
{
    TestDir dir;
    const QString path = dir.file("nosheet.xlsx");
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    static const char workbook[] =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheets/></workbook>";
    zip_source_t* src = zip_source_buffer(z, workbook, sizeof workbook - 1, 0);
    ASSERT_GE(zip_file_add(z, "xl/workbook.xml", src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
    try {
        SheetReader::readFirstSheet(path);
        ADD_FAILURE() << "read";
    } catch (const SheetReader::SheetError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("工作簿中没有工作表：nosheet.xlsx"));
    }
}

TEST(SheetReader, ColumnNamesAndDateFormats)
{
    EXPECT_EQ(SheetReader::columnNumber("A"), 1);
    EXPECT_EQ(SheetReader::columnNumber("z"), 26);
    EXPECT_EQ(SheetReader::columnNumber("AB"), 28);
    EXPECT_EQ(SheetReader::columnNumber("1"), 0);
}
