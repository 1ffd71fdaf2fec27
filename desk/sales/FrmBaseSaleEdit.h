#pragma once
// TFrmBaseSaleEdit: the bill editor. A new bill of one member card (given by
// its key) gets its number from the desk's counter and lines from the item
// picker and the member's packages; an existing bill is shown read-only with
// the card it was made for. OK hands the bill to the checkout; a bill checked
// out is then held read-only as booked.
#include "FrmBase.h"
#include "SaleBill.h"
#include "SaleCheckout.h"

#include <QMap>
#include <memory>

class ListGrid;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFrmBaseSaleEdit : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseSaleEdit(QWidget* owner = nullptr);
    ~TFrmBaseSaleEdit() override;

    // Set by the caller before showing: the card's key (new bill) and the
    // number of a bill to show (empty for a new bill).
    std::int64_t MemberAut_ID = -1;
    QString ViewYID;

    SaleBill& bill() { return *m_bill; }
    // The checkout of this bill (password tries, done).
    SaleCheckout& checkout() { return *m_checkout; }
    // Shows the bill number, lines, sums and card as they stand after a checkout.
    void ShowCheckedOut();
    // The header every line repeats, as the controls show it.
    SaleBill::Header header() const;

    // The show step: card, counter, lines, header.
    void Open();
    void sptNewClick();
    void bsSkinSpeedButton1Click();
    void sptDeleteClick();
    void sptEditClick();
    void sptOKClick();
    void bsSkinCheckRadioBox4Click();
    void bsSkinSpeedButton14Click();
    // The footer sums and the customer display after the lines changed.
    void LinesChanged();

    // Shown member values by column name.
    QMap<QString, QLabel*> memberLabels;
    QPushButton* bsSkinSpeedButton14;
    QWidget* bsSkinPanel4;
    QLabel* lblNo;
    QDateEdit* bsSkinDateEdit1;
    QComboBox* bsSkinComboBox1;
    QWidget* bsSkinPanel5;
    QLineEdit* edtTEL;
    QLineEdit* edtRemark;
    QCheckBox* bsSkinCheckRadioBox4;
    ListGrid* Grid;
    QLabel* lblSum;
    QPushButton* sptNew;
    QPushButton* bsSkinSpeedButton1;
    QPushButton* sptDelete;
    QPushButton* sptEdit;
    QPushButton* sbtField;
    QPushButton* sptOK;
    QPushButton* sptClose;
    QLabel* imgReadonly;

    // What the customer display shows for the bill as it stands, as
    // (caption, value) pairs: the unit price of the last line (lamp
    // "单价:") and the bill total (lamp "合计:").
    QList<QPair<QString, QString>> CustomerDisplayLines() const;
    // A new bill's total on the customer display (when one is set up),
    // after every added or removed line.
    void ShowCustomerDisplay();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void addLine(const QString& goodsId, const QString& cardType, const QString& maxAmount,
                 const std::optional<SaleBill::Package>& package);
    void showMember();
    // Disables every control that changes the bill; printing and the grid stay.
    void showReadOnly();
    void fillBranches();
    void headerFromLine();
    int currentRow() const;
    // The bill's lines and header controls, held from OK until the
    // checkout's outcome is known.
    void holdBill(bool on);

    std::unique_ptr<SaleBill> m_bill;
    std::unique_ptr<SaleCheckout> m_checkout;
    std::unique_ptr<ClientDataSet> m_emp;   // CDEmp: all employees, for the templates
    bool m_opened = false;
    bool m_held = false;
};
