#pragma once
// memberhub as a process, apart from its windows: the single-instance rule,
// class registration, branding, the account-set check, the companion program,
// the ports, the address-service registration, the close logic's daily copy.
// The notification-area program and the service mode both run it; messages
// to the operator go through an injectable sink (a message box, the log).
#include "address/AddressRegistration.h"
#include "Branding.h"
#include "InstanceLock.h"
#include "SqliteDb.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PortList;
class TSocketDispatcher;

struct HubMessage {
    enum Kind { Error, Warning, Information };
    Kind kind = Error;
    QString caption;
    QString text;
};
using HubMessageSink = std::function<void(const HubMessage&)>;

namespace HubTexts {
inline const QString Caption = QStringLiteral("系统服务器");
inline const QString NoDatabase = QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！");
inline const QString WrongKind = QStringLiteral("服务器与帐套版本不对应，不可以运行！");
inline const QString NeedsRepair = QStringLiteral("需要修复帐套，才可以正常运行！");
inline const QString KillConnections = QStringLiteral("Cannot exit when there are active connections. Kill connections?");
inline const QString PausedText = QStringLiteral("服务器暂停状态");
inline const QString PauseService = QStringLiteral("暂停服务");
inline const QString StartService = QStringLiteral("启动服务");
// Entries that cannot do their work say why instead of doing nothing.
inline const QString NoHelpFile = QStringLiteral("没有找到帮助文件：%1");
inline const QString NoViewer = QStringLiteral("没有可以打开帮助文件的程序：%1");
inline const QString NoWebsite = QStringLiteral("没有设置官方网站的网址。");
inline const QString NoBrowser = QStringLiteral("没有可以打开网页的浏览器，请手动访问：%1");
}

class HubStartup : public QObject {
    Q_OBJECT
public:
    enum class AccountSetState { Ok, Missing, WrongKind, NeedsRepair };
    static constexpr int ExpectedSchemaKind = 6;

    HubStartup(bool serviceMode, HubMessageSink sink, QObject* parent = nullptr);
    ~HubStartup() override;

    bool serviceMode() const { return m_serviceMode; }
    const QString& programFolder() const { return m_folder; }

    // Injected timers for the registration schedule (tests); call before create().
    void setScheduleTimers(ScheduleTimerFactory timers) { m_timers = std::move(timers); }
    // Listen address of the ports (tests bind to 127.0.0.1); call before initialise().
    void setListenAddress(const QString& address) { m_listenAddress = address; }

    // The single-instance rule. False: another copy runs (the message was given).
    bool acquireInstanceLock();
    // The class registration and the site's connection key, at every start; a
    // failure is logged and the start goes on.
    void registerClass();

    // The creation steps: branding, account-set check, registration schedule,
    // companion program, DataBackup. False when the program must end (the
    // message was given).
    bool create();
    // Loads and opens the ports. False when a port could not be opened (the
    // message was given); the caller decides whether the program ends.
    bool initialise();
    // Stops the registration (waiting for one in flight) and closes the ports.
    void shutdown();

    // Separate steps (create() runs them in order).
    void loadBranding();
    AccountSetState openAccountSet();
    // Starts "<program folder>/imgrelay" from its folder when it is there and
    // executable. True when it was started.
    bool startCompanion();
    void ensureBackupFolder();

    // The close logic.
    // Asked on "退出系统" with clients connected: answers the question and, on
    // Yes, closes the selected port. False: the window stays.
    bool confirmExitWithConnections(const std::function<bool(const QString&)>& ask);
    void savePortSettings();
    // DataBackup/YYYYMMDD.QRK through SQLite's backup API, replacing the same
    // day's copy; a failure is logged, not shown. True when the copy was made.
    bool makeDailyCopy(const QDate& day = QDate::currentDate());
    static QString dailyCopyPath(const QDate& day);

    // "暂停服务" closes the selected port, "启动服务" opens it again; the hidden
    // button "暂停" toggles it. True when the port is open afterwards.
    void closeSelectedPort();
    bool openSelectedPort();
    // Opens one listener on the configured address; a failure is logged.
    bool openDispatcher(TSocketDispatcher* d);
    bool togglePause();
    bool selectedPortOpen() const;

    // The dialog-open flag of the maintenance dialogs.
    void setDialogOpen(bool open) { m_dialogOpen = open; }
    bool dialogOpen() const { return m_dialogOpen; }
    // The transfer-running flag of the (switched-off) branch transfer.
    bool transferRunning() const { return m_transferRunning && m_transferRunning(); }
    void setTransferRunningSource(std::function<bool()> source) { m_transferRunning = std::move(source); }
    // The guard of the timers: port open, no dialog, no transfer.
    bool timersMayRun() const { return selectedPortOpen() && !m_dialogOpen && !transferRunning(); }

    PortList* ports() const { return m_ports.get(); }
    AddressRegistration* registration() const { return m_registration.get(); }
    const std::optional<Branding>& branding() const { return m_branding; }
    AccountSetState accountSetState() const { return m_state; }
    // The server's own connection to the account set (branch rights); closed
    // around every copy over the file.
    SqliteDb& accountSet() { return m_con; }
    void closeAccountSet() { m_con.close(); }
    // Throws when the file cannot be opened again.
    void reopenAccountSet();
    // Creates memberhub's own tables (the attempt ids of the money calls) and
    // the indexes of the schema catalogue that an account set made before them
    // lacks (one transaction each, no row changes) and writes their names to
    // errorlog.ini; a failure is logged and the server goes on. Returns the
    // names of the indexes created.
    static QStringList addMissingIndexes(SqliteDb& db);

    // Gives a message to the sink.
    void message(HubMessage::Kind kind, const QString& text, const QString& caption = HubTexts::Caption) const;
    // Writes a failure to errorlog.ini (section FDServer).
    static void logFailure(const QString& text);

private:
    bool m_serviceMode;
    HubMessageSink m_sink;
    QString m_folder;
    ScheduleTimerFactory m_timers;
    QString m_listenAddress;
    std::unique_ptr<InstanceLock> m_lock;
    std::optional<Branding> m_branding;
    SqliteDb m_con;
    AccountSetState m_state = AccountSetState::Missing;
    std::unique_ptr<PortList> m_ports;
    std::unique_ptr<AddressRegistration> m_registration;
    bool m_dialogOpen = false;
    std::function<bool()> m_transferRunning;
};
