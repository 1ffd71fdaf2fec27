#pragma once
// TFrmRight "操作员管理": the operators (B_User) on the left, on the right the
// chosen operator's module and report rights (page "Right"), the boxes of a
// new or edited operator (page "New") and, behind Ctrl+F2, the module
// catalogue S_Model with the rebuild of all rights.
//
// A system operator cannot be edited or deleted here, and its rights are
// read-only.
#include "ClientDataSet.h"

#include "RightsBaseDialog.h"

class ListGrid;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

class TFrmRight : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmRight(QWidget* owner = nullptr);
    ~TFrmRight() override;

    ClientDataSet TCD;         // DPSQL1: B_User
    ClientDataSet CDModel;     // DPSQL3: S_Model
    ClientDataSet CDUModel;    // DPSQL4: module rights of the current operator
    ClientDataSet CDURPModel;  // DPSQL5: report rights of the current operator

    // The show steps: operators and catalogue reopened, grid layout, pages,
    // missing rights rows added.
    void Prepare();
    // Makes a row of the operator grid current (and reloads its rights).
    void SelectOperator(int row);
    int currentOperatorRow() const;

    // Tool buttons.
    void New();
    void Edit();
    void Delete();
    void Ok();
    // "授权保存"
    void SaveRights();
    // Catalogue page: save the catalogue, rebuild every operator's rights.
    void SaveCatalogue();
    void RebuildRights();
    // Ctrl+F2
    void ToggleCatalogue();
    // "编辑显示列": the column editor of the operator grid, then its layout again.
    void EditColumns();

    bool isPageVisible(QWidget* page) const;
    bool rightsReadOnly() const { return m_readOnly; }

    ListGrid* Grid = nullptr;           // operators
    ListGrid* GridModelRight = nullptr; // module rights
    ListGrid* GridRepRight = nullptr;   // report rights
    ListGrid* GridCatalogue = nullptr;  // S_Model
    QTabWidget* PageControl = nullptr;
    QTabWidget* RightPages = nullptr;
    QWidget* TabRight = nullptr;
    QWidget* TabNew = nullptr;
    QWidget* TabModel = nullptr;
    QWidget* SavePanel = nullptr;
    QPushButton* btnSaveRights = nullptr;   // "授权保存"
    QPushButton* btnSaveModel = nullptr;
    QPushButton* btnResetRights = nullptr;
    QLineEdit* EdtUID = nullptr;
    QLineEdit* EdtUName = nullptr;
    QToolButton* btnNew = nullptr;
    QToolButton* btnEdit = nullptr;
    QToolButton* btnDelete = nullptr;
    QToolButton* btnOk = nullptr;
    QToolButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void buildLayout();
    void reopenOperators();
    void afterScroll();
    bool currentIsSys() const;
    void setRightsReadOnly(bool readOnly);
    void resetGrid(ListGrid* grid);
    void showPage(QWidget* page, bool visible);
    void storeGridLayout();
    bool locateOperator(const QString& uid);
    bool isUnsavedRow(int row) const;
    void dropUnsavedRow();

    bool m_readOnly = false;
    // The operator row the boxes of the page "New" edit (-1: none).
    int m_boxesRow = -1;
};
