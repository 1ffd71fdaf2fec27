#pragma once
// TFrmBaseSale "会员消费": the consumption front desk (module 3002), a
// single maximized MDI child. The desk page finds the member (card number,
// mobile, swipe code), shows the card, its photo and its latest bills, and
// starts a new bill or shows an old one; the list page lists every
// consumption line by period, tree node or search panel.
#include "ClientDataSet.h"
#include "FrmBase.h"
#include "SaleDesk.h"

#include <QMap>
#include <memory>

class FilterPanel;
class ListGrid;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TFrmBaseSale : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseSale(QWidget* owner = nullptr);
    ~TFrmBaseSale() override;

    // The date the member checks use (tests set it).
    std::function<QDate()> Today = [] { return QDate::currentDate(); };

    // ---- routines
    bool LoadVIP(const QString& text, bool bySwipe);
    void LoadRecentBills();
    void RefreshList(const SqlCondition& condition = {});
    bool cardShown() const { return CDVIP.isOpen() && CDVIP.recordCount() == 1; }
    QString shownCardNo() const;

    // ---- handlers
    void CardEntered();                 // Enter in bsSkinEdit1
    void bsSkinSpeedButton1Click();     // swipe (F5)
    void F6Execute();
    void F4Execute();
    void bsSkinSpeedButton7Click();     // new bill
    void bsSkinSpeedButton6Click();     // show the selected bill
    void bsSkinSpeedButton3Click();     // bill search
    void sptOKClick();                  // list line -> desk page
    void sptDeleteClick();
    void PMTodayClick(int tag);
    void TreeKindChanged();
    void TVClick(QTreeWidgetItem* item);
    void sbtFindClick();

    const ClientDataSet& sale() const { return TCDSale; }
    const ClientDataSet& list() const { return TCD; }
    const ClientDataSet& member() const { return CDVIP; }

    QTabWidget* bsSkinPageControl1;
    // desk page
    QMap<QString, QLabel*> memberLabels;
    QLineEdit* bsSkinEdit1;
    QPushButton* bsSkinSpeedButton1;
    QPushButton* bsSkinSpeedButton2;
    QPushButton* bsSkinSpeedButton14;
    QLabel* Image1;
    QLineEdit* edtNo;
    QPushButton* bsSkinSpeedButton3;
    ListGrid* GridSale;
    QPushButton* bsSkinSpeedButton6;
    QPushButton* bsSkinSpeedButton7;
    QPushButton* bsSkinSpeedButton8;
    QPushButton* sbtField;
    QPushButton* bsSkinSpeedButton5;
    // list page
    QTreeWidget* TV;
    QRadioButton* bsSkinCheckRadioBox1;
    QRadioButton* bsSkinCheckRadioBox2;
    QRadioButton* bsSkinCheckRadioBox6;
    FilterPanel* GBFilter;
    QPushButton* sbtFind;
    QToolButton* btnTime;
    QMenu* PMTime;
    QDateEdit* Begindate;
    QDateEdit* EndDate;
    ListGrid* Grid;
    QPushButton* sptOK;
    QPushButton* sptEdit;
    QPushButton* sptExcel;
    QPushButton* sptDelete;
    QPushButton* sbtRefresh;
    QPushButton* bsSkinSpeedButton13;
    QPushButton* sptClose;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Esc empties the card box and the bill-number box; Home in the card box
    // opens the drawer like everywhere else in the window.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Opening();
    void showMember(bool shown);
    // The shown card read again as stored (after a bill changed it).
    void refreshMember();
    void openEditor(std::int64_t memberAutId, const QString& viewYid);
    void showBill(const QString& yid);
    int currentRow(ListGrid* grid) const;

    ClientDataSet TCD;
    ClientDataSet TCDSale;
    ClientDataSet CDVIP;
    QImage m_photo;
    bool m_opened = false;
};
