#pragma once
// TFrmExcelInOut: the spreadsheet dialog of the list windows, tabs
// "Excel Out" (the grid as shown into an .xlsx file) and "Excel In" (rows of
// a sheet into ImportTable through its column map). OK acts on the active
// tab and closes; a failure is reported and leaves the dialog open. Ctrl+F2
// opens the column-map editor on the machine that holds the account set.
// Long exports and imports show a progress dialog that can be cancelled.
#include "rights/RightsBaseDialog.h"

#include <functional>

class ListGrid;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TFrmExcelInOut : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmExcelInOut(QWidget* owner = nullptr);

    // Set by the caller before showing.
    ListGrid* SourceGrid = nullptr;
    QString ImportTable;
    QString DefaultValue;
    bool ImportAllowed = true;
    // Rows the last import wrote.
    int Imported = 0;

    // "OK": export or import by the active tab; closes when it did not fail.
    void Ok();
    void ExportToExcel();
    void ImportFromExcel();
    void ChooseFile();      // the file edit's button
    void OpenSample();      // the sample sheet Exel/<table>.xls(x)
    void EditColumnMaps();  // Ctrl+F2

    // File dialogs (tests answer them): save or open, the filter written
    // "caption|patterns", the suggested name; an empty answer cancels.
    using FileChooser = std::function<QString(QWidget* parent, bool save, const QString& filter, const QString& name)>;
    static void setFileChooser(FileChooser chooser);
    static QString chooseFile(QWidget* parent, bool save, const QString& filter, const QString& name);

    QTabWidget* bsSkinPageControl1;
    QWidget* TabOut;
    QWidget* TabIn;
    QLineEdit* edtFile;
    QPushButton* btnFile;
    QPushButton* btnSample;
    QPushButton* sptOK;
    QPushButton* sptClose;

protected:
    void showEvent(QShowEvent* e) override;
};

namespace ExcelInOut {

// The one call of a list window: the dialog over its grid, modal. With an
// empty importTable, or importAllowed false, only "Excel Out" is offered.
// Returns the number of rows imported.
int ShowExcelInOut(QWidget* owner, ListGrid& grid, const QString& importTable = QString(),
                    const QString& defaultValue = QString(), bool importAllowed = true);

// Installs the dialog as the list frame's "导出" (every TFrmBaseList gets it).
void install();

} // namespace ExcelInOut
