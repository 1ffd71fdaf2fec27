#pragma once
// The page "【 连锁服务器 】" of the main window: the headquarters account
// ("【服务器账号】"), the transfer log ("【传输记录】") and the transfer buttons
// ("【传输操作】"). Its handlers call the branch transfer; the main window
// keeps the page hidden while the transfer gate is set.
#include "TransferScheduler.h"

#include <QWidget>

#include <functional>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

class ChainServerPage : public QWidget {
    Q_OBJECT
public:
    ChainServerPage(BranchTransfer& transfer, QWidget* parent = nullptr);

    QGroupBox* accountGroup;
    QLineEdit* edtServerCompany;
    QLineEdit* edtServerAccount;
    QLineEdit* edtServerPWD;
    QLineEdit* edtServerPort;
    QPushButton* sbtServer;      // 登陆
    QPushButton* bsSkinButton3;  // 传输设置
    QTabWidget* innerPages;      // 【传输记录】, 【传输操作】
    QProgressBar* bsSkinGauge1;
    QPlainTextEdit* bsSkinMemo1;
    QPushButton* transferButton(TransferButton b) const { return m_buttons[int(b)]; }
    QPushButton* imageButton;
    QPushButton* stockQueryButton;
    QPushButton* timesButton;

    // "清空账号" of the local account page empties the three account edits.
    void clearAccountEdits();
    // Selecting the page shows its log first.
    void showLogPage();
    // Opens a modal window of the page (replaceable in tests).
    void setDialogRunner(std::function<int(QDialog&)> run) { m_run = std::move(run); }

    void loginClick();
    void settingsClick();
    void timesClick();
    void transferClick(TransferButton b);
    void imageClick();
    void stockQueryClick();
    void setProgramFolder(const QString& folder) { m_folder = folder; }

private:
    BranchTransfer& m_transfer;
    QPushButton* m_buttons[6];
    std::function<int(QDialog&)> m_run;
    QString m_folder;
};
