#pragma once
// What database maintenance needs from the main window, as small interfaces
// the window adapts to its port list and its own connection `Con`. Tests put
// fakes in their place.
#include <QList>
#include <QString>

#include <functional>

// The listening ports of the server. A backup, restore, repair or clearing
// must have the file to itself: every port is closed, not only the selected
// one, or clients on other ports would write into a file being replaced.
class ListenerControl {
public:
    virtual ~ListenerControl() = default;
    // Closes every listening port and ends every connection on them; when it
    // returns, their server objects and database connections are gone.
    // Returns the ports that were open (a paused port is not in the list).
    virtual QList<int> pauseAll() = 0;
    // Opens again exactly the ports pauseAll returned.
    virtual void resume(const QList<int>& ports) = 0;
};

// The main window's own connection to Data/QXData.db (`Con`).
class MainConnection {
public:
    virtual ~MainConnection() = default;
    virtual void closeConnection() = 0;
    // Throws when the file cannot be opened again.
    virtual void reopenConnection() = 0;
};

// Where the operator reads the results (QMessageBox in the window).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void inform(const QString& text) = 0;
    virtual void warn(const QString& text) = 0;
};

// Pauses every port for its lifetime and reopens those that were open.
class PortsPaused {
public:
    explicit PortsPaused(ListenerControl* listeners);
    ~PortsPaused();
    PortsPaused(const PortsPaused&) = delete;
    PortsPaused& operator=(const PortsPaused&) = delete;

private:
    ListenerControl* m_listeners;
    QList<int> m_ports;
};

// Closes `Con` for its lifetime and opens it again afterwards. A reopen that
// fails is written to the failure log (a destructor must not throw).
class MainConnectionClosed {
public:
    MainConnectionClosed(MainConnection* con, QString errorLogPath);
    ~MainConnectionClosed();
    MainConnectionClosed(const MainConnectionClosed&) = delete;
    MainConnectionClosed& operator=(const MainConnectionClosed&) = delete;

private:
    MainConnection* m_con;
    QString m_errorLogPath;
};

// Sets the main window's dialog-open flag for its lifetime: it holds back the
// address-service registration and the shell check while maintenance runs.
class DialogOpen {
public:
    explicit DialogOpen(std::function<void(bool)> setFlag);
    ~DialogOpen();
    DialogOpen(const DialogOpen&) = delete;
    DialogOpen& operator=(const DialogOpen&) = delete;

private:
    std::function<void(bool)> m_setFlag;
};
