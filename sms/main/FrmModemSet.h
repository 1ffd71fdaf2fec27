#pragma once
// The modem settings dialog "系统设置" of smsburst (port, baud rate, SMS
// centre in [Set] of SMSSet.ini, with a connection test). Not the desk's
// column-map editor, whose captions section "FrmSet" shares its name.
#include "SmsSettings.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TCorvane;

class TFrmModemSet : public QDialog {
    Q_OBJECT
public:
    TFrmModemSet(TCorvane& modem, QWidget* parent = nullptr);

    bool saved() const { return m_saved; }
    // After the dialog: when a successful test opened the modem with
    // settings other than those saved (nothing saved, or another port, baud
    // rate or centre saved after the test), closes that connection and
    // returns true (the modem is then to be connected as the saved settings say).
    bool UndoUnsavedTest();

    QComboBox* cbCom = nullptr;
    QComboBox* cbBaud = nullptr;
    QLineEdit* edSMSZX = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnHelp = nullptr;

    void TestClick();
    void SaveClick();

private:
    void FormShow();
    bool complete();
    SmsSettings::ModemSet inputs() const;

    TCorvane& m_modem;
    bool m_saved = false;
    bool m_testConnected = false;
    // What the successful test connected with, and what was saved.
    SmsSettings::ModemSet m_tested;
    SmsSettings::ModemSet m_savedSet;
};
