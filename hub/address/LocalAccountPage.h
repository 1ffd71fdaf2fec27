#pragma once
// The account part of the page "【 本地账号 】": the address-service account
// this server registers under ("账号", "密码", "公司"), "登陆" and "清空账号".
#include "NetValues.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

class LocalAccountPage : public QWidget {
    Q_OBJECT
public:
    explicit LocalAccountPage(QWidget* parent = nullptr);

    // Fills the three edits from the saved values (window creation).
    void loadSaved();
    ServerAccount edits() const;

    // How a message reaches the operator (a message box by default; tests
    // collect them).
    void setMessageSink(std::function<void(const QString&)> sink) { m_message = std::move(sink); }

    QLineEdit* Edit1;  // 账号
    QLineEdit* Edit2;  // 密码
    QLineEdit* Edit3;  // 公司
    QPushButton* loginButton;
    QPushButton* clearButton;

    static inline const QString EmptyFieldsMessage = QStringLiteral("请输入账户，密码，公司信息！");

signals:
    // The account was saved with "登陆": register at once.
    void accountSaved();

private:
    void login();
    void clearAccount();

    std::function<void(const QString&)> m_message;
};
