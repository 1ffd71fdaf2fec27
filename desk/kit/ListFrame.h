#pragma once
// TFrmBaseList: the frame every list window repeats. A derived window names
// itself (objectName = layout and search-field owner), gives its base query,
// its grid columns and its tree sources; the frame does the rest:
//   show       open the base query, load the grid layout, fill the tree with
//              the default source, build the search panel
//   tree node  condition on the tree's column (the root lists everything)
//   "Ok"       condition from the search panel
//   double click on the search panel: the search-field editor
//   "编辑显示列" / "字段": the column editor, then the layout again
//   title click: sort; "刷新": reopen without sort; "打印": preview as shown
//   "导出": the spreadsheet export hook; close: store the layout
// A long list shows its first rows at once and grows while the rest arrive.
#include "FrmBase.h"
#include "GridModel.h"
#include "ListPub.h"

#include <functional>
#include <memory>
#include <vector>

class ClientDataSet;
class FilterPanel;
class ListGrid;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class RadioGroup;

class TFrmBaseList : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseList(QWidget* parent = nullptr, const QString& provider = QStringLiteral("DPSQL"));
    ~TFrmBaseList() override;

    // Set by the derived window before it is shown.
    void setBaseQuery(const QString& sql) { m_baseQuery = sql; }
    const QString& baseQuery() const { return m_baseQuery; }
    // Radio items beside the tree choose among the sources; the first one
    // (or `initial`) fills the tree at show.
    void setTreeSources(std::vector<TreeSource> sources, const QStringList& captions = {}, int initial = 0);

    ClientDataSet& DataSet() { return *m_ds; }
    // The condition of the rows now listed (empty: all).
    const SqlCondition& currentCondition() const { return m_condition; }

    void Reload(const SqlCondition& condition);
    // Rows of the list still arriving.
    bool Loading() const;
    // Waits for every row of the list (what prints or exports it does first).
    void LoadAll();
    void Refresh();
    void TreeNodeClicked(class QTreeWidgetItem* item);
    void Search();
    void EditColumns();
    void EditSearchFields();
    void PrintGrid();
    void ExportGrid();

    // The spreadsheet export (installed by the export module); without one
    // the "导出" button is disabled.
    using ExportHook = std::function<void(TFrmBaseList& window, ListGrid& grid)>;
    static void setExportHook(ExportHook hook);
    static const ExportHook& exportHook();
    // What the spreadsheet dialog may import into this list: the table
    // (empty: export only) and the value for mapped fields that take neither
    // a sheet column nor a fixed value (the categories window: its kind).
    QString ImportTable;
    std::function<QString()> ImportDefault;

    // Components (their objectNames are caption keys).
    ListGrid* Grid;
signals:
    // Every row of the list is in (also when the rows came in one go).
    void listLoaded();

public:
    QTreeWidget* Tree;
    RadioGroup* TreeKind;
    FilterPanel* SearchPanel;
    QTabWidget* LeftPages;
    QPushButton* btnFind;
    QPushButton* btnRefresh;
    QPushButton* btnPrint;
    QPushButton* btnField;
    QPushButton* btnExport;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // The first showing: query, layout, tree, panel.
    virtual void OpenList();
    // One list column: field, title (UTF-8), width, money format.
    static GridColumn col(const char* field, const char* title, int width = 80, bool money = false);

private:
    void rowsArrived(int arrival, const QString& error);
    void showArrivedRows();

    std::unique_ptr<ClientDataSet> m_ds;
    // Rows that arrived are shown a few times a second, not block by block.
    QTimer* m_showRows;
    QString m_baseQuery;
    SqlCondition m_condition;
    std::vector<TreeSource> m_sources;
    int m_initialSource = 0;
    bool m_opened = false;
};
