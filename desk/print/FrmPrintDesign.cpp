/*
 * Shows the print templates of one print id, previews the chosen one with the caller's data, and
 * prints, exports or edits it. ShowPrintDesign builds the window, hands over data sets and
 * variables, then calls InitPrintSource and runs the dialog; the list is filled when the window is
 * shown. ShowTemplate loads a template file into the engine and puts the prepared pages into the
 * preview, from which printing and PDF export take them. Template files are the shared state with
 * the designer, so the window reads them again after editing.
 */
#include "FrmPrintDesign.h"

#include "NamedDataSets.h"

#include "DeskApplication.h"
#include "FrmPrintDesignAdd.h"
#include "FrmPrintDesigner.h"
#include "PrintPreview.h"
#include "QuoletPublic.h"
#include "ReportVariables.h"
#include "TemplateFolder.h"
#include "kit/Captions.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QAction>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The page range offered runs from 1 to the number of prepared pages. A cancelled dialog sends
// nothing to the printer.
void printWithDialog(const Print::PreparedReport& report, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, int(report.pages.size()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    Print::PrintEngine::print(report, printer);
}

QString askPdfPath(QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("PDF文件"), QString(), QStringLiteral("PDF (*.pdf)"));
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a dialog, an auto-default button would take the Enter key, which the template list uses
    // for the preview.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// One set of hooks serves all windows. It is returned by reference, so a replaced function stays
// in force for later dialogs too.
TFrmPrintDesign::Hooks& TFrmPrintDesign::hooks()
{
    static Hooks h{printWithDialog, askPdfPath, [](QDialog& d) { return d.exec(); }};
    return h;
}

// Gathers the window's named data sets. The last entry becomes the main one, and for a repeated
// name the last data set counts; without entries the main name stays empty.
void ShowPrintDesign(const QString& printId, QWidget& window, const Print::Variables& variables)
{
    Print::DataSetMap sets;
    QString main;
    for (const NamedDataSets::Entry& e : NamedDataSets::of(window)) {
        sets[e.name] = e.data;
        main = e.name;
    }
    ShowPrintDesign(printId, &window, sets, variables, main);
}

// The order matters: InitPrintSource passes the variables on to the engine, and showing the window
// needs the print id that it sets. The map holds pointers, so the data sets must live until the
// dialog returns.
void ShowPrintDesign(const QString& printId, QWidget* source, const Print::DataSetMap& dataSets,
                     const Print::Variables& variables, const QString& mainComponent)
{
    TFrmPrintDesign w(qApp->activeWindow() ? qApp->activeWindow() : source);
    w.SourceForm = source;
    w.setDataSets(dataSets, mainComponent);
    w.setVariables(variables);
    w.InitPrintSource(printId);
    w.setWindowState(w.windowState() | Qt::WindowMaximized);
    // Read by changeEvent, which brings the window back to maximised.
    w.setProperty("keepMaximised", true);
    TFrmPrintDesign::hooks().runDialog(w);
}

TFrmPrintDesign::TFrmPrintDesign(QWidget* owner)
    : TRightsBaseDialog(owner)
{
    setObjectName(QStringLiteral("FrmPrintDesign"));
    setWindowTitle(QStringLiteral("打印设置"));
    setModal(true);
    resize(1000, 700);

    GroupBox1 = new QGroupBox(QStringLiteral("打印格式"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    handlesEnter(ListBox1);
    auto* listLay = new QVBoxLayout(GroupBox1);
    listLay->addWidget(ListBox1);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setProperty("dataField", QStringLiteral("caption"));   // the caller's caption, not ours
    frPreview1 = new PrintPreview(this);

    btnPreview = button(this, "btnPreview", QStringLiteral("预览(Ctrl+O)"));
    btnPrint = button(this, "btnPrint", QStringLiteral("打印(Ctrl+P)"));
    btnPdf = button(this, "btnPdf", QStringLiteral("PDF文件"));
    btnDesign = button(this, "btnDesign", QStringLiteral("设计"));
    btnAdd = button(this, "btnAdd", QStringLiteral("新加"));
    btnExit = button(this, "btnExit", QStringLiteral("退出"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnPreview, btnPrint, btnPdf, btnDesign, btnAdd})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnExit);
    auto* right = new QVBoxLayout;
    right->addWidget(Label1);
    right->addWidget(frPreview1, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(GroupBox1, 1);
    body->addLayout(right, 4);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(buttons);
    lay->addLayout(body, 1);

    connect(btnPreview, &QPushButton::clicked, this, [this] { DeskGuard([this] { ShowTemplate(0); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { DeskGuard([this] { PrintAndClose(); }); });
    connect(btnPdf, &QPushButton::clicked, this, [this] { DeskGuard([this] { ExportPdf(); }); });
    connect(btnDesign, &QPushButton::clicked, this, [this] { DeskGuard([this] { Design(); }); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { DeskGuard([this] { Add(); }); });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    // Double click and Enter in the list preview.
    connect(ListBox1, &QListWidget::itemActivated, this, [this] { DeskGuard([this] { ShowTemplate(0); }); });
    // Moving through the list only updates the Design button; the preview changes on activation or
    // with the Preview button.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    auto* preview = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(preview, &QShortcut::activated, this, [this] { DeskGuard([this] { ShowTemplate(0); }); });
    // Ctrl+P is the base window's print key: a second shortcut on it would make the key ambiguous.
    connect(ctrlP, &QAction::triggered, this, [this] { DeskGuard([this] { PrintAndClose(); }); });
    updateButtons();
}

TFrmPrintDesign::~TFrmPrintDesign() = default;

void TFrmPrintDesign::setDataSets(const Print::DataSetMap& sets, const QString& mainComponent)
{
    m_engine.setDataSets(sets, mainComponent);
}

// Only keeps the variables. They reach the engine in InitPrintSource, so this has to be called
// before it.
void TFrmPrintDesign::setVariables(const Print::Variables& vars)
{
    m_callerVariables = vars;
}

QString TFrmPrintDesign::printId() const
{
    return property("printId").toString();
}

// The report belongs to the preview and is replaced there by the next ShowTemplate(0), so don't
// hold the reference across that call.
const Print::PreparedReport& TFrmPrintDesign::prepared() const
{
    return frPreview1->report();
}

void TFrmPrintDesign::applySourceCaption()
{
    if (!SourceForm)
        return;
    GroupBox1->setTitle(SourceForm->windowTitle());
    Label1->setText(SourceForm->windowTitle());
}

void TFrmPrintDesign::InitPrintSource(const QString& id)
{
    if (!SourceForm)
        return;
    applySourceCaption();
    // The member and the namespace share a name. Before "::" C++ looks only for namespaces and
    // types, so the call finds the namespace while the plain name is the member.
    TemplateFolder = TemplateFolder::folderFor(golPub().AppDir, id);
    m_engine.setVariables(ReportVariables::from(golPub()));
    m_engine.setVariables(m_callerVariables);
    if (!TemplateFolder::ensure(TemplateFolder))
        return;
    // Set only once the folder exists. In a new window whose folder could not be made, the id
    // stays empty and showEvent loads no list.
    setProperty("printId", id);
    Captions::setTag(this, id.toInt());
    // A newly built window has no list yet and skips this; its first preview comes from showEvent.
    if (ListBox1->currentItem())
        ShowTemplate(0);
}

// Works out the folder from the print id again and creates it if needed; false means there is no
// id or no folder.
bool TFrmPrintDesign::folderReady()
{
    if (printId().isEmpty())
        return false;
    TemplateFolder = TemplateFolder::folderFor(golPub().AppDir, printId());
    return TemplateFolder::ensure(TemplateFolder);
}

void TFrmPrintDesign::showEvent(QShowEvent* e)
{
    TRightsBaseDialog::showEvent(e);
    // A spontaneous event comes from the window system, for example after minimising. Loading
    // again then would reset the operator's choice to the first template.
    if (e->spontaneous())
        return;
    // The base window sets its own captions at each showing, so the source window's title is put
    // back after it.
    applySourceCaption();
    DeskGuard([this] {
        if (!folderReady())
            return;
        LoadTemplateList();
        ShowTemplate(0);
    });
}

// Minimising is let through. The call to setWindowState can raise another change event, which
// stops at the test because the maximised bit is then set.
void TFrmPrintDesign::changeEvent(QEvent* e)
{
    TRightsBaseDialog::changeEvent(e);
    // Opened maximised, it stays so.
    if (e->type() == QEvent::WindowStateChange && property("keepMaximised").toBool() &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFrmPrintDesign::LoadTemplateList()
{
    ListBox1->clear();
    ListBox1->addItems(TemplateFolder::list(TemplateFolder));
    if (ListBox1->count() > 0)
        ListBox1->setCurrentRow(0);
    // Needed for an empty folder as well, where no row becomes current.
    updateButtons();
}

void TFrmPrintDesign::updateButtons()
{
    // Designing needs a chosen template: without one there is no file to open.
    btnDesign->setEnabled(ListBox1->currentItem() != nullptr);
}

// Mode 1 prints the pages already in the preview without reading the file; any other mode loads
// the selected template and prepares it afresh.
void TFrmPrintDesign::ShowTemplate(int mode)
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item)
        return;
    if (mode == 1) {
        if (m_loaded && !prepared().pages.empty())
            hooks().print(prepared(), this);
        return;
    }
    const QString file = item->text() + TemplateFolder::Extension;
    // Loaded into a local first, so that a failure leaves the engine, TemplateFile and m_loaded
    // unchanged.
    Print::PrintTemplate t;
    try {
        t = Print::PrintTemplate::load(TemplateFolder::pathFor(TemplateFolder, item->text()));
    } catch (const std::exception& e) {
        // The preview stays as it was; the operator learns which file is damaged.
        unreadable(item->text(), e);
        return;
    }
    TemplateFile = file;
    m_engine.setTemplate(std::move(t));
    m_loaded = true;
    frPreview1->setReport(m_engine.prepare());
}

void TFrmPrintDesign::unreadable(const QString& name, const std::exception& e)
{
    golPub().ShowText(QStringLiteral("打印格式“") + name + QStringLiteral("”无法读取，文件已损坏：") +
                      QString::fromUtf8(e.what()));
}

void TFrmPrintDesign::PrintAndClose()
{
    ShowTemplate(1);
    accept();
}

void TFrmPrintDesign::ExportPdf()
{
    // With no pages prepared the operator isn't even asked for a path.
    if (!m_loaded || prepared().pages.empty())
        return;
    QString path = hooks().pdfPath(this);
    if (path.isEmpty())
        return;
    // A name typed without the extension still makes a file a viewer opens.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    Print::PrintEngine::writePdf(prepared(), path);
}

// Returns when the designer has closed. The designer gets this window's engine, which already
// holds the data sets and variables.
void TFrmPrintDesign::openDesigner(const QString& path)
{
    TFrmPrintDesigner designer(path, m_engine, this);
    hooks().runDialog(designer);
}

void TFrmPrintDesign::Design()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item)
        return;
    const QString path = TemplateFolder::pathFor(TemplateFolder, item->text());
    // A damaged file is not opened as an empty page: saving that would
    // overwrite what may still be mended by hand.
    try {
        // The result is dropped; the call only tests that the file can be read.
        Print::PrintTemplate::load(path);
    } catch (const std::exception& e) {
        unreadable(item->text(), e);
        return;
    }
    openDesigner(path);
    // Reads the file again, so changes saved in the designer appear in the preview.
    ShowTemplate(0);
}

void TFrmPrintDesign::Add()
{
    TFrmPrintDesignAdd dialog(this);
    hooks().runDialog(dialog);
    // The dialog's own Accepted field decides, not the value runDialog returns.
    if (!dialog.Accepted)
        return;
    const QString name = dialog.edtPath->text().trimmed();
    AddTemplate(name, dialog.blankChosen());
    // The list has to be rebuilt before the search, since the new file isn't in it yet. Rebuilding
    // selects the first row, which stays selected if the name isn't found.
    LoadTemplateList();
    const auto found = ListBox1->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        ListBox1->setCurrentItem(found.first());
    ShowTemplate(0);
}

// Creates the template file if there is none of that name and opens it in the designer. An
// existing file keeps its content and is opened as it is.
QString TFrmPrintDesign::AddTemplate(const QString& name, bool blank)
{
    if (!folderReady())
        throw Print::TemplateError("the template folder cannot be created");
    const QString path = TemplateFolder::pathFor(TemplateFolder, name);
    if (!QFileInfo::exists(path)) {
        // A copy of the template shown, or an empty page.
        const Print::PrintTemplate start = (!blank && m_loaded) ? m_engine.printTemplate() : Print::PrintTemplate{};
        // Saved before the designer opens, because the designer works on a path. The copy comes
        // from the engine, so it is the template last shown, not necessarily the selected one.
        start.save(path);
    }
    openDesigner(path);
    return path;
}
