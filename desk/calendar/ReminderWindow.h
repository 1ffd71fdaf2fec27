#pragma once
// What the two stay-on-top reminder windows share: bottom-right placement,
// a days-ahead spin box and a start-up check box kept in the desk's
// settings, pages of grids over server rows with their stored layouts, print
// and spreadsheet export of the active page, the column editor, and a double
// click that opens the member card (or appointment) only when its page lists
// exactly one row.
#include "FrmBase.h"
#include "GridModel.h"
#include "Reminders.h"

#include <functional>
#include <memory>
#include <vector>

class ClientDataSet;
class ListGrid;
class QCheckBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TFrmReminderBase : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmReminderBase(QWidget* parent, const QString& name, const QString& daysSetting,
                              const QString& startupSetting);
    ~TFrmReminderBase() override;

    QTabWidget* Pages;
    QSpinBox* bsSkinSpinEdit1;          // days ahead
    QCheckBox* bsSkinCheckRadioBox1;    // open at start-up
    QPushButton* sptRefresh;
    QPushButton* sptEdit;               // print
    QPushButton* sptExcel;
    QPushButton* sptClose;

    int pageCount() const { return int(m_pages.size()); }
    ListGrid& grid(int page) const;
    ClientDataSet& dataSet(int page) const;
    int rowCount(int page) const;
    int currentPage() const;

    // Reloads one page from a statement (its values are parameters).
    void loadPage(int page, const Reminders::Query& query);
    void PrintPage();
    void ExportPage();
    void EditColumns();

    // Hooks the member area installs: the card editor view-only for an
    // Aut_ID, and the spreadsheet export of a grid under a name.
    using CardViewer = std::function<void(QWidget* owner, qint64 autId)>;
    static void setCardViewer(CardViewer viewer);
    static const CardViewer& cardViewer();
    using GridExporter = std::function<void(QWidget* owner, ListGrid& grid, const QString& name)>;
    static void setGridExporter(GridExporter exporter);
    static const GridExporter& gridExporter();

protected:
    // One page: its tab caption, grid name (layout key = window name + grid name), export name,
    // and its columns as designed.
    void addPage(const QString& caption, const QString& gridName, const QString& exportName,
                 std::vector<GridColumn> columns);
    // Columns of P_VIP with their standard captions.
    static std::vector<GridColumn> memberColumns(const QStringList& fields);
    void placeBottomRight();
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Double click on a page's row: exactly one row listed.
    virtual void OpenRow(int page, qint64 autId) = 0;
    virtual void RefreshLists() = 0;

private:
    struct Page;
    void saveLayouts();
    std::vector<std::unique_ptr<Page>> m_pages;
    QString m_daysSetting, m_startupSetting;
    bool m_loaded = false;
};
