#pragma once
// The ports of memberhub: the list of listeners with their settings in
// "HKLM\SOFTWARE\Stelcor\Socket Server", the port property page ("属性"),
// the port and connection menu entries and the connection list. No widget:
// the main window shows these values and calls these functions; questions
// to the operator go through the confirm callback.
#include "SocketDispatcher.h"

#include "SettingsStore.h"
#include "server/ServerLimits.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ListenerTexts {
// Menu entries and the button.
inline const QString AddPort = QStringLiteral("增加端口");
inline const QString RemovePort = QStringLiteral("删除端口");
inline const QString ShowHostName = QStringLiteral("显示主机名称");
inline const QString RegisteredOnly = QStringLiteral("仅注册的机器");   // hidden
inline const QString XmlPackets = QStringLiteral("接收XML数据包");      // hidden
inline const QString Disconnect = QStringLiteral("断开数据连接");
inline const QString Save = QStringLiteral("保存");
// Property page "属性".
inline const QString PropertyPage = QStringLiteral("属性");
inline const QString ConnectionPage = QStringLiteral("连接分部");
inline const QString PortNoLabel = QStringLiteral("侦听端口");
inline const QString ThreadSizeLabel = QStringLiteral("线程缓存数");
inline const QString TimeoutLabel = QStringLiteral("闲置超时");
inline const QString InterceptGuidLabel = QStringLiteral("拦截端口地址");   // hidden
inline const QString LimitsLabel = QStringLiteral("连接限制");
// Messages.
inline const QString KillToChangeSettings =
    QStringLiteral("Cannot change settings when there are active connections. Kill connections?");
inline const QString ConfirmDisconnect = QStringLiteral("断开服务，可能会导致连接客户端引起应用出错，继续？");
inline const QString RestartNeeded =
    QStringLiteral("This change will not take affect until the Socket Server is restarted");
inline const QString ErrorOpeningPort = QStringLiteral("Error opening port %1 with error: %2");
inline const QString ConnectionCount = QStringLiteral("%1 current connections");
inline const QString UnknownHost = QStringLiteral("(Unknown)");
inline const QString NotShown = QStringLiteral("(Not Shown)");
}

// Ranges of the up-down controls of the property page.
namespace PortPageRange {
constexpr int PortMin = 1, PortMax = 32767;
constexpr int ThreadSizeMin = 0, ThreadSizeMax = 1000;
constexpr int TimeoutMin = 0, TimeoutMax = 32767, TimeoutStep = 30;
// The idle time-out is a time of day: "保存" refuses 1440 minutes or more.
constexpr int TimeoutLimit = 1439;
}

// The server objects' limits as last read from the store, shared with the
// session factory: connections made after a load use the new values.
class SharedServerLimits {
public:
    ServerLimits get() const
    {
        std::lock_guard lock(m_mutex);
        return m_limits;
    }
    void set(const ServerLimits& l)
    {
        std::lock_guard lock(m_mutex);
        m_limits = l;
    }

private:
    mutable std::mutex m_mutex;
    ServerLimits m_limits;
};

// One listener's values as the settings store holds them.
struct ListenerSettings {
    quint16 port = 211;
    int threadCacheSize = TSocketDispatcher::DefaultThreadCacheSize;
    QString interceptGuid;
    int timeoutMinutes = 0;
    int maxConnections = TSocketDispatcher::DefaultMaxConnections;
    int maxUnauthenticated = TSocketDispatcher::DefaultMaxUnauthenticated;
    int handshakeSeconds = TSocketDispatcher::DefaultHandshakeSeconds;
    int blockSeconds = TSocketDispatcher::DefaultBlockSeconds;
    int sendSeconds = TSocketDispatcher::DefaultSendSeconds;
};
struct PortSettings {
    QList<ListenerSettings> listeners;   // in the order they are opened
    bool showHost = false;
    bool registeredOnly = true;
};

// The texts of the four edits of the property page.
struct PortPage {
    QString portNo;
    QString threadSize;
    QString timeout;
    QString interceptGuid;
    // The selected listener's connection limits and deadlines, shown read-only
    // (they are set in the settings store).
    QString limits;
    bool enabled = false;    // only while a port is selected
    bool modified = false;
};

// The connection list: columns "端口", "IP地址", "机器名", "活动时间"; one row
// per running connection. Rows are added and removed by PortList.
class ConnectionListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PortColumn, AddressColumn, HostColumn, ActivityColumn, ColumnCount };
    static int columnWidth(int column);   // 45, 80, 60, 200 pixels

    explicit ConnectionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const ConnectionInfo& connection(int row) const { return m_rows.at(row).info; }
    int rowOf(quint64 connectionId) const;

private:
    friend class PortList;
    struct Row {
        ConnectionInfo info;
        QString hostName;        // resolved name, empty when unknown
        bool resolved = false;   // a lookup answered
    };
    void addRow(const ConnectionInfo& info);
    void removeRow(quint64 connectionId);
    void removeRowsOf(const TSocketDispatcher* dispatcher);
    void setHost(int row, const QString& hostName, bool resolved);
    void setShowHost(bool on);
    QString hostText(const Row& r) const;
    bool m_showHost = false;

    QList<Row> m_rows;
};

class PortList : public QObject {
    Q_OBJECT
public:
    using ConfirmFn = std::function<bool(const QString& question)>;   // Yes = true
    using InformFn = std::function<void(const QString& message)>;

    // Each connection is served by RemoteCallInterpreter(programFolder, connectionKey).
    PortList(SettingsStore store, QString programFolder, QByteArray connectionKey, QObject* parent = nullptr);
    // Each connection is served by a session of the factory.
    PortList(SettingsStore store, SessionFactory sessions, QObject* parent = nullptr);
    PortList(SettingsStore store, QString programFolder, QByteArray connectionKey,
             std::shared_ptr<SharedServerLimits> limits, QObject* parent);
    ~PortList() override;

    // The window shows its Yes/No box here; without one every question is answered No.
    void setConfirm(ConfirmFn confirm) { m_confirm = std::move(confirm); }
    void setInform(InformFn inform) { m_inform = std::move(inform); }
    // Tests shorten the minute of the idle check.
    void setIdleClock(IdleClock clock);
    // Address the listeners bind to (default: any). Tests use 127.0.0.1.
    void setListenAddress(const QHostAddress& address) { m_address = address; }

    // The listeners the key describes: fewer than two sections -> one
    // listener from section "Settings" (port 211 by default); otherwise one
    // per numbered section.
    static PortSettings readPortSettings(const SettingsStore& store);
    // Creates and opens the listeners from the settings store. Throws
    // ListenerError "Error opening port %d with error: %s"; the failed
    // listener stays in the list, closed, and the later ones are not created.
    // openPorts = false creates them closed (a start in the paused state).
    void loadPortSettings(bool openPorts = true);
    // Rewrites every section of the key from the list.
    void savePortSettings();
    // Frees every listener (window destruction).
    void clear();

    int count() const { return int(m_dispatchers.size()); }
    TSocketDispatcher* dispatcher(int index) const;
    QStringList portTexts() const { return m_texts; }   // the entries of the list box

    int selectedIndex() const { return m_selected; }
    TSocketDispatcher* selectedDispatcher() const;
    // Selected port counts as open only when a port is selected and listening.
    bool selectedIsOpen() const;
    void selectPort(int index);
    // Open or close the selected listener ("暂停服务"/"启动服务", maintenance).
    // Opening throws ListenerError like loading; both do nothing without a selection.
    void openSelected();
    void closeSelected();

    // The property page. The window writes the edits' texts with setPage
    // (marking them modified) and reads them back after pageChanged.
    const PortPage& page() const { return m_page; }
    void setPage(const PortPage& page);

    bool showHost() const { return m_showHost; }
    bool registeredOnly() const { return m_registeredOnly; }
    bool xmlPackets() const { return m_xmlPackets; }

    // Actions.
    void addPort();                 // "增加端口"
    void removePort();              // "删除端口"
    // "保存". False when nothing was done (no port selected, or No).
    // Throws ListenerError for an invalid edit (before the listener is
    // closed) or a port that cannot open (the old port is open again).
    bool save();
    void toggleShowHost();          // "显示主机名称"
    void toggleRegisteredOnly();    // "仅注册的机器" (informs RestartNeeded)
    void toggleXmlPackets();        // "接收XML数据包"
    // "断开数据连接" for the given rows of the connection list. False when
    // nothing was done (no port selected, or No).
    bool disconnectRows(const QList<int>& rows);

    ConnectionListModel* connectionModel() { return &m_model; }
    int connectionCount() const { return m_model.rowCount(); }
    QString connectionCountText() const;   // "%d current connections"

signals:
    void portsChanged();                      // entries of the list box changed
    void selectionChanged(int index);
    void pageChanged();                       // page() changed by the controller
    void propertyPageRequested();             // show "属性" and focus the port edit
    void showHostChanged(bool on);
    void connectionCountChanged(const QString& text);

private:
    struct Checked {
        int port = 0;
        int threadSize = 0;
        int timeout = 0;
    };
    Checked checkPage() const;                // integers, else ListenerError
    Checked validatePage() const;             // integers in range, else ListenerError
    TSocketDispatcher* createDispatcher();
    void fillPage();
    void showConnection(const ConnectionInfo& info);
    void hideConnection(quint64 connectionId);
    void lookupHost(quint64 connectionId, const QHostAddress& address);
    void hostFound(quint64 connectionId, const QHostInfo& info);
    void emitCount();
    bool ask(const QString& question) const;

    SettingsStore m_store;
    SessionFactory m_sessions;
    std::shared_ptr<SharedServerLimits> m_limits;   // null with a session factory of the caller
    ConfirmFn m_confirm;
    InformFn m_inform;
    IdleClock m_clock;
    QHostAddress m_address{QHostAddress::Any};
    std::vector<std::unique_ptr<TSocketDispatcher>> m_dispatchers;
    QStringList m_texts;
    int m_selected = -1;
    PortPage m_page;
    bool m_showHost = false;
    bool m_registeredOnly = true;
    bool m_xmlPackets = false;
    ConnectionListModel m_model;
};
