// The print window, its add dialog and the designer, driven offscreen over
// client data sets from a real memberhub; the shipped default templates;
// the shift window's hand-over receipt through the print window.
#include "support/HubFixture.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "NamedDataSets.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "print/DeskPrint.h"
#include "print/FrmPrintDesign.h"
#include "print/FrmPrintDesignAdd.h"
#include "print/FrmPrintDesigner.h"
#include "print/PrintPreview.h"
#include "print/ReportVariables.h"
#include "print/TemplateFolder.h"
#include "shift/FrmBasePosBC.h"
#include "shift/PosShift.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QRadioButton>
#include <QUndoStack>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace Print;

namespace {

// Reads a PDF back as text through the external pdftotext, with "-" sending the result to standard
// output. If the tool is missing or exceeds 30 seconds the text is empty or cut short, so the
// searches for expected words fail rather than pass.
QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Copies the tree file by file, keeping each path relative to the source folder. The target folder
// is made first because QFile::copy does not create folders; nor does it overwrite, so a template
// already in place is kept.
void copyShippedTemplates(const QString& appDir)
{
    const QString from = sourceDir() + QStringLiteral("/desk/files/rep");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString to = appDir + QStringLiteral("/rep/") + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(file, to);
    }
}

// The shipped captions, so windows show their Chinese captions.
void copyCaptions(const QString& appDir)
{
    // QFile::copy refuses to replace an existing file, so the one already in the folder has to go
    // first.
    QFile::remove(appDir + QStringLiteral("/language.cs"));
    QFile::copy(sourceDir() + QStringLiteral("/desk/files/language.cs"), appDir + QStringLiteral("/language.cs"));
}

// Restores the print window's hooks after each test.
struct HookGuard {
    // The hooks are shared by all print windows and the tests fill them with lambdas that refer to
    // their own local variables. Putting the saved copy back drops those lambdas before a later
    // test could call them.
    TFrmPrintDesign::Hooks saved = TFrmPrintDesign::hooks();
    ~HookGuard() { TFrmPrintDesign::hooks() = saved; }
};

class PrintWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connection comes first, since the two data sets opened further down are fetched
        // through it.
        desk.connect(hub.port());
        copyCaptions(desk.path());
        golPub().CompanyName = QStringLiteral("百合美容院");
        // Two bill lines whose totals are easy to check on paper: 2 x 15 = 30 and 1 x 25.5 = 25.5,
        // together 55.5.
        hub.exec(QStringLiteral("insert into D_YW (YID, G_ID, G_Name, Amount, YPrice, DisCount, Total, YDate, Operator) values "
                                "('B7', 'X01', '洗发', 2, 15, 1, 30, '2026-12-17 10:00:00', '张三'),"
                                "('B7', 'X02', '剪发', 1, 25.5, 1, 25.5, '2026-12-17 10:00:00', '张三')"));
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPMoney) values ('8001', '李四', 188.8)"));
        tcd.open(QStringLiteral("select * from D_YW where YID = 'B7' order by Aut_ID"));
        cdvip.open(QStringLiteral("select * from P_VIP where P_VIP = '8001'"));
        source.setWindowTitle(QStringLiteral("会员消费"));
        // The print window creates its own folder below rep, but not rep itself, so that one has
        // to be here.
        QDir(desk.path()).mkdir(QStringLiteral("rep"));
    }

    // The print window of the bill, as the bill editor opens it.
    std::unique_ptr<TFrmPrintDesign> billWindow()
    {
        // The window gets its source form and data sets before InitPrintSource is called, so all
        // of them are in place when the number 883002 selects the template folder.
        auto w = std::make_unique<TFrmPrintDesign>();
        w->SourceForm = &source;
        w->setDataSets({{QStringLiteral("TCD"), &tcd}, {QStringLiteral("CDVIP"), &cdvip}});
        w->InitPrintSource(QStringLiteral("883002"));
        return w;
    }

    QString billFolder() const { return desk.path() + QStringLiteral("/rep/883002/"); }

    // Members are destroyed in reverse order, so the data sets go before the desk folder and the
    // hub they depend on. Keep the hub first.
    HubServer hub;
    DeskFolder desk;
    HookGuard hooks;
    ClientDataSet tcd{DM().SocketCon, QStringLiteral("DPSQL")};
    ClientDataSet cdvip{DM().SocketCon, QStringLiteral("DPSQL")};
    QWidget source;
};

TEST_F(PrintWindowTest, ShippedTemplatesPreviewTheBillAndPrintToPdf)
{
    copyShippedTemplates(desk.path());
    auto w = billWindow();
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("打印设置"));
    EXPECT_EQ(w->GroupBox1->title(), QStringLiteral("会员消费"));
    EXPECT_EQ(w->Label1->text(), QStringLiteral("会员消费"));
    // A hard stop, because the steps below pick both templates by name and would work on a null
    // item if one were missing.
    ASSERT_EQ(w->ListBox1->count(), 2);
    EXPECT_EQ(w->ListBox1->currentRow(), 0);
    EXPECT_TRUE(w->btnDesign->isEnabled());

    for (const QString& name : {QStringLiteral("小票80mm"), QStringLiteral("A4账单")}) {
        w->ListBox1->setCurrentItem(w->ListBox1->findItems(name, Qt::MatchExactly).value(0));
        w->btnPreview->click();
        EXPECT_EQ(w->TemplateFile, name + QStringLiteral(".mpt"));
        // An empty list means that every name and function used in the template was resolved
        // against the two data sets and the variables.
        EXPECT_TRUE(w->engine().check().isEmpty()) << name.toStdString() << ": "
                                                     << w->engine().check().join(QLatin1Char(';')).toStdString();
        ASSERT_EQ(w->frPreview1->pageCount(), 1);
        const QString path = desk.dir().file(name + QStringLiteral(".pdf"));
        // Stands in for the question where to save. The lambda refers to this turn's path, so it
        // is set anew for each template.
        TFrmPrintDesign::hooks().pdfPath = [&](QWidget*) { return path; };
        w->btnPdf->click();
        const QString text = pdfText(path);
        EXPECT_TRUE(text.contains(QStringLiteral("百合美容院"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("洗发"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("剪发")));
        // The sum of both bill lines, 30 + 25.5, with two decimals. The next check is the same
        // amount written out in Chinese capitals: fifty-five yuan and five jiao exactly.
        EXPECT_TRUE(text.contains(QStringLiteral("55.50")));
        EXPECT_TRUE(text.contains(QStringLiteral("伍拾伍圆伍角整")));
        EXPECT_TRUE(text.contains(QStringLiteral("李四")));
        // The welcome text is required on the receipt; the A4 bill passes with or without it.
        EXPECT_TRUE(text.contains(ReportVariables::WelcomeText) || name == QStringLiteral("A4账单"));
    }
    // A name typed without the extension gets it; one in capitals keeps its own.
    for (const auto& [typed, written] : {std::pair{"小票", "小票.pdf"}, std::pair{"账单.PDF", "账单.PDF"}}) {
        const QString path = desk.dir().file(QString::fromUtf8(typed));
        TFrmPrintDesign::hooks().pdfPath = [&](QWidget*) { return path; };
        w->btnPdf->click();
        EXPECT_TRUE(QFile::exists(desk.dir().file(QString::fromUtf8(written)))) << written;
        // The file exists under the typed name just when nothing was added: "账单.PDF" does, while
        // "小票" must not, because it was written as "小票.pdf".
        EXPECT_EQ(QFile::exists(path), QString::fromUtf8(typed) == QString::fromUtf8(written)) << typed;
    }

    // The 80 mm receipt is roll paper: one page as long as its content.
    w->ListBox1->setCurrentItem(w->ListBox1->findItems(QStringLiteral("小票80mm"), Qt::MatchExactly).value(0));
    // The A4 bill was the last one shown, so the receipt has to be previewed again before its page
    // size can be read.
    w->btnPreview->click();
    EXPECT_DOUBLE_EQ(w->prepared().pages[0].size.width(), 80);
    // The sum is 70 mm. The height comes from the laid-out content, so a change to a band height
    // in the shipped receipt changes this number too.
    EXPECT_DOUBLE_EQ(w->prepared().pages[0].size.height(), 2 + 27 + 2 * 4 + 27 + 6);

    // Print: the print dialog gets the prepared pages and the window closes.
    int printedPages = 0;
    // Takes the place of the print dialog and keeps the page count, so nothing is sent to a
    // printer.
    TFrmPrintDesign::hooks().print = [&](const PreparedReport& r, QWidget*) { printedPages = int(r.pages.size()); };
    w->btnPrint->click();
    EXPECT_EQ(printedPages, 1);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(PrintWindowTest, EmptyFolderIsCreatedAndDesignWaitsForATemplate)
{
    auto w = billWindow();
    w->show();
    EXPECT_TRUE(QDir(billFolder()).exists());
    EXPECT_EQ(w->ListBox1->count(), 0);
    EXPECT_FALSE(w->btnDesign->isEnabled());
    bool designerOpened = false;
    TFrmPrintDesign::hooks().runDialog = [&](QDialog&) { designerOpened = true; return 0; };
    // Called directly, since clicking a disabled button does nothing and would not reach the
    // method's own check for a missing template.
    w->Design();
    EXPECT_FALSE(designerOpened);
    w->btnPdf->click();   // nothing shown: nothing written, nothing asked
    w->btnPreview->click();
    EXPECT_EQ(w->frPreview1->pageCount(), 0);

    // A template that cannot be read leaves the preview as it was.
    desk.dir().write("rep/883002/坏.mpt", "not a template");
    // Reads the folder again. Being listed is enough to enable the design button; the content is
    // first read when the template is loaded.
    w->LoadTemplateList();
    EXPECT_TRUE(w->btnDesign->isEnabled());
    desk.messages.clear();
    w->btnPreview->click();
    // The file was listed and chosen but did not become the loaded template, so there is nothing
    // for printing or PDF to use.
    EXPECT_FALSE(w->templateLoaded());
    EXPECT_EQ(w->frPreview1->pageCount(), 0);
    // ... and the operator is told which one.
    ASSERT_EQ(desk.messages.size(), 1);
    EXPECT_TRUE(desk.messages.last().contains(QStringLiteral("坏"))) << desk.messages.last().toStdString();
    // The designer does not open it as an empty page that a save would put in its place.
    desk.messages.clear();
    w->Design();
    EXPECT_FALSE(designerOpened);
    EXPECT_EQ(desk.messages.size(), 1);
    QFile damaged(desk.dir().file(QStringLiteral("rep/883002/坏.mpt")));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    // Byte for byte the same, so neither the failed preview nor the refused design wrote to the
    // file.
    EXPECT_EQ(damaged.readAll(), QByteArray("not a template"));
}

// The window previews the first template of its folder when it opens: one of
// 100,000 texts (21 MB) is refused as damaged, the window opens and the next
// template previews.
TEST_F(PrintWindowTest, AnOversizedFirstTemplateIsRefusedAndTheWindowOpens)
{
    QByteArray hostile = "MEMBERPRINT version=1\nPAGE width=80 height=0\nBAND kind=masterdata height=6\n";
    // Every text is itself well formed, with 160 zeros as padding to make the line long. At over
    // 200 bytes a line, 100,000 lines pass the 20 MB asserted below.
    const QByteArray line = "TEXT x=1 y=1 w=30 h=5 text=\"[FormatFloat('" + QByteArray(160, '0') + "', RMDSTCD.Total)]\"\n";
    for (int i = 0; i < 100000; ++i)
        hostile += line;
    ASSERT_GT(hostile.size(), 20 * 1024 * 1024);
    // Folder and file must be there before the window is built, because opening the window is what
    // triggers the first preview.
    QDir().mkpath(billFolder());
    desk.dir().write("rep/883002/巨大.mpt", hostile);

    auto w = billWindow();
    w->show();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(w->ListBox1->count(), 1);
    EXPECT_FALSE(w->templateLoaded());
    EXPECT_EQ(w->frPreview1->pageCount(), 0);
    // One message for the whole opening: the operator is told once, by a text that holds the
    // template's name and the figure 5000.
    ASSERT_EQ(desk.messages.size(), 1);
    EXPECT_TRUE(desk.messages.last().contains(QStringLiteral("巨大")) && desk.messages.last().contains(QStringLiteral("5000")))
        << desk.messages.last().toStdString();

    copyShippedTemplates(desk.path());
    // The refused file stays in the folder and in the list. Loading a good template afterwards
    // shows that the refusal left the window fully usable.
    w->LoadTemplateList();
    w->ListBox1->setCurrentItem(w->ListBox1->findItems(QStringLiteral("小票80mm"), Qt::MatchExactly).value(0));
    w->btnPreview->click();
    EXPECT_TRUE(w->templateLoaded());
    EXPECT_EQ(w->frPreview1->pageCount(), 1);
}

TEST_F(PrintWindowTest, WithoutRepFolderNothingIsCreated)
{
    // SetUp has made this folder, so it is taken away again to reach the case of a desk without
    // one.
    QDir(desk.path() + QStringLiteral("/rep")).removeRecursively();
    auto w = billWindow();
    w->show();
    EXPECT_FALSE(QDir(desk.path() + QStringLiteral("/rep")).exists());
    EXPECT_EQ(w->ListBox1->count(), 0);
}

TEST_F(PrintWindowTest, AddDialogRefusesMissingNamesAndNamesThatLeaveTheFolder)
{
    // Empty and blank names, and names with either kind of slash or "..". The last one reads
    // x\..\y at run time, so backslashes count as separators on every platform.
    for (const char* bad : {"", "   ", "../逃出", "a/b", "..", "x\\..\\y"}) {
        // Cleared for each name, so the refusal found below belongs to this name and not to the
        // one before.
        desk.messages.clear();
        TFrmPrintDesignAdd d;
        d.show();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("新加"));
        EXPECT_TRUE(d.rbSelected->isChecked());
        d.edtPath->setText(QString::fromUtf8(bad));
        d.btnOk->click();
        EXPECT_TRUE(desk.shown(QStringLiteral("1069"))) << bad;
        EXPECT_FALSE(d.Accepted);
        // A refused name leaves the dialog open, so it can be corrected.
        EXPECT_TRUE(d.isVisible());
    }
    TFrmPrintDesignAdd d;
    d.show();
    d.edtPath->setText(QStringLiteral("新小票"));
    d.btnOk->click();
    EXPECT_TRUE(d.Accepted);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(PrintWindowTest, AddCopiesTheShownTemplateOrStartsBlankAndOpensTheDesigner)
{
    copyShippedTemplates(desk.path());
    auto w = billWindow();
    w->show();
    w->ListBox1->setCurrentItem(w->ListBox1->findItems(QStringLiteral("A4账单"), Qt::MatchExactly).value(0));
    // The preview decides which template counts as the shown one, and with it what a copy will
    // contain.
    w->btnPreview->click();
    // A copy by value, so it still holds the A4 bill after the window has loaded other templates.
    const PrintTemplate shown = w->engine().printTemplate();

    struct Step {
        const char* name;
        bool blank;
    };
    for (const Step& s : {Step{"复制", false}, Step{"空白", true}}) {
        QStringList designed;
        // One hook serves two dialogs in turn: first the name dialog, filled in and confirmed
        // here, then the designer, whose path is noted. It returns 0 even after Ok, and the
        // template is still made, so acceptance is read from the dialog and not from the return
        // value.
        TFrmPrintDesign::hooks().runDialog = [&](QDialog& d) {
            if (auto* add = qobject_cast<TFrmPrintDesignAdd*>(&d)) {
                // Name and choice are set before Ok, which checks the name and closes the dialog.
                add->edtPath->setText(QString::fromUtf8(s.name));
                (s.blank ? add->rbBlank : add->rbSelected)->setChecked(true);
                add->Ok();
            } else if (auto* designer = qobject_cast<TFrmPrintDesigner*>(&d)) {
                designed << designer->path();
            }
            return 0;
        };
        w->btnAdd->click();
        const QString path = billFolder() + QString::fromUtf8(s.name) + TemplateFolder::Extension;
        // Compared as a whole list, so it also proves that the designer opened exactly once and
        // for the new file.
        EXPECT_EQ(designed, QStringList{QDir::cleanPath(path)});
        // For the copy both sides are true. For the blank one the saved template must differ from
        // the shown one, so both are false.
        EXPECT_EQ(PrintTemplate::load(path) == shown, !s.blank);
        EXPECT_EQ(w->ListBox1->currentItem()->text(), QString::fromUtf8(s.name));
    }
    // The two shipped templates plus the copy and the blank one.
    EXPECT_EQ(w->ListBox1->count(), 4);
    // The name check holds below the dialog too.
    EXPECT_THROW(w->AddTemplate(QStringLiteral("../../escaped"), true), TemplateFolder::BadName);
    // From rep/883002 two steps up lead to the desk folder itself, which is where the file would
    // have landed.
    EXPECT_FALSE(QFile::exists(desk.path() + QStringLiteral("/escaped.mpt")));
}

// Makes a small valid PNG in memory. The image is the same on every call, so the test can write it
// to a file and later compare the stored bytes with a second call.
QByteArray pngBytes()
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

TEST_F(PrintWindowTest, DesignerEditsSnapsUndoesAndSaveKeepsEveryProperty)
{
    const QString path = billFolder() + QStringLiteral("设计.mpt");
    // The template file does not exist yet, so the designer starts with no bands. Its folder must
    // exist for the save at the end.
    QDir().mkpath(billFolder());
    PrintEngine setup;
    // Here the data set given first is the main one: the master band added below takes RMDSTCD as
    // its source without being told.
    setup.setDataSets({{QStringLiteral("TCD"), &tcd}, {QStringLiteral("CDVIP"), &cdvip}});
    setup.setVariables(ReportVariables::from(golPub()));
    TFrmPrintDesigner d(path, setup);
    d.show();
    EXPECT_TRUE(d.current().bands.empty());

    // Page: 80 mm roll from the paper list, margins typed.
    d.cbPaper->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    emit d.cbPaper->activated(1);
    d.spMarginL->setValue(2.5);
    d.spMarginT->setValue(1.5);
    d.spMarginR->setValue(3.5);
    d.spMarginB->setValue(4.5);
    EXPECT_EQ(d.current().pageWidth, 80);
    // Height 0 stands for roll paper, whose page is made as long as its content.
    EXPECT_EQ(d.current().pageHeight, 0);

    // Bands keep their layout order whatever order they are added in.
    d.addBand(BandKind::Summary);
    d.addBand(BandKind::MasterData);
    d.addBand(BandKind::Title);
    ASSERT_EQ(d.current().bands.size(), 3u);
    EXPECT_EQ(d.current().bands[0].kind, BandKind::Title);
    EXPECT_EQ(d.current().bands[1].kind, BandKind::MasterData);
    EXPECT_EQ(d.current().bands[1].source, QStringLiteral("RMDSTCD"));   // the main data set
    // The index counts the bands in layout order, not in the order they were added, so 1 is the
    // master band. The height box then works on that band.
    d.select(1);
    d.spBandH->setValue(4.5);

    // A text on the master band through the property panel and the pickers.
    d.addObject(ObjectKind::Text);
    // Emptied first, so that the text ends up as just the two inserted expressions.
    d.edtText->clear();
    d.cbSource->setCurrentText(QStringLiteral("RMDSTCD"));
    d.cbField->setCurrentText(QStringLiteral("G_Name"));
    d.btnInsertField->click();
    d.cbVariable->setCurrentText(QStringLiteral("Line#"));
    d.btnInsertVar->click();
    EXPECT_EQ(d.selected()->text, QStringLiteral("[RMDSTCD.G_Name][Line#]"));
    d.spW->setValue(50.5);
    d.spH->setValue(4.25);
    d.edtFont->setText(QStringLiteral("WenQuanYi Micro Hei"));
    d.spFontSize->setValue(10.5);
    d.chkBold->setChecked(true);
    d.chkItalic->setChecked(true);
    d.chkUnderline->setChecked(true);
    // Index 2 is right alignment, and index 1 in the next list is vertical centre; the saved
    // template is checked for both.
    d.cbAlign->setCurrentIndex(2);
    d.cbVAlign->setCurrentIndex(1);
    d.chkFrameL->setChecked(true);
    d.chkFrameB->setChecked(true);
    d.spLineWidth->setValue(0.3);
    d.cbFormat->setEditText(QStringLiteral("#,##0.00"));
    d.chkWrap->setChecked(true);

    // Moves snap to the grid.
    d.moveSelectedTo(3.3, 1.6);
    // The grid is 1 mm at this point, so 3.3 goes down to 3 and 1.6 up to 2.
    EXPECT_EQ(d.selected()->x, 3);
    EXPECT_EQ(d.selected()->y, 2);
    d.spGrid->setValue(2.5);
    d.moveSelectedTo(6.4, 1.1);
    // On the 2.5 mm grid 6.4 is 2.56 steps and rounds to 3, giving 7.5; 1.1 is 0.44 steps and
    // rounds to 0.
    EXPECT_EQ(d.selected()->x, 7.5);
    EXPECT_EQ(d.selected()->y, 0);

    // Dragging with the mouse snaps too (4 pixels to the millimetre on the canvas).
    {
        QWidget* canvas = d.canvasWidget();
        const QPoint at = d.objectOnCanvas(1, 0).center().toPoint();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        // Built by hand so that it reports the left button as held down during the move, which is
        // what makes it a drag. 21 pixels are 5.25 mm, and 12.75 mm is nearest to the fifth grid
        // step.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(21, 0)), QPointF(), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(21, 0));
        EXPECT_EQ(d.selected()->x, 12.5);   // 7.5 + 5.25 mm, on the 2.5 mm grid
        // One undo takes back the whole drag, so it counts as a single step.
        d.undoStack->undo();
        EXPECT_EQ(d.selected()->x, 7.5);
    }

    // Undo and redo step through the edits.
    const PrintTemplate before = d.current();
    d.undoStack->undo();
    // With the drag already undone, the next step back is the move to 7.5, which returns the text
    // to x = 3.
    EXPECT_EQ(d.current().bands[1].objects[0].x, 3);
    d.undoStack->redo();
    EXPECT_EQ(d.current(), before);

    // The other objects: a line, a rectangle and an image on the summary.
    d.select(2);
    // Band 2 is the summary. Each added object becomes the selection, and the next one still goes
    // to the same band.
    d.addObject(ObjectKind::Line);
    // Set while the line is still selected, so it applies to the line and not to the rectangle
    // added next.
    d.spLineWidth->setValue(0.5);
    d.addObject(ObjectKind::Rect);
    d.addObject(ObjectKind::Image);
    const QString png = desk.dir().file("logo.png");
    desk.dir().write("logo.png", pngBytes());
    EXPECT_TRUE(d.loadImage(png));
    // The image is kept as the file's own bytes. Decoding and encoding it again could change them
    // and break this comparison.
    EXPECT_EQ(d.selected()->image, pngBytes());

    // The live preview follows: one roll page with the two bill lines.
    EXPECT_EQ(d.preview->pageCount(), 1);
    // The second bill line prints its name and then Line#, which is 2 and becomes "2.00" under the
    // number format. The name is not a number and passes through unchanged.
    EXPECT_TRUE(d.preview->report().pages[0].texts().contains(QStringLiteral("剪发2.00")));   // the format applies to every expression
    EXPECT_TRUE(d.problems().isEmpty()) << d.problems().join(QLatin1Char(';')).toStdString();

    ASSERT_TRUE(d.Save());
    EXPECT_FALSE(d.modified());
    // Copied after the save, so the checks and both reloads below compare against exactly what was
    // written.
    const PrintTemplate saved = d.current();
    const PrintObject& text = saved.bands[1].objects[0];
    EXPECT_EQ(text.w, 50.5);
    EXPECT_EQ(text.h, 4.25);
    EXPECT_EQ(text.fontFamily, QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(text.fontSize, 10.5);
    EXPECT_TRUE(text.bold && text.italic && text.underline && text.wordWrap);
    EXPECT_EQ(text.align, HAlign::Right);
    EXPECT_EQ(text.valign, VAlign::Center);
    EXPECT_EQ(text.frame, FrameLeft | FrameBottom);
    EXPECT_EQ(text.lineWidth, 0.3);
    EXPECT_EQ(text.format, QStringLiteral("#,##0.00"));
    EXPECT_EQ(saved.bands[1].height, 4.5);
    EXPECT_EQ(saved.marginLeft, 2.5);
    EXPECT_EQ(saved.marginTop, 1.5);
    EXPECT_EQ(saved.marginRight, 3.5);
    EXPECT_EQ(saved.marginBottom, 4.5);
    EXPECT_EQ(saved.bands[2].objects[0].lineWidth, 0.5);

    // Reloaded, in a new designer and from the file: the same template.
    EXPECT_EQ(PrintTemplate::load(path), saved);
    TFrmPrintDesigner again(path, setup);
    EXPECT_EQ(again.current(), saved);
}

TEST_F(PrintWindowTest, DesignerReportsWhatWouldShowEmpty)
{
    const QString path = billFolder() + QStringLiteral("脚本.mpt");
    QDir().mkpath(billFolder());
    PrintEngine setup;
    setup.setDataSets({{QStringLiteral("TCD"), &tcd}});
    TFrmPrintDesigner d(path, setup);
    d.show();
    // There is no band yet, and the object still finds a place: the saved file below holds it in
    // the first band.
    d.addObject(ObjectKind::Text);
    d.edtText->setPlainText(QStringLiteral("x[RunScript('del')]y[RMDSTCD.Nope]"));
    // The problems come in the order of the text, each naming its kind and the expression it
    // concerns.
    EXPECT_EQ(d.problems(), (QStringList{QStringLiteral("未知函数: RunScript"), QStringLiteral("未知名称: RMDSTCD.Nope")}));
    EXPECT_TRUE(d.lblProblems->text().contains(QStringLiteral("未知函数: RunScript")));
    // Both unresolved expressions print as nothing, which leaves just the plain letters around
    // them.
    EXPECT_EQ(d.preview->report().pages.at(0).texts(), QStringList{QStringLiteral("xy")});
    // Saved anyway, with the operator told what prints empty.
    EXPECT_TRUE(d.Save());
    ASSERT_FALSE(desk.messages.isEmpty());
    EXPECT_TRUE(desk.messages.last().contains(QStringLiteral("未知函数: RunScript")));
    // The expressions are saved as typed, so a mistake can still be seen and corrected the next
    // time the template is opened.
    EXPECT_EQ(PrintTemplate::load(path).bands.at(0).objects.at(0).text, QStringLiteral("x[RunScript('del')]y[RMDSTCD.Nope]"));
}

// The shift window's "print" after a hand-over opens the print window of
// 883008 over its data set with the report text as POSBC; the shipped
// receipt shows it.
TEST(PrintFromShift, HandOverReceiptShowsTheReportText)
{
    // Builds its own hub and desk instead of using the fixture, since the bill data is not needed.
    // The hub is declared first so that it outlives the desk connected to it.
    HubServer hub;
    DeskFolder desk;
    desk.connect(hub.port());
    HookGuard hooks;
    TQuoletPublic& pub = golPub();
    pub.UserAutID = 1;
    pub.UserName = QStringLiteral("张三");
    pub.CompanyName = QStringLiteral("百合美容院");
    // A fixed machine address, so the shift opened below does not depend on the computer running
    // the test.
    pub.NetMac = [] { return QStringLiteral("0A-0B-0C-0D-0E-09"); };
    QDir(desk.path()).mkdir(QStringLiteral("rep"));
    copyShippedTemplates(desk.path());
    copyCaptions(desk.path());
    {
        // A shift must be open before the window is created, or it would have nothing to hand
        // over. The float of 100 is the figure looked for in the report at the end.
        PosShiftSession s(DM().SocketCon, pub.NetMac(), {1, pub.UserName});
        s.Load(PosShift::ShiftNames(DM().SocketCon));
        s.setFloatMoney(Currency::fromInt(100));
        ASSERT_EQ(s.Open().messageId, PosShift::MsgDone);
        // Brings the shared desk state up to date with the shift just opened, before the window is
        // built.
        pub.LoadPosShift();
    }
    // Connects the shift window's print button to the print window. The handler is static, so it
    // is cleared again after the click.
    DeskPrint::install();
    QString printId, title, sources;
    QStringList shown;
    TFrmPrintDesign::hooks().runDialog = [&](QDialog& d) {
        // A cast to a reference throws if another dialog turns up, so the test fails at once
        // instead of reading the wrong window.
        auto& w = dynamic_cast<TFrmPrintDesign&>(d);
        // The hook replaces running the dialog, so the window is shown here by hand. That also
        // previews the first template, which the page check below relies on.
        w.show();
        printId = w.printId();
        title = w.GroupBox1->title();
        sources = w.engine().sourceNames().join(QLatin1Char(','));
        if (w.frPreview1->pageCount() > 0)
            shown = w.prepared().pages[0].texts();
        return 0;
    };
    TFrmBasePosBC w;
    w.show();
    ASSERT_EQ(w.mode(), PosShiftSession::Mode::Handover);
    w.btnOk->click();
    const QString report = w.bsSkinMemo1->toPlainText();
    w.btnPrint->click();
    TFrmBasePosBC::setPrintHandler({});
    EXPECT_EQ(printId, QStringLiteral("883008"));
    EXPECT_EQ(title, QStringLiteral("当班/交班"));
    EXPECT_EQ(sources, QStringLiteral("RMDSCDBC"));
    // A hard stop before the list is indexed. The report counts as one text even if it spans
    // several lines.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], QStringLiteral("百合美容院"));
    EXPECT_EQ(shown[2], report);
    EXPECT_TRUE(report.contains(QStringLiteral("100")));
}

} // namespace

// A window's registered data sets reach the print window in their order:
// the last registered is the report's main one, whatever its name.
TEST_F(PrintWindowTest, WindowDataSetsLastRegisteredIsMain)
{
    copyShippedTemplates(desk.path());
    QWidget window;
    // The order of these two calls is what is tested: the last one registered, CDVIP, must become
    // the main source even though the bill lines are in TCD.
    NamedDataSets::add(window, QStringLiteral("TCD"), tcd);
    NamedDataSets::add(window, QStringLiteral("CDVIP"), cdvip);
    QString main;
    QStringList sources;
    // ShowPrintDesign does not return until the window closes, so the checks are queued beforehand
    // and run inside its event loop. Closing the window there lets the call return.
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<TFrmPrintDesign*>(QApplication::activeModalWidget())) {
            main = w->engine().mainSource();
            sources = w->engine().sourceNames();
            w->close();
        }
    });
    ShowPrintDesign(QStringLiteral("883002"), window);
    EXPECT_EQ(main, QStringLiteral("RMDSCDVIP"));
    EXPECT_TRUE(sources.contains(QStringLiteral("RMDSTCD")));
}

// Ctrl+P typed in the print window prints the template last shown and closes.
TEST_F(PrintWindowTest, CtrlPPrintsAndCloses)
{
    copyShippedTemplates(desk.path());
    auto w = billWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    // Shortcuts are delivered to the active window, and activation can take a moment, so the test
    // waits for it before sending keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->btnPreview->click();
    int printedPages = 0;
    TFrmPrintDesign::hooks().print = [&](const PreparedReport& r, QWidget*) { printedPages = int(r.pages.size()); };
    // The focus is on the list, not on the print button, so the keys have to work from anywhere an
    // operator may have clicked last.
    w->ListBox1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->ListBox1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printedPages, 1);
    EXPECT_FALSE(w->isVisible());
}
