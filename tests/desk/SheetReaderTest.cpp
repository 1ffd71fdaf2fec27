// Reading the first sheet of .xls and .xlsx files made by the tests: text
// (Chinese, shared and inline), numbers, dates by their format, the used
// range; files that are not spreadsheets or are damaged, parts nested too
// deep or cut off; a reading stopped from outside.
#include "XlsWriterSupport.h"
#include "HostileSheetsSupport.h"
#include "excel/SheetReader.h"
#include "excel/SheetStyles.h"

#include "TestDir.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <atomic>
#include <optional>
#include <cstring>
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

namespace {

QByteArray worksheet(const QByteArray& rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

} // namespace

// Coordinates cost nothing: far rows and the last column are read as the
// cells they hold; references beyond the format's limits refuse the file.
TEST(SheetReader, CellReferencesBeyondTheLimitsRefuseTheFile)
{
    TestDir dir;
    const QString path = dir.file("far.xlsx");
    QByteArray lastColumn;
    for (int r = 1; r <= 5000; ++r)
        lastColumn += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>" +
                      QByteArray::number(r) + "</v></c></row>";
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", worksheet(lastColumn +
        R"(<row r="1048576"><c r="A1048576" t="inlineStr"><is><t>末行</t></is></c></row>)")}}));
    const SheetReader::Sheet s = SheetReader::readFirstSheet(path);
    EXPECT_EQ(s.rowCount(), SheetReader::MaxRows);
    EXPECT_EQ(s.columnCount(), SheetReader::MaxColumns);
    EXPECT_EQ(s.at(4999, SheetReader::MaxColumns).toText(), QStringLiteral("4999"));
    EXPECT_EQ(s.at(SheetReader::MaxRows, 1).text, QStringLiteral("末行"));
    EXPECT_TRUE(s.at(500000, 1).isEmpty());

    const QByteArray beyond[] = {
        R"(<row r="100000000"><c r="A100000000"><v>1</v></c></row>)",
        R"(<row r="2000000000"><c r="A2000000000"><v>1</v></c></row>)",
        R"(<row r="99999999999999999999"><c><v>1</v></c></row>)",
        R"(<row r="1048577"><c><v>1</v></c></row>)",
        R"(<row r="5"><c r="ZZZ5"><v>1</v></c></row>)",
        R"(<row r="5"><c r="XFE5"><v>1</v></c></row>)",
        R"(<row r="5"><c r="AAAA5"><v>1</v></c></row>)",
        R"(<row r="5"><c r="A99999999999"><v>1</v></c></row>)",
    };
    for (const QByteArray& rows : beyond) {
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", worksheet(rows)}}));
        try {
            SheetReader::readFirstSheet(path);
            ADD_FAILURE() << rows.toStdString() << " was read";
        } catch (const SheetReader::SheetError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("far.xlsx"))) << e.what();
        }
    }
    // Rows out of order are a damaged file, not a reason to hold them all.
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml",
        worksheet(R"(<row r="7"><c><v>1</v></c></row><row r="3"><c><v>1</v></c></row>)")}}));
    EXPECT_THROW(SheetReader::readFirstSheet(path), SheetReader::SheetError);
}

// Card and account numbers of 16 digits or more keep the digits the file
// writes; shorter numbers and fractions read as before.
TEST(SheetReader, LongWholeNumbersKeepTheirDigits)
{
    TestDir dir;
    const QString path = dir.file("cards.xlsx");
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", worksheet(
        R"(<row r="1"><c><v>6222020200112233445</v></c><c><v>1234567890123456</v></c><c><v>123456789012345</v></c>)"
        R"(<c><v>-6222020200112233445</v></c><c><v>1.5E+20</v></c><c><v>12.25</v></c><c><v>42</v></c></row>)")}}));
    const SheetReader::Sheet s = SheetReader::readFirstSheet(path);
    const char* expected[] = {"6222020200112233445", "1234567890123456", "123456789012345", "-6222020200112233445",
                              "1.5e+20", "12.25", "42"};
    for (int c = 1; c <= 7; ++c) {
        EXPECT_EQ(s.at(1, c).kind, Cell::Kind::Number) << c;
        EXPECT_EQ(s.at(1, c).toText(), QString::fromLatin1(expected[c - 1])) << c;
    }
}

// Crafted workbooks on which freexl reads past a stack buffer: the reading
// runs in a child process, so each is refused as damaged and the desk goes on.
TEST(SheetReader, XlsThatDerailsTheLibraryIsRefusedAsDamaged)
{
    TestDir dir;
    for (const char* name : {"freexl-overread-1.xls", "freexl-overread-2.xls", "freexl-overread-3.xls"}) {
        const QString path = dir.file(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(sourceDir() + QStringLiteral("/fuzz/corpus/xls/") + QString::fromLatin1(name), path));
        try {
            SheetReader::readFirstSheet(path);
            ADD_FAILURE() << name << " was read";
        } catch (const SheetReader::SheetError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(name))) << e.what();
        }
    }
    // The desk reads a sound workbook after them.
    ASSERT_TRUE(XlsFixture::writeXls(dir.file("good.xls"), Sample));
    EXPECT_EQ(SheetReader::readFirstSheet(dir.file("good.xls")).at(2, 2).text, QStringLiteral("剪发"));
}

// The worksheet as a writer may put it: shared and inline strings (runs,
// phonetic guides), gaps in the references and cells without one, empty
// cells, numbers and dates as stored, entities, CDATA, comments, prefixed
// elements, a byte order mark, a declared encoding other than UTF-8.
TEST(SheetReader, WorksheetXmlAsWritersPutIt)
{
    struct Expected {
        int row;
        int column;
        Cell::Kind kind;
        const char* text;
    };
    struct Case {
        const char* what;
        QByteArray rows;
        std::vector<Expected> cells;
        int columns;   // cells held in all
    };
    const Case cases[] = {
        {"shared strings, inline runs without phonetics",
         R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="inlineStr"><is><r><t>剪</t></r><rPh><t>jian</t></rPh><r><t xml:space="preserve"> 发</t></r></is></c></row>)",
         {{1, 1, Cell::Kind::Text, "名称"}, {1, 2, Cell::Kind::Text, "剪 发"}}, 2},
        {"gaps and cells without a reference follow the last one",
         R"(<row r="2"><c r="C2"><v>3</v></c><c><v>4</v></c><c r="H2"><v>8</v></c></row><row><c><v>1</v></c></row>)",
         {{2, 3, Cell::Kind::Number, "3"}, {2, 4, Cell::Kind::Number, "4"}, {2, 8, Cell::Kind::Number, "8"},
          {3, 1, Cell::Kind::Number, "1"}}, 4},
        {"empty cells hold nothing",
         R"(<row r="1"><c r="A1"/><c r="B1" s="1"></c><c r="C1"><v></v></c><c r="D1" t="s"><v>0</v></c></row>)",
         {{1, 1, Cell::Kind::Empty, ""}, {1, 4, Cell::Kind::Text, "编号"}}, 1},
        {"numbers and dates as stored",
         R"(<row r="1"><c r="A1"><v> 12.50 </v></c><c r="B1"><v>-3E2</v></c><c r="C1" s="1"><v>45000.5</v></c><c r="D1" t="b"><v>1</v></c><c r="E1" t="str"><v>=A1</v></c><c r="F1"><v>abc</v></c></row>)",
         {{1, 1, Cell::Kind::Number, "12.5"}, {1, 2, Cell::Kind::Number, "-300"}, {1, 3, Cell::Kind::Date, "2023-03-15 12:00:00"},
          {1, 4, Cell::Kind::Number, "1"}, {1, 5, Cell::Kind::Text, "=A1"}, {1, 6, Cell::Kind::Text, "abc"}}, 6},
        {"entities, character references, CDATA, comments, single quotes",
         R"(<!-- a > comment --><row r='1'><c r='A1' t='inlineStr'><is><t>洗 &amp; 吹 &lt;b&gt; &#x4E2D;&#25991;</t></is></c><c r="B1" t="str"><v><![CDATA[a<b>&c]]></v></c></row>)",
         {{1, 1, Cell::Kind::Text, "洗 & 吹 <b> 中文"}, {1, 2, Cell::Kind::Text, "a<b>&c"}}, 2},
    };
    TestDir dir;
    const QString path = dir.file("written.xlsx");
    for (const Case& c : cases) {
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", worksheet(c.rows)}}));
        const SheetReader::Sheet s = SheetReader::readFirstSheet(path);
        int held = 0;
        for (int r = 1; r <= s.rowCount(); ++r)
            for (int col = 1; col <= s.columnCount(); ++col)
                held += s.at(r, col).kind != Cell::Kind::Empty;
        EXPECT_EQ(held, c.columns) << c.what;
        for (const Expected& e : c.cells) {
            EXPECT_EQ(s.at(e.row, e.column).kind, e.kind) << c.what << " " << e.row << "/" << e.column;
            EXPECT_EQ(s.at(e.row, e.column).toText(), QString::fromUtf8(e.text)) << c.what;
        }
    }

    // Prefixed elements, a byte order mark, and another encoding.
    const QByteArray prefixed = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", prefixed}}));
    EXPECT_EQ(SheetReader::readFirstSheet(path).at(1, 2).text, QStringLiteral("编号"));
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData></worksheet>";
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", latin1}}));
    EXPECT_EQ(SheetReader::readFirstSheet(path).at(1, 1).text, QStringLiteral("café"));
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        QStringEncoder encode(encoding, QStringConverter::Flag::WriteBom);
        const QByteArray utf16 = encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") +
                                        QString::fromUtf8(worksheet(R"(<row r="1"><c t="inlineStr"><is><t>宽字符 &amp; é</t></is></c></row>)")
                                                              .mid(38)));
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", utf16}}));
        EXPECT_EQ(SheetReader::readFirstSheet(path).at(1, 1).text, QStringLiteral("宽字符 & é"));
    }
    const QByteArray unknown = "<?xml version=\"1.0\" encoding=\"x-no-such\"?><worksheet/>";
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", unknown}}));
    EXPECT_THROW(SheetReader::readFirstSheet(path), SheetReader::SheetError);

    // The shared string table: runs joined, phonetic guides left out, entities resolved.
    const QByteArray strings = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>甲</t></si><si><r><t>洗&amp;</t></r><rPh sb="0" eb="1"><t>xi</t></rPh><r><t>吹</t></r></si><si><t/></si></sst>)";
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", worksheet(R"(<row r="1"><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="s"><v>0</v></c></row>)")}}));
    const SheetReader::Sheet shared = SheetReader::readFirstSheet(path);
    EXPECT_EQ(shared.at(1, 1).text, QStringLiteral("洗&吹"));
    EXPECT_TRUE(shared.at(1, 2).isEmpty());
    EXPECT_EQ(shared.at(1, 3).text, QStringLiteral("甲"));
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/sharedStrings.xml", "<sst><si><t>a</si></sst>"}}));
    EXPECT_THROW(SheetReader::readFirstSheet(path), SheetReader::SheetError);

    // XML that is not well formed is a damaged file.
    const QByteArray damagedRows[] = {
        R"(<row r="1"><c><v>1</v></row>)",
        R"(<row r="1"><c><v>1</c></v></row>)",
        R"(<row r="1"><c t="inlineStr"><is><t>a &nbsp; b</t></is></c></row>)",
        R"(<row r="1"><c t="inlineStr"><is><t>&#0;</t></is></c></row>)",
        "<row r=\"1\"><c t=\"inlineStr\"><is><t>\xC3\x28</t></is></c></row>",
        R"(<row r="1"><c r="A1><v>1</v></c></row>)",
        R"(<row r="1" r2><c><v>1</v></c></row>)",
        R"(<row r="x"><c><v>1</v></c></row>)",
        R"(<row r="1"><c t="s"><v>7</v></c></row>)",
        R"(<row r="1"><c><v>1<b/></v></c></row>)",
    };
    for (const QByteArray& rows : damagedRows) {
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", worksheet(rows)}}));
        EXPECT_THROW(SheetReader::readFirstSheet(path), SheetReader::SheetError) << rows.toStdString();
    }
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{"xl/worksheets/sheet1.xml", worksheet("") + "text after the end"}}));
    EXPECT_THROW(SheetReader::readFirstSheet(path), SheetReader::SheetError);
}

namespace {

const char* const SheetPart = "xl/worksheets/sheet1.xml";

QByteArray soundPart(const char* name)
{
    for (const auto& [n, content] : XlsFixture::soundXlsxParts())
        if (std::strcmp(n, name) == 0)
            return content;
    return {};
}

// The part's declaration and the start tag of its root element.
QByteArray opening(const char* name)
{
    const QByteArray sound = soundPart(name);
    const qsizetype root = sound.indexOf('<', sound.indexOf("?>"));
    return sound.left(sound.indexOf('>', root) + 1);
}

void expectRefused(const QString& path, const char* message, const std::string& what)
{
    try {
        SheetReader::readFirstSheet(path);
        ADD_FAILURE() << what << " was read";
    } catch (const SheetReader::SheetError& e) {
        EXPECT_TRUE(e.text().contains(QString::fromUtf8(message))) << what << ": " << e.what();
        EXPECT_TRUE(e.text().contains(QFileInfo(path).fileName())) << e.what();
    }
}

} // namespace

// A part nesting elements millions deep (a hundred megabytes of "<x>" in a
// file of a hundred kilobytes) is refused as soon as its nesting passes the
// bound, in each part; nesting up to the bound reads.
TEST(SheetReader, DeeplyNestedPartsAreRefusedAtOnce)
{
    TestDir dir;
    const QString path = dir.file("deep.xlsx");
    struct Case {
        const char* name;
        qint64 levels;
    };
    const Case cases[] = {
        {SheetPart, 33'000'000},
        {"xl/sharedStrings.xml", 33'000'000},
        {"xl/styles.xml", 100'000},
        {"xl/workbook.xml", 100'000},
        {"xl/_rels/workbook.xml.rels", 100'000},
    };
    for (const Case& c : cases) {
        const std::string what = c.name;
        ASSERT_TRUE(XlsFixture::writeXlsxRepeatedPart(path, c.name, {opening(c.name), "<x>", c.levels, {}})) << what;
        EXPECT_LT(QFileInfo(path).size(), 200 * 1024) << what;
        expectRefused(path, "嵌套", what);
    }

    // Nesting up to the bound is read; one more level is not.
    for (const int depth : {SheetReader::MaxXmlDepth, SheetReader::MaxXmlDepth + 1}) {
        // worksheet, extLst, ext, then elements down to `depth`, the last one empty.
        QByteArray ext = "<ext>" + QByteArray("<y>").repeated(depth - 4) + "<y/>" + QByteArray("</y>").repeated(depth - 4) + "</ext>";
        QByteArray part = soundPart(SheetPart).replace("</worksheet>", "<extLst>" + ext + "</extLst></worksheet>");
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{SheetPart, part}}));
        const std::string what = std::to_string(depth);
        if (depth > SheetReader::MaxXmlDepth)
            expectRefused(path, "嵌套", what);
        else
            EXPECT_EQ(SheetReader::readFirstSheet(path).at(2, 1).text, QStringLiteral("IT01")) << what;
    }
}

// A part that ends before its root element closes has lost what came after:
// the file is damaged, in each part.
TEST(SheetReader, PartCutBeforeItsRootClosesIsDamaged)
{
    TestDir dir;
    const QString path = dir.file("cut.xlsx");
    for (const auto& [name, sound] : XlsFixture::soundXlsxParts()) {
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{name, sound.left(sound.lastIndexOf("</"))}}));
        expectRefused(path, "已损坏", name);
    }
    // Cut inside a tag, and a part holding nothing.
    for (const QByteArray& part : {soundPart(SheetPart).left(soundPart(SheetPart).indexOf("<row") + 3), QByteArray()}) {
        ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {{SheetPart, part}}));
        expectRefused(path, "已损坏", part.toStdString());
    }
    // The sound parts read.
    ASSERT_TRUE(XlsFixture::writeXlsxParts(path, {}));
    EXPECT_EQ(SheetReader::readFirstSheet(path).at(1, 2).text, QStringLiteral("名称"));
}

// A reading stopped from outside ends without an error and hands on no row.
TEST(SheetReader, StoppedReadingEndsQuietly)
{
    TestDir dir;
    ASSERT_TRUE(XlsFixture::writeXls(dir.file("s.xls"), Sample));
    ASSERT_TRUE(XlsFixture::writeXlsx(dir.file("s.xlsx"), Sample));
    const std::atomic<bool> stop = true;
    for (const char* name : {"s.xls", "s.xlsx"}) {
        int rows = 0;
        EXPECT_NO_THROW(SheetReader::readRows(dir.file(QString::fromLatin1(name)), [&rows](int, SheetReader::RowCells&) {
            ++rows;
            return true;
        }, &stop)) << name;
        EXPECT_EQ(rows, 0) << name;
        EXPECT_GT(SheetReader::readFirstSheet(dir.file(QString::fromLatin1(name))).rowCount(), 0) << name;
    }
}

// A number format shows a date by its letters outside quotes, escapes and
// brackets, or by an elapsed time in brackets; a bracket is passed over at
// once, so a code of brackets costs one pass.
TEST(SheetReader, DateFormatsAreToldInOnePass)
{
    using SheetReader::detail::isDateFormatCode;
    EXPECT_TRUE(isDateFormatCode(u"yyyy-mm-dd"));
    EXPECT_TRUE(isDateFormatCode(u"[h]:mm:ss"));
    EXPECT_TRUE(isDateFormatCode(u"[$-409]mmm d"));
    EXPECT_TRUE(isDateFormatCode(u"[Red]hh:mm"));
    EXPECT_FALSE(isDateFormatCode(u"[Red]0.00"));
    EXPECT_FALSE(isDateFormatCode(u"0.00\"days\""));
    EXPECT_FALSE(isDateFormatCode(u"0\\d"));
    EXPECT_FALSE(isDateFormatCode(u"#,##0_);[Red](#,##0)"));
    EXPECT_FALSE(isDateFormatCode(u"[>100]0"));
    EXPECT_FALSE(isDateFormatCode(u"[h"));
    EXPECT_FALSE(isDateFormatCode(QString(1'000'000, u'[')));
    EXPECT_TRUE(isDateFormatCode(QString(1'000'000, u'[') + QStringLiteral("]d")));
}

// Parts made to cost (entities that expand, a document type, attributes by
// the hundred thousand, an attribute of 64 MiB, number formats long or by
// the ten thousand, a tag and a text of 15 MiB) are refused at once or read,
// in memory that does not follow what they would expand to, each byte
// looked at once however long its tag.
TEST(SheetReader, HostilePartsAreRefusedOrReadWithinBounds)
{
    TestDir dir;
    const QString path = dir.file("hostile.xlsx");
    for (const HostileSheets::Case& c : HostileSheets::cases()) {
        ASSERT_TRUE(c.write(path)) << c.what;
        const std::uint64_t lookedBefore = SheetReader::xmlBytesLookedAt();
        std::optional<QString> refused;
        SheetReader::Sheet sheet;
        const qint64 grew = HostileSheets::peakGrowthMiB([&] {
            try {
                sheet = SheetReader::readFirstSheet(path);
            } catch (const SheetReader::SheetError& e) {
                refused = e.text();
            }
        });
        EXPECT_EQ(refused.has_value(), !c.read) << c.what << ": " << refused.value_or(QString()).toStdString();
        if (refused) {
            EXPECT_TRUE(refused->contains(QStringLiteral("无法读取：hostile.xlsx"))) << refused->toStdString();
            if (c.what.find("entit") != std::string::npos || c.what.find("document type") != std::string::npos) {
                EXPECT_TRUE(refused->contains(QStringLiteral("DTD"))) << refused->toStdString();
            }
        } else {
            EXPECT_GE(sheet.rowCount(), 1) << c.what;
        }
        EXPECT_LE(grew, c.mostMiB) << c.what;
        // No part here passes 70 MiB; searching a tag's end from its start
        // again after each chunk read would look at 450 MiB for the 15 MiB tag alone.
        EXPECT_LT(SheetReader::xmlBytesLookedAt() - lookedBefore, 96ull << 20) << c.what;
    }
}
