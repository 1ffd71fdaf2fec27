#pragma once
// TFrMian "手机短信群发系统": the main window of smsburst. Its first showing
// runs the start-up (contacts file, modem, data source, branding); it owns
// the local files, the data source, the modem and the flags the sending
// windows rely on (started, sending, modem connected).
#include "Corvane.h"
#include "SmsDataSource.h"
#include "SqliteDb.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;
class QSystemTrayIcon;
class TFrmSend;

class TFrMian : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrMian(QWidget* parent = nullptr);
    ~TFrMian() override;

    // Relative names under the program folder.
    static inline const QString MobileFile = QStringLiteral("Data/Mobile.db");
    static inline const QString AboutFile = QStringLiteral("Tmp/Temp.db");

    // Start-up steps.
    void FormShow();
    bool OpenSmsDatabase();
    bool ConnectModem();
    bool ConnectDataSource();
    void ShowModemSettings();
    void ShowAbout();
    void MinimizeToTray();
    // "短信群发...": the sending window (made when it is not open), in front.
    void OpenSendWindow();
    // "发送日志...": the send log, modal.
    void OpenSendLog();
    TFrmSend* sendWindow() const;

    // The modem's result event: the log row in MSendLog, then sendResult.
    void Corvane1SendMessageResult(const QString& PhoneNum, const QString& Mission, int Result);
    // A message whose result did not come in time: logged as failed now.
    // Should its result still come, a failure is not logged again, and
    // "sent" turns the entry into 成功 (lateResult with the number returned
    // here). The sending window goes on meanwhile.
    int AbandonResult(const QString& PhoneNum, const QString& Mission);
    // errorlog.ini: a message logged 失败 because no answer came in time
    // after its text went to the modem (it may have been sent) ...
    static void LogTimedOut(const QString& PhoneNum);
    // ... or before the modem took its text (it was not sent).
    static void LogTimedOutUnsent(const QString& PhoneNum);
    void RestoreFromTray();

    bool started() const { return m_started; }
    bool startupFinished() const { return m_startupFinished; }
    bool sending() const { return m_sending; }
    void setSending(bool on) { m_sending = on; }
    bool modemConnected() const { return m_modemConnected; }
    int dataSourceKind() const { return Source.kind(); }
    QString modemStatus() const;
    QString clockText() const;

    SqliteDb ConLocal;      // Data/Mobile.db
    SqliteDb ABout;         // Tmp/Temp.db: DBOEM
    SmsDataSource Source;   // SocketCon / ADOCon
    TCorvane* Corvane1 = nullptr;

    QAction* actSettings = nullptr;
    QAction* actExit = nullptr;
    QAction* actSend = nullptr;
    QAction* actSendLog = nullptr;
    QAction* actAbout = nullptr;
    QAction* actSite = nullptr;
    QAction* actMinimize = nullptr;

signals:
    // A result of the modem, after the log row is written (sending window).
    void sendResult(const QString& phone, const QString& status);
    // The result of an abandoned message came after all and changed its
    // entry (`abandoned`: what AbandonResult returned).
    void lateResult(int abandoned, const QString& status);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void setModemStatus(const QString& text);
    void tick();
    void endProgram();

    bool m_started = false;
    bool m_startupFinished = false;
    bool m_shownOnce = false;
    bool m_sending = false;
    bool m_modemConnected = false;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    QLabel* m_panel3 = nullptr;
    QTimer m_clock;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QWidget> m_send;
    struct Abandoned {
        QString phone;
        QString mission;
        std::int64_t logRow = -1;   // its MSendLog row, -1 when none was written
        int number = 0;
    };
    QList<Abandoned> m_abandoned;
    int m_abandonedCount = 0;
    // A result of an abandoned message: true when it was one.
    bool takeLateResult(const QString& PhoneNum, const QString& Mission, int Result);
};
