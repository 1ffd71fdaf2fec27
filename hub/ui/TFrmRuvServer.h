#pragma once
// The main window of memberhub, "系统服务器": menus, the account and port
// pages, the connection list, the status bar, the notification-area icon and
// the close logic. The process logic it shows lives in HubStartup.
#include "HubStartup.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>

class LocalAccountPage;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;

class TFrmRuvServer : public QMainWindow {
    Q_OBJECT
public:
    // The maintenance entries of the menu "系统(&S)".
    enum class Maintenance { BranchRights, Backup, Restore, ClearData, Repair };

    explicit TFrmRuvServer(HubStartup& core, QWidget* parent = nullptr);
    ~TFrmRuvServer() override;

    // Window initialisation: ports shown, connection count, notification-area
    // icon. Call after HubStartup::initialise().
    void initialiseWindow();

    // Injection points for tests: questions (Yes = true), messages, the
    // program's end, the notification area.
    void setConfirm(std::function<bool(const QString&)> confirm);
    void setMessageSink(std::function<void(const QString&)> inform) { m_inform = std::move(inform); }
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    void setTrayAvailable(bool available) { m_trayAvailable = available; }

    // Timer2: clock, pause text (driven by the 1-second timer).
    void clockTick(const QDateTime& now = QDateTime::currentDateTime());
    QString statusText(int panel) const;    // panels 1 ... 4

    // "退出系统" of the icon's menu.
    void exitFromMenu();
    // "暂停服务" / "启动服务".
    void togglePauseService();
    // What a maintenance entry runs (replaceable until every dialog exists).
    void setMaintenanceHandler(std::function<void(Maintenance)> handler) { m_maintenance = std::move(handler); }

    // Widgets tests reach.
    QTabWidget* PageControl;
    LocalAccountPage* accountPage;
    QListWidget* PortList;
    QTableView* ConnectionList;
    QTabWidget* portPages;
    QSpinBox* PortNo;
    QSpinBox* ThreadSize;
    QSpinBox* Timeout;
    QLineEdit* InterceptGUID;
    QPushButton* saveButton;
    QPushButton* closeButton;
    QCheckBox* autoStartBox;
    QPushButton* downloadSettingsButton;
    QPushButton* downloadButton;
    QPushButton* pauseButton;
    QLabel* picture;
    QAction* miAccount;    // "帐套管理", hidden
    QAction* miBNoManger;  // "编号管理", hidden
    QAction* miPause;
    QAction* miClose;
    QAction* miShowHost;
    QAction* miShowWindow;
    QAction* miExit;
    QMenu* trayMenu;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    QWidget* buildAccountTab();
    QWidget* buildPropertyPage();
    void buildStatusBar();
    void buildTray();
    void showPicture();
    void refreshPortList();
    void sizeConnectionColumns();
    void fillPropertyPage();
    void pushPropertyPage();
    void showConnectionCount(const QString& text);
    void setStatus(int panel, const QString& text);

    void runMaintenance(Maintenance m);
    void openAccountSets();
    void openBillNumbers();
    void openHelp();
    void openWebsite();
    void showAbout();
    void setAutoStart(bool on);
    void showFromTray();
    // Runs an action; a failure goes to the failure log, as every failure of a handler does.
    void guarded(const std::function<void()>& action);

    HubStartup& m_core;
    QTimer* m_clock;
    QLabel* m_panels[4];
    QSystemTrayIcon* m_tray = nullptr;
    bool m_trayAvailable;
    bool m_closingFromMenu = false;
    bool m_fillingPage = false;
    std::function<bool(const QString&)> m_confirm;
    std::function<void(const QString&)> m_inform;
    std::function<void()> m_quit;
    std::function<void(Maintenance)> m_maintenance;
};
