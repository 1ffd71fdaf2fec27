#pragma once
// "注册分店": registers this branch at headquarters under a new GUID with the
// branch number and registration password that headquarters gave out.
#include <QDialog>

class BranchTransfer;
class QLineEdit;
class QPushButton;

class TFrmRegFD : public QDialog {
    Q_OBJECT
public:
    TFrmRegFD(BranchTransfer& transfer, QString guid, QWidget* owner);
    bool registered() const { return m_registered; }
    const QString& guid() const { return m_guid; }

    QLineEdit* bsSkinEdit1;          // 店编号
    QLineEdit* bsSkinPasswordEdit1;  // 店密码
    QPushButton* registerButton;
    QPushButton* closeButton;

    // "注册".
    void registerClick();

private:
    BranchTransfer& m_transfer;
    QString m_guid;
    bool m_registered = false;
};
