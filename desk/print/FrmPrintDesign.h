#pragma once
// TFrmPrintDesign "打印设置": the templates of one print number
// (<program folder>/rep/<P>/), the chosen one previewed with the calling
// window's data sets, printed through the print dialog or written to PDF,
// designed, or a new one added. ShowPrintDesign is the one call a window
// with something to print makes.
#include "PrintEngine.h"
#include "rights/RightsBaseDialog.h"

#include <QPointer>
#include <exception>
#include <functional>

class PrintPreview;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace Print {
// Report variables a caller adds (the shift window's "POSBC").
using Variables = QList<QPair<QString, QString>>;
}

// Opens the print window for print number printId ("88" + the window's
// tag) over the calling window's named data sets, modally.
void ShowPrintDesign(const QString& printId, QWidget* source, const Print::DataSetMap& dataSets,
                     const Print::Variables& variables = {}, const QString& mainComponent = {});
// The same over the data sets the window registered (NamedDataSets), the
// last registered being the report's main one.
void ShowPrintDesign(const QString& printId, QWidget& window, const Print::Variables& variables = {});

class TFrmPrintDesign : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmPrintDesign(QWidget* owner = nullptr);
    ~TFrmPrintDesign() override;

    // What leaves the desk or waits for an operator; tests answer them.
    struct Hooks {
        // Shows the print dialog and prints; default: QPrintDialog on a QPrinter.
        std::function<void(const Print::PreparedReport&, QWidget*)> print;
        // The PDF file to write; empty: cancelled. Default: a save dialog.
        std::function<QString(QWidget*)> pdfPath;
        // Runs a modal dialog (add dialog, designer); default: exec().
        std::function<int(QDialog&)> runDialog;
    };
    static Hooks& hooks();

    QPointer<QWidget> SourceForm;
    QString TemplateFolder;
    QString TemplateFile;   // file name of the template last shown, with extension

    // The calling window's data sets and the caller's variables (before InitPrintSource).
    void setDataSets(const Print::DataSetMap& sets, const QString& mainComponent = {});
    void setVariables(const Print::Variables& vars);

    void InitPrintSource(const QString& printId);
    void LoadTemplateList();
    // 0: preview the selected template; 1: print the template last loaded.
    void ShowTemplate(int mode);
    void PrintAndClose();
    void ExportPdf();
    void Design();
    void Add();
    // Adds template `name` (checked, under the folder): a copy of the template
    // last shown (or the existing one of that name), or an empty one; the
    // designer opens on it. Returns the file's path.
    QString AddTemplate(const QString& name, bool blank);

    QString printId() const;
    Print::PrintEngine& engine() { return m_engine; }
    bool templateLoaded() const { return m_loaded; }
    const Print::PreparedReport& prepared() const;

    QGroupBox* GroupBox1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    PrintPreview* frPreview1 = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnPdf = nullptr;
    QPushButton* btnDesign = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void applySourceCaption();
    void updateButtons();
    bool folderReady();
    void openDesigner(const QString& path);
    void unreadable(const QString& name, const std::exception& e);

    Print::PrintEngine m_engine;
    Print::Variables m_callerVariables;
    bool m_loaded = false;
};
