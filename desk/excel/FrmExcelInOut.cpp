/*
 * Moves rows between a list window's grid and spreadsheet files. install() registers a hook that
 * opens the dialog over the window's grid; ShowExcelInOut fills the public fields, runs the dialog
 * modally and hands back Imported, which decides whether the window reloads. Work starts in Ok,
 * which picks export or import by the current tab and lets exceptions from either end in
 * DeskGuard. Both long steps call back into a Progress object, whose return value carries the
 * user's cancel. File choice passes through chooseFile, which the column-map editor uses too.
 */
#include "FrmExcelInOut.h"
#include "kit/DeskModal.h"

#include "DeskApplication.h"
#include "ExcelImport.h"
#include "FrmExcelSet.h"
#include "GridExport.h"
#include "QuoletPublic.h"
#include "kit/ListFrame.h"
#include "kit/ListGrid.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Holds the one replacement for the file dialogs, shared by the whole program. While it is empty,
// chooseFile shows Qt's own dialogs.
TFrmExcelInOut::FileChooser& chooserStore()
{
    static TFrmExcelInOut::FileChooser chooser;
    return chooser;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Without this Qt may make a button of a dialog the one that Enter presses.
    b->setAutoDefault(false);
    return b;
}

// The progress dialog of a long step: shown after a moment, cancellable.
class Progress {
public:
    Progress(QWidget* parent, const QString& text)
        : m_text(text), m_dialog(text, QStringLiteral("取消"), 0, 100, parent)
    {
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(500);
        // Both switched off, or the box would reset itself and hide as soon as the value reached
        // the maximum.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }
    // Reading a file, its length unknown: the box shows at once, so that it
    // can be cancelled from the start.
    bool reading(int rows)
    {
        if (!m_dialog.isVisible()) {
            // The range 0 to 0 makes Qt draw a busy bar, as the row total is not known yet;
            // operator() later sets a real maximum.
            m_dialog.setRange(0, 0);
            m_dialog.show();
        }
        m_dialog.setLabelText(QStringLiteral("正在读取 Excel 文件：已读 %1 行……").arg(rows));
        // The work holds this thread, so a click on 取消 is only seen when events are handled here.
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }
    // Takes over from reading() on the same box: the first call puts the step's own text back and
    // replaces the busy range with a counted one.
    bool operator()(int done, int total)
    {
        if (m_dialog.labelText() != m_text)
            m_dialog.setLabelText(m_text);
        // A total of 0 gives a maximum of 1, since 0 would bring the busy bar back; done is capped
        // as well, so 7 of 5 shows as 5.
        if (m_dialog.maximum() != std::max(1, total))
            m_dialog.setMaximum(std::max(1, total));
        m_dialog.setValue(std::min(done, std::max(1, total)));
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QString m_text;
    QProgressDialog m_dialog;
};

} // namespace

TFrmExcelInOut::TFrmExcelInOut(QWidget* owner)
    : TRightsBaseDialog(owner)
{
    setObjectName(QStringLiteral("FrmExcelInOut"));
    setWindowTitle(QStringLiteral("Excel 导入导出"));
    setModal(true);

    bsSkinPageControl1 = new QTabWidget(this);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));

    // Made without a parent because addTab hands the page to the tab widget, which then owns it.
    TabOut = new QWidget;
    TabOut->setObjectName(QStringLiteral("TabOut"));
    auto* outLabel = new QLabel(QStringLiteral("把列表按显示的列和顺序导出为 Excel 文件。"), TabOut);
    outLabel->setObjectName(QStringLiteral("lblOut"));
    outLabel->setWordWrap(true);
    auto* outLay = new QVBoxLayout(TabOut);
    outLay->addWidget(outLabel);
    outLay->addStretch(1);
    bsSkinPageControl1->addTab(TabOut, QStringLiteral("Excel Out"));

    TabIn = new QWidget;
    TabIn->setObjectName(QStringLiteral("TabIn"));
    auto* inLabel = new QLabel(QStringLiteral("Excel 文件："), TabIn);
    inLabel->setObjectName(QStringLiteral("lblIn"));
    edtFile = new QLineEdit(TabIn);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    btnFile = button(TabIn, "btnFile", QStringLiteral("..."));
    btnSample = button(TabIn, "btnSample", QStringLiteral("打开样表"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(inLabel);
    fileRow->addWidget(edtFile, 1);
    fileRow->addWidget(btnFile);
    auto* inLay = new QVBoxLayout(TabIn);
    inLay->addLayout(fileRow);
    inLay->addWidget(btnSample, 0, Qt::AlignLeft);
    inLay->addStretch(1);
    bsSkinPageControl1->addTab(TabIn, QStringLiteral("Excel In"));

    sptOK = button(this, "sptOK", QStringLiteral("OK"));
    sptClose = button(this, "sptClose", QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sptOK);
    buttons->addWidget(sptClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(bsSkinPageControl1, 1);
    lay->addLayout(buttons);
    resize(460, 240);

    // Ok is connected directly because it has its own DeskGuard and must know whether the work got
    // through; the slots below are wrapped here instead.
    connect(sptOK, &QPushButton::clicked, this, &TFrmExcelInOut::Ok);
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnFile, &QPushButton::clicked, this, [this] { DeskGuard([this] { ChooseFile(); }); });
    connect(btnSample, &QPushButton::clicked, this, [this] { DeskGuard([this] { OpenSample(); }); });
    auto* ctrlF2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2), this);
    connect(ctrlF2, &QShortcut::activated, this, [this] { DeskGuard([this] { EditColumnMaps(); }); });
}

void TFrmExcelInOut::setFileChooser(FileChooser chooser)
{
    chooserStore() = std::move(chooser);
}

// Returns the chosen path, or an empty string when the user gives up, which callers must test
// before using it.
QString TFrmExcelInOut::chooseFile(QWidget* parent, bool save, const QString& filter, const QString& name)
{
    if (const FileChooser& c = chooserStore())
        return c(parent, save, filter, name);
    // "Excel|*.xls *.xlsx" is the caption and its patterns; Qt writes "Excel (*.xls *.xlsx)".
    const int bar = filter.indexOf(u'|');
    // For "Excel|*.xlsx" the bar is at 5: left(5) is "Excel" and mid(6) is "*.xlsx", giving "Excel
    // (*.xlsx)". A filter with no bar is passed on unchanged.
    const QString qtFilter = bar < 0 ? filter : filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + u')';
    return save ? QFileDialog::getSaveFileName(parent, QString(), name, qtFilter)
                : QFileDialog::getOpenFileName(parent, QString(), name, qtFilter);
}

// The import tab is settled here and not in the constructor, because the caller sets ImportTable
// and ImportAllowed only after construction.
void TFrmExcelInOut::showEvent(QShowEvent* e)
{
    TRightsBaseDialog::showEvent(e);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and must not change the tabs again.
    if (e->spontaneous())
        return;
    const bool importing = ImportAllowed && !ImportTable.isEmpty();
    bsSkinPageControl1->setTabVisible(bsSkinPageControl1->indexOf(TabIn), importing);
    if (!importing)
        bsSkinPageControl1->setCurrentWidget(TabOut);
}

void TFrmExcelInOut::Ok()
{
    bool done = false;
    DeskGuard([&] {
        if (bsSkinPageControl1->currentWidget() == TabIn && ImportAllowed && !ImportTable.isEmpty())
            ImportFromExcel();
        else
            ExportToExcel();
        // Reached only when neither step threw, so a failure keeps the dialog open with its
        // entries. A step that merely returns, as after a cancelled import, still closes it.
        done = true;
    });
    if (done)
        accept();
}

void TFrmExcelInOut::ExportToExcel()
{
    if (!SourceGrid)
        return;
    const QString chosen = chooseFile(this, true, QStringLiteral("Excel|*.xlsx"), QStringLiteral("file1"));
    if (chosen.isEmpty())
        return;
    const GridExport::Sheet sheet = GridExport::sheetOf(*SourceGrid);
    Progress progress(this, QStringLiteral("正在导出到 Excel……"));
    // Progress holds a QProgressDialog, which cannot be copied, so it is passed by reference; it
    // must outlive the call.
    GridExport::write(sheet, GridExport::withExtension(chosen), std::ref(progress));
}

void TFrmExcelInOut::ImportFromExcel()
{
    const QString file = edtFile->text().trimmed();
    // Thrown rather than shown here, so that Ok sees a failure and leaves the dialog open for a
    // file to be chosen.
    if (file.isEmpty())
        throw ExcelImport::ImportError(QStringLiteral("请选择要导入的 Excel 文件"));
    ExcelImport::Result r;
    {
        // The progress box goes when the work ends: the result box that
        // follows is the only one left to answer.
        Progress progress(this, QStringLiteral("正在从 Excel 导入……"));
        // Two callbacks drive the same box: the lambda while the file is being read, operator()
        // with its counts of rows. Either one returning false cancels. If run throws, Imported
        // keeps its old value.
        r = ExcelImport::run(golPub().AppDir, ImportTable, DefaultValue, file, std::ref(progress),
                             [&progress](int rows) { return progress.reading(rows); });
    }
    // A cancelled import says so, with what it wrote before.
    Imported = r.imported;
    golPub().ShowText(ExcelImport::summary(golPub().GetLangText(QStringLiteral("china"), QStringLiteral("1032")), r));
}

void TFrmExcelInOut::ChooseFile()
{
    const QString f = chooseFile(this, false, QStringLiteral("Excel|*.xls *.xlsx"), edtFile->text());
    // Giving up the file dialog keeps the path already typed.
    if (!f.isEmpty())
        edtFile->setText(f);
}

// Tries .xlsx before .xls, so the newer format wins when both exist; with neither, nothing
// happens.
void TFrmExcelInOut::OpenSample()
{
    // The sample sheet beside the column map; a local file opens in its program.
    for (const char* ext : {".xlsx", ".xls"}) {
        const QString path = golPub().AppDir + QStringLiteral("/Exel/") + ImportTable + QString::fromLatin1(ext);
        if (QFileInfo(path).isFile()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
    }
}

void TFrmExcelInOut::EditColumnMaps()
{
    // Only on the machine that holds the account set beside the desk.
    if (!QFileInfo(golPub().AppDir + QStringLiteral("/Data/QXData.db")).isFile())
        return;
    TFrmExcelSet editor(this);
    DeskModal::run(editor);
}

namespace ExcelInOut {

int ShowExcelInOut(QWidget* owner, ListGrid& grid, const QString& importTable, const QString& defaultValue,
                    bool importAllowed)
{
    // The fields must be filled before DeskModal::run, since showEvent reads them. The dialog only
    // points at the grid, which has to live until the call returns.
    TFrmExcelInOut dialog(owner);
    dialog.SourceGrid = &grid;
    dialog.ImportTable = importTable;
    dialog.DefaultValue = defaultValue;
    dialog.ImportAllowed = importAllowed && !importTable.isEmpty();
    DeskModal::run(dialog);
    return dialog.Imported;
}

void install()
{
    TFrmBaseList::setExportHook([](TFrmBaseList& window, ListGrid& grid) {
        // The default is asked for at each opening, so it follows the window's present state; a
        // window without ImportDefault passes an empty one.
        const QString defaultValue = window.ImportDefault ? window.ImportDefault() : QString();
        // Imported rows show after a reload.
        if (ShowExcelInOut(&window, grid, window.ImportTable, defaultValue, !window.ImportTable.isEmpty()) > 0)
            window.Refresh();
    });
}

} // namespace ExcelInOut
