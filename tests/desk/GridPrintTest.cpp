// Printing a list grid as shown into a PDF file: page count and text.
#include "kit/GridPrint.h"
#include "kit/ListGrid.h"
#include "support/GridRows.h"

#include "TestDir.h"

#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Counts the page objects in the raw bytes. The lookahead rejects "/Pages", the page tree node,
// which would otherwise add to the count. An unreadable file gives -1, which no real page count
// equals.
int pdfPageCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString raw = QString::fromLatin1(f.readAll());
    return int(raw.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
}

// pdftotext (poppler-utils) reads the text back from the file itself.
QString pdfText(const QString& path)
{
    // A missing tool gives an empty text, which the caller takes as a reason to skip its text
    // checks.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return QString();
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::unique_ptr<ListGrid> grid(int rows)
{
    Wire::RowSet rs;
    rs.fields = {field("VIPCode", FieldType::Text), field("VIPName", FieldType::Text),
                 field("VIPMoney", FieldType::Currency), field("Secret", FieldType::Text)};
    // The codes are padded to four digits so that sorting them as text matches their number: V0002
    // comes before V0010.
    for (int i = 0; i < rows; ++i)
        rs.rows.push_back({Value(QStringLiteral("V%1").arg(i + 1, 4, 10, QLatin1Char('0'))),
                           Value(i % 2 ? QStringLiteral("李四") : QStringLiteral("张三")),
                           Value(Currency::fromInt(i + 1)), Value(QStringLiteral("hidden%1").arg(i))});
    auto g = std::make_unique<ListGrid>();
    auto c = [](const char* fl, const char* t, int w, bool money = false, bool visible = true) {
        GridColumn col;
        col.field = QString::fromLatin1(fl);
        col.title = QString::fromUtf8(t);
        col.width = w;
        col.money = money;
        col.visible = visible;
        if (money)
            col.footer = GridColumn::Footer::Sum;
        return col;
    };
    // The last column is hidden but is still flagged as money, and so has a sum footer; neither
    // its cells nor its footer may reach the sheet.
    g->setColumns({c("VIPCode", "卡号", 80), c("VIPName", "姓名", 100), c("VIPMoney", "余额", 100, true),
                   c("Secret", "密码", 80, true, false)});
    g->setSource(std::make_shared<RowSetSource>(std::move(rs)));
    return g;
}

} // namespace

TEST(GridPrint, PdfHoldsTheGridAsShownOverSeveralPages)
{
    TestDir dir;
    auto g = grid(120);
    // As shown: the money column moved first, sorted descending by code.
    g->moveColumn(2, 0);
    // Column 0 is still VIPCode: moving a column changes its place on screen, not its index.
    g->model()->sortBy(0, Qt::DescendingOrder);
    const GridSheet sheet = GridPrint::sheetOf(*g, QStringLiteral("会员资料"));
    // The row number column is put in front, so the data starts at sheet column 1 and the code is
    // at 2.
    EXPECT_EQ(sheet.headers, (std::vector<QString>{"序", "余额", "卡号", "姓名"}));
    EXPECT_EQ(sheet.cell(0, 2), QStringLiteral("V0120"));
    EXPECT_EQ(sheet.cell(0, 1), QStringLiteral("￥120.00"));
    // The name column is now last and has no footer; a sum here would mean that the hidden column
    // got through.
    EXPECT_EQ(sheet.footers.back(), QString());
    // 1 + 2 + ... + 120 = 120 × 121 / 2 = 7260.
    EXPECT_EQ(sheet.footers[1], QStringLiteral("￥7260.00"));

    QPrinter printer(QPrinter::HighResolution);
    const GridPrint::Pagination pages = GridPrint::paginate(sheet, printer);
    ASSERT_GT(pages.pageCount, 1);
    // Rounds up over 120 rows plus one footer line. With 50 rows to a page, for example, it gives
    // (121 + 49) / 50 = 3.
    EXPECT_EQ(pages.pageCount, (120 + 1 + pages.rowsPerPage - 1) / pages.rowsPerPage);

    const QString pdf = dir.file("grid.pdf");
    EXPECT_EQ(GridPrint::printToPdf(sheet, pdf), pages.pageCount);
    EXPECT_GT(QFile(pdf).size(), 0);
    EXPECT_EQ(pdfPageCount(pdf), pages.pageCount);

    // The text checks come last, so the page counts have already been checked when a missing tool
    // skips the rest.
    const QString text = pdfText(pdf);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) not installed: text not checked";
    for (const char* expected : {"会员资料", "余额", "卡号", "姓名", "V0120", "V0001", "张三", "李四", "￥7260.00", "第 1 页"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains(QStringLiteral("hidden1"))) << "hidden columns are not printed";
    // The code sort is descending, so the highest code has to be printed first.
    EXPECT_LT(text.indexOf(QStringLiteral("V0120")), text.indexOf(QStringLiteral("V0001")));
}

TEST(GridPrint, EmptyGridPrintsOnePage)
{
    TestDir dir;
    auto g = grid(0);
    const QString pdf = dir.file("empty.pdf");
    // Even without rows the footer line remains, so there is one page and not none.
    EXPECT_EQ(GridPrint::printToPdf(GridPrint::sheetOf(*g, QStringLiteral("空")), pdf), 1);
    EXPECT_EQ(pdfPageCount(pdf), 1);
}
