#pragma once
// TFrmBaseServerNameProt "服务器信息填写": the network mode and the values
// the desk needs to find memberhub, and the site's connection key.
#include "NetSettings.h"

#include "FrmBase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrmBaseServerNameProt : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseServerNameProt(QWidget* owner = nullptr);
    ~TFrmBaseServerNameProt() override;

    // FrmBaseServerNameProt: the dialog while it exists, else null.
    static TFrmBaseServerNameProt* instance();

    // True only after the values were saved.
    bool Accepted = false;

    // "确定": checks, saves, closes. Refusals and a failed write are shown
    // through golPub's message box and leave the dialog open.
    void Confirm();
    // Values as the controls hold them.
    NetSettings::Form form() const;

    QLineEdit* Edit1 = nullptr;
    QLineEdit* SPort = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QLineEdit* sIP = nullptr;
    QLineEdit* SName = nullptr;
    QLineEdit* SCompany = nullptr;
    QLineEdit* SKey = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* bsSkinButton1 = nullptr;
    QPushButton* bsSkinButton2 = nullptr;
    QPushButton* bsSkinButton3 = nullptr;

private:
    void fillFromStore();
    void modeClicked(const QString& mode);
    void setBoxes(const NetSettings::Form& f);
    QString selectedMode() const;
};
