#pragma once
// The branch side of the transfer to headquarters, apart from its windows:
// the chain account, the connection to the headquarters server, the branch's
// registration and the clock check, and the table-driven downloads. While
// the gate is set nothing here connects or runs.
#include "PgConn.h"
#include "RemoteConnection.h"
#include "TransferConfig.h"
#include "TransferGate.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

// The chain page's account edits.
struct ChainAccount {
    QString company, account, password, port;
};

namespace TransferTexts {
inline const QString NoServer = QStringLiteral("无法连接总部服务器,请询问总店或稍后再重试！");
inline const QString RegistryCheck = QStringLiteral("注册信息检查错误，不可以连接服务器，请重新登陆注册！");
inline const QString ClockMismatch = QStringLiteral("服务器的时间不符合，不可以传输数据！");
inline const QString NoBranchName = QStringLiteral("分部没有注册信息，请检查");
inline const QString Connected = QStringLiteral("连锁账号连接成功！");
inline const QString NotConnected = QStringLiteral("无法连接连锁账号！");
inline const QString SameAsLocal = QStringLiteral("本地账号和连锁账号不能一样！");
inline const QString RegUpdateFailed = QStringLiteral("注册更新出例外！注册不成功！");
inline const QString RegRefused = QStringLiteral("分店编号或密码错误，或此店编号已经给注册，请确认！");
inline const QString Busy = QStringLiteral("系统正在数据运转中.....");
} // namespace TransferTexts

// Registry values of the transfer under SOFTWARE\Kelta\Net.
namespace TransferValues {
inline const QString LSPort = QStringLiteral("LSPort");
inline const QString FDGUID = QStringLiteral("FDGUID");
inline const QString FDID = QStringLiteral("FDID");
inline const QString FDPWD = QStringLiteral("FDPWD");
} // namespace TransferValues

// The transfers that the buttons and the schedulers run, one step each.
enum class TransferStep {
    UploadCardChanges, DownloadTables0, DownloadTables1, DownloadPointsRules, DownloadRetailHistory,
    DownloadCardSettings, DownloadDeliveryBills, DownloadIncomingTransfers, DownloadOutgoingTransfers,
    UploadRequests, UploadAcceptances, UploadLedgerFlow, UploadRetail, TransferStoredValue, UploadBranchStock,
};

class BranchTransfer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString programFolder;
        // The account-set catalogue: the branch's server-side account set
        // (Con) is its main set, looked up at each connection.
        PgConn::Params accountSets;
        QByteArray connectionKey;        // proves itself to headquarters as desks do to memberhub
        std::function<QString(const QString&, const QString&, const QString&)> lookup;  // address service
        std::function<QDateTime()> now;
        // The registration window for a new GUID; true when the branch got registered.
        std::function<bool(BranchTransfer&, const QString& guid)> registerWindow;
        std::function<void(const QString&)> message;   // message boxes
        // Runs a headquarters query that may take long under the waiting pop-up.
        std::function<void(const std::function<void()>&)> waitingPopup;
    };

    BranchTransfer(TransferGate gate, Options options, QObject* parent = nullptr);
    ~BranchTransfer() override;

    bool gateSet() const { return m_gate.isSet(); }

    // The chain page's account (its edits start empty).
    ChainAccount& chainAccount() { return m_account; }
    // "登陆": checks and stores the account. The message shown, or "" when none.
    QString saveChainAccount(const ChainAccount& account);
    // Status panel 4 from the chain page's account.
    void checkChainAccount();
    const QString& statusText() const { return m_status; }

    // The connection, registration and clock check before every group of transfers.
    bool connectHeadquarters();
    // "注册" of the registration window. The message for the operator, "" on success.
    QString registerBranch(const QString& number, const QString& password, const QString& guid);
    static QString newGuid();
    // Local time minus headquarters' time, within 0.003 day (259.2 s) either way, bounds included.
    static bool clocksInStep(const QDateTime& local, const QDateTime& server);

    // The transfer settings (sysinit.db), loaded into memory.
    TransferConfig& config();
    void loadTransferSettings();
    const TransferSettings& settings() const { return m_settings; }
    TransferSettings& settings() { return m_settings; }
    int hqPort() const { return m_hqPort; }

    // The table-driven downloads: 0 update-or-insert, 1 insert-only.
    bool downloadTables(int kind);

    // The bill transfers.
    bool downloadDeliveryBills();
    bool downloadIncomingTransfers();
    bool downloadOutgoingTransfers();
    bool uploadRequests();
    bool uploadAcceptances();
    // The stock, sales and member transfers.
    bool uploadBranchStock();
    bool uploadLedgerFlow();
    bool uploadRetail();
    bool uploadCardChanges();
    bool downloadPointsRules();
    bool downloadRetailHistory();
    bool transferStoredValue();
    bool downloadCardSettings();

    // Whether a row of a local table has this key value (of this branch when given).
    bool localRowExists(const QString& keyColumn, const QString& table, const QString& branch, const QString& value);
    // Writes one failure to "<program folder>/<file>.ini" under section.
    void logTransferError(const QString& file, const QString& section, const QString& message);

    // Runs one transfer; a failure throws (the caller logs it).
    bool runStep(TransferStep step);
    // Runs the transfers in order; a failure ends the list and goes to the
    // server's failure log.
    void runSteps(const std::vector<TransferStep>& steps);
    // A message box of the transfer (the running flag is set while it is open).
    void showMessage(const QString& text) { say(text); }

    // Flags shared with the windows and the schedulers. A transfer that ends
    // in a failure leaves the running flag set; secondTick() clears it after
    // 600 seconds.
    bool running() const { return m_running; }
    void setRunning(bool on);
    void secondTick();
    bool paused() const { return m_paused; }
    void setPaused(bool on) { m_paused = on; }
    bool timer22Enabled() const { return m_timer22; }
    void setTimer22Enabled(bool on) { m_timer22 = on; }
    const QString& branchName() const { return m_branchName; }

    // The transfer log (memo) and progress gauge.
    const QStringList& logLines() const { return m_log; }
    void clearLog();
    void log(const QString& line);
    int gaugeValue() const { return m_gauge; }
    int gaugeMax() const { return m_gaugeMax; }
    QString groupCaption() const { return m_caption; }

    RemoteConnection& headquarters() { return *m_hq; }
    PgConn& branchDatabase();

signals:
    void logged(const QString& line);
    void logCleared();
    void statusChanged(const QString& text);
    void gaugeChanged(int value, int maximum);
    // The settings were loaded; the headquarters port.
    void settingsLoaded(int port);

private:
    void setStatus(const QString& text);
    void setGauge(int value, int maximum);
    void stepGauge() { setGauge(m_gauge + 1, m_gaugeMax); }
    // Ends a transfer that was handled: its closing log line, the gauge back
    // to empty, the running flag off; with a key, `started` becomes that
    // transfer's last run. Always true.
    bool finishRun(const QString& line, const QString& lastRunKey = QString(), const QDateTime& started = QDateTime());
    void say(const QString& text);
    bool failConnect(bool timer22WasOn);
    void waitWhilePaused();
    void copyDefinition(PgConn& con, const CopyDefinition& d, int kind, const QString& since);
    struct BillDownload;
    bool downloadBills(const BillDownload& kind);
    QString sinceText(const QString& lastRunColumn);
    QDateTime headquartersTime();
    Wire::RowSet hqOpen(const QString& provider, const QString& sql, const std::vector<Value>& params = {});
    // Sends the items in one transaction at headquarters; false (and the
    // first message in *error) when it was refused.
    bool hqTransaction(const std::vector<Wire::TransactionItem>& items, QString* error = nullptr);

    TransferGate m_gate;
    Options m_o;
    ChainAccount m_account;
    QString m_status;
    std::unique_ptr<RemoteConnection> m_hq;
    std::unique_ptr<PgConn> m_con;
    std::unique_ptr<TransferConfig> m_config;
    TransferSettings m_settings;
    int m_hqPort = 0;
    bool m_running = false;
    QDateTime m_runningSince;
    bool m_paused = false;
    bool m_timer22 = false;
    QString m_branchName;
    QString m_caption = QStringLiteral("【服务器账号】");
    QStringList m_log;
    int m_gauge = 0, m_gaugeMax = 0;
};
