#pragma once
// TFrmBaseVIPCreate: batch card creation, modal, opened from the member
// list. The operator sets what the cards share and the numbering, generates
// the run into the grid (rows can be removed), and OK saves the cards and
// their initial-money movements in one transaction (VIPCardBatch).
#include "FrmBase.h"
#include "VIPCardBatch.h"

#include <memory>

class ClientDataSet;
class ListGrid;
class MoneyAttempt;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TDBDateEdit;

class TFrmBaseVIPCreate : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPCreate(QWidget* parent = nullptr);
    ~TFrmBaseVIPCreate() override;

    // Shared settings.
    QComboBox* bsSkinComboBox1;       // kind, Tag 888 VIPtype
    QComboBox* bsSkinComboBox2;       // member class, Tag 889
    QComboBox* bsSkinComboBox3;       // status, Tag 888 VIPStatus
    QComboBox* bsSkinComboBox4;       // upgrade flag, Tag 888 VIPUpgrade
    QDoubleSpinBox* bsSkinNumericEdit1;  // discount
    QDoubleSpinBox* bsSkinNumericEdit2;  // initial balance (stored-value cards)
    QDoubleSpinBox* bsSkinNumericEdit3;  // uses bought
    QCheckBox* bsSkinCheckRadioBox1;  // the cards expire
    TDBDateEdit* bsSkinDateEdit1;     // end date
    // Numbering.
    QLineEdit* bsSkinEdit1;           // prefix
    QLineEdit* bsSkinEdit2;           // start number
    QSpinBox* bsSkinSpinEdit1;        // count
    QCheckBox* bsSkinCheckRadioBox2;  // skip the texts below
    QLineEdit* bsSkinEdit3;
    QLineEdit* bsSkinEdit4;
    QPushButton* bsSkinSpeedButton1;  // generate
    QProgressBar* Progress;

    ListGrid* Grid;
    QPushButton* sptDelete;
    QPushButton* sbtRefresh;
    QPushButton* sbtField;
    QPushButton* bsSkinButton1;       // OK
    QPushButton* bsSkinButton2;       // close

    ClientDataSet& TCD() { return *m_tcd; }

    void KindChanged();
    void Generate();
    void RemoveRow();
    void RefreshRows();
    void EditColumns();
    void Save();

    VIPCardBatch::Numbering numbering() const;
    VIPCardBatch::CardSettings settings() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void reopen();
    void setBusy(bool busy);
    bool refuse(const VIPCardBatch::Refusal& r);

    std::unique_ptr<ClientDataSet> m_tcd;
    std::unique_ptr<MoneyAttempt> m_attempt;   // the save under way
    bool m_shown = false;
    bool m_busy = false;
};
