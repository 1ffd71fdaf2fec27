#pragma once
// The list of one card's rows within a date range, shared by the package
// window and the consumption history: date edits, the period menu, reload,
// print as shown, column set-up, and the grid layout kept under the
// window's name; the rows keep the server's order. The derived window opens
// TCD in OpenList.
#include "ClientDataSet.h"
#include "kit/FrmBase.h"

#include <cstdint>

class ListGrid;
class QDateEdit;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct GridColumn;

class TFrmVIPCardList : public TFrmBase {
    Q_OBJECT
public:
    TFrmVIPCardList(QWidget* owner, const QString& provider);
    ~TFrmVIPCardList() override;

    std::int64_t MemberAut_ID = -1;
    ClientDataSet TCD;
    ListGrid* Grid;
    QDateEdit* Begindate;
    QDateEdit* EndDate;
    QPushButton* bsSkinSpeedButton1;       // reload
    QToolButton* bsSkinMenuSpeedButton1;   // period menu
    QMenu* PMTime;
    QMenu* GridPM;
    QPushButton* sbtRefresh;
    QPushButton* sptEdit;                  // print
    QPushButton* sbtField;                 // columns
    QPushButton* sptClose;

    // Loads the list for the dates shown (wait cursor meanwhile).
    void LoadList();
    // A period of the menu (tags 0-6), then the list.
    void PMTodayClick(int tag);
    // The current row of the grid, -1 when none.
    int CurrentRow() const;

protected:
    virtual void OpenList() = 0;
    void setGridColumns(std::vector<GridColumn> columns);
    QPushButton* button(const char* name, const char* text);
    QHBoxLayout* ButtonBar;   // the derived window adds its buttons here
    QVBoxLayout* Body;        // above the grid
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_shown = false;
};
