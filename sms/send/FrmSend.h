#pragma once
// TFrmSend "短信发送": the message text, the recipient list and the bulk send,
// one message per selected contact, each waiting for its result (or for the
// time limit) with the windows kept alive.
#include <QWidget>

class ContactModel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class TFrMian;
struct Contact;

class TFrmSend : public QWidget {
    Q_OBJECT
public:
    explicit TFrmSend(TFrMian& main, QWidget* parent = nullptr);
    ~TFrmSend() override;

    // The wait for one result: the allowance per part times the message's
    // parts, plus a margin. By default the allowance is the modem layer's own
    // limit for a part, so the modem reports first. A message without a
    // result by then is logged as failed and the send goes on.
    void setResultLimit(int perPartMs, int marginMs = 0)
    {
        m_perPartMs = perPartMs;
        m_marginMs = marginMs;
    }
    int resultLimitMs(const QString& text) const;
    bool waiting() const { return m_waiting; }

    QTableView* grid = nullptr;           // "短信接收者"
    ContactModel* model = nullptr;
    QGroupBox* smsGroup = nullptr;        // "短信内容" with the counter
    QPlainTextEdit* SMS = nullptr;
    QPlainTextEdit* preview = nullptr;
    QTreeWidget* ListViewLog = nullptr;
    QTabWidget* lowerPages = nullptr;
    QCheckBox* RBCH = nullptr;
    QCheckBox* RBAll = nullptr;
    QProgressBar* gauge = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnTemplate = nullptr;
    QPushButton* btnClearText = nullptr;
    QPushButton* btnClearLog = nullptr;
    QPushButton* btnClose = nullptr;
    QComboBox* cbType = nullptr;          // the hidden filter panel
    QLineEdit* edTel = nullptr;

    void SendClick();
    void SelectAllClick();
    void PreviewClick();
    void ImportClick();
    void DeleteClick();
    void ClearListClick();
    void TemplateClick();
    void SMSChange();
    void LoadContactTypes();
    QString BuildMessageText() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void onResult(const QString& phone, const QString& status);
    void onLateResult(int abandoned, const QString& status);
    const Contact* currentContact() const;
    void reloadList();

    TFrMian& m_main;
    bool m_waiting = false;
    int m_perPartMs = -1;      // -1: the modem layer's limit for a part
    int m_marginMs = 30000;
};
