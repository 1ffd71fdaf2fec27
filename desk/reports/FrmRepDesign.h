#pragma once
// TFrmRepDesign "报表设计": the system operator's editor of the query reports
// (S_Rep and, per report, its search fields in S_RepFilter), with a test run
// of the report being edited, the account set's table list and an SQL
// console. A report row is stored only when its mandatory fields are filled,
// its tag is a whole number no other report uses, its RID and FrmName are
// its own, and the server prepares its statement as a query (none of it is
// run: saving reads no rows).
#include "FrmBase.h"
#include "RepStatement.h"

#include <memory>

class ClientDataSet;
class FilterPanel;
class ListGrid;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDataBinder;
class TDataSource;

class TFrmRepDesign : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmRepDesign(QWidget* parent = nullptr);
    ~TFrmRepDesign() override;

    // Only a system operator designs reports or uses the console.
    static bool Allowed();

    ClientDataSet& Reports() { return *CDRep; }
    ClientDataSet& Filters() { return *CDRepFilter; }
    ClientDataSet& Result() { return *TCD; }
    TDataSource& ReportSource() { return *m_source; }
    // The layout name of the last test run (the result grid's Hint).
    QString ResultLayout() const;
    const SqlCondition& LastStatement() const { return m_statement; }

    // Showing: reports, table list, page, dates.
    void OpenAll();
    // Moves to a report row (its search fields are read again).
    void MoveTo(int row);
    void AppendReport();
    void DeleteReport();
    // "保存" of the page "报表内容"; true when the row was stored.
    bool SaveReport();
    // The checks of the edited row before it is posted (by "保存", or by
    // moving to another row or a new one): mandatory fields, keys, a
    // statement the server can prepare as a query. False (and the operator
    // told, in Chinese) when refused.
    bool CheckEdited();
    // Navigator of the search fields and their "保存".
    void AppendFilter();
    void DeleteFilter();
    void SaveFilters();
    // "显示查询内容".
    void ShowFilterPanel();
    // "执行报表" (no condition) and "执行查询报表" (the panel's condition).
    void RunReport();
    void RunFilteredReport();
    void TestRun(const SqlCondition& search);
    // "显示列" / "保存列宽".
    void EditColumns();
    void SaveColumnWidths();
    // "表名": the table's rows.
    void ChooseTable(const QString& table);
    // "执行SQL": the memo's text as typed.
    void RunSQL();
    void ChoosePeriod(int tag);

    // The report row being edited as its editors show it.
    ReportDef EditedReport() const;

    ListGrid* RepGrid;
    QPushButton* NavAppend;
    QPushButton* NavDelete;
    QTabWidget* EditPages;
    QWidget* TabContent;
    QWidget* TabFilter;
    QLineEdit* edtTag;
    QLineEdit* edtRID;
    QLineEdit* edtRName;
    QLineEdit* edtFrmName;
    QLineEdit* edtDate;
    QCheckBox* chkProce;
    QPlainTextEdit* memSQL0;
    QLineEdit* edtWhere;
    QLineEdit* edtOrder;
    QLineEdit* edtClass;
    QLineEdit* edtFDField;
    QPushButton* btnSaveRep;
    ListGrid* FilterGrid;
    QPushButton* NavFilterAppend;
    QPushButton* NavFilterDelete;
    QPushButton* btnSaveFilter;
    QPushButton* btnShowFilter;
    FilterPanel* SearchPanel;
    QPushButton* btnRunFilter;
    QPushButton* btnRun;
    QPushButton* btnColumns;
    QPushButton* btnWidths;
    QToolButton* btnPeriod;
    QMenu* PMTime;
    QDateEdit* dtBegin;
    QDateEdit* dtEnd;
    QComboBox* cbTables;
    QPlainTextEdit* memSQL;
    QPushButton* btnRunSQL;
    QPushButton* btnClose;
    QTabWidget* ResultPages;
    QWidget* TabResult;
    QWidget* TabErrors;
    ListGrid* ResultGrid;
    QPlainTextEdit* memCondition;
    QPlainTextEdit* memErrors;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    // The designer keeps the captions it is built with.
    void ApplyLanguage() override {}

private:
    void loadFilters();
    void openResult(const SqlCondition& statement);
    void logError(const QString& message);
    std::vector<RepStatement::ReportRow> otherRows() const;
    RepStatement::ReportRow editedRow() const;

    std::unique_ptr<ClientDataSet> CDRep;
    std::unique_ptr<ClientDataSet> CDRepFilter;
    std::unique_ptr<ClientDataSet> CDSQL;
    std::unique_ptr<ClientDataSet> TCD;
    std::unique_ptr<TDataSource> m_source;
    TDataBinder* m_binder = nullptr;
    SqlCondition m_statement;
    bool m_shown = false;
};
