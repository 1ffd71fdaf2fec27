#pragma once
// TFrmRep: the window of one query report. The search panel comes from the
// report's S_RepFilter rows, the result columns from its grid layout
// (dit_Grid, under FrmName), the rows from the statement RepStatement
// assembles; totals in the footer, print preview, spreadsheet export, and a
// bar / horizontal-bar / pie chart over the columns the layout offers.
// Captions come from the section "FrmRep" for every report; the window's
// own caption stays the report's name.
#include "FrmBase.h"
#include "RepStatement.h"

#include <QFont>

#include <atomic>
#include <memory>
#include <thread>

class ClientDataSet;
class FilterPanel;
class ListGrid;
class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolButton;

class TFrmRep : public TFrmBase {
    Q_OBJECT
public:
    enum class ChartKind { Bar, HorizontalBar, Pie };

    explicit TFrmRep(const ReportDef& report, QWidget* parent = nullptr);
    ~TFrmRep() override;

    const ReportDef& Report() const { return m_report; }
    ClientDataSet& DataSet() { return *TCD; }
    // The statement of the last run (text and parameters).
    const SqlCondition& LastStatement() const { return m_statement; }

    // "Find": no search condition; "Ok": the search panel's condition.
    void Find();
    void Ok();
    // Runs with the condition; a failure is shown and leaves no result.
    // The rows are fetched on a connection of their own off the window's
    // thread: the desk goes on meanwhile, this window's controls held.
    void Run(const SqlCondition& search);
    // True while a run's rows are on their way.
    bool Fetching() const { return m_fetch.busy(); }
    // "Refresh": the same statement again when a result is open.
    void Refresh();
    void PrintGrid();
    void ExportGrid();
    void EditColumns();
    void ToggleInfo();
    // The period menu item with this tag sets the two dates.
    void ChoosePeriod(int tag);

    // The result columns from the layout (and the chart lists).
    void BuildColumns();
    // The column order and widths into the layout.
    void SaveColumns();

    void SetChartKind(ChartKind kind);
    ChartKind chartKind() const { return m_kind; }
    // The entry of "X轴" / "Y轴" with this text (a layout title).
    void ChooseX(const QString& title);
    void ChooseY(const QString& title);
    const QString& labelField() const { return m_labelField; }
    const QString& valueField() const { return m_valueField; }
    // The points the chart shows now. The chart is drawn only while its page
    // is shown, from points read off the window's thread; until they arrive
    // it shows nothing.
    const std::vector<RepStatement::ChartPoint>& chartPoints() const { return m_points; }
    bool chartDrawn() const { return m_chartDrawn; }
    QChart* Chart() const { return m_chart; }
    // The chart as an image file (format from the suffix); false when it
    // cannot be written.
    bool SaveChartImage(const QString& path);
    // The chart on one page of the printer.
    void PrintChart(QPrinter& printer);

    QString LanguageSection() const override { return QStringLiteral("FrmRep"); }
    void ApplyLanguage() override;
    // The layout is stored however the window closes.
    void done(int r) override;

    // Components (their objectNames are caption keys of "FrmRep").
    QGroupBox* DateGroup;
    QDateEdit* dtBegin;
    QDateEdit* dtEnd;
    QToolButton* btnPeriod;
    QMenu* PMTime;
    QPushButton* sptOpen;
    QPushButton* sptOK;
    QPushButton* sbtRefresh;
    QPushButton* sptEdit;
    QPushButton* btnExport;
    QPushButton* btnInfo;
    QPushButton* btnClose;
    QGroupBox* GBFilter;
    FilterPanel* SearchPanel;
    QWidget* InfoPanel;
    QSplitter* Splitter;
    QTabWidget* Pages;
    QWidget* TabResult;
    QWidget* TabChart;
    ListGrid* Grid;
    QPlainTextEdit* Memo;
    QChartView* ChartView;
    QPushButton* btnBar;
    QPushButton* btnHBar;
    QPushButton* btnPie;
    QComboBox* cbX;
    QComboBox* cbY;
    QPushButton* btnSaveChart;
    QPushButton* btnPrintChart;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void openFirst();
    void open(const SqlCondition& statement);
    struct Fetched;
    void finishFetch(const std::shared_ptr<Fetched>& fetched);
    // On the window's own connection, the window waiting (no second
    // connection to be had).
    void fetchHere();
    void stopFetch();
    void holdControls(bool held);
    void showResult();
    void fitDateColumns();
    void clearResult();
    void showFailure(const QString& message);
    void redrawChart();
    void startChart();
    void stopChart();
    void clearChart();
    void drawChart(std::vector<RepStatement::ChartPoint> points);
    // The category labels of the vertical bars fitted to the room each bar has.
    void fitCategoryLabels();
    // Save and print take the chart whether or not its page was shown.
    void drawChartNow();
    void layOutChartNow();
    QString fieldOfTitle(const QString& title) const;

    ReportDef m_report;
    std::unique_ptr<ClientDataSet> TCD;
    SqlCondition m_statement;
    ChartKind m_kind = ChartKind::Bar;
    QString m_labelField;
    QString m_valueField;
    std::vector<RepStatement::ChartPoint> m_points;
    QChart* m_chart = nullptr;
    QFont m_labelFont;
    bool m_shown = false;
    // Work off the window's thread: `cancel` ends it early, and a result
    // handed back under an older `run` is dropped.
    struct Worker {
        std::thread thread;
        std::atomic<bool> cancel{false};
        quint64 run = 0;
        bool busy() const { return thread.joinable(); }
        // Cancels and joins the work under way, and drops what it may still
        // hand back; true when there was some.
        bool stop();
        // Joins work that has handed back its result.
        void finished()
        {
            if (thread.joinable())
                thread.join();
        }
    };
    // The fetch of a run's rows.
    Worker m_fetch;
    // The chart's reader: it reads TCD, so TCD changes only after stopChart().
    Worker m_chartReader;
    bool m_chartDrawn = false;
};
