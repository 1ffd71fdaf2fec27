// The template file format (every property survives a write and a read;
// damaged files are refused whole) and the template folder of a print
// number (names that would leave it are refused).
#include "print/PrintExpr.h"
#include "print/PrintTemplate.h"
#include "print/TemplateFolder.h"

#include "TestDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Print;

namespace {

QByteArray pngBytes()
{
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A template that sets every property to something other than its default.
PrintTemplate everyProperty()
{
    PrintTemplate t;
    t.pageWidth = 80;
    t.pageHeight = 0;
    t.marginLeft = 1.5;
    t.marginTop = 2.25;
    t.marginRight = 3;
    t.marginBottom = 4.125;
    PrintBand title;
    title.kind = BandKind::Title;
    title.height = 12.5;
    PrintObject text;
    text.x = 1; text.y = 2; text.w = 70; text.h = 6.5;
    text.text = QStringLiteral("[CompanyName] \"引号\" \\ 反斜杠\n第二行\t[golPub.CompanyBank]");
    text.fontFamily = QStringLiteral("WenQuanYi Micro Hei");
    text.fontSize = 11.5;
    text.bold = text.italic = text.underline = true;
    text.align = HAlign::Right;
    text.valign = VAlign::Bottom;
    text.frame = FrameLeft | FrameBottom;
    text.format = QStringLiteral("#,##0.00");
    text.wordWrap = true;
    text.lineWidth = 0.35;
    title.objects.push_back(text);
    PrintObject line;
    line.kind = ObjectKind::Line;
    line.x = 0; line.y = 10; line.w = 76; line.h = 0; line.lineWidth = 0.5;
    title.objects.push_back(line);
    PrintObject rect;
    rect.kind = ObjectKind::Rect;
    rect.x = 2; rect.y = 3; rect.w = 4; rect.h = 5; rect.lineWidth = 0.1;
    title.objects.push_back(rect);
    PrintObject image;
    image.kind = ObjectKind::Image;
    image.x = 60; image.y = 0; image.w = 15; image.h = 10;
    image.image = pngBytes();
    title.objects.push_back(image);
    t.bands.push_back(title);
    for (BandKind k : allBandKinds()) {
        PrintBand b;
        b.kind = k;
        b.height = 5;
        if (k == BandKind::MasterData)
            b.source = QStringLiteral("RMDSTCD");
        t.bands.push_back(b);
    }
    return t;
}

TEST(PrintTemplateFormat, WriteAndReadKeepEveryProperty)
{
    const PrintTemplate t = everyProperty();
    const QByteArray text = t.write();
    EXPECT_TRUE(text.startsWith("MEMBERPRINT version=1\n"));
    EXPECT_EQ(PrintTemplate::read(text), t);
    EXPECT_EQ(PrintTemplate::read(text).write(), text);

    TestDir dir;
    t.save(dir.file("a.mpt"));
    EXPECT_EQ(PrintTemplate::load(dir.file("a.mpt")), t);
}

TEST(PrintTemplateFormat, DamagedFilesAreRefusedWhole)
{
    const char* damaged[] = {
        "",                                                        // nothing
        "something else\n",                                        // not a template
        "MEMBERPRINT version=2\n",                                 // a later version
        "MEMBERPRINT version=1\nTEXT x=1 y=1 w=1 h=1\n",           // an object before any band
        "MEMBERPRINT version=1\nBAND kind=sideways height=5\n",    // unknown band
        "MEMBERPRINT version=1\nBAND kind=title height=5\nTEXT text=\"open\n",   // unterminated text
        "MEMBERPRINT version=1\nBAND kind=title height=5\nTEXT x=abc\n",         // not a number
        "MEMBERPRINT version=1\nBAND kind=title height=5\nTEXT bold=yes\n",      // not a flag
        "MEMBERPRINT version=1\nBAND kind=title height=5\nSCRIPT code=\"x\"\n",  // no scripts
        "MEMBERPRINT version=1\nBAND kind=title height=5\nIMAGE data=\"%%%\"\n", // not base64
    };
    for (const char* d : damaged)
        EXPECT_THROW(PrintTemplate::read(QByteArray(d)), TemplateError) << d;
    EXPECT_THROW(PrintTemplate::load(QStringLiteral("/nonexistent/x.mpt")), TemplateError);
}

// Operator texts are written as typed: markers a substitution pass would
// take ("%1", "%" before any digit, full-width ones too) stay where they are.
TEST(PrintTemplateFormat, OperatorTextsSurviveSaveAndLoadVerbatim)
{
    const QString texts[] = {
        QStringLiteral("满100%1折 税率%4"),
        QStringLiteral("%1%2%3%4%5%6%7%8%9%10%99"),
        QStringLiteral("折扣%１ 全角%９ %٣"),
        QStringLiteral("100% 真 \"引号\" '单引号' \\ [CompanyName] [ ] ]["),
        QStringLiteral("第一行\n第二行\r\n\t制表 [SUM(RMDSTCD.Total)]"),
        QStringLiteral("%L1 %n %% %"),
    };
    TestDir dir;
    for (const QString& text : texts) {
        PrintTemplate t;
        PrintBand band;
        band.kind = BandKind::MasterData;
        band.source = text;
        PrintObject o;
        o.text = text;
        o.format = text;
        o.fontFamily = text;
        o.underline = true;
        band.objects.push_back(o);
        t.bands.push_back(band);
        EXPECT_EQ(PrintTemplate::read(t.write()), t) << text.toStdString();
        t.save(dir.file("t.mpt"));
        EXPECT_EQ(PrintTemplate::load(dir.file("t.mpt")), t) << text.toStdString();
    }
}

// Expressions beyond the bounds refuse the whole template, like any damaged
// file, and are never written; the file on disk stays as it was.
TEST(PrintTemplateFormat, DeepOrLongExpressionsRefuseTheTemplate)
{
    const QString deep[] = {
        QString(7000, QLatin1Char('(')) + QStringLiteral("1") + QString(7000, QLatin1Char(')')),
        QStringLiteral("1") + QStringLiteral("+1").repeated(100000),
        QStringLiteral("not ").repeated(100000) + QStringLiteral("1"),
        QString(100000, QLatin1Char('-')) + QStringLiteral("1"),
        QStringLiteral("MoneyToCase(").repeated(200) + QStringLiteral("1") + QString(200, QLatin1Char(')')),
        QStringLiteral("1*2+").repeated(MaxExprDepth) + QStringLiteral("1"),
    };
    TestDir dir;
    PrintTemplate good;
    good.bands.push_back(PrintBand{});
    good.save(dir.file("t.mpt"));
    const QByteArray before = PrintTemplate::load(dir.file("t.mpt")).write();
    for (const QString& e : deep) {
        EXPECT_THROW(parseExpression(e), ExprTooLarge) << e.left(40).toStdString();
        PrintTemplate t = good;
        PrintObject o;
        o.text = QStringLiteral("合计 [") + e + QStringLiteral("]");
        t.bands.back().objects.push_back(o);
        EXPECT_THROW(PrintTemplate::read(t.write()), TemplateError) << e.left(40).toStdString();
        EXPECT_THROW(t.save(dir.file("t.mpt")), TemplateError);
        EXPECT_EQ(PrintTemplate::load(dir.file("t.mpt")).write(), before);
    }
    // Within the bounds: nested as deep as a template needs, and long sums.
    EXPECT_NO_THROW(parseExpression(QString(30, QLatin1Char('(')) + QStringLiteral("1") + QString(30, QLatin1Char(')'))));
    EXPECT_NO_THROW(parseExpression(QStringLiteral("RMDSTCD.Total") + QStringLiteral("+RMDSTCD.Total").repeated(60)));
}

// A template of `objects` text objects, each `indent` + a text with one expression of about `exprLength` characters.
QByteArray generatedTemplate(int objects, int exprLength, const QByteArray& indent = {})
{
    const QByteArray expr = "FormatFloat('" + QByteArray(std::max(exprLength - 30, 1), '0') + "', RMDSTCD.Total)";
    const QByteArray line = indent + "TEXT x=1 y=1 w=30 h=5 text=\"合计 [" + expr + "]\"\n";
    QByteArray out = "MEMBERPRINT version=1\nPAGE width=80 height=0\nBAND kind=masterdata height=6\n";
    out.reserve(out.size() + line.size() * objects);
    for (int i = 0; i < objects; ++i)
        out += line;
    return out;
}

// A template's whole work is bounded: too many objects, or texts too long
// together, refuse the file like a damaged one, and such a template is never
// written; at the bounds it reads.
TEST(PrintTemplateFormat, TemplatesBeyondTheirWholeWorkAreRefused)
{
    const int maxObjects = PrintTemplate::MaxObjects;
    const int perText = 3000;   // well under the bound of one expression
    const int textsAtBound = int(PrintTemplate::MaxTextTotal / (perText + 20));
    struct Case {
        const char* what;
        QByteArray file;
        const char* refusal;   // empty: reads
    };
    const std::vector<Case> cases = {
        {"100,000 texts, 21 MB", generatedTemplate(100000, 200), "more than 5000 objects"},
        {"one object too many", generatedTemplate(maxObjects + 1, 10), "more than 5000 objects"},
        {"objects behind full-width blanks", generatedTemplate(maxObjects + 1, 10, "\xe3\x80\x80"), "more than 5000 objects"},
        {"texts too long together", generatedTemplate(textsAtBound + 2, perText), "longer than 262144 characters"},
        {"as many objects as allowed", generatedTemplate(maxObjects, 10), ""},
        {"texts as long as allowed", generatedTemplate(textsAtBound, perText), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.refusal) {
            try {
                PrintTemplate::read(c.file);
                ADD_FAILURE() << "read";
            } catch (const TemplateError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
        } else {
            EXPECT_NO_THROW(PrintTemplate::read(c.file));
        }
    }
    // The designer cannot write one either.
    TestDir dir;
    PrintTemplate t = PrintTemplate::read(generatedTemplate(maxObjects, 10));
    t.bands.back().objects.push_back(t.bands.back().objects.back());
    EXPECT_THROW(t.save(dir.file("big.mpt")), TemplateError);
    EXPECT_FALSE(QFile::exists(dir.file("big.mpt")));
}

// A sum inside a sum would cost rows x rows for every row laid out: it is an
// error of its expression (shown empty and reported), not of the template.
TEST(PrintTemplateFormat, NestedAggregatesAreRefused)
{
    for (const char* e : {"SUM(SUM(RMDSTCD.Total))", "sum(1 + Sum(RMDSTCD.Total))", "SUM(MoneyToCase(SUM(x)))"})
        EXPECT_THROW(parseExpression(QString::fromUtf8(e)), ExprError) << e;
    EXPECT_NO_THROW(parseExpression(QStringLiteral("SUM(RMDSTCD.Total) / COUNT() + SUM(RMDSTCD.Amount)")));
    EXPECT_NO_THROW(parseExpression(QStringLiteral("SUM(RMDSTCD.Total * COUNT())")));
    PrintTemplate t;
    t.bands.push_back(PrintBand{});
    PrintObject o;
    o.text = QStringLiteral("[SUM(SUM(RMDSTCD.Total))]");
    t.bands.back().objects.push_back(o);
    EXPECT_EQ(PrintTemplate::read(t.write()), t);
}

TEST(TemplateFolderNames, NamesThatLeaveTheFolderAreRefused)
{
    TestDir dir;
    const QString folder = TemplateFolder::folderFor(dir.path(), QStringLiteral("883002"));
    const char* bad[] = {"", "  ", "../x", "..", "a/b", "a\\b", "..\\x", "x/../../y", ".", "c:x", "a\nb"};
    for (const char* name : bad) {
        EXPECT_FALSE(TemplateFolder::isValidName(QString::fromUtf8(name))) << name;
        EXPECT_THROW(TemplateFolder::pathFor(folder, QString::fromUtf8(name)), TemplateFolder::BadName) << name;
    }
    EXPECT_EQ(TemplateFolder::pathFor(folder, QStringLiteral("小票 80mm")),
              QDir::cleanPath(folder) + QStringLiteral("/小票 80mm.mpt"));
}

// The name check accepts exactly the names that save and then appear in the list.
TEST(TemplateFolderNames, TheCheckAndTheSaveAgree)
{
    TestDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rep")));
    const QString folder = TemplateFolder::folderFor(dir.path(), QStringLiteral("883002"));
    ASSERT_TRUE(TemplateFolder::ensure(folder));
    const QString names[] = {
        QStringLiteral("小票 80mm"), QStringLiteral(".隐藏"), QStringLiteral("..."), QStringLiteral("a.b"),
        QString(84, QChar(0x7968)), QString(85, QChar(0x7968)), QString(251, QLatin1Char('x')),
        QString(252, QLatin1Char('x')), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
        QStringLiteral("tab\there"), QStringLiteral("折%1扣"), QStringLiteral("a*?b"),
    };
    for (const QString& name : names) {
        bool saved = false;
        try {
            PrintTemplate{}.save(TemplateFolder::pathFor(folder, name));
            saved = TemplateFolder::list(folder).contains(name);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(TemplateFolder::isValidName(name), saved) << name.toStdString();
    }
}

TEST(TemplateFolderNames, FolderIsCreatedOnlyUnderAnExistingRep)
{
    TestDir dir;
    const QString folder = TemplateFolder::folderFor(dir.path(), QStringLiteral("883005"));
    // Without rep nothing is created and the list is empty.
    EXPECT_FALSE(TemplateFolder::ensure(folder));
    EXPECT_FALSE(QDir(dir.file("rep")).exists());
    EXPECT_TRUE(TemplateFolder::list(folder).isEmpty());
    // With rep, a new print number gets its empty folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rep")));
    EXPECT_TRUE(TemplateFolder::ensure(folder));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(TemplateFolder::list(folder).isEmpty());
    // Template files are listed by name without extension; others are not.
    dir.write("rep/883005/A.mpt", "MEMBERPRINT version=1\n");
    dir.write("rep/883005/B.mpt", "MEMBERPRINT version=1\n");
    dir.write("rep/883005/notes.txt", "x");
    QStringList names = TemplateFolder::list(folder);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

} // namespace

// Whole numbers beyond the money range compare and format as floating point
// instead of stopping the layout with an overflow (found by fuzzing).
TEST(PrintTemplateFormat, NumbersBeyondTheMoneyRangeCompareAndFormat)
{
    struct NoData : EvalContext {
        Value name(const QString&) override { return {}; }
        Value sum(const ExprNode&) override { return {}; }
        Value count(const QString&) override { return {}; }
    } ctx;
    EXPECT_FALSE(evaluate(*parseExpression(QStringLiteral("4444444440448000<002")), ctx).toBool());
    EXPECT_TRUE(evaluate(*parseExpression(QStringLiteral("2 < 9000000000000000000")), ctx).toBool());
    EXPECT_FALSE(formatValue(Value(std::int64_t(9000000000000000000)), QStringLiteral("#,##0.00")).isEmpty());
}

// Sizes are kept to the thousandth of a millimetre the file holds: a template
// read from a file with more digits is the same template once saved and read again.
TEST(PrintTemplateFormat, SizesReadAsTheFileKeepsThem)
{
    const QByteArray file = "MEMBERPRINT version=1\nPAGE width=80 height=0 left=3 top=2 right=3 bottom=6\n"
                            "BAND kind=title height=62.00049 source=\"\"\n"
                            "LINE x=0 y=56.5222222222222222 w=74.0004 h=0 linewidth=0.2\n";
    const PrintTemplate t = PrintTemplate::read(file);
    ASSERT_EQ(t.bands.size(), 1u);
    ASSERT_EQ(t.bands[0].objects.size(), 1u);
    EXPECT_DOUBLE_EQ(t.bands[0].objects[0].y, 56.522);
    EXPECT_TRUE(PrintTemplate::read(t.write()) == t);
}
