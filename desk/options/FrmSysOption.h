#pragma once
// TFrmSysOption "系统参数" (module 1003): the company row of the account set,
// this desk's company row and branch, its bill-number counters and its
// checkout and device options. The rules are in SysOptions; this window
// shows and collects them. "Ok" saves and stays open; "Close" closes.
#include "SysOptions.h"
#include "rights/RightsBaseDialog.h"

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

// A base window: captions (page captions too) from language.cs at every
// showing, Enter to the next field, F1 help, Ctrl+F1 caption editor.
class TFrmSysOption : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmSysOption(QWidget* owner = nullptr);
    ~TFrmSysOption() override;

    // The branch list's name: key "bsSkinTabControl14" of section
    // "FrmBTypebsSkinTabControl1" of language.cs (ReadIni).
    static QString BranchListName();

    // Show handling: load every page.
    void LoadAll();
    // "Ok".
    void Ok();
    // Ctrl+F2: the counter table's TableName column shown, TableTitle editable.
    void RevealCounterKeys();

    // LoadSaveOptions: true shows the options, false collects them.
    void LoadSaveOptions(bool load);

    SysOptions* model() { return m_model.get(); }

    QTabWidget* pages = nullptr;
    // page 1 (server company row)
    QLineEdit* edtCompanyName = nullptr;
    QLineEdit* edtCompanyTel = nullptr;
    QLineEdit* edtCompanyFax = nullptr;
    QLineEdit* edtCompanyAddr = nullptr;
    QPlainTextEdit* memRemark = nullptr;
    // page 2 (local company row, branch)
    QLineEdit* edtLocalName = nullptr;
    QLineEdit* edtLocalTel = nullptr;
    QLineEdit* edtLocalFax = nullptr;
    QLineEdit* edtLocalAddr = nullptr;
    QComboBox* bsSkinDBComboBox2 = nullptr;
    // page 3 (Dit_BillID)
    QTableWidget* DBGridEh1 = nullptr;
    // page 4 (VIPOPT.ini, device files)
    QComboBox* comSKType = nullptr;
    QLineEdit* edtVIP = nullptr;
    QCheckBox* bsSkinCheckRadioBox1 = nullptr;   // bGathReturn
    QCheckBox* bsSkinCheckRadioBox2 = nullptr;   // bGathEmp
    QCheckBox* bsSkinCheckRadioBox3 = nullptr;   // bCloseCalc
    QCheckBox* bsSkinCheckRadioBox4 = nullptr;   // bPOS (hidden)
    QCheckBox* bsSkinCheckRadioBox5 = nullptr;   // bPOSPrint
    QComboBox* comBOXType = nullptr;
    QLineEdit* edtFile = nullptr;
    QPushButton* btnFile = nullptr;
    QComboBox* comCustBoxType = nullptr;
    QComboBox* comPort = nullptr;
    QSpinBox* spPhotoMaxMB = nullptr;
    std::array<QLineEdit*, 2> edtLpt{};
    std::array<QLineEdit*, 4> edtCom{};

    QPushButton* btnOk = nullptr;
    QPushButton* btnClose = nullptr;

    // Counter grid columns.
    enum CounterColumn { ColTitle, ColName, ColPrex, ColLastID, ColIsPrex, ColYear, ColMonth, ColDate, ColLen, ColCount };

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void sizeCounterColumns();
    QWidget* buildCompanyPage();
    QWidget* buildLocalPage();
    QWidget* buildCounterPage();
    QWidget* buildOptionsPage();
    void showCounters();
    void collectCounters();
    void collectTexts();
    void chooseFile();
    // Name, telephone, fax and address boxes of pages 1 and 2.
    std::array<QLineEdit*, 4> companyBoxes() const;
    std::array<QLineEdit*, 4> localBoxes() const;

    std::unique_ptr<SysOptions> m_model;
    bool m_loaded = false;
};
