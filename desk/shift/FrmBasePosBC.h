#pragma once
// TFrmBasePosBC "当班/交班" (module 3008): opens this desk's cash shift, or
// shows the hand-over report of the open shift and closes it. The rules are
// in PosShiftSession; this window shows them.
#include "PosShift.h"
#include "rights/RightsBaseDialog.h"

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// A base window: captions from language.cs at every showing, Enter to the
// next field, F1 help, Ctrl+F1 caption editor.
class TFrmBasePosBC : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmBasePosBC(QWidget* owner = nullptr);
    ~TFrmBasePosBC() override;

    // Print hook: the print-template engine opens the templates of printId
    // ("883008") with the report text as variable "POSBC". Until one is set,
    // "print" shows the report text in a window.
    using PrintHandler = std::function<void(QWidget* source, const QString& printId,
                                            const QString& variable, const QString& text)>;
    static void setPrintHandler(PrintHandler handler);

    // Show handling: find the open shift or prepare a new one.
    void LoadShift();
    void Ok();
    void Print();

    PosShiftSession::Mode mode() const;
    PosShiftSession* session() { return m_session.get(); }

    QStackedWidget* pages = nullptr;
    // page 1
    QLabel* lblOperator = nullptr;
    QLabel* lblBeginDate = nullptr;
    QComboBox* bsSkinDBComboBox1 = nullptr;   // shift names (value list POSBC)
    QLineEdit* edtBCMoney = nullptr;
    // page 2
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* valAutID = nullptr;
    QLabel* valPOSBC = nullptr;
    QLabel* valBCMoney = nullptr;
    QLabel* valBeginDate = nullptr;
    QLabel* valOperator = nullptr;
    QPlainTextEdit* bsSkinMemo1 = nullptr;

    QPushButton* btnOk = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnPrint = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QStringList labelCaptions() const;
    void showHandover();
    bool applyFloat();

    std::unique_ptr<PosShiftSession> m_session;
    bool m_loaded = false;
};
