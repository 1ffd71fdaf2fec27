#pragma once
// TFrmMain: the desk's MDI frame. Its start-up sequence (branding file,
// connection, account-set kind check, login, company data), the menus, tool
// buttons and left panel that carry module tags, the status bar (operator,
// clock, connection state, branch, scrolling company text), the reaction to a
// lost connection, and the closing question.
#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QUrl;
class QCheckBox;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QToolBox;
class QToolButton;
class QWidget;

// The first row of DBOEM in tmp/Temp.db (branding).
struct OEMInfo {
    QString Title;
    QString Version;
    QString Http;
    QString About;
    QByteArray AboutImg;
};

class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    static TFrmMain* instance();   // FrmMain, null when none exists

    // A database or socket text the operator is not shown: errorlog.ini,
    // section PSetALog, like every failure of the desk.
    static void LogRawFailure(const QString& text);

    // The application title ("Client System").
    static QString AppTitle();

    // The start-up sequence; true when an operator is logged in and the
    // window is ready. False: the program has been ended (EndProgram).
    bool RunStartup();

    bool ConnectServer();
    bool CheckAccountSetKind();
    bool ShowLoginDialog();
    void ShowBranch();
    void UpdateMarquee();
    void OpenModule(int tag);
    // The connection settings dialog, modally; true when its values were saved.
    bool ShowConnectionSettings();
    // "联机信息...": the dialog, then ConnectServer on OK.
    void EditConnection();

    // Ends the program without the closing question (failed start-up, lost
    // connection, "000000" failures).
    void EndProgram();
    bool isEnding() const { return m_ending; }

    // The window caption from the branding row.
    static QString CaptionFor(const OEMInfo& oem);
    const OEMInfo& Oem() const { return m_oem; }
    // Re-reads DBOEM from OEMCon.
    void LoadOEM();

    // Program folder with a trailing separator.
    QString ProgramPath() const;

    // Status bar and panels other areas write or fill.
    void SetOperatorText(const QString& operatorName);   // "【" + name + "】"
    QString OperatorText() const { return m_operatorName; }
    QMdiArea* mdiArea() const { return m_mdi; }
    QTabWidget* leftPanel() const { return m_leftPanel; }
    QTextBrowser* webBrowser() const { return m_webBrowser; }
    QToolBox* reportBar() const { return m_reportBar; }
    QLabel* connectionPanel() const { return m_panel4; }   // bsSkinStatusPanel4
    QLabel* clockPanel() const { return m_panel3; }
    QLabel* branchPanel() const { return m_pfd; }
    QLabel* marqueeLabel() const { return m_lblMsg; }
    QLineEdit* harvestEdit() const { return m_edit1; }
    QAction* actionForTag(int tag) const;

    // One tick of the one-second clock (Timer1) and of the marquee (Timer2).
    void Timer1Tick();
    void Timer2Tick();
    int tickCounter() const { return m_ticks; }

    // Injectable for tests: how the settings dialog runs (default: the real
    // dialog, modally) and how the program ends (default: quit the event loop).
    using SettingsRunner = std::function<bool(TFrmMain&)>;
    static void setSettingsRunner(SettingsRunner runner);
    using QuitFn = std::function<void()>;
    static void setQuit(QuitFn quit);
    // How the caption editor runs (default: modally).
    using CaptionEditorRunner = std::function<void(class TFrmLanguageEdit&)>;
    static void setCaptionEditorRunner(CaptionEditorRunner runner);

    // Ctrl+F1: the caption editor on the section "FrmMain", then the
    // main window's captions are loaded again.
    void EditCaptions();

signals:
    // Double click on the connection panel (the report designer opens there).
    void connectionPanelDoubleClicked();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The caption names the maximised window in front only: the MDI area
    // appends " - [name]" once per window that was ever maximised, and
    // restores a stale caption when one closes. Set only when it changes,
    // and always to what the MDI area would append itself.
    void queueTitleCheck();
    void checkTitle();
    // The maximised module window whose buttons sit in the menu bar, if any.
    QMdiSubWindow* maximizedInMenuBar() const;
    void buildMenus();
    void buildToolBar();
    void buildLeftPanel();
    void buildStatusBar();
    QAction* moduleAction(QWidget* owner, const QString& objectName, const QString& caption, int tag);
    // Ending: clocks stopped, the connection closed without its loss reported.
    void StopWork();
    void openNavigation(const QUrl& url);
    void socketConnected();
    void socketDisconnected();
    void watchConnection();
    void toggleLeftPanel();
    void harvestKeyword();
    void shellOpen(const QString& target);
    void showAbout();
    void showCalculator();
    // "官方网站...": Http of DBOEM in the browser; no address or no browser is said.
    void openWebsite();
    bool connectOnce(bool* retryWithSettings);

    QMdiArea* m_mdi = nullptr;
    QTabWidget* m_leftPanel = nullptr;
    QSplitter* m_splitter = nullptr;
    QTextBrowser* m_webBrowser = nullptr;
    QToolBox* m_reportBar = nullptr;
    QLabel* m_panel1 = nullptr;   // operator
    QLabel* m_panel2 = nullptr;   // "操作员："
    QLabel* m_panel3 = nullptr;   // clock
    QLabel* m_panel4 = nullptr;   // connection state
    QLabel* m_pfd = nullptr;      // branch
    QLineEdit* m_edit1 = nullptr; // caption-harvest keyword
    QCheckBox* m_skinBox = nullptr;
    QWidget* m_marqueeStrip = nullptr;
    QLabel* m_lblMsg = nullptr;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;
    QTimer* m_watch = nullptr;
    QHash<int, QAction*> m_tagActions;

    OEMInfo m_oem;
    QString m_operatorName;
    int m_ticks = 0;
    bool m_ending = false;
    bool m_titleQueued = false;
    bool m_connecting = false;
    bool m_settingsOpen = false;
    bool m_loggedIn = false;
};
