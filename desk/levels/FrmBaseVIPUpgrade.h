#pragma once
// "升级设置" (module 2006): the level rules P_VIPUpgrade on the first page (a
// grid) and the single row of points rules P_VIPRule on the second (a form).
// Saving the rules refuses missing values (2047-2050), a factor of 0 or
// above 1 and overlapping thresholds; saving the points rules reloads
// golPub's cached copy.
#include "ClientDataSet.h"
#include "kit/FrmBase.h"

#include <memory>

class ListGrid;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

class TFrmBaseVIPUpgrade : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPUpgrade(QWidget* owner = nullptr);
    ~TFrmBaseVIPUpgrade() override;

    ClientDataSet TCD;         // select * from P_VIPUpgrade (DPSQL1)
    ClientDataSet TCDVIPRule;  // select * from P_VIPRule (DPSQL2)

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    ListGrid* DBGridEh1;
    QPushButton* btnNew;
    QPushButton* btnDelete;
    QPushButton* btnRefresh;
    QPushButton* sptEdit;      // print the grid as shown
    QPushButton* btnExcel;
    QPushButton* btnOK;
    QPushButton* btnClose;

    // Page 2.
    QLineEdit* edtRecordMoney;
    QButtonGroup* rgCHRecordType;    // 0 消费时积分, 1 储值时积分
    QButtonGroup* rgRecordType;      // 0 金额积分, 1 消费积分
    QButtonGroup* rgResumeVIPType;   // 0 per referred member, 1 per step of points
    QLineEdit* edtResumeVIPRecord;
    QLineEdit* edtVIPRecord;
    QLineEdit* edtVIPAddRecord;

    void NewRule();
    void DeleteRule();
    void RefreshRules();
    void Save();            // OK: the page shown
    void PrintGrid();
    void ExportGrid();
    void EditColumns();

    static const QString LayoutName;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void saveRules();
    // The check before rules are sent (every path that applies them): each
    // row complete, the current one first, then the list as a whole. Shows
    // the message and returns false; `leaving` (a row about to be deleted,
    // -1 for none) is not checked.
    bool rulesSound(int leaving = -1);
    void savePointsRules();
    void loadPointsRules();
    void pageChanged();
    void fillPickLists();

    class PickDelegate;
    PickDelegate* m_pick;
};
