#pragma once
// The connection values of the settings store key RegKeys::Net
// ("HKLM\SOFTWARE\Kelta\Net") as the desk reads and writes them, and the
// rules of the connection settings dialog without its widgets.
#include "SettingsStore.h"

#include <QString>

namespace NetSettings {

// Value names.
inline const QString NetType = QStringLiteral("QXNetType");
inline const QString Port = QStringLiteral("QXFBPort");
inline const QString Client = QStringLiteral("QXFBClient");
inline const QString& Key = RegKeys::DeskKeyValue;   // the site's connection key

// Passwords and the connection key are stored protected; a value stored
// earlier in clear is read as it is.
bool isProtectedValue(const QString& name);

// Missing key or value: "". A protected value that cannot be opened (the
// machine's key file changed) also reads as "": the operator enters it again.
QString ReadNetSetting(const QString& name);
// Throws std::runtime_error when the store cannot be written.
void WriteNetSetting(const QString& name, const QString& value);

// The dialog's values.
struct Form {
    QString mode;      // "One", "Two", "Three"; "" = none stored
    QString client;    // Edit1, at most 3 characters
    QString port;      // SPort
    QString address;   // sIP: server address, or the address-service account in mode Three
    QString password;  // SName
    QString company;   // SCompany
    QString key;       // the connection key
};

// The stored values as the dialog shows them: port "211" when empty,
// address "127.0.0.1" when no mode is stored.
Form Load();
// The three mode boxes after clicking a mode (One: 127.0.0.1 and empty
// password and company; Two and Three: their stored values).
void ApplyMode(Form& f, const QString& mode);

// Captions of the labels the messages name (they may be replaced from language.cs).
struct Labels {
    QString port = QStringLiteral("端口");
    QString address = QStringLiteral("IP地址");
    QString password = QStringLiteral("账户密码");
    QString company = QStringLiteral("公司名称");
};
// The first check that fails, as the operator reads it; "" when all pass.
QString Validate(const Form& f, const Labels& labels = Labels());
// The port as a number 1..65535, or 0.
quint16 PortNumber(const QString& text);

// Writes the client number, port, mode and the mode's three values (other
// modes keep theirs) and the key. Throws std::runtime_error on a failed write.
void Save(const Form& f);

} // namespace NetSettings
