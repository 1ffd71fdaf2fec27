// The print engine over client data sets from a real memberhub: an A4
// list rendered to PDF and read back as text (pages, fields, totals,
// company variables), an 80 mm receipt that grows with its lines, the
// expressions, and what shows empty instead of failing.
#include "support/HubFixture.h"

#include "ClientDataSet.h"
#include "Currency.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "print/PrintEngine.h"
#include "print/PrintPreview.h"
#include "print/ReportVariables.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Print;

namespace {

// Gives back what the tool wrote to standard output, read as UTF-8. A tool that can't start, runs
// past 30 seconds or exits with an error yields a marker such as "<pdfinfo failed>" and no
// exception, so the caller's own expectation fails and can show the marker in its message.
QString runTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(tool);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& path)
{
    // The count is read from pdfinfo's "Pages:" line. The failure marker has no such line, so a
    // broken PDF or an absent tool gives -1, which no expected page count can equal.
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runTool("pdfinfo", {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfText(const QString& path)
{
    // With -layout, columns printed side by side stay on one text line, which the row and total
    // patterns below depend on. The final "-" sends the text to standard output, where runTool
    // picks it up.
    return runTool("pdftotext", {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

PrintObject text(double x, double y, double w, const QString& t, const QString& format = {})
{
    PrintObject o;
    // Positions and sizes are in millimetres. The height is fixed at 5, so a test that needs
    // another height or word wrap changes the returned object.
    o.x = x; o.y = y; o.w = w; o.h = 5;
    o.text = t;
    o.format = format;
    return o;
}

PrintBand band(BandKind k, double h, std::vector<PrintObject> objects, const QString& source = {})
{
    PrintBand b;
    b.kind = k;
    b.height = h;
    // Only the MasterData bands built here are given a source; it names the data set whose rows
    // repeat the band.
    b.source = source;
    b.objects = std::move(objects);
    return b;
}

class PrintEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.connect(hub.port());
        TQuoletPublic& pub = golPub();
        pub.CompanyName = QStringLiteral("百合美容院");
        pub.CompanyTel = QStringLiteral("0755-1234567");
        pub.LocalCompanyName = QStringLiteral("百合二店");
    }

    // Lines of bill B1: item "项目i", quantity i, price 1.25, total i * 1.25.
    void addLines(int n)
    {
        QString sql = QStringLiteral("insert into D_YW (YID, G_Name, Amount, YPrice, Total, YDate) values ");
        for (int i = 1; i <= n; ++i)
            sql += QStringLiteral("%1('B1', '项目%2', %2, 1.25, %3, '2026-12-17 10:11:12')")
                       .arg(i > 1 ? QStringLiteral(",") : QString())
                       .arg(i)
                       .arg(i * 1.25);
        hub.exec(sql);
        // Ordering by Aut_ID pins the row order, so that record numbers and printed lines can be
        // matched to the item numbers.
        lines.open(QStringLiteral("select * from D_YW order by Aut_ID"));
    }

    // Call it once the golPub() fields a test needs are set, because the company variables are
    // read from there. A single variable such as POSBC is set afterwards.
    void prepareEngine(PrintEngine& e, const PrintTemplate& t)
    {
        e.setTemplate(t);
        // The set is registered as "TCD" while the templates address it as "RMDSTCD". The map
        // holds a pointer to the fixture's own set, so a later filter or cursor move on it is seen
        // by the next prepare().
        e.setDataSets({{QStringLiteral("TCD"), &lines}});
        e.setVariables(ReportVariables::from(golPub()));
    }

    HubServer hub;
    DeskFolder desk;
    // Declared last and so destroyed first, while the desk and the hub still exist. It is built
    // before SetUp connects, and is opened later by the tests that need rows.
    ClientDataSet lines{DM().SocketCon, QStringLiteral("DPSQL")};
};

PrintTemplate a4List()
{
    // Page size and margins stay at their defaults, and the page count expected from this template
    // rests on them.
    PrintTemplate t;
    // The first page already shows the total number of pages, which depends on where the last row
    // lands, so this text can't be final until the whole list is laid out.
    t.bands.push_back(band(BandKind::PageHeader, 8, {text(0, 0, 100, QStringLiteral("[CompanyName] 第[Page#]/[TotalPages#]页"))}));
    // CompanyName1 is the report's name for golPub().LocalCompanyName: the test sets 百合二店 there
    // and expects it after the telephone number.
    t.bands.push_back(band(BandKind::Title, 10, {text(0, 0, 190, QStringLiteral("消费明细 电话[CompanyTel] [CompanyName1]"))}));
    t.bands.push_back(band(BandKind::MasterData, 6,
                           {text(0, 0, 20, QStringLiteral("[Line#]")), text(20, 0, 60, QStringLiteral("[RMDSTCD.G_Name]")),
                            text(80, 0, 30, QStringLiteral("[RMDSTCD.Total]"), QStringLiteral("#,##0.00"))},
                           QStringLiteral("RMDSTCD")));
    // COUNT() without an argument counts the rows of the master band above, here 100.
    t.bands.push_back(band(BandKind::MasterFooter, 8,
                           {text(0, 0, 40, QStringLiteral("合计 [COUNT()] 行")),
                            text(80, 0, 30, QStringLiteral("[SUM(RMDSTCD.Total)]"), QStringLiteral("#,##0.00"))}));
    // An aggregate may be the argument of a function: the sum is taken first and its result is
    // then written out in capital numerals.
    t.bands.push_back(band(BandKind::Summary, 8, {text(0, 0, 190, QStringLiteral("大写 [MoneyToCase(SUM(RMDSTCD.Total))]"))}));
    t.bands.push_back(band(BandKind::PageFooter, 6, {text(0, 0, 100, QStringLiteral("页脚[Page#]"))}));
    return t;
}

TEST_F(PrintEngineTest, A4ListToPdfReadsBackPagesFieldsTotalsAndCompany)
{
    addLines(100);
    PrintEngine e;
    prepareEngine(e, a4List());
    // The check comes after template, data sets and variables are in place, since names are
    // resolved against them. The joined problem list becomes the failure message.
    EXPECT_TRUE(e.check().isEmpty()) << e.check().join(QLatin1Char('\n')).toStdString();
    // The bands come to 626 mm against 263 mm of room per page, about 2.4 pages, hence three. The
    // same prepared report then feeds both the PDF writer and the printer, without a second
    // layout.
    const PreparedReport r = e.prepare();
    // 297 - 20 margins - 8 header - 6 footer = 263 mm; 10 title + 100 * 6 + 8 + 8.
    ASSERT_EQ(r.pages.size(), 3u);

    const QString pdf = desk.dir().file("list.pdf");
    PrintEngine::writePdf(r, pdf);
    EXPECT_EQ(pdfPages(pdf), 3);
    const QString all = pdfText(pdf);
    EXPECT_TRUE(all.contains(QStringLiteral("百合美容院 第1/3页"))) << all.left(400).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("百合美容院 第3/3页")));
    EXPECT_TRUE(all.contains(QStringLiteral("电话0755-1234567 百合二店")));
    // The trailing blank matters: without it 项目10 or 项目100 would satisfy this check as well.
    EXPECT_TRUE(all.contains(QStringLiteral("项目1 ")));
    EXPECT_TRUE(all.contains(QStringLiteral("项目100")));
    EXPECT_TRUE(all.contains(QStringLiteral("125.00")));   // 100 * 12.5: grouped format
    // Sum of i * 1.25 for 1..100 = 6312.5, exact.
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("合计 100 行 +6,312.50"))));
    // 6312.50 has no fen, so the text closes with 整; an amount with fen, such as 12.34, ends in 分
    // without it.
    EXPECT_TRUE(all.contains(QStringLiteral("大写 陆仟叁佰壹拾贰圆伍角整")));
    EXPECT_TRUE(all.contains(QStringLiteral("页脚3")));
    // The data set's own cursor is left where the caller put it.
    EXPECT_EQ(lines.recNo(), 0);

    // The printer path with a page range from the print dialog.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = desk.dir().file("printed.pdf");
    printer.setOutputFileName(printed);
    // The range counts from 1 and includes both ends, so 2 to 3 prints two pages.
    printer.setFromTo(2, 3);
    PrintEngine::print(r, printer);
    EXPECT_EQ(pdfPages(printed), 2);
    const QString some = pdfText(printed);
    EXPECT_FALSE(some.contains(QStringLiteral("第1/3页")));
    // Page numbers belong to the prepared report and are not counted afresh for the range: the
    // first sheet printed still says 2 of 3.
    EXPECT_TRUE(some.contains(QStringLiteral("第2/3页")));
    EXPECT_TRUE(some.contains(QStringLiteral("第3/3页")));
}

PrintTemplate receipt()
{
    PrintTemplate t;
    t.pageWidth = 80;
    // A height of 0 means roll paper: the page becomes as long as its bands plus the top and
    // bottom margins. The texts are 76 wide because 80 less two side margins of 2 leaves that.
    t.pageHeight = 0;
    t.marginLeft = t.marginRight = t.marginTop = t.marginBottom = 2;
    t.bands.push_back(band(BandKind::Title, 10, {text(0, 0, 76, QStringLiteral("[CompanyName]"))}));
    t.bands.push_back(band(BandKind::MasterData, 4, {text(0, 0, 76, QStringLiteral("[RMDSTCD.G_Name] [RMDSTCD.Total]"))},
                           QStringLiteral("RMDSTCD")));
    t.bands.push_back(band(BandKind::Summary, 6, {text(0, 0, 76, QStringLiteral("合计[SUM(RMDSTCD.Total)]"), "0.00")}));
    return t;
}

TEST_F(PrintEngineTest, RollReceiptGrowsWithItsLines)
{
    addLines(30);
    PrintEngine e;
    prepareEngine(e, receipt());
    const PreparedReport r30 = e.prepare();
    ASSERT_EQ(r30.pages.size(), 1u);
    EXPECT_DOUBLE_EQ(r30.pages[0].size.width(), 80);
    EXPECT_DOUBLE_EQ(r30.pages[0].size.height(), 2 + 10 + 30 * 4 + 6 + 2);

    // The engine already points at this set, so filtering it is enough for the next prepare() to
    // lay out three rows. Their totals 1.25, 2.50 and 3.75 make the 7.50 expected below, and the
    // paper shrinks from 140 to 32 mm.
    lines.setFilter([](const ClientDataSet& ds) { return ds.asInt("Amount") <= 3; });
    const PreparedReport r3 = e.prepare();
    ASSERT_EQ(r3.pages.size(), 1u);
    EXPECT_DOUBLE_EQ(r3.pages[0].size.height(), 2 + 10 + 3 * 4 + 6 + 2);
    EXPECT_EQ(r3.pages[0].texts().last(), QStringLiteral("合计7.50"));

    const QString pdf = desk.dir().file("receipt.pdf");
    PrintEngine::writePdf(r3, pdf);
    EXPECT_EQ(pdfPages(pdf), 1);
    const QString info = runTool("pdfinfo", {pdf});
    // 80 x 32 mm = 226.8 x 90.7 pt
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+22[67](\\.\\d+)? x 9[01](\\.\\d+)? pts"))))
        << info.toStdString();
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("项目3 3.75")));
}

TEST_F(PrintEngineTest, WrappedTextGrowsItsBandAndMovesWhatIsBelow)
{
    // No rows are added and the data set is never opened, so the master band contributes no height
    // and the page is margins, title and summary alone.
    PrintTemplate t = receipt();
    PrintObject report = text(0, 0, 76, QStringLiteral("[POSBC]"));
    report.wordWrap = true;
    report.h = 5;
    t.bands.back().height = 12;
    // The wrapped text covers 0 to 5 and the signature starts at 6, a gap of 1 mm that must
    // survive when the text grows. Both fit in the band's 12 mm as designed.
    t.bands.back().objects = {report, text(0, 6, 76, QStringLiteral("签字"))};
    PrintEngine e;
    prepareEngine(e, t);
    // Lays the same template out again with a different POSBC, so a difference between two results
    // comes from the text alone. The parameter hides the fixture's data set of the same name.
    auto layOut = [&](int lines) {
        QStringList text;
        for (int i = 1; i <= lines; ++i)
            text << QStringLiteral("第%1行 现金  100.00").arg(i);
        e.setVariable(QStringLiteral("POSBC"), text.join(QLatin1Char('\n')));
        return e.prepare().pages.at(0);
    };
    const PreparedPage one = layOut(1);
    EXPECT_DOUBLE_EQ(one.size.height(), 2 + 10 + 12 + 2);   // one line fits: nothing grows
    const PreparedPage forty = layOut(40);
    // The summary is the last band, so its two objects are the last two items of the page, in
    // design order.
    const PreparedItem& body = forty.items.at(forty.items.size() - 2);
    const PreparedItem& sign = forty.items.back();
    EXPECT_EQ(sign.text, QStringLiteral("签字"));
    EXPECT_GT(body.rect.height(), 40 * 3.0);
    EXPECT_NEAR(sign.rect.top(), body.rect.bottom() + 1, 1e-9);   // the gap of the design kept
    // The page grows by exactly what the text gained over its designed 5 mm.
    EXPECT_NEAR(forty.size.height(), one.size.height() + body.rect.height() - 5, 1e-9);
    // A long line wraps at the object's width, and grows it too.
    e.setVariable(QStringLiteral("POSBC"), QString(200, QChar(u'汉')));
    const PreparedPage wide = e.prepare().pages.at(0);
    EXPECT_GT(wide.items.at(wide.items.size() - 2).rect.height(), 5 * 3.0);
}

TEST_F(PrintEngineTest, UnknownFunctionsAndNamesShowEmptyAndAreReported)
{
    addLines(2);
    PrintTemplate t;
    t.bands.push_back(band(BandKind::Title, 10,
                           {text(0, 0, 100, QStringLiteral("a[ShellExec('rm -rf /')]b")),
                            text(0, 5, 100, QStringLiteral("c[NoSuchVar]d[RMDSTCD.NoField]e[RMDSNone.X]f")),
                            text(0, 10, 100, QStringLiteral("g[1 +]h[unclosed")),
                            text(0, 15, 100, QStringLiteral("[1/0]|[moneytocase('abc')]|[SUM(1, 2)]"))}));
    PrintEngine e;
    prepareEngine(e, t);
    // A failed expression vanishes while the text around it stays, giving "ab" and "cdef". A
    // bracket that is never closed is no expression and prints as typed. Division by zero, an
    // amount that isn't a number and a wrong argument count each leave nothing between the bars.
    const QStringList texts = e.prepare().pages.at(0).texts();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("ab"), QStringLiteral("cdef"), QStringLiteral("gh[unclosed"),
                                  QStringLiteral("||")}));
    const QStringList problems = e.check();
    EXPECT_TRUE(problems.contains(QStringLiteral("未知函数: ShellExec")));
    EXPECT_TRUE(problems.contains(QStringLiteral("未知名称: NoSuchVar")));
    EXPECT_TRUE(problems.contains(QStringLiteral("未知名称: RMDSTCD.NoField")));
    EXPECT_TRUE(problems.contains(QStringLiteral("未知名称: RMDSNone.X")));
    // Just the start of the message is compared, as what follows the expression is free to change.
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [](const QString& p) { return p.startsWith(QStringLiteral("表达式错误 [1 +]")); }));
}

TEST_F(PrintEngineTest, ExpressionsFormatsAndVariables)
{
    addLines(3);
    // Record numbers start at 0, so this is the second row: quantity 2, total 2.5. Hence 2.5 * 2 +
    // 0.1 shows 5.1, while SUM still runs over the three rows and gives 7.5.
    lines.setRecNo(1);   // fields outside a master band read the current row
    golPub().CompanyBank = QStringLiteral("工商银行");
    struct Case {
        const char* text;
        const char* format;
        const char* shown;
    };
    // Some rows pin rules that are easy to lose: names ignore case, a minus sign goes before the
    // currency sign, 0.5 rounds up to 1, and 1.1 + 2.2 equals 3.3, which plain doubles would deny.
    // A known variable without a value shows empty.
    const Case cases[] = {
        {"[RMDSTCD.G_Name]", "", "项目2"},
        {"[rmdstcd.g_name]", "", "项目2"},
        {"[RMDSTCD.Total * 2 + 0.1]", "", "5.1"},
        {"[RMDSTCD.YDate]", "yyyy年MM月dd日", "2026年12月17日"},
        {"[RMDSTCD.YDate]", "", "2026-12-17 10:11:12"},
        {"[FormatDateTime('hh:mm', RMDSTCD.YDate)]", "", "10:11"},
        {"[1234567.891]", "#,##0.00", "1,234,567.89"},
        {"[-1234.5]", "￥#,##0.00", "-￥1,234.50"},
        {"[0.5]", "0", "1"},
        {"[FormatFloat('0.000', 2)]", "", "2.000"},
        {"[7 / 2]", "", "3.5"},
        {"[1.1 + 2.2 = 3.3]", "", "True"},
        {"[RMDSTCD.Amount >= 2 and RMDSTCD.Amount < 3]", "", "True"},
        {"['a' + \"b\" + 1]", "", "ab1"},
        {"[SUM(RMDSTCD.Total)]", "", "7.5"},
        {"[COUNT(RMDSTCD)]", "", "3"},
        {"[MoneyToCase(12.34)]", "", "壹拾贰圆叁角肆分"},
        {"[moneytocase('10')]", "", "壹拾圆整"},
        {"[MONEYTOCASE(RMDSTCD.Total)]", "", "贰圆伍角整"},
        {"[golPub.CompanyBank]|[CompanyFMan]|[wellcome]", "", "工商银行||欢迎光临"},
        {"[POSBC]", "", "交班报表\n第二行"},
    };
    PrintTemplate t;
    PrintBand title = band(BandKind::Title, 10, {});
    for (const Case& c : cases)
        title.objects.push_back(text(0, 0, 50, QString::fromUtf8(c.text), QString::fromUtf8(c.format)));
    t.bands.push_back(title);
    PrintEngine e;
    prepareEngine(e, t);
    e.setVariable(QStringLiteral("POSBC"), QStringLiteral("交班报表\n第二行"));
    const QStringList texts = e.prepare().pages.at(0).texts();
    // Texts and cases are paired by index, so a differing count has to stop the test before the
    // loop reads past either one.
    ASSERT_EQ(texts.size(), int(std::size(cases)));
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], QString::fromUtf8(cases[i].shown)) << cases[i].text;
}

} // namespace

namespace {

// Every shipped template reads only fields its calling window has: the bill
// editor's CDSQL, TCD (D_YW), CDVIP (P_VIP), CDEmp (B_Emp); the top-up's TCD
// (P_VIP), CDMoney (P_VIPMoney), CDRecord (P_VIPRecord); the shift window's
// CDBC (D_PosBC) with the variable POSBC.
// The hand-over receipt on screen: its last line ("实际现金") is shown whole,
// as in the PDF, although the screen's fonts need more room per line than
// the 300 dpi the report's height was measured at.
TEST_F(PrintEngineTest, PreviewShowsTheWholeHandOverReportLikeThePdf)
{
    PrintEngine e;
    // No data set is handed over; the report's content arrives as one text through POSBC.
    e.setTemplate(PrintTemplate::load(sourceDir() + QStringLiteral("/desk/files/rep/883008/交班小票80mm.mpt")));
    e.setVariables(ReportVariables::from(golPub()));
    QStringList report;
    for (int i = 1; i <= 24; ++i)
        report << QStringLiteral("第%1项收款:  %2").arg(i).arg(i * 10);
    report << QStringLiteral("实际现金:  1234.50");
    e.setVariable(QStringLiteral("POSBC"), report.join(QLatin1Char('\n')));
    const PreparedReport prepared = e.prepare();
    ASSERT_EQ(prepared.pages.size(), 1u);
    const PreparedPage& page = prepared.pages.front();
    // The 25 lines form a single item, so it is found by how its text ends.
    const auto body = std::find_if(page.items.begin(), page.items.end(),
                                   [](const PreparedItem& i) { return i.text.endsWith(QStringLiteral("1234.50")); });
    ASSERT_NE(body, page.items.end());

    PrintPreview preview;
    preview.resize(500, 1400);
    preview.setReport(prepared);
    preview.show();
    QWidget* pages = preview.widget();
    const QImage seen = pages->grab().toImage();
    // Pixels per millimetre: at 96 dpi this is about 3.78, which makes an 80 mm page 302 pixels
    // wide. The page is centred in the widget, so half of the remaining width lies to its left.
    const double dpm = pages->logicalDpiX() / 25.4;
    const int left = (pages->width() - int(page.size.width() * dpm)) / 2;
    const int top = 12;   // the gap above the first page
    // The band of the report's last line, in the preview's pixels.
    const double lineMm = body->rect.height() / report.size();
    const QRect lastLine(left + int(body->rect.left() * dpm), top + int((body->rect.bottom() - lineMm) * dpm),
                         int(body->rect.width() * dpm), int(lineMm * dpm));
    int ink = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence <=. Widget coordinates are
    // used directly as image coordinates, which holds at a device pixel ratio of 1.
    for (int y = lastLine.top(); y <= lastLine.bottom(); ++y)
        for (int x = lastLine.left(); x <= lastLine.right(); ++x)
            if (qGray(seen.pixel(x, y)) < 128)
                ++ink;
    EXPECT_GT(ink, 20) << "the last line is cut in the preview";
}

TEST_F(PrintEngineTest, ShippedTemplatesUseOnlyTheirWindowsFields)
{
    struct Window {
        const char* printId;
        std::vector<std::pair<const char*, const char*>> sets;   // component, table
        // An empty string means the window supplies no variable of its own.
        const char* variable;
    };
    const Window windows[] = {
        {"883002", {{"CDSQL", "B_User"}, {"TCD", "D_YW"}, {"CDVIP", "P_VIP"}, {"CDEmp", "B_Emp"}}, ""},
        {"883005", {{"TCD", "P_VIP"}, {"CDMoney", "P_VIPMoney"}, {"CDRecord", "P_VIPRecord"}}, ""},
        {"883008", {{"CDBC", "D_PosBC"}}, "POSBC"},
    };
    int templates = 0;
    for (const Window& w : windows) {
        // Owns the data sets for as long as the map's plain pointers are used. It sits outside the
        // file loop, so the templates of one window share them.
        std::vector<std::unique_ptr<ClientDataSet>> owned;
        DataSetMap sets;
        for (const auto& [component, table] : w.sets) {
            owned.push_back(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")));
            // The condition is never true, so the answer has the table's columns but no rows,
            // which is enough for check() to resolve field names.
            owned.back()->open(QStringLiteral("select * from %1 where 1<>1").arg(QLatin1String(table)));
            sets.emplace(QString::fromLatin1(component), owned.back().get());
        }
        const QDir folder(sourceDir() + QStringLiteral("/desk/files/rep/") + QLatin1String(w.printId));
        const QStringList files = folder.entryList({QStringLiteral("*.mpt")}, QDir::Files);
        // Without this an empty or misnamed folder would pass unnoticed, as the loop below would
        // not run.
        EXPECT_FALSE(files.isEmpty()) << w.printId;
        for (const QString& file : files) {
            PrintEngine e;
            e.setTemplate(PrintTemplate::load(folder.filePath(file)));
            e.setDataSets(sets);
            e.setVariables(ReportVariables::from(golPub()));
            // Tests the first character, so "" skips the call. For the shift window the value is
            // irrelevant; the name has to be known or check() would report it.
            if (*w.variable)
                e.setVariable(QString::fromLatin1(w.variable), QStringLiteral("x"));
            EXPECT_TRUE(e.check().isEmpty()) << file.toStdString() << ": " << e.check().join(';').toStdString();
            // Even with no rows a template must lay out as one page, not as none.
            EXPECT_EQ(e.prepare().pages.size(), 1u) << file.toStdString();
            ++templates;
        }
    }
    // Counts the templates of the three folders together; adding or removing one means changing
    // this number.
    EXPECT_EQ(templates, 4);
}

} // namespace

namespace {

// The shipped 80 mm slip of the bill editor: each line's printed quantity,
// price and discount multiply to its printed amount (to the amount's last
// place), the discounted lines included.
TEST_F(PrintEngineTest, ShippedSlipLinesAddUp)
{
    // The rows cover an exact discount (2 * 38 * 0.9 = 68.4), amounts with more than two decimals,
    // and no discount. The price 12.345 catches a rounded price: 12.35 * 0.85 is 10.4975, more
    // than half a cent away from 10.49.
    hub.exec(QStringLiteral(
        "insert into D_YW (YID, KID, G_Name, Amount, YPrice, DisCount, Total, YDate) values "
        "('B2', 1, '洗剪吹', 2, 38, 0.9, 68.4, '2026-12-17 10:11:12'),"
        "('B2', 2, '护理', 3, 9.99, 0.85, 25.4745, '2026-12-17 10:11:12'),"
        "('B2', 3, '烫发', 1, 12.345, 0.85, 10.4932, '2026-12-17 10:11:12'),"
        "('B2', 4, '头皮疗程', 1, 100, 1, 100, '2026-12-17 10:11:12')"));
    lines.open(QStringLiteral("select * from D_YW order by KID"));
    PrintEngine e;
    prepareEngine(e, PrintTemplate::load(sourceDir() + QStringLiteral("/desk/files/rep/883002/小票80mm.mpt")));
    const QString pdf = desk.dir().file("slip.pdf");
    PrintEngine::writePdf(e.prepare(), pdf);
    const QString slip = pdfText(pdf);

    // name, quantity, price, discount (none printed: 1), amount
    const QRegularExpression row(
        QStringLiteral("^\\s*(\\S+)\\s+(\\d+)\\s+(\\d+\\.\\d+)(?:\\s+(\\d+\\.\\d+))?\\s+(\\d+\\.(\\d+))\\s*$"));
    // Lines that don't match the pattern are skipped, so the names are collected and compared at
    // the end; otherwise a row printed in another shape would go unchecked.
    QStringList seen;
    for (const QString& l : slip.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(l);
        if (!m.hasMatch())
            continue;
        seen << m.captured(1);
        // Reads a printed number as a whole count of 0.0001. An absent discount counts as
        // Currency::Scale, which is 1, so the product needs no special case.
        const auto units = [&](int i) {
            return __int128(m.captured(i).isEmpty() ? Currency::Scale : Currency::parse(m.captured(i))->units());
        };
        // quantity x price x discount, in 0.0001^3, against the amount printed.
        const __int128 product = units(2) * units(3) * units(4);
        // The amount is scaled twice more to match a product of three numbers: 20000 * 380000 *
        // 9000 and 684000 * 10000 * 10000 are both 68.4. At this scale 64 bits would overflow at
        // amounts above about 9.2 million.
        const __int128 printed = units(5) * Currency::Scale * Currency::Scale;
        // Starts as one half and is divided by ten for each decimal printed, so two decimals allow
        // 0.005. An amount shown as 25.47 against 25.4745 is off by 0.0045 and passes.
        __int128 halfPlace = __int128(Currency::Scale) * Currency::Scale * Currency::Scale / 2;
        for (qsizetype d = 0; d < m.captured(6).size(); ++d)
            halfPlace /= 10;
        const __int128 diff = product > printed ? product - printed : printed - product;
        EXPECT_LE(diff, halfPlace) << l.toStdString();
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("洗剪吹"), QStringLiteral("护理"), QStringLiteral("烫发"), QStringLiteral("头皮疗程")}))
        << slip.toStdString();
    EXPECT_TRUE(slip.contains(QStringLiteral("折扣")));
}

} // namespace
